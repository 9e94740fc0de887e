// A second application for the claim tests: opens the device its profile names (class and device
// name on the command line) through the stand-in control object, claims it, signals the named event
// given as third argument and holds the claim until it is killed or, after a minute, releases it.
#include <windows.h>
#include <objbase.h>

#include "platform/win32/Handles.h"
#include "tests/harness/StandInControlObject.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 3;
    {
        harness::StandInControlObject co;
        if (co.Open(argv[1], argv[2]) == 0 && co.CallLong(L"Claim", {1000}) == 0) {
            platform::UniqueHandle ready(::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]));
            ::SetEvent(ready.Get());
            ::Sleep(60000);  // the test kills this process long before
            co.CallLong(L"Release");
            exitCode = 0;
        }
    }
    ::CoUninitialize();
    return exitCode;
}
