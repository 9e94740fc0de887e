// A second process for the claim tests: opens the test device named on its command line, claims it,
// signals the named event given as second argument and then waits until it is killed (leaving the
// claim mutex abandoned) or, after a minute, releases and ends.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "platform/com/ComPtr.h"
#include "platform/win32/Handles.h"
#include "tests/framework/events/EventTestDevice.h"
#include "tests/harness/StandInControlObject.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 3;
    {
        platform::ComPtr<IDispatch> device;
        CEventTestDevice::CreateInstance(IID_IDispatch, device.ReceiveVoid());
        harness::StandInControlObject co;
        if (device && co.OpenWith(device.Get(), "Output", argv[1]) == 0 && co.CallLong(L"Claim", {0}) == 0) {
            platform::UniqueHandle ready(::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]));
            ::SetEvent(ready.Get());
            ::Sleep(60000);  // the test kills this process long before
            co.CallLong(L"Release");
            exitCode = 0;
        }
    }
    ::CoUninitialize();
    return exitCode;
}
