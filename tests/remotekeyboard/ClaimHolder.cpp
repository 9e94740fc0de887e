// A second application for the claim tests: opens the device its profile names (class and device
// name on the command line) through the stand-in control object, claims it, signals the named event
// given as third argument and holds the claim until it is killed or, after a minute, releases it.
// A tone indicator given a fourth argument first plays an endless asynchronous tone (1000 Hz, no
// pause), "tone", with its events frozen as well, "frozen-tone", so that an error event of that tone
// stays unanswered.
#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Handles.h"
#include "tests/harness/StandInControlObject.h"

namespace {

bool PlayEndlessTone(harness::StandInControlObject& co, bool frozen) {
    namespace prop = opos::property;
    constexpr long kAsyncMode = 14001, kTone1Pitch = 14002, kTone1Duration = 14004;
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    co.CallLong(L"SetPropertyNumber", {kTone1Pitch, 1000});
    co.CallLong(L"SetPropertyNumber", {kTone1Duration, 100});
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    if (frozen) co.CallLong(L"SetPropertyNumber", {prop::kFreezeEvents, 1});
    return co.CallLong(L"Sound", {-1, 0}) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 3;
    {
        harness::StandInControlObject co;
        if (co.Open(argv[1], argv[2]) == 0 && co.CallLong(L"Claim", {1000}) == 0 &&
            (argc == 4 || PlayEndlessTone(co, std::strcmp(argv[4], "frozen-tone") == 0))) {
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
