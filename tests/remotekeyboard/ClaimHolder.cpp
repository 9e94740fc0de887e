// A second application for the tests across processes: opens the device its profile names (class
// and device name on the command line) through the stand-in control object, claims it, signals the
// named event given as third argument and holds it until it is killed or, after a minute, lets go.
// A fourth argument goes further before the signal: "enable" enables the device, "toggle" enables
// and disables it again. A keylock has no claim: it is only opened then.
#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "platform/win32/Handles.h"
#include "tests/harness/StandInControlObject.h"

namespace {

constexpr long kDeviceEnabled = 3;
constexpr long kIllegal = 106;  // Claim on a device without a claim

// The steps the command line asks for; true when each answered as it should.
bool TakeHold(harness::StandInControlObject& co, const char* mode) {
    const long claimed = co.CallLong(L"Claim", {1000});
    const bool enables =
        mode != nullptr && (std::strcmp(mode, "enable") == 0 || std::strcmp(mode, "toggle") == 0);
    if (claimed != 0 && !(enables && claimed == kIllegal)) return false;
    if (!enables) return true;
    co.CallLong(L"SetPropertyNumber", {kDeviceEnabled, 1});
    if (co.GetPropertyNumber(kDeviceEnabled) != 1) return false;
    if (std::strcmp(mode, "toggle") != 0) return true;
    co.CallLong(L"SetPropertyNumber", {kDeviceEnabled, 0});
    return co.GetPropertyNumber(kDeviceEnabled) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 3;
    {
        harness::StandInControlObject co;
        if (co.Open(argv[1], argv[2]) == 0 && TakeHold(co, argc == 5 ? argv[4] : nullptr)) {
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
