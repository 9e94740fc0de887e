// A card swiped on the remote keyboard unit's reader, through RemoteKeyboardService's MSR: the port
// server joins the unit's track frames into one card, which reaches the application as a data event
// with the tracks and the card's fields; a track the unit could not read gives an error event.
#include <string>
#include <vector>

#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

constexpr char kMsrProgId[] = "OPOS.MSR.RemoteKeyboardService.MSR.1";
constexpr char kMsrName[] = "DemoRemoteServiceMSR";
constexpr wchar_t kPortServer[] = L"RemoteKeyboardPort.exe";
constexpr long kDataEventEnabled = 2, kErrorReportingType = 7004;
constexpr long kAccountNumber = 1007001, kSurname = 1007007, kTrack1Data = 1007009, kTrack2Data = 1007011;
constexpr uint8_t kMsrUnit = 3;
// Status given to track 2 on the second swipe in place of any codes.
constexpr uint8_t kParityError = 3;

// The checks after the first swipe expect these strings back unchanged, and the AccountNumber and
// Surname literals there match fields inside track 1, so edits here must keep those literals in
// step.
const std::string kTrack1 = "B4111111111111111^DEMO/CARD^25121010000";
const std::string kTrack2 = "4111111111111111=2512101";

DWORD RunPortServer(const wchar_t* option) {
    return harness::RunAndWait(L"\"" + harness::BesideThisProgram(kPortServer) + L"\" " + option);
}

// The unit sends track 1 in its six-bit codes, tracks 2 and 3 in four-bit codes.
std::vector<uint8_t> Iso1Codes(const std::string& text) {
    // Each character is shifted down by 0x20, e.g. 'B' (0x42) becomes 34 and '^' (0x5E) becomes
    // 62; a character below 0x20 would wrap around in the uint8_t cast.
    std::vector<uint8_t> codes;
    for (char c : text) codes.push_back(static_cast<uint8_t>(c - 0x20));
    return codes;
}
std::vector<uint8_t> Iso2Codes(const std::string& text) {
    // Shifted down by 0x30 instead, e.g. '4' (0x34) becomes 4 and '=' (0x3D) becomes 13.
    std::vector<uint8_t> codes;
    for (char c : text) codes.push_back(static_cast<uint8_t>(c - 0x30));
    return codes;
}

}  // namespace

void SwipeRemoteCard(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kRemoteSwipe);
    const DWORD registered = RunPortServer(L"/RegServer");
    log.Call("installer", "RemoteKeyboardPort.exe /RegServer", static_cast<long>(registered), 0);
    // On failure the step returns at once, skipping the /UnregServer call at the end.
    if (!log.Expect(registered == 0, "RemoteKeyboardPort is registered")) return;

    const std::string pipe = DemoPipe("remotemsr");
    sim::RemoteKeyboardDevice unit(rkbdsim::UnitConfig::Full(13, 1, 1, 1, 1));
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit", "the remote keyboard unit, its reader on tracks 1 and 2, answers on " + pipe);
    {
        harness::DeviceProfile profile("MSR", kMsrName, kMsrProgId);
        profile.SetString("Port", pipe).SetString("MSRType", "ISO12").SetString("Version_Behavior", "1.3.0");
        DemoDevice msr(session, "remote MSR");
        // The && chain tries the swipe only once the MSR is ready, data events are on and the unit
        // reports its reader switched on, so no track is sent to a reader that is off.
        if (log.Expect(msr.Ready("MSR", kMsrName), "the MSR opens, is claimed and enabled") &&
            log.Expect(msr.Set("DataEventEnabled", kDataEventEnabled, 1) == 0, "data events are on") &&
            log.Expect(unit.WaitForEnabled(kMsrUnit, true, kPatienceMs),
                       "the unit has switched its reader on")) {
            log.Happening("sim unit",
                          "a card is swiped: track 1 " + Quoted(kTrack1) + ", track 2 " + Quoted(kTrack2));
            // Each entry gives the track number, its status and its codes; both tracks here carry
            // status 0 and full codes.
            log.Expect(unit.Swipe({{1, 0, Iso1Codes(kTrack1)}, {2, 0, Iso2Codes(kTrack2)}}),
                       "the unit sends the tracks");
            if (log.Expect(session.Await([&] { return msr.Saw(DataEvent()); }),
                           "the MSR receives a data event")) {
                log.Expect(msr.Text("Track1Data", kTrack1Data) == kTrack1, "Track1Data is track 1");
                log.Expect(msr.Text("Track2Data", kTrack2Data) == kTrack2, "Track2Data is track 2");
                log.Expect(msr.Text("AccountNumber", kAccountNumber) == "4111111111111111",
                           "AccountNumber is the card's");
                log.Expect(msr.Text("Surname", kSurname) == "DEMO", "Surname is the card holder's");
            }

            msr.Forget();
            msr.Set("ErrorReportingType", kErrorReportingType, 1);
            // Enabled again for the second swipe, as UnifiedPOS turns DataEventEnabled off each
            // time a data event is delivered.
            msr.Set("DataEventEnabled", kDataEventEnabled, 1);
            log.Happening("sim unit", "a worn card: track 2 fails its parity check");
            // Track 2 carries only the parity status and no codes, so this card arrives with a
            // failed track, which the await below expects to surface as an error event with code
            // 114.
            log.Expect(unit.Swipe({{1, 0, Iso1Codes(kTrack1)}, {2, kParityError, {}}}),
                       "the unit sends the tracks");
            log.Expect(session.Await([&] {
                return msr.Saw({harness::RecordedEvent::Kind::Error, 114});
            }),
                       "the MSR receives an error event (114, parity error on track 2)");
        }
        // Close runs whether or not the checks passed; the braces then end the profile and the MSR
        // object before the refusals are logged.
        msr.Close();
    }
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every frame the port server sent"
                                                       : "refused: " + unit.Refusals());
    // Unregisters the server registered at the start of the step; reached only when that
    // registration succeeded.
    RunPortServer(L"/UnregServer");
}

}  // namespace demo
