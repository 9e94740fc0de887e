// The remote POS keyboard in-process, bound to the scripted port server on a manual clock. The test
// stands in for the port server's line: it sets the line's CTS event and hands key and touch frames
// to the keyboard's callback object; the scripted server logs what the keyboard sends it.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/portclient/core/BindingRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/core/Clock.h"
#include "services/remotekeyboard/PosKeyboard.h"
#include "tests/framework/portclient/FakePortServerFixture.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PrivatePowerFail.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"

namespace {

namespace prop = opos::property;
using harness::RecordedEvent;
using remotekbd::CPOSKeyboard;
// Every PumpUntil below is capped by this bound, so a hung keyboard fails the test instead of
// stalling the run.
constexpr DWORD kBoundMs = 20000;  // only reached when something hangs

// Each test builds a fresh in-process keyboard on its own pipe name and device profile, drives it
// through co() as an application would, and reads through log_ what the keyboard sent the scripted
// port server.
class RemotePosKeyboardTest : public FakePortServerFixture {
  protected:
    void SetUp() override {
        // A unique pipe name gives each test its own CTS event and port log, so nothing carries
        // over from one test to the next.
        port_ = "\\\\.\\pipe\\" + harness::UniqueName("rkpos");
        name_ = harness::UniqueName("RkPos");
        profile_ = std::make_unique<harness::DeviceProfile>("POSKeyboard", name_, "unused");
        profile_->SetString("Port", port_);
        // The port server's line is up.
        cts_.Reset(::CreateEventA(nullptr, TRUE, TRUE, portclient::PortObjectName("CTS", port_).c_str()));
        ASSERT_TRUE(cts_.Valid());
        // log_ is a second client of the scripted port server, opened as the "Log" service, and is
        // used only to read and script that server.
        ASSERT_EQ(log_.Connect(kFakePortProgId), 0);
        ASSERT_EQ(log_.OpenService("Log", "Log", nullptr, 0, 0), 0);
        // Draining the log here means a test's first PortLog() shows only what its own keyboard
        // sent.
        PortLog();  // what earlier tests left
    }
    void TearDown() override {
        // Close is retried while it answers OPOS_E_BUSY, or until no service object is bound, so a
        // keyboard still busy with queued work does not leave the final Close failing.
        harness::PumpUntil([&] { return !co().ServiceObject() || co().CallLong(L"Close") != OPOS_E_BUSY; },
                           kBoundMs);
        co().Close();
        log_.Disconnect();
    }

    // The keyboard runs on the fixture's manual clock, captured event log and private power-fail
    // source. keyboard_ stays a raw pointer for CallbackObject and GetPropertyNumber, while
    // device_ is what keeps the object alive once the test's own reference is released.
    void MakeKeyboard() {
        ServiceEnvironment environment;
        environment.clock = &clock_;
        environment.eventLog = events_.Factory();
        environment.powerFailEvent = powerFail_.Factory();
        keyboard_ = new CPOSKeyboard(environment, kFakePortProgId);
        device_ = platform::ComPtr<IDispatch>(static_cast<IDispatch*>(keyboard_));
        keyboard_->Release();
    }
    void Open() {
        MakeKeyboard();
        // OpenWith hands over the in-process object instead of letting the control object create
        // one, so the keyboard under test is the one that keyboard_ points at.
        ASSERT_EQ(co().OpenWith(device_.Get(), "POSKeyboard", name_), 0);
    }
    // The order matters: enabling before Claim fails with 103 (see ItsOwnProperties), and
    // SetPropertyNumber reports through ResultCode, so that is what gets checked.
    void OpenClaimEnable() {
        Open();
        ASSERT_EQ(co().CallLong(L"Claim", {1000}), 0);
        Set(prop::kDeviceEnabled, 1);
        ASSERT_EQ(co().GetPropertyNumber(prop::kResultCode), 0);
        Set(prop::kDataEventEnabled, 1);
    }
    // Returns the ResultCode left by the set, since the set call itself gives no result.
    long Set(long index, long value) {
        co().CallLong(L"SetPropertyNumber", {index, value});
        return co().GetPropertyNumber(prop::kResultCode);
    }
    // data goes in and out by pointer and text as a BSTR that the service object may replace.
    // Whatever string is there afterwards is copied out before it is freed.
    long DirectIO(long command, long data, const std::string& text = "", long* out = nullptr,
                  std::string* outText = nullptr) {
        long value = data;
        BSTR string = platform::BstrFromAnsi(text).Release();
        const long answer = co().CallLong(L"DirectIO", {command, &value, &string});
        if (out != nullptr) *out = value;
        if (outText != nullptr) *outText = platform::AnsiFromBstr(string);
        ::SysFreeString(string);
        return answer;
    }
    // The port server delivers one frame of the unit's device `device` with these data bytes.
    void SendFrame(uint8_t device, const std::vector<uint8_t>& data) {
        // Header: 0x02, a length equal to data size + 6 (five header bytes plus the trailing
        // 0xF0), the device, then two zero bytes. SendKey(1, 0) gives length 9 and a 9-byte frame,
        // the same shape as the literal in the ClearInput test.
        std::vector<uint8_t> frame = {0x02, static_cast<uint8_t>(data.size() + 6), device, 0x00, 0x00};
        frame.insert(frame.end(), data.begin(), data.end());
        frame.push_back(0xF0);
        // The frame enters through the keyboard's own callback object, exactly the path the port
        // server's POData takes.
        platform::DispatchDriver poif(keyboard_->CallbackObject());
        auto bytes = platform::UniqueVariant::FromBytes(frame.data(), frame.size());
        poif.CallMethod(L"POData", {platform::ByValue(0), platform::ByValue(1),
                                    platform::ByValue(static_cast<long>(frame.size())), *bytes.Get()});
    }
    // A key is three data bytes on device 1: row, column and a flag byte, here 0.
    void SendKey(uint8_t row, uint8_t column) { SendFrame(1, {row, column, 0}); }
    // The first value of every recorded data event, in the order the control object received them.
    std::vector<long> Data() {
        std::vector<long> found;
        for (const RecordedEvent& e : co().Events().Events()) {
            if (e.kind == RecordedEvent::Kind::Data) found.push_back(e.values[0]);
        }
        return found;
    }
    // Every key data event up to `count`, each delivered once DataEventEnabled is set again.
    std::vector<long> TakeData(size_t count) {
        // Each pass turns DataEventEnabled back on once it has dropped to 0 with events still
        // missing, and advances the manual clock 100 ms so time-driven work can run. More than
        // `count` events may be returned.
        harness::PumpUntil(
            [&] {
                if (co().GetPropertyNumber(prop::kDataEventEnabled) == 0 && Data().size() < count)
                    co().CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
                clock_.Advance(100);
                return Data().size() >= count;
            },
            kBoundMs);
        return Data();
    }
    // What the keyboard sent the port server since the last look.
    std::string PortLog() {
        long data = 0;
        BSTR text = ::SysAllocString(L"");
        // The log service's DirectIO 6 replaces the empty BSTR with the text it has gathered.
        log_.DirectIO(6, &data, &text);
        std::string log = platform::AnsiFromBstr(text);
        ::SysFreeString(text);
        return log;
    }
    // Binary mode keeps the \r\n exactly as written. Each path is recorded so files_ deletes it
    // when the fixture ends, even after a failed assertion.
    std::string WriteFile(const std::string& leaf, const std::string& contents) {
        char folder[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, folder);
        const std::string path = std::string(folder) + harness::UniqueName(leaf.c_str());
        std::ofstream(path, std::ios::binary) << contents;
        files_.push_back(path);
        return path;
    }

    // Time moves only when a test calls Advance, so nothing timed inside the keyboard fires by
    // itself.
    platform::ManualClock clock_{5000};
    harness::CapturedEventLog events_;
    harness::PrivatePowerFail powerFail_;
    std::string port_;
    std::string name_;
    std::unique_ptr<harness::DeviceProfile> profile_;
    platform::UniqueHandle cts_;
    CSOIFDriver log_;
    CPOSKeyboard* keyboard_ = nullptr;
    platform::ComPtr<IDispatch> device_;
    // A test may start again with a fresh control object.
    std::unique_ptr<harness::StandInControlObject> control_ =
        std::make_unique<harness::StandInControlObject>();
    harness::StandInControlObject& co() { return *control_; }
    // Deletes every file that WriteFile made when the fixture is destroyed.
    struct Files {
        std::vector<std::string> paths;
        ~Files() {
            for (const std::string& p : paths) ::DeleteFileA(p.c_str());
        }
        void push_back(const std::string& p) { paths.push_back(p); }
    } files_;
};

// Version_Behavior picks the key data: the code and the position below 1.2.0 (or without three
// numbers), the code alone from it.
TEST_F(RemotePosKeyboardTest, KeysBecomeKeyDataInBothVersions) {
    struct Case {
        const char* version;  // nullptr: missing
        long expected;
    };
    // The old form is code * 65536 + position, where position = row * 256 + column. Key (1, 0)
    // gives 2017 * 65536 + 256 = 132186368. "1.2" lacks a third number, so it keeps the old form.
    const Case cases[] = {{nullptr, 2017L * 65536 + 256}, {"1.2.0", 2017}, {"1.2", 2017L * 65536 + 256}};
    for (const Case& c : cases) {
        if (c.version != nullptr) profile_->SetString("Version_Behavior", c.version);
        // A fresh control object per case keeps earlier cases' events out of Data().
        control_ = std::make_unique<harness::StandInControlObject>();
        OpenClaimEnable();
        SendKey(1, 0);
        EXPECT_EQ(TakeData(1), std::vector<long>{c.expected}) << (c.version ? c.version : "missing");
        EXPECT_EQ(co().GetPropertyNumber(CPOSKeyboard::kPOSKeyData), c.expected);
        EXPECT_EQ(co().GetPropertyNumber(CPOSKeyboard::kPOSKeyEventType), 1);
        EXPECT_EQ(co().Close(), 0);
    }
}

TEST_F(RemotePosKeyboardTest, ModelTablesAndTheDoubleZeroKey) {
    profile_->SetString("Version_Behavior", "1.3.0");
    OpenClaimEnable();
    // DirectIO 1 selects layout table 1.
    EXPECT_EQ(DirectIO(1, 1), 0);      // T410K11
    SendKey(7, 10);                    // the double-zero key
    // Two key triples in one frame: (4, 8, 0) gives 55, and the second, flagged with 1, gives
    // nothing.
    SendFrame(1, {4, 8, 0, 4, 9, 1});  // 7, and 8 flagged by the unit
    SendKey(8, 0);                     // no such row: nothing
    EXPECT_EQ(TakeData(3), (std::vector<long>{48, 48, 55}));
    // Advancing the clock afterwards shows that no late event follows the three.
    clock_.Advance(500);
    EXPECT_EQ(Data().size(), 3u);
}

TEST_F(RemotePosKeyboardTest, ALoadedLayoutAnswersItsKeys) {
    // Position 0x0101 is mapped to -1, and the keyboard answers it with two events of code 48, as
    // it does for the double-zero key.
    const std::string path = WriteFile("shop", "LayoutName=SHOP\r\n0x0100=49, 0x0101=-1\r\n");
    OpenClaimEnable();
    // DirectIO 2 loads a file into the slot given as data. Slot 15 and an empty name give 106, a
    // file that is not there gives 109, and slot 16 with a real file is taken.
    EXPECT_EQ(DirectIO(2, 15, path), 106) << "not a user slot";
    EXPECT_EQ(DirectIO(2, 16, ""), 106) << "no name";
    EXPECT_EQ(DirectIO(2, 16, path + ".missing"), 109);
    EXPECT_EQ(DirectIO(2, 16, path), 0);
    EXPECT_EQ(DirectIO(1, 16), 0);
    long number = 0;
    std::string name;
    // DirectIO 3 reports the selected table's number in data and its name in the text.
    EXPECT_EQ(DirectIO(3, 0, "", &number, &name), 0);
    EXPECT_EQ(number, 16);
    EXPECT_EQ(name, "SHOP");
    SendKey(1, 0);
    SendKey(1, 1);
    EXPECT_EQ(TakeData(3),
              (std::vector<long>{49L * 65536 + 0x100, 48L * 65536 + 0x101, 48L * 65536 + 0x101}));
    EXPECT_EQ(DirectIO(0, 0), 0);
    // Once DirectIO 0 has dropped the user tables, slot 16 can no longer be selected, and the
    // selection falls back to table 0.
    EXPECT_EQ(DirectIO(1, 16), 106) << "DirectIO 0 removed the user tables";
    EXPECT_EQ(DirectIO(3, 0, "", &number, &name), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(name, "NumberSerial");
}

TEST_F(RemotePosKeyboardTest, AutoDisableSwitchesOffAfterTheFirstFrame) {
    profile_->SetString("Version_Behavior", "1.3.0");
    OpenClaimEnable();
    EXPECT_EQ(DirectIO(1, 1), 0);
    PortLog();
    EXPECT_EQ(Set(prop::kAutoDisable, 1), 0);
    // The log shows an S10=1 line going to the port server as soon as AutoDisable is set.
    EXPECT_EQ(PortLog(), "S10=1;") << "the port server keeps AutoDisable too";
    SendKey(8, 0);  // no such key: nothing queued, the keyboard stays enabled and says so
    std::string told;
    // The S3=1 line arrives asynchronously, so the log is collected across pump passes until the
    // whole line has come.
    ASSERT_TRUE(harness::PumpUntil([&] { return (told += PortLog()) == "S3=1;"; }, kBoundMs)) << told;
    SendKey(7, 10);  // both halves of the double zero come before the switch
    ASSERT_TRUE(harness::PumpUntil([&] { return keyboard_->GetPropertyNumber(prop::kDeviceEnabled) == 0; },
                                   kBoundMs));
    SendKey(4, 8);  // dropped: disabled
    EXPECT_EQ(TakeData(2), (std::vector<long>{48, 48}));
    // A find result of 0 means the first thing the port server was told after the switch is S3=0.
    EXPECT_EQ(PortLog().find("S3=0;"), 0u) << "the port server is told";
    EXPECT_EQ(co().GetPropertyNumber(prop::kDeviceEnabled), 0);
    EXPECT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    SendKey(4, 8);
    // The re-enabled key (4, 8) arrives as the third event, after the two double-zero halves.
    EXPECT_EQ(TakeData(3).back(), 55);
}

// A key the port server hands over while ClearInput has it clear its input goes with the rest: the
// port server is asked first and the events are purged last.
TEST_F(RemotePosKeyboardTest, AKeyThatComesDuringClearInputIsClearedToo) {
    profile_->SetString("Version_Behavior", "1.3.0");
    OpenClaimEnable();
    EXPECT_EQ(DirectIO(1, 1), 0);
    // With data events off, the key stays queued and counted in DataCount.
    Set(prop::kDataEventEnabled, 0);
    SendKey(4, 8);
    ASSERT_TRUE(harness::PumpUntil([&] { return co().GetPropertyNumber(prop::kDataCount) == 1; }, kBoundMs));
    // The double-zero key, handed over from inside the port server's ClearInput.
    const char frame[] = {0x02, 0x09, 0x01, 0x00, 0x00, 0x07, 0x0A, 0x00, 0x70};
    long data = 0;
    BSTR text = platform::BstrFromAnsi(std::string(frame, sizeof frame)).Release();
    // The log service's DirectIO 11 takes the raw frame as its text and hands it to the keyboard
    // while serving the keyboard's next ClearInput.
    log_.DirectIO(11, &data, &text);
    ::SysFreeString(text);
    PortLog();
    EXPECT_EQ(co().CallLong(L"ClearInput"), 0);
    // The only thing the port server is told is CI;.
    EXPECT_EQ(PortLog(), "CI;");
    // Both the queued key and the one handed over during ClearInput are gone.
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 0);
    SendKey(4, 8);
    EXPECT_EQ(TakeData(1), std::vector<long>{55}) << "only the key after ClearInput";
}

TEST_F(RemotePosKeyboardTest, AHeldKeyHoldsWhatIsQueuedBehindIt) {
    OpenClaimEnable();
    Set(prop::kDataEventEnabled, 0);
    SendKey(1, 0);
    platform::DispatchDriver(keyboard_->CallbackObject())
        .CallMethod(L"POStatusUpdate", {platform::ByValue(77)});
    clock_.Advance(500);
    // A predicate that is never true just pumps messages for 100 ms, giving any posted event time
    // to arrive.
    harness::PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(co().Events().Events().empty()) << "the status update waits behind the key";
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 1);
    // Turning data events back on releases the key first and the status update right after it.
    Set(prop::kDataEventEnabled, 1);
    ASSERT_TRUE(harness::PumpUntil([&] { return co().Events().Events().size() >= 2; }, kBoundMs));
    EXPECT_EQ(co().Events().Events()[0].kind, RecordedEvent::Kind::Data);
    EXPECT_EQ(co().Events().Events()[1].kind, RecordedEvent::Kind::StatusUpdate);
}

TEST_F(RemotePosKeyboardTest, TouchesAndKeyUpEvents) {
    const std::vector<uint8_t> press = {0x80, 0x01, 0x02, 0x03, 0x04},
                               release = {0x82, 0x01, 0x02, 0x03, 0x04};
    // Bytes 1 and 2 give the low word 0x8000 + 2 * 128 + 1 = 0x8101, and bytes 3 and 4 give the
    // high word 0x8000 + 4 * 128 + 3 = 0x8203, so the value is 0x82038101.
    const long touch = static_cast<long>(0x80008000u + ((4u * 128 + 3) << 16) + 2 * 128 + 1);
    OpenClaimEnable();
    EXPECT_EQ(Set(CPOSKeyboard::kEventTypes, 2), 106) << "no Key_Up in the profile";
    // Frames starting 0x82 carry a release and 0x80 a press. With EventTypes 1 only the press is
    // reported.
    SendFrame(6, release);  // key-down events only: a release is not reported
    SendFrame(6, press);
    EXPECT_EQ(TakeData(1), std::vector<long>{touch});
    EXPECT_EQ(co().Close(), 0);

    profile_->SetString("Key_Up", "TRUE");
    control_ = std::make_unique<harness::StandInControlObject>();
    OpenClaimEnable();
    // CapKeyUp follows the profile's Key_Up setting.
    EXPECT_EQ(co().GetPropertyNumber(CPOSKeyboard::kCapKeyUp), 1);
    EXPECT_EQ(Set(CPOSKeyboard::kEventTypes, 2), 0);
    SendFrame(6, release);
    // Once Key_Up is allowed, the release yields the same position value with a POSKeyEventType of
    // 2.
    EXPECT_EQ(TakeData(1), std::vector<long>{touch});
    EXPECT_EQ(co().GetPropertyNumber(CPOSKeyboard::kPOSKeyEventType), 2);
}

// The keyboard's settings reach the port server at Claim and, while claimed, as they change.
TEST_F(RemotePosKeyboardTest, SettingsGoToThePortServer) {
    profile_->SetString("Model", "RLX-EK").SetString("TypeMaticEnable", "TRUE").SetDword("KeyClickTone", 600);
    Open();
    // While unclaimed, accepted values are only kept. 1000 is rejected for DirectIO 5, as are 31
    // or a zero low word in DirectIO 7, and DirectIO 8 with 0.
    EXPECT_EQ(DirectIO(5, 2400), 0) << "kept while unclaimed";
    EXPECT_EQ(DirectIO(5, 1000), 106);
    EXPECT_EQ(DirectIO(7, 31 * 65536 + 2), 106);
    EXPECT_EQ(DirectIO(7, 12 * 65536 + 0), 106);
    EXPECT_EQ(DirectIO(9, 0), 0);
    EXPECT_EQ(DirectIO(8, 0), 106);
    EXPECT_EQ(PortLog(), "");
    ASSERT_EQ(co().CallLong(L"Claim", {1000}), 0);
    // Claim sends everything kept at once: D4 = 720898 = 11 * 65536 + 2, and D2 carries the 2400
    // set before the claim.
    EXPECT_EQ(PortLog(), "S104=0;D4=720898;D3=1;D2=2400;D1=1;D6=0;");

    // While claimed, each change goes out right away: 30 * 65536 + 4 = 1966084.
    EXPECT_EQ(DirectIO(7, 30 * 65536 + 4), 0);
    EXPECT_EQ(DirectIO(4, 0), 0);
    EXPECT_EQ(PortLog(), "D4=1966084;D1=0;");

    // Data 0 takes area text inline, and Right=4097 is refused. Data 2 is refused, and data 1
    // reads the areas from a file.
    EXPECT_EQ(DirectIO(10, 0, "AreaNumber=1, Top=0, Bottom=100, Left=0, Right=4097"), 106);
    EXPECT_EQ(DirectIO(10, 2, "AreaNumber=1"), 106);
    const std::string areas = WriteFile("touch", "AreaNumber=2, Top=0, Bottom=1, Left=0, Right=0x80\n");
    EXPECT_EQ(DirectIO(10, 1, areas), 0);
    EXPECT_EQ(DirectIO(11, 0xFF), 0);
    Set(prop::kDeviceEnabled, 1);
    // Area 2: its bit, Left 0, Right 128 (low 7 bits 0, next 6 bits 1), Top 0, Bottom 1; two digits a byte.
    EXPECT_EQ(PortLog(), "D7=2:020000000100000100;D9=2;S3=1;D9=2;");
}

// A setting made while the unit's line is gone is kept and goes with the next Claim; the T460KB11
// clicks only while enabled.
TEST_F(RemotePosKeyboardTest, SettingsWaitForTheLineAndTheT460ClicksOnlyWhileEnabled) {
    profile_->SetString("Model", "T460KB11");
    Open();
    ASSERT_EQ(co().CallLong(L"Claim", {1000}), 0);
    // The T460KB11 defaults show D2=1200 and D1=0 at Claim.
    EXPECT_EQ(PortLog(), "S104=0;D4=720898;D3=0;D2=1200;D1=0;");
    EXPECT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    // Enabling the T460KB11 sends S3=1 and then turns its click on with D1=1.
    EXPECT_EQ(PortLog(), "S3=1;D1=1;");

    platform::UniqueHandle notExist(
        ::CreateEventA(nullptr, TRUE, FALSE, portclient::PortObjectName("NotExist", port_).c_str()));
    ::SetEvent(notExist.Get());  // the unit is gone
    // With the NotExist event set, the change answers 107, yet 600 is kept and goes out with the
    // next Claim.
    EXPECT_EQ(DirectIO(5, 600), 107);
    ::ResetEvent(notExist.Get());
    EXPECT_EQ(co().CallLong(L"Release"), 0);
    PortLog();
    ASSERT_EQ(co().CallLong(L"Claim", {1000}), 0);
    EXPECT_EQ(PortLog(), "S104=0;D4=720898;D3=0;D2=600;D1=0;");
}

TEST_F(RemotePosKeyboardTest, ItsOwnProperties) {
    Open();
    // 1003007 reads as 1 * 1000000 + 3 * 1000 + 7.
    EXPECT_EQ(co().GetPropertyNumber(prop::kServiceObjectVersion), 1003007);
    EXPECT_EQ(co().GetPropertyString(prop::kDeviceName), "Korvane Many Item POSKeyboard");
    EXPECT_EQ(co().GetPropertyNumber(CPOSKeyboard::kEventTypes), 1);
    // DeviceEnabled and CheckHealth both answer 103 until the device is claimed.
    EXPECT_EQ(Set(prop::kDeviceEnabled, 1), 103) << "not claimed";
    EXPECT_EQ(co().CallLong(L"CheckHealth", {1}), 103);
    ASSERT_EQ(co().CallLong(L"Claim", {1000}), 0);
    Set(prop::kDeviceEnabled, 1);
    EXPECT_EQ(co().CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co().GetPropertyString(prop::kCheckHealthText), "Internal HCheck: Successful");
    // Only CheckHealth level 1 is accepted here, and level 2 answers 106.
    EXPECT_EQ(co().CallLong(L"CheckHealth", {2}), 106);
    Set(prop::kDataEventEnabled, 0);
    SendKey(1, 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return co().GetPropertyNumber(prop::kDataCount) == 1; }, kBoundMs));
    // ClearInput empties the data queue that was built up while data events were off.
    EXPECT_EQ(co().CallLong(L"ClearInput"), 0);
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 0);
    EXPECT_EQ(co().Close(), 0);
}

}  // namespace
