// The remote MSR in-process, bound to the scripted port server on a manual clock, with the test
// standing in for the port server's delivery thread: it calls the MSR's callback object with the
// joined track frames of a card, as the unit's blocks arrive.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/portclient/core/BindingRules.h"
#include "framework/ras/KvRAS.h"
#include "framework/ras/core/RasText.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/core/Clock.h"
#include "services/remotekeyboard/Msr.h"
#include "services/wedge/msr/core/SwipeParser.h"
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
using remotekbd::CMSR;
using Bytes = std::vector<uint8_t>;
// Timeout for every PumpUntil wait in these tests, so a case that never gets its event fails
// instead of blocking the run.
constexpr DWORD kMsrBoundMs = 20000;  // only reached when something hangs

// Property indexes passed to SetPropertyNumber, GetPropertyNumber and GetPropertyString on the
// control object; the tests read the 1007xxx ones as strings.
constexpr long kDecodeData = 7001;
constexpr long kParseDecodeData = 7002;
constexpr long kTracksToRead = 7003;
constexpr long kErrorReportingType = 7004;
constexpr long kCapJisTwo = 7503;
constexpr long kAccountNumber = 1007001;
constexpr long kExpirationDate = 1007002;
constexpr long kFirstName = 1007003;
constexpr long kMiddleInitial = 1007004;
constexpr long kServiceCode = 1007005;
constexpr long kSuffix = 1007006;
constexpr long kSurname = 1007007;
constexpr long kTitle = 1007008;
constexpr long kTrack1Data = 1007009;
constexpr long kTrack1Discretionary = 1007010;
constexpr long kTrack2Data = 1007011;
constexpr long kTrack2Discretionary = 1007012;
constexpr long kTrack3Data = 1007013;
constexpr long kTrack4Data = 1007014;

// Event log ids looked up through Logged: kReadError gets one entry for each card with a failed
// track, and kInvalidTrackOnly gets one for a refused TracksToRead.
constexpr DWORD kReadError = 0xC0000072;
constexpr DWORD kInvalidTrackOnly = 0x4000006A;

// The unit's codes of the characters between the sentinels: six bits on ISO track 1, four on
// tracks 2 and 3.
Bytes Iso1(const std::string& text) {
    Bytes codes;
    for (char c : text) codes.push_back(static_cast<uint8_t>(c - 0x20));
    return codes;
}
// Subtracts 0x30 from each character, so "12" becomes {0x01, 0x02}, which the first test expects
// back as "12" or ";12?".
Bytes Iso23(const std::string& text) {
    Bytes codes;
    for (char c : text) codes.push_back(static_cast<uint8_t>(c - 0x30));
    return codes;
}
// Lays out a block as id, status, a length byte equal to data.size(), then the data; for example,
// Block(2, 3) is {2, 3, 0}. A hand-built block can carry a length byte that disagrees with its
// data, as the "a block past the frame" case does.
Bytes Block(uint8_t id, uint8_t status, const Bytes& data = {}) {
    Bytes block(3 + data.size());
    block[0] = id, block[1] = status, block[2] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), block.begin() + 3);
    return block;
}
// Joins the blocks in the given order with nothing between them; an empty Bytes adds nothing.
Bytes Blocks(std::initializer_list<Bytes> blocks) {
    Bytes all;
    for (const Bytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// TheCardFieldsOfTracksOneAndTwo expects this to parse to account 4111111111111111, surname DOE,
// first name JOHN, middle initial A, title MR, date 2512, service code 101 and discretionary 123.
const std::string kTrack1Text = "B4111111111111111^DOE/JOHN A.MR^2512101123";
// Expected to parse to account 5500000000000004, date 2512, service code 101 and discretionary
// 1234.
const std::string kTrack2Text = "5500000000000004=25121011234";

class RemoteMsrTest : public FakePortServerFixture {
  protected:
    // The pipe and device names are unique for each test, so the fixture's port server and the
    // profile entries of one test never meet another's.
    void SetUp() override {
        port_ = "\\\\.\\pipe\\" + harness::UniqueName("rkmsr");
        name_ = harness::UniqueName("RkMsr");
        profile_ = std::make_unique<harness::DeviceProfile>("MSR", name_, "unused");
        // Every entry reaches the event log.
        profile_->SetString("Port", port_).SetString("EventLog", "Verbose1").SetDword("VerboseLimit", 3);

        // The clock starts at 5000, and nothing in these tests advances it; the event log and the
        // power-fail source are the harness's captures.
        ServiceEnvironment environment;
        environment.clock = &clock_;
        environment.eventLog = log_.Factory();
        environment.powerFailEvent = powerFail_.Factory();
        // msr_ is kept as a raw pointer so Swipe can reach its callback object; the control object
        // is given the same object through device_.
        msr_ = new CMSR(environment, kFakePortProgId);
        device_ = platform::ComPtr<IDispatch>(static_cast<IDispatch*>(msr_));
        msr_->Release();
    }
    // Close answers OPOS_E_BUSY while a delivery is still running, so it is retried under the pump
    // until it gives any other answer or no service object is open; then the control object is
    // closed.
    void TearDown() override {
        harness::PumpUntil([&] { return !co_.ServiceObject() || co_.CallLong(L"Close") != OPOS_E_BUSY; },
                           kMsrBoundMs);
        co_.Close();
    }

    // Opened, claimed and enabled with DataEventEnabled set.
    void OpenReader() {
        // The ASSERTs here only return from OpenReader, not from the calling test, so a failed
        // open shows up as a failure followed by the test's own checks failing.
        ASSERT_EQ(co_.OpenWith(device_.Get(), "MSR", name_), 0);
        ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
        // DeviceEnabled is set with a raw call and then read back, because the property's value is
        // what the later steps depend on.
        co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), 1);
        Set(prop::kDataEventEnabled, 1);
    }
    // Gives back ResultCode after the set, so callers can compare it with 0 or an error such as
    // 103, 105 or 106.
    long Set(long index, long value) {
        co_.CallLong(L"SetPropertyNumber", {index, value});
        return co_.GetPropertyNumber(prop::kResultCode);
    }
    // The port server delivers one card: the frame header, the blocks and the last byte.
    void Swipe(const Bytes& blocks) {
        // The length byte counts the whole frame: five header bytes, the blocks and the trailing
        // byte. For Block(2, 0, {1, 2}), which is five bytes, the frame is 11 bytes and its length
        // byte is 11.
        Bytes frame = {0x02, static_cast<uint8_t>(blocks.size() + 6), 0x03, 0x00, 0x00};
        frame.insert(frame.end(), blocks.begin(), blocks.end());
        frame.push_back(0xF0);
        // POData is called directly on the test's thread, with 0, CMSR::kUnit, the frame size and
        // the bytes as a variant, in place of the port server's delivery thread.
        platform::DispatchDriver poif(msr_->CallbackObject());
        auto bytes = platform::UniqueVariant::FromBytes(frame.data(), frame.size());
        poif.CallMethod(L"POData", {platform::ByValue(0), platform::ByValue(CMSR::kUnit),
                                    platform::ByValue(static_cast<long>(frame.size())), *bytes.Get()});
    }
    // Filters the control object's recorded events down to those of one kind, in the order they
    // were recorded.
    std::vector<RecordedEvent> Events(RecordedEvent::Kind kind) {
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& e : co_.Events().Events()) {
            if (e.kind == kind) found.push_back(e);
        }
        return found;
    }
    // Data and error events, in the order they came.
    std::vector<RecordedEvent> Cards() {
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& e : co_.Events().Events()) {
            if (e.kind == RecordedEvent::Kind::Data || e.kind == RecordedEvent::Kind::Error)
                found.push_back(e);
        }
        return found;
    }
    // Pumps messages so that events queued to the control object are dispatched on this thread
    // while it waits.
    bool WaitForCards(size_t count) {
        return harness::PumpUntil([&] { return Cards().size() >= count; }, kMsrBoundMs);
    }
    // The next data or error event after those already taken.
    std::optional<RecordedEvent> NextCard() {
        if (!WaitForCards(taken_ + 1)) return std::nullopt;
        return Cards()[taken_++];
    }
    // Waits for DataCount to equal count exactly; a count of 0 is met at once if nothing has been
    // queued yet.
    bool WaitForDataCount(long count) {
        return harness::PumpUntil([&] { return co_.GetPropertyNumber(prop::kDataCount) == count; },
                                  kMsrBoundMs);
    }
    std::vector<platform::EventLogEntry> Logged(DWORD id) const {
        std::vector<platform::EventLogEntry> found;
        for (const platform::EventLogEntry& e : log_.Entries()) {
            if (e.eventId == id) found.push_back(e);
        }
        return found;
    }
    // Gives 0 unless the entry's raw data is exactly four bytes; otherwise the bytes are copied in
    // host byte order.
    static uint32_t RawData(const platform::EventLogEntry& e) {
        uint32_t value = 0;
        if (e.rawData.size() == sizeof value) std::memcpy(&value, e.rawData.data(), sizeof value);
        return value;
    }
    std::string Text(long index) { return co_.GetPropertyString(index); }
    // The reads counter: the port-server thread counts each card it takes, enabled or not.
    DWORD Reads() {
        CKvRAS reader;
        std::string counter = msr::kCounterNames[msr::counter::kReads];
        counter.resize(ras::kCounterNameLength, ' ');
        const char* names[] = {counter.c_str()};
        if (reader.Open("MSR", name_.c_str(), "reader", port_.c_str(), "RemoteKeyboardService", nullptr, 1, names,
                        "RemoteKeyboardService") != 0)
            return 0xFFFFFFFF;
        const DWORD reads = reader.GetCounter(0);
        reader.Close();
        return reads;
    }

    platform::ManualClock clock_{5000};
    harness::CapturedEventLog log_;
    harness::PrivatePowerFail powerFail_;
    std::string port_;
    std::string name_;
    std::unique_ptr<harness::DeviceProfile> profile_;
    CMSR* msr_ = nullptr;
    platform::ComPtr<IDispatch> device_;
    harness::StandInControlObject co_;
    // The number of cards already handed out by NextCard.
    size_t taken_ = 0;
};

// A good card becomes a data event whose status holds the lengths of the tracks as stored.
TEST_F(RemoteMsrTest, ACardBecomesADataEventWithItsTracks) {
    // msrType and version go into the profile before each open; decodeData is set after the claim;
    // track1 to track3 are the texts expected in the Track1Data to Track3Data properties.
    struct Case {
        const char* what;
        const char* msrType;
        const char* version;
        long decodeData;
        Bytes blocks;
        std::string track1, track2, track3;
    };
    const Case cases[] = {
        {"ISO 1, sentinels kept", "ISO123", "1.1.0", 1, Block(1, 0, {0x21, 0x22, 0x23}), "%ABC?", "", ""},
        {"ISO 1, sentinels dropped", "ISO123", "1.3.0", 1, Block(1, 0, {0x21, 0x22, 0x23}), "ABC", "", ""},
        {"ISO 1, bit codes", "ISO123", "1.3.0", 0, Block(1, 0, {0x21, 0x22, 0x23}), "!\"#", "", ""},
        {"ISO 2, sentinels kept", "ISO123", "1.1.0", 1, Block(2, 0, {0x01, 0x02}), "", ";12?", ""},
        {"ISO 2, sentinels dropped", "ISO123", "1.3.0", 1, Block(2, 0, {0x01, 0x02}), "", "12", ""},
        {"a version of two numbers keeps them", "ISO123", "1.3", 1, Block(2, 0, {0x01, 0x02}), "", ";12?",
         ""},
        {"ISO 2 and 3", "ISO123", "1.3.0", 1,
         Blocks({Block(2, 0, Iso23("123")), Block(3, 0, Iso23("45")), Block(1, 1)}), "", "123", "45"},
        {"JIS-II is track 1", "", "1.3.0", 1, Block(4, 0, {0xB1, 0x32, 0xC1}), "12A", "", ""},
        {"an empty block is nothing read", "ISO123", "1.3.0", 1,
         Blocks({Block(1, 1, {0x21}), Block(2, 0, Iso23("9"))}), "", "9", ""},
    };
    // Each case writes the profile, opens, checks and closes, so every case starts from a freshly
    // opened reader.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile_->SetString("MSRType", c.msrType).SetString("Version_Behavior", c.version);
        OpenReader();
        ASSERT_EQ(Set(kDecodeData, c.decodeData), 0);
        Swipe(c.blocks);
        const std::optional<RecordedEvent> event = NextCard();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, RecordedEvent::Kind::Data);
        // Track 1's length goes in bits 0 to 7, track 2's in 8 to 15 and track 3's in 16 to 23.
        // For "ISO 2 and 3", the texts "123" and "45" give 3 << 8 | 2 << 16, which is 131840.
        const long status = static_cast<long>(c.track1.size() | c.track2.size() << 8 | c.track3.size() << 16);
        EXPECT_EQ(event->values[0], status);
        EXPECT_EQ(Text(kTrack1Data), c.track1);
        EXPECT_EQ(Text(kTrack2Data), c.track2);
        EXPECT_EQ(Text(kTrack3Data), c.track3);
        EXPECT_EQ(co_.GetPropertyNumber(prop::kDataEventEnabled), 0) << "a data event clears it";
        EXPECT_EQ(co_.Close(), 0);
    }
}

// A failed track: at track level an error event with 114 and the track's code in its byte, at card
// level 111 and 0; the event log has the codes, and the reader is idle again after the answer.
TEST_F(RemoteMsrTest, TrackFaultsBecomeErrorEvents) {
    // resultCode and extended are the error event's first two values; logged is the raw data
    // expected on the new kReadError log entry.
    struct Case {
        const char* what;
        const char* version;
        long reportingType;
        Bytes blocks;
        long resultCode, extended;
        uint32_t logged;
    };
    const Bytes parityOnTrack2 = Blocks({Block(1, 0, Iso1("AB")), Block(2, 3)});
    // Each track's code sits in its own byte, track 1 lowest. Parity on track 2 puts 203 in bits 8
    // to 15. In "LRC and end sentinel", status 2 on track 1 gives 204 and status 4 on track 2
    // gives 202. At card level the event carries 111 and 0, while the log still gets the
    // track-level code.
    const Case cases[] = {
        {"parity, own code", "1.3.0", 1, parityOnTrack2, 114, 203 << 8, 203 << 8},
        {"parity, below 1003 111", "1.0.0", 1, parityOnTrack2, 114, 111 << 8, 111 << 8},
        {"card level", "1.3.0", 0, parityOnTrack2, 111, 0, 203 << 8},
        {"LRC and end sentinel", "1.3.0", 1, Blocks({Block(1, 2), Block(2, 4)}), 114, 204 | 202 << 8,
         204 | 202 << 8},
        {"a track read empty", "1.3.0", 1, Block(2, 0), 114, 111 << 8, 111 << 8},
        {"an unknown status passes", "1.3.0", 1, Block(3, 0x37), 114, 0x37 << 16, 0x37 << 16},
        {"a block past the frame", "1.3.0", 1, Blocks({Block(2, 0, Iso23("12")), Bytes{1, 0, 40, 0x21}}), 114,
         111, 111},
    };
    profile_->SetString("MSRType", "ISO123");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile_->SetString("Version_Behavior", c.version);
        OpenReader();
        ASSERT_EQ(Set(kErrorReportingType, c.reportingType), 0);
        // The event log is kept across cases, so the count is taken before the swipe and the check
        // is for exactly one new entry.
        const size_t logged = Logged(kReadError).size();
        Swipe(c.blocks);
        const std::optional<RecordedEvent> event = NextCard();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, RecordedEvent::Kind::Error);
        EXPECT_EQ(event->values[0], c.resultCode);
        EXPECT_EQ(event->values[1], c.extended);
        EXPECT_EQ(event->values[2], 2) << "input";
        EXPECT_EQ(event->values[3], 12) << "clear";
        ASSERT_EQ(Logged(kReadError).size(), logged + 1);
        EXPECT_EQ(RawData(Logged(kReadError).back()), c.logged);
        // The error event's answer is handled on the pump, so State is waited on rather than read
        // once.
        EXPECT_TRUE(harness::PumpUntil([&] { return co_.GetPropertyNumber(prop::kState) == 2; }, kMsrBoundMs))
            << "idle after the answer";
        EXPECT_EQ(co_.Close(), 0);
    }
}

// Track level keeps the good tracks readable while the application handles the error; every answer
// leaves the reader idle.
TEST_F(RemoteMsrTest, AnErrorAtTrackLevelShowsTheTracksRead) {
    profile_->SetString("MSRType", "ISO123").SetString("Version_Behavior", "1.3.0");
    OpenReader();
    Set(kErrorReportingType, 1);
    // Each of the three error responses is tried on the same open reader; DataEventEnabled is set
    // again before every swipe so each card is delivered.
    for (long response : {11L, 12L, 13L}) {
        co_.Events().SetErrorResponse(response);
        Set(prop::kDataEventEnabled, 1);
        Swipe(Blocks({Block(1, 0, Iso1("AB")), Block(2, 3)}));
        ASSERT_TRUE(NextCard());
        // Track 1 read well and keeps its text, without sentinels at 1.3.0, while the application
        // handles the error; the failed track 2 is empty.
        EXPECT_EQ(Text(kTrack1Data), "AB");
        EXPECT_EQ(Text(kTrack2Data), "");
        EXPECT_TRUE(harness::PumpUntil([&] { return co_.GetPropertyNumber(prop::kState) == 2; }, kMsrBoundMs))
            << response;
        EXPECT_EQ(co_.GetPropertyNumber(prop::kDataEventEnabled), 1) << "an error event leaves it";
    }
}

// Cards whose only tracks are unread, not asked for or unknown each give a kReadError entry with
// the same raw data and no event.
TEST_F(RemoteMsrTest, ACardWithoutATrackToReadIsOnlyLogged) {
    profile_->SetString("MSRType", "ISO123");
    OpenReader();
    // TracksToRead 3 asks for tracks 1 and 2 only, which is why the track 3 block counts as not
    // asked for.
    ASSERT_EQ(Set(kTracksToRead, 3), 0);
    Swipe(Block(1, 1));                     // nothing read
    Swipe(Block(3, 0, Iso23("12")));        // not asked for
    Swipe(Blocks({Block(7, 0, {1}), {}}));  // no such track
    ASSERT_TRUE(harness::PumpUntil([&] { return Logged(kReadError).size() == 3; }, kMsrBoundMs));
    // The three cards each logged the same raw value, whichever of the three reasons applied.
    for (const platform::EventLogEntry& e : Logged(kReadError)) EXPECT_EQ(RawData(e), 0x6F000000u);
    Swipe(Block(2, 0, Iso23("5")));
    ASSERT_TRUE(NextCard());
    EXPECT_EQ(Cards().size(), 1u) << "only the last card queued anything";
    // No Version_Behavior is set in this test, and the text keeps its sentinels.
    EXPECT_EQ(Text(kTrack2Data), ";5?");
}

// Swiped while disabled: dropped, nothing queued.
TEST_F(RemoteMsrTest, ACardWhileDisabledIsDropped) {
    // The reader is enabled first and then disabled, so the card arrives while it is claimed but
    // disabled.
    OpenReader();
    Set(prop::kDeviceEnabled, 0);
    Swipe(Block(2, 0, Iso23("5")));
    // Cards reach the service's own thread later: enabled before it took this one, it would count.
    ASSERT_TRUE(harness::PumpUntil([&] { return Reads() == 1; }, kMsrBoundMs)) << Reads();
    // Only after the reads counter shows the dropped card is DeviceEnabled set again; otherwise
    // the service's thread could take that card while enabled.
    Set(prop::kDeviceEnabled, 1);
    Swipe(Block(2, 0, Iso23("6")));
    ASSERT_TRUE(NextCard());
    EXPECT_EQ(Cards().size(), 1u);
    EXPECT_EQ(Text(kTrack2Data), ";6?");
}

TEST_F(RemoteMsrTest, TheCardFieldsOfTracksOneAndTwo) {
    profile_->SetString("MSRType", "ISO12");
    OpenReader();
    // Parsing is on without the test setting it, so a swipe fills the card fields straight away.
    ASSERT_EQ(co_.GetPropertyNumber(kParseDecodeData), 1) << "as OpenService leaves it";
    Swipe(Block(1, 0, Iso1(kTrack1Text)));
    ASSERT_TRUE(NextCard());
    EXPECT_EQ(Text(kAccountNumber), "4111111111111111");
    EXPECT_EQ(Text(kSurname), "DOE");
    EXPECT_EQ(Text(kFirstName), "JOHN");
    EXPECT_EQ(Text(kMiddleInitial), "A");
    EXPECT_EQ(Text(kTitle), "MR");
    EXPECT_EQ(Text(kExpirationDate), "2512");
    EXPECT_EQ(Text(kServiceCode), "101");
    EXPECT_EQ(Text(kTrack1Discretionary), "123");
    EXPECT_EQ(Text(kSuffix), "");

    // DataEventEnabled is set again because the previous data event cleared it.
    Set(prop::kDataEventEnabled, 1);
    Swipe(Block(2, 0, Iso23(kTrack2Text)));
    ASSERT_TRUE(NextCard());
    EXPECT_EQ(Text(kAccountNumber), "5500000000000004");
    EXPECT_EQ(Text(kExpirationDate), "2512");
    EXPECT_EQ(Text(kServiceCode), "101");
    EXPECT_EQ(Text(kTrack2Discretionary), "1234");
    EXPECT_EQ(Text(kSurname), "") << "a new card empties the fields";

    // Both tracks: track 1's account number stands, track 2's date and service code win.
    Set(prop::kDataEventEnabled, 1);
    Swipe(Blocks({Block(1, 0, Iso1(kTrack1Text)), Block(2, 0, Iso23("5500000000000004=27089991234"))}));
    ASSERT_TRUE(NextCard());
    EXPECT_EQ(Text(kAccountNumber), "4111111111111111");
    EXPECT_EQ(Text(kExpirationDate), "2708");
    EXPECT_EQ(Text(kServiceCode), "999");

    // DecodeData 0 ends parsing and empties the fields; the track texts stay.
    EXPECT_EQ(Set(kDecodeData, 0), 0);
    EXPECT_EQ(co_.GetPropertyNumber(kParseDecodeData), 0);
    EXPECT_EQ(Text(kAccountNumber), "");
    // The stored track 1 text is two characters longer than kTrack1Text, because it still holds
    // both sentinels.
    EXPECT_EQ(Text(kTrack1Data).size(), kTrack1Text.size() + 2);
    EXPECT_EQ(Set(kParseDecodeData, 1), 0);
    EXPECT_EQ(co_.GetPropertyNumber(kDecodeData), 1);
}

// Cards wait in DataCount while DataEventEnabled is 0 and are delivered one for each enable,
// oldest first.
TEST_F(RemoteMsrTest, DataCountHoldsCardsUntilDataEventEnabled) {
    OpenReader();
    Set(prop::kDataEventEnabled, 0);
    Swipe(Block(2, 0, Iso23("1")));
    Swipe(Block(2, 0, Iso23("2")));
    ASSERT_TRUE(WaitForDataCount(2));
    EXPECT_TRUE(Cards().empty());
    Set(prop::kDataEventEnabled, 1);
    ASSERT_TRUE(NextCard());
    EXPECT_EQ(Text(kTrack2Data), ";1?");
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataCount), 1);
    // PumpPending dispatches whatever is queued without waiting, which shows the second card stays
    // held back.
    harness::PumpPending();
    EXPECT_EQ(Cards().size(), 1u) << "the second waits for DataEventEnabled";
    Set(prop::kDataEventEnabled, 1);
    ASSERT_TRUE(NextCard());
    EXPECT_EQ(Text(kTrack2Data), ";2?");
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataCount), 0);
}

// Below 1003 an error card that carries a good track counts as data until it is delivered.
TEST_F(RemoteMsrTest, AnErrorCardWithDataCountsBelow1003) {
    // counted is the DataCount expected while DataEventEnabled is 0: 1 below 1.3.0 at either
    // reporting level, and 0 at 1.3.0.
    struct Case {
        const char* version;
        long reportingType;
        long counted;
    };
    for (const Case& c : {Case{"1.0.0", 1, 1}, Case{"1.0.0", 0, 1}, Case{"1.3.0", 1, 0}}) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.reportingType));
        profile_->SetString("Version_Behavior", c.version);
        OpenReader();
        Set(kErrorReportingType, c.reportingType);
        Set(prop::kDataEventEnabled, 0);
        // The card has a good track 2 and a failed block with id 4.
        Swipe(Blocks({Block(2, 0, Iso23("1")), Block(4, 3)}));
        // The log entry shows the card has been handled, which matters when the expected count is
        // 0: WaitForDataCount(0) would otherwise pass before the card arrived.
        ASSERT_TRUE(harness::PumpUntil([&] { return Logged(kReadError).size() > 0; }, kMsrBoundMs));
        ASSERT_TRUE(WaitForDataCount(c.counted));
        Set(prop::kDataEventEnabled, 1);
        ASSERT_TRUE(NextCard());
        EXPECT_EQ(co_.GetPropertyNumber(prop::kDataCount), 0) << "delivered at either level";
        EXPECT_EQ(co_.Close(), 0);
    }
}

// AutoDisable switches the device off after every card that counts as data: one read well, and
// below 1.3.0 also an error card with a good track. A card whose tracks all failed leaves it on.
TEST_F(RemoteMsrTest, AutoDisableAfterACardThatCountsAsData) {
    struct Case {
        const char* what;
        const char* version;
        Bytes blocks;
        long enabledAfter;
    };
    const Bytes readWell = Block(2, 0, Iso23("1"));
    const Bytes goodAndFailed = Blocks({Block(2, 0, Iso23("1")), Block(4, 3)});
    const Bytes allFailed = Block(2, 3);
    const Case cases[] = {
        {"read well", "1.3.0", readWell, 0},
        {"read well, below 1.3.0", "1.0.0", readWell, 0},
        {"a good and a failed track", "1.3.0", goodAndFailed, 1},
        {"a good and a failed track, below 1.3.0: data", "1.0.0", goodAndFailed, 0},
        {"every track failed", "1.3.0", allFailed, 1},
        {"every track failed, below 1.3.0", "1.0.0", allFailed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile_->SetString("Version_Behavior", c.version);
        OpenReader();
        Set(prop::kAutoDisable, 1);
        Set(kErrorReportingType, 1);
        Swipe(c.blocks);
        ASSERT_TRUE(NextCard());
        EXPECT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), c.enabledAfter);
        if (c.enabledAfter == 0) EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2000);
        EXPECT_EQ(co_.Close(), 0);
    }
}

// ClearInput empties the queued cards but keeps the power status update that is queued behind
// them.
TEST_F(RemoteMsrTest, ClearInputDropsCardsAndKeepsStatusUpdates) {
    ASSERT_EQ(co_.OpenWith(device_.Get(), "MSR", name_), 0);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    // PowerNotify is set before the device is enabled.
    Set(prop::kPowerNotify, 1);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    Swipe(Block(2, 0, Iso23("1")));
    Swipe(Block(2, 0, Iso23("2")));
    ASSERT_TRUE(WaitForDataCount(2));
    // The unit goes: the port-server thread queues 2004 behind the cards.
    platform::UniqueHandle notExist(
        ::CreateEventA(nullptr, TRUE, FALSE, portclient::PortObjectName("NotExist", port_).c_str()));
    ::SetEvent(notExist.Get());
    ASSERT_TRUE(
        harness::PumpUntil([&] { return co_.GetPropertyNumber(prop::kPowerState) == 2004; }, kMsrBoundMs));
    // After ClearInput, DataCount is 0 and no card event is ever delivered, even once
    // DataEventEnabled is 1; the 2004 status update still arrives.
    EXPECT_EQ(co_.CallLong(L"ClearInput"), 0);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataCount), 0);
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            const std::vector<RecordedEvent> updates = Events(RecordedEvent::Kind::StatusUpdate);
            return !updates.empty() && updates.back().values[0] == 2004;
        },
        kMsrBoundMs))
        << Events(RecordedEvent::Kind::StatusUpdate).size() << " "
        << co_.GetPropertyNumber(prop::kPowerNotify);
    Set(prop::kDataEventEnabled, 1);
    harness::PumpPending();
    EXPECT_TRUE(Cards().empty());
    ::ResetEvent(notExist.Get());
}

// Checks which properties need a claim or an enabled device, the values they refuse, and the fixed
// texts and versions the service reports.
TEST_F(RemoteMsrTest, PropertiesAndTheirRules) {
    // Before the claim: ErrorReportingType needs none, the reading properties do.
    ASSERT_EQ(co_.OpenWith(device_.Get(), "MSR", name_), 0);
    EXPECT_EQ(co_.GetPropertyString(prop::kDeviceName), "53R/M/U POSKeyboard MSR");
    EXPECT_EQ(co_.GetPropertyNumber(prop::kServiceObjectVersion), 1003007);
    EXPECT_EQ(co_.GetPropertyNumber(kCapJisTwo), 1) << "no MSRType: ISO 2 and JIS-II";
    // Before the claim, ErrorReportingType accepts 1 and refuses 2 with 106, keeping its value;
    // TracksToRead and DecodeData give 103 until the claim.
    EXPECT_EQ(Set(kErrorReportingType, 1), 0);
    EXPECT_EQ(Set(kErrorReportingType, 2), 106);
    EXPECT_EQ(co_.GetPropertyNumber(kErrorReportingType), 1);
    EXPECT_EQ(Set(kTracksToRead, 3), 103);
    EXPECT_EQ(Set(kDecodeData, 0), 103);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    // After the claim but before enabling, ParseDecodeData gives 105.
    EXPECT_EQ(Set(kParseDecodeData, 0), 105);
    co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});

    // A refused TracksToRead leaves the value at 7 and writes one kInvalidTrackOnly entry of
    // information type; 8 is refused as well.
    EXPECT_EQ(Set(kTracksToRead, 4), 106) << "track 3 alone on a reader without it";
    ASSERT_EQ(Logged(kInvalidTrackOnly).size(), 1u);
    EXPECT_EQ(Logged(kInvalidTrackOnly).front().type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(co_.GetPropertyNumber(kTracksToRead), 7);
    EXPECT_EQ(Set(kTracksToRead, 8), 106);
    EXPECT_EQ(Set(kTracksToRead, 3), 0);
    EXPECT_EQ(co_.GetPropertyNumber(kTracksToRead), 3);

    // Track4Data reads back as "[Error]" on this reader, while Suffix is empty before any card.
    EXPECT_EQ(co_.GetPropertyString(kTrack4Data), "[Error]");
    EXPECT_EQ(co_.GetPropertyString(kSuffix), "");
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co_.GetPropertyString(prop::kCheckHealthText), "Internal HCheck: Successful");
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    // DirectIO with command 1 is refused with 106.
    EXPECT_EQ(co_.CallLong(L"DirectIO", {1, &data, &text}), 106);
    ::SysFreeString(text);
}

// The MSRType in the profile decides which TracksToRead values are refused and what CapJisTwo
// reports; the reader left open at the end is closed by TearDown.
TEST_F(RemoteMsrTest, TheReaderTypeDecidesTheTracksItReads) {
    profile_->SetString("MSRType", "ISO23");
    OpenReader();
    // On an ISO 2 and 3 reader, track 1 alone is refused while track 3 alone (4) is accepted.
    EXPECT_EQ(Set(kTracksToRead, 1), 106) << "track 1 alone on ISO 2 and 3";
    EXPECT_EQ(Set(kTracksToRead, 4), 0);
    EXPECT_EQ(co_.GetPropertyNumber(kCapJisTwo), 0);
    EXPECT_EQ(co_.Close(), 0);
    profile_->SetString("MSRType", "ISO12JIS2");  // ISO12 here: track 3 alone is refused
    OpenReader();
    EXPECT_EQ(Set(kTracksToRead, 4), 106);
    EXPECT_EQ(co_.GetPropertyNumber(kCapJisTwo), 0);
}

// The event thread fills the card's properties while the application reads them: each read gives
// one card's whole text.
TEST_F(RemoteMsrTest, PropertiesReadDuringDeliveryAreWhole) {
    profile_->SetString("MSRType", "ISO12");
    OpenReader();
    // The handler sets DataEventEnabled again inside each event, so all 200 cards are delivered
    // without the test stepping in.
    co_.Events().SetHandler([&](const RecordedEvent&) {
        co_.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    });
    const std::string first = "B4111111111111111^DOE/JOHN A.MR^2512101123";
    const std::string second = "B5500000000000000004^LONGERSURNAME/ALEXANDRA^2708999456789";
    constexpr int kCards = 200;
    // Swipes from a second thread in its own multithreaded COM apartment, alternating the two
    // cards, while this thread pumps and reads the properties.
    std::thread swiper([&] {
        platform::ComApartment apartment(COINIT_MULTITHREADED);
        for (int i = 0; i < kCards; ++i) Swipe(Block(1, 0, Iso1(i % 2 ? second : first)));
    });
    // A read counts as whole if it is empty or one of the two cards' full values; a mix of the two
    // cards' texts fails.
    const auto whole = [&](long index, const std::string& a, const std::string& b) {
        const std::string value = Text(index);
        return value.empty() || value == a || value == b;
    };
    // allWhole stays false once any read fails, and a false value ends the wait early; the wait's
    // own result is not checked, since WaitForCards below covers arrival.
    bool allWhole = true;
    harness::PumpUntil(
        [&] {
            allWhole = allWhole && whole(kAccountNumber, "4111111111111111", "5500000000000000004") &&
                       whole(kSurname, "DOE", "LONGERSURNAME") && whole(kFirstName, "JOHN", "ALEXANDRA") &&
                       whole(kTrack1Data, "%" + first + "?", "%" + second + "?");
            return Cards().size() >= static_cast<size_t>(kCards) || !allWhole;
        },
        kMsrBoundMs);
    // The swiper is joined before the checks, so no swipe is still running when the test ends.
    swiper.join();
    EXPECT_TRUE(allWhole);
    EXPECT_TRUE(WaitForCards(kCards));
}

}  // namespace
