// A second process for the scanner's claim test: opens the scanner named on its command line through
// its device profile, claims it, signals the named event given as second argument and waits until
// it is killed or, after a minute, releases and ends.
#include <windows.h>
#include <objbase.h>

#include "tests/harness/StandInControlObject.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 3;
    {
        harness::StandInControlObject co;
        if (co.Open("Scanner", argv[1]) == 0 && co.CallLong(L"Claim", {1000}) == 0) {
            const HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
            if (ready != nullptr) {
                ::SetEvent(ready);
                ::CloseHandle(ready);
            }
            ::Sleep(60000);  // the test kills this process long before
            co.CallLong(L"Release");
            exitCode = 0;
        }
        co.Close();
    }
    ::CoUninitialize();
    return exitCode;
}
