// A second application for the tests across processes: opens the device its profile names (class
// and device name on the command line) through the stand-in control object, claims it, signals the
// named event given as third argument and holds it until it is killed or, after a minute, lets go.
// A fourth argument goes further before the signal: "enable" enables the device, "toggle" enables
// and disables it again (a keylock has no claim: it is only opened then); a tone indicator given
// "tone" plays an endless asynchronous tone (1000 Hz, no pause), "frozen-tone" with its events
// frozen as well, so that an error event of that tone stays unanswered, "sync-tone" a synchronous
// tone of a minute once it has signalled, without a claim (beside another application's tones), so
// that it is killed while it waits in the Sound; a POS printer given "print" prints a receipt
// asynchronously ("Dead receipt"), given "print-five" five ("Dead 1" to "Dead 5", queued at once), a
// scale given "read" starts an asynchronous reading (a minute long), each enabled first, so that the
// output or the reading is under way. With "print-five" the holder takes its events: the first
// ErrorEvent it never answers (its handler stays inside), and it says so by the named event
// "Tallyra_ErrorUnanswered_" + device name, when the test made it.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Handles.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"

namespace {

constexpr long kIllegal = 106;  // Claim on a device without a claim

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

// Enabled with a tone of a minute, for a synchronous Sound.
bool PrepareLongTone(harness::StandInControlObject& co) {
    namespace prop = opos::property;
    constexpr long kTone1Pitch = 14002, kTone1Duration = 14004;
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    co.CallLong(L"SetPropertyNumber", {kTone1Pitch, 1000});
    co.CallLong(L"SetPropertyNumber", {kTone1Duration, 60000});
    return co.GetPropertyNumber(prop::kDeviceEnabled) == 1;
}

// Output or input started asynchronously on an enabled device: "print", "print-five" or "read".
bool StartAsynchronously(harness::StandInControlObject& co, const char* mode) {
    namespace prop = opos::property;
    constexpr long kPrinterAsyncMode = 8001, kScaleAsyncMode = 9003;
    constexpr long kReceipt = 2, kReadingMs = 60000;
    if (std::strcmp(mode, "print") == 0) {
        co.CallLong(L"SetPropertyNumber", {kPrinterAsyncMode, 1});
        return co.CallLong(L"PrintNormal", {kReceipt, "Dead receipt\n"}) == 0;
    }
    if (std::strcmp(mode, "print-five") == 0) {
        co.CallLong(L"SetPropertyNumber", {kPrinterAsyncMode, 1});
        for (const char* receipt : {"Dead 1\n", "Dead 2\n", "Dead 3\n", "Dead 4\n", "Dead 5\n"}) {
            if (co.CallLong(L"PrintNormal", {kReceipt, receipt}) != 0) return false;
        }
        return true;
    }
    co.CallLong(L"SetPropertyNumber", {kScaleAsyncMode, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    long weight = 0;
    return co.CallLong(L"ReadWeight", {&weight, kReadingMs}) == 0;
}

bool Is(const char* mode, const char* name) {
    return mode != nullptr && std::strcmp(mode, name) == 0;
}

// The steps the command line asks for; true when each answered as it should.
bool TakeHold(harness::StandInControlObject& co, const char* mode) {
    namespace prop = opos::property;
    if (Is(mode, "sync-tone")) return PrepareLongTone(co);
    const long claimed = co.CallLong(L"Claim", {1000});
    const bool starts = Is(mode, "print") || Is(mode, "print-five") || Is(mode, "read");
    const bool enables = Is(mode, "enable") || Is(mode, "toggle") || starts;
    if (claimed != 0 && !(enables && claimed == kIllegal)) return false;
    if (Is(mode, "tone")) return PlayEndlessTone(co, false);
    if (Is(mode, "frozen-tone")) return PlayEndlessTone(co, true);
    if (!enables) return true;
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    if (co.GetPropertyNumber(prop::kDeviceEnabled) != 1) return false;
    if (starts) return StartAsynchronously(co, mode);
    if (!Is(mode, "toggle")) return true;
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 0});
    return co.GetPropertyNumber(prop::kDeviceEnabled) == 0;
}

// Takes the events for a minute; the first ErrorEvent's handler signals `unansweredName` and stays.
void TakeEventsLeavingAnErrorUnanswered(harness::StandInControlObject& co,
                                        const std::string& unansweredName) {
    constexpr DWORD kHoldMs = 60000;
    co.Events().SetHandler([&](const harness::RecordedEvent& e) {
        if (e.kind != harness::RecordedEvent::Kind::Error) return;
        platform::UniqueHandle unanswered(::OpenEventA(EVENT_MODIFY_STATE, FALSE, unansweredName.c_str()));
        if (unanswered.Valid()) ::SetEvent(unanswered.Get());
        ::Sleep(kHoldMs);
    });
    harness::PumpUntil([] { return false; }, kHoldMs);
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
            const char* mode = argc == 5 ? argv[4] : nullptr;
            if (Is(mode, "sync-tone")) co.CallLong(L"Sound", {1, 0});
            // The test kills this process long before.
            if (Is(mode, "print-five")) {
                TakeEventsLeavingAnErrorUnanswered(co, std::string("Tallyra_ErrorUnanswered_") + argv[2]);
            } else {
                ::Sleep(60000);
            }
            co.CallLong(L"Release");
            exitCode = 0;
        }
    }
    ::CoUninitialize();
    return exitCode;
}
