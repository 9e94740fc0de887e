// The devices in the POS keyboard: the POS keyboard, the MSR and the keylock. Their input is typed
// into the system's keyboard input as the keyboard sends it; their commands reach the keyboard
// double, whose driver stands in for the keyboard class driver. The POS keyboard and the MSR are
// claimed together, as in a shop: the card reader's keys must reach the MSR and no POS key event.
#include <string>
#include <utility>
#include <vector>

#include "framework/service/core/CommonProperties.h"
#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "services/wedge/channel/core/KeyboardCommands.h"
#include "services/wedge/keylock/core/KeylockCommands.h"
#include "services/wedge/keylock/core/KeylockSection.h"
#include "services/wedge/msr/core/TrackBlock.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/keyboard/KeyTyper.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"
#include "tests/sim/msr/SwipeKeys.h"
#include "tests/wedge/msr/TrackWriter.h"

namespace demo {
namespace {

using opos::property::kDataEventEnabled;

constexpr char kKeyboardProgId[] = "OPOS.POSKeyboard.keyboardservice.kvkbd.1";
constexpr char kMsrProgId[] = "OPOS.MSR.msrservice.kvkbd.1";
constexpr char kKeylockProgId[] = "OPOS.Keylock.keylockservice.kvkbd.1";
constexpr char kKeyboardName[] = "DemoPOSKeyboard";
constexpr char kMsrName[] = "DemoMSR";
constexpr char kKeylockName[] = "DemoKeylock";

constexpr long kPOSKeyData = 12001;
constexpr long kKeyPosition = 4001;
constexpr long kDecodeData = 7001, kParseDecodeData = 7002;
constexpr long kAccountNumber = 1007001, kSurname = 1007007, kTrack1Data = 1007009, kTrack2Data = 1007011;

// The G key sends a release without a press: POS key 7 of the default table, given in the default
// data format as the key code in the high word and 0xE0 with the break code in the low word.
const kbdsim::TypedKey kPosKeyG = kbdsim::Release(0x22, 'G');
constexpr long kPosKeyGData = (2007L << 16) | 0xE0A2;

const std::string kTrack1 = "%B4111111111111111^DEMO/CARD^2512101000?";
const std::string kTrack2 = ";4111111111111111=25121010000?";

// The keyboard command that asks where the keylock's key is.
uint8_t PositionQuery() {
    return wedge::KeylockCommandByte(keylock::kCommandKeyPosition).value_or(0);
}

// The keylock's key turned to a position: the keyboard sends the release of key 0xFF with scan code
// position + 1.
kbdsim::TypedKey PositionKey(uint32_t position) {
    return kbdsim::Release(static_cast<uint8_t>(position + 1), 0xFF);
}

// The keys the card reader types for a swipe of both tracks.
std::vector<kbdsim::TypedKey> SwipeKeys() {
    msr::test::Bytes block = msr::test::Block(
        {{msr::kIdIso1, msr::test::Iso1(kTrack1)}, {msr::kIdIso2, msr::test::Iso23(kTrack2)}});
    block.pop_back();  // the closing byte is the hook's, not the reader's
    std::vector<kbdsim::TypedKey> keys;
    for (const msr::sim::SwipeKey& key : msr::sim::SwipeKeystrokes(block)) {
        keys.push_back(kbdsim::Release(key.scanCode, key.virtualKey));
    }
    return keys;
}

// The commands the keyboard received, each with what it asks.
std::string CommandsText(const std::vector<uint8_t>& commands) {
    std::string text;
    for (const uint8_t command : commands) {
        std::string meaning;
        if (command == PositionQuery()) meaning = " (the keylock asks where the key is)";
        if ((command & 0xF0) == wedge::kReaderEnable) {
            std::string tracks;
            for (const auto& [bit, name] : {std::pair<uint32_t, const char*>{wedge::kTrackIso1, "1"},
                                            {wedge::kTrackIso2, "2"},
                                            {wedge::kTrackIso3, "3"},
                                            {wedge::kTrackJis2, "JIS-II"}}) {
                if ((command & bit) != 0) tracks += (tracks.empty() ? "" : " and ") + std::string(name);
            }
            meaning = " (the card reader on, tracks " + tracks + ")";
        }
        text += (text.empty() ? "" : ", ") + HexBytes({command}) + meaning;
    }
    return text;
}

class KeyboardDevices {
  public:
    explicit KeyboardDevices(Session& session)
        : session_(session),
          log_(session.Log()),
          keyboardProfile_("POSKeyboard", kKeyboardName, kKeyboardProgId),
          msrProfile_("MSR", kMsrName, kMsrProgId),
          keylockProfile_("Keylock", kKeylockName, kKeylockProgId),
          keylock_(session, "keylock"),
          msr_(session, "MSR"),
          posKeyboard_(session, "POS keyboard") {
        // The firmware of the keyboard named in the profiles, so the devices need not ask it.
        msrProfile_.SetString("MSRType", "ISO12").SetString("LowLevel_Hook", "TRUE");
        msrProfile_.SetDword("KeyboardType", 5).SetDword("FirmwareVersion", 150);
        keylockProfile_.SetDword("KeyboardType", 5).SetDword("FirmwareVersion", 150);
        // The keylock asks where the key is; the keyboard answers by typing the position's key.
        keyboard_.SetReaction(PositionQuery(), {PositionKey(keylock::kPositionNormal)});
    }

    // Within the step that prepares the devices.
    void Prepare() {
        if (!log_.Expect(keyboard_.Started(), "the keyboard double starts: " + keyboard_.Failure())) return;
        log_.Happening("sim keyboard", "a POS keyboard with a card reader and a keylock, type 5 firmware");
        keylockReady_ = keylock_.Open("Keylock", kKeylockName) == 0 &&
                        keylock_.Set("DeviceEnabled", opos::property::kDeviceEnabled, 1) == 0;
        log_.Expect(keylockReady_, "the keylock opens and is enabled");
        msrReady_ = msr_.Ready("MSR", kMsrName);
        if (msrReady_) {
            msr_.Set("DecodeData", kDecodeData, 1);
            msr_.Set("ParseDecodeData", kParseDecodeData, 1);
            msr_.Set("DataEventEnabled", kDataEventEnabled, 1);
            // The reader is switched on by a command to the keyboard.
            log_.Expect(session_.Await([&] { return ReaderEnabled(); }),
                        "the keyboard took the reader's enable");
            log_.DeviceView("sim keyboard", "commands received: " + CommandsText(keyboard_.Commands()));
        }
        // Claimed after the MSR: its low-level hook, the later one, sees every key first, and must still
        // leave the reader's keys to the MSR.
        posKeyboardReady_ = posKeyboard_.Ready("POSKeyboard", kKeyboardName);
        if (posKeyboardReady_) posKeyboard_.Set("DataEventEnabled", kDataEventEnabled, 1);
    }

    void PressPosKey() {
        log_.BeginStep(step::kPosKey);
        if (!log_.Expect(posKeyboardReady_, "the POS keyboard is ready")) return;
        ForgetEvents();
        log_.Happening("sim keyboard",
                       "the POS key G is pressed: the keyboard sends the release of scan code 0x22 alone");
        log_.Expect(kbdsim::TypeKeys({kPosKeyG}), "the key is typed");
        if (log_.Expect(session_.Await([&] { return posKeyboard_.Saw(DataEvent()); }),
                        "the POS keyboard receives a data event")) {
            log_.Expect(posKeyboard_.Number("POSKeyData", kPOSKeyData) == kPosKeyGData,
                        "POSKeyData is the G key's");
            posKeyboard_.Set("DataEventEnabled", kDataEventEnabled, 1);
        }
        log_.Expect(msr_.EventsSeen() == 0, "the MSR took nothing of the POS key");
    }

    void TurnKeylock() {
        log_.BeginStep(step::kKeylock);
        if (!log_.Expect(keylockReady_, "the keylock is ready")) return;
        ForgetEvents();
        const long before = keylock_.Number("KeyPosition", kKeyPosition);
        const uint32_t turned =
            before == keylock::kPositionSupervisor ? keylock::kPositionNormal : keylock::kPositionSupervisor;
        log_.Happening("sim keyboard", "the key is turned to position " + std::to_string(turned));
        keyboard_.SetReaction(PositionQuery(), {PositionKey(turned)});
        log_.Expect(kbdsim::TypeKeys({PositionKey(turned)}), "the key is typed");
        log_.Expect(session_.Await([&] { return keylock_.Saw(StatusUpdate(turned)); }),
                    "a status update with the new position arrives");
        log_.Expect(keylock_.Number("KeyPosition", kKeyPosition) == static_cast<long>(turned),
                    "KeyPosition is the new position");
        log_.Expect(posKeyboard_.EventsSeen() == 0, "the POS keyboard took nothing of the keylock");
    }

    void SwipeCard() {
        log_.BeginStep(step::kSwipe);
        if (!log_.Expect(msrReady_, "the MSR is ready")) return;
        log_.Expect(posKeyboardReady_, "the POS keyboard is claimed beside it");
        ForgetEvents();
        log_.Happening("sim keyboard",
                       "a card is swiped: track 1 " + Quoted(kTrack1) + ", track 2 " + Quoted(kTrack2));
        log_.Expect(kbdsim::TypeKeys(SwipeKeys()), "the reader's keys are typed");
        if (log_.Expect(session_.Await([&] { return msr_.Saw(DataEvent()); }),
                        "the MSR receives a data event")) {
            log_.Expect(msr_.Text("Track1Data", kTrack1Data) == kTrack1, "Track1Data is track 1");
            log_.Expect(msr_.Text("Track2Data", kTrack2Data) == kTrack2, "Track2Data is track 2");
            log_.Expect(msr_.Text("AccountNumber", kAccountNumber) == "4111111111111111",
                        "AccountNumber is the card's");
            log_.Expect(msr_.Text("Surname", kSurname) == "DEMO", "Surname is the card holder's");
        }
        session_.Settle();
        if (!log_.Expect(posKeyboard_.EventsSeen() == 0, "the POS keyboard took none of the reader's keys")) {
            posKeyboard_.Number("POSKeyData", kPOSKeyData);
        }
    }

  private:
    bool ReaderEnabled() {
        const std::vector<uint8_t> commands = keyboard_.Commands();
        return !commands.empty() && (commands.back() & 0xF0) == wedge::kReaderEnable;
    }
    void ForgetEvents() {
        session_.Settle();
        for (DemoDevice* device : {&keylock_, &msr_, &posKeyboard_}) device->Forget();
    }

    Session& session_;
    Transcript& log_;
    // The double and the profiles before the devices: the devices close before they go.
    kbdsim::KeyboardFirmwareDouble keyboard_;
    harness::DeviceProfile keyboardProfile_;
    harness::DeviceProfile msrProfile_;
    harness::DeviceProfile keylockProfile_;
    DemoDevice keylock_;
    DemoDevice msr_;
    DemoDevice posKeyboard_;
    bool keylockReady_ = false;
    bool msrReady_ = false;
    bool posKeyboardReady_ = false;
};

}  // namespace

void UseKeyboardDevices(Session& session) {
    session.Log().BeginStep(step::kKeyboardReady);
    KeyboardDevices devices(session);
    devices.Prepare();
    devices.PressPosKey();
    devices.TurnKeylock();
    devices.SwipeCard();
}

}  // namespace demo
