// The RemoteKeyboardPort document in-process: documents of a port server made in this test, on the
// unit simulator behind an in-process line, with free-threaded callback objects, a captured event
// log, a private power-fail event and one manual clock for the line, the unit and the documents.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/core/Clock.h"
#include "platform/win32/Strings.h"
#include "portservers/remotekeyboard/RemoteKeyboardPortDoc.h"
#include "portservers/remotekeyboard/RemoteKeyboardPortServer.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/UniqueName.h"
#include "tests/portservers/remotekeyboard/PoifDouble.h"
#include "tests/portservers/remotekeyboard/SwipeFrames.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rkbdtest::PoifDouble;

constexpr DWORD kPatienceMs = 5000;  // only reached when a test fails
constexpr long kKeyboard = 1, kKeylock = 2, kMsr = 3, kTone = 4, kCustomerDisplay = 5;

// A unit with every device: MSR configuration 2, keylock, both displays.
rkbdsim::UnitConfig FullUnit(uint8_t msr = 2) {
    return rkbdsim::UnitConfig::Full(13, msr, 1, 1, 1);
}

class RemoteKeyboardPortDocTest : public ::testing::Test {
  protected:
    void SetUp() override { Serve(FullUnit()); }

    void Serve(const rkbdsim::UnitConfig& config) {
        server_.reset();
        device_ = std::make_unique<sim::RemoteKeyboardDevice>(config, &clock_);
        device_->ServeInProcess();
        ServiceEnvironment environment;
        environment.serialPorts = device_->Factory();
        environment.eventLog = log_.Factory();
        environment.clock = &clock_;
        powerFailName_ = harness::UniqueName("rkbdPowerFail");
        const std::string powerFail = powerFailName_;
        environment.powerFailEvent = [powerFail] {
            return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, powerFail.c_str()));
        };
        server_ = std::make_unique<CRemoteKeyboardPortServer>(environment);
    }

    // A profile of `deviceClass` whose Port is `port`; kept until the test ends.
    std::string Profile(const std::string& deviceClass, const std::string& port,
                        void (*more)(harness::DeviceProfile&) = nullptr) {
        const std::string name = harness::UniqueName("rkdoc");
        lastDeviceName_ = name;
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, "RemoteService"));
        profiles_.back()->SetString("Port", port).SetString("Trace_Enable", "FALSE");
        if (more != nullptr) more(*profiles_.back());
        return name;
    }

    struct Binding {
        platform::ComPtr<CRemoteKeyboardPortDoc> document;
        platform::ComPtr<PoifDouble> poif;
    };
    Binding NewBinding() {
        Binding b;
        b.document = platform::ComPtr<CRemoteKeyboardPortDoc>::Adopt(new CRemoteKeyboardPortDoc(*server_));
        b.poif = platform::ComPtr<PoifDouble>::Adopt(new PoifDouble());
        return b;
    }
    long Open(Binding& b, const std::string& deviceClass, long unit, const std::string& port = "COM7",
              long deviceType = 13) {
        const std::string name = Profile(deviceClass, port);
        return b.document->OpenService(deviceClass, name, b.poif.Get(), unit, deviceType);
    }
    // Opened, claimed and enabled; the MSR reads every track its reader has.
    Binding Enabled(const std::string& deviceClass, long unit) {
        Binding b = NewBinding();
        EXPECT_EQ(Open(b, deviceClass, unit), OPOS_SUCCESS);
        if (unit == kMsr) b.document->SetPropertyNumber(7003, 7);
        EXPECT_EQ(b.document->Claim(), OPOS_SUCCESS);
        EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_SUCCESS);
        // The unit switches its input devices on; the displays and the buzzer have no switch.
        if (unit <= kMsr) {
            EXPECT_TRUE(device_->WaitForEnabled(static_cast<uint8_t>(unit), true, kPatienceMs));
        }
        return b;
    }

    // Returns once every frame the unit sent before has reached its document: the keylock's turn
    // comes after them on the line, and the line hands frames over in their order.
    void Barrier(Binding& keylock) {
        const long position = keylock.document->GetPropertyNumber(4001) == 3 ? 4 : 3;
        ASSERT_TRUE(device_->TurnKey(static_cast<uint8_t>(position)));
        ASSERT_TRUE(harness::PumpUntil([&] { return keylock.document->GetPropertyNumber(4001) == position; },
                                       kPatienceMs));
    }

    // Moves the clock on in steps until `done` holds: a time-out of a thread that is just going to
    // wait starts from the clock as that wait begins, which a single step could pass by.
    bool AdvanceUntil(const std::function<bool()>& done) {
        return harness::PumpUntil(
            [&] {
                clock_.Advance(50);
                return done();
            },
            kPatienceMs);
    }

    // The unit's settings and counts, read under its lock.
    rkbdsim::UnitSettings UnitSettings() {
        return device_->With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t) { return unit.settings(); });
    }
    size_t Taken(uint8_t device, uint8_t command) {
        return device_->With(
            [&](rkbdsim::RemoteKeyboardUnit& unit, uint32_t) { return unit.Count(device, command); });
    }
    std::vector<rkbdsim::HostFrame> HostFrames() {
        return device_->With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t) { return unit.frames(); });
    }
    // DirectIO with a data value and a text.
    static long DirectIO(Binding& b, long command, long data, const std::string& text = "") {
        platform::UniqueBstr bstr = platform::BstrFromAnsi(text);
        BSTR raw = bstr.Release();
        const long answer = b.document->DirectIO(command, &data, &raw);
        ::SysFreeString(raw);
        return answer;
    }
    // Takes the oldest completed tone request: {answer, kind, result, extended, outputId, value}.
    static std::vector<long> OutputResult(Binding& b) {
        long kind = -1, result = -1, extended = -1, id = -1, value = -1;
        const long answer = b.document->GetOutputResult(&kind, &result, &extended, &id, &value);
        return {answer, kind, result, extended, id, value};
    }

    platform::ManualClock clock_{1000};
    harness::CapturedEventLog log_;
    std::unique_ptr<sim::RemoteKeyboardDevice> device_;
    std::unique_ptr<CRemoteKeyboardPortServer> server_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
    std::string lastDeviceName_;
    std::string powerFailName_;
};

TEST_F(RemoteKeyboardPortDocTest, UnopenedDocumentAnswersWithoutALine) {
    Binding b = NewBinding();
    // The line's values are the kept copies while there is no line.
    const std::pair<long, long> kept[] = {{102, 255}, {103, 0}, {105, 0},   {4001, 0}, {101, 1003013},
                                          {106, 0},   {9, 1},   {14, 2000}, {501, 1},  {999, 0}};
    for (const auto& [index, value] : kept) EXPECT_EQ(b.document->GetPropertyNumber(index), value) << index;
    EXPECT_EQ(b.document->GetPropertyString(5), "[Error]");
    EXPECT_EQ(b.document->GetPropertyString(1000001), "");

    long data = 0;
    BSTR text = nullptr;
    long r = 0, len = 0, reserved = 0;
    EXPECT_EQ(b.document->Close(), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->Claim(), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->ReleaseDevice(), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->CheckHealth(1), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->ClearInput(), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->DirectIO(1, &data, &text), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->LogicalReset(), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->ReadPort(1, 0, nullptr, &r, &len, &reserved), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->Sound(1, 0, 0, 0), OPOS_E_CLOSED);
    // Setters: those that need an opened document answer 101, the read-only ones 106.
    const std::pair<long, long> setters[] = {{2, 101}, {3, 101},   {104, 101},  {7003, 101}, {14002, 101},
                                             {1, 106}, {102, 106}, {4001, 106}, {4, 0},      {11, 0}};
    for (const auto& [index, answer] : setters)
        EXPECT_EQ(b.document->SetPropertyNumber(index, 1), answer) << index;
}

TEST_F(RemoteKeyboardPortDocTest, OpenServiceRefusesBeforeMakingAnything) {
    struct Case {
        long unit;
        bool profile;
        const wchar_t* lacking;
        long answer;
    };
    const Case cases[] = {
        {0, true, nullptr, OPOS_E_ILLEGAL},
        {7, true, nullptr, OPOS_E_ILLEGAL},
        {-1, true, nullptr, OPOS_E_ILLEGAL},
        {65537, true, nullptr, OPOS_E_ILLEGAL},
        {1, false, nullptr, OPOS_E_NOEXIST},
        {1, true, L"POData", OPOS_E_NOSERVICE},
        {3, true, L"POStatusUpdate", OPOS_E_NOSERVICE},
    };
    for (const Case& c : cases) {
        Binding b = NewBinding();
        if (c.lacking != nullptr) b.poif->Lack(c.lacking);
        const std::string name = c.profile ? Profile("POSKeyboard", "COM7") : harness::UniqueName("none");
        EXPECT_EQ(b.document->OpenService("POSKeyboard", name, b.poif.Get(), c.unit, 13), c.answer) << c.unit;
        EXPECT_EQ(server_->Ports().Size(), 0u) << c.unit;
        EXPECT_EQ(b.document->GetPropertyNumber(102), 255);
        // The document starts again from the beginning.
        if (c.lacking == nullptr) {
            EXPECT_EQ(Open(b, "POSKeyboard", kKeyboard), OPOS_SUCCESS);
            EXPECT_EQ(b.document->Close(), OPOS_SUCCESS);
        }
    }
    // A callback object without POProcessID still binds.
    Binding b = NewBinding();
    b.poif->Lack(L"POProcessID");
    EXPECT_EQ(Open(b, "POSKeyboard", kKeyboard), OPOS_SUCCESS);
}

TEST_F(RemoteKeyboardPortDocTest, OpenedDocumentReadsItsLineAndClosesIt) {
    Binding b = NewBinding();
    ASSERT_EQ(Open(b, "MSR", kMsr), OPOS_SUCCESS);
    EXPECT_EQ(Open(b, "MSR", kMsr), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->GetPropertyNumber(9), 2);
    EXPECT_EQ(b.document->GetPropertyNumber(102), 2);  // the MSR's configuration byte
    EXPECT_EQ(b.document->GetPropertyNumber(103), 1);
    EXPECT_EQ(b.document->GetPropertyNumber(105) & 0x10, 0x10);
    EXPECT_EQ(b.document->GetPropertyNumber(106), 0);
    EXPECT_EQ(server_->Ports().Size(), 1u);

    EXPECT_EQ(b.document->Close(), OPOS_SUCCESS);
    EXPECT_EQ(server_->Ports().Size(), 0u);
    // The copies stay; the line is not touched again.
    EXPECT_EQ(b.document->GetPropertyNumber(102), 2);
    EXPECT_EQ(b.document->GetPropertyNumber(103), 1);
    EXPECT_EQ(b.document->GetPropertyNumber(105) & 0x10, 0x10);
    EXPECT_EQ(b.document->Close(), OPOS_E_CLOSED);
}

TEST_F(RemoteKeyboardPortDocTest, DocumentsOnOnePortShareItsLine) {
    Binding keyboard = NewBinding();
    Binding msr = NewBinding();
    ASSERT_EQ(Open(keyboard, "POSKeyboard", kKeyboard, "COM7"), OPOS_SUCCESS);
    ASSERT_EQ(Open(msr, "MSR", kMsr, "com7"), OPOS_SUCCESS);
    EXPECT_EQ(server_->Ports().Size(), 1u);
    EXPECT_EQ(device_->With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t) { return unit.resets(); }), 1);

    EXPECT_EQ(keyboard.document->Close(), OPOS_SUCCESS);
    EXPECT_EQ(server_->Ports().Size(), 1u);
    EXPECT_EQ(msr.document->GetPropertyNumber(103), 1);
    EXPECT_EQ(msr.document->Close(), OPOS_SUCCESS);
    EXPECT_EQ(server_->Ports().Size(), 0u);
}

TEST_F(RemoteKeyboardPortDocTest, NoCtsGivesNoHardwareAndUndoesTheOpen) {
    device_->With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t now) { unit.SetCts(false, now); });
    Binding b = NewBinding();
    EXPECT_EQ(Open(b, "POSKeyboard", kKeyboard), OPOS_E_NOHARDWARE);
    EXPECT_EQ(server_->Ports().Size(), 0u);
    EXPECT_EQ(b.document->GetPropertyNumber(9), 1);

    device_->With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t now) { unit.SetCts(true, now); });
    EXPECT_EQ(Open(b, "POSKeyboard", kKeyboard), OPOS_SUCCESS);
}

TEST_F(RemoteKeyboardPortDocTest, KeysReachTheCallbackObjectOnlyWhileEnabled) {
    Binding b = Enabled("POSKeyboard", kKeyboard);
    ASSERT_TRUE(device_->PressKey(2, 3));
    ASSERT_TRUE(b.poif->WaitForData(1, kPatienceMs));
    const PoifDouble::Data key = b.poif->Received()[0];
    EXPECT_EQ(key.unit, kKeyboard);
    EXPECT_EQ(key.count, 9);
    EXPECT_EQ(key.bytes, (Bytes{0x02, 0x09, 0x01, 0x00, 0x00, 0x02, 0x03, 0x00, 0xEF}));

    ASSERT_TRUE(device_->PressKey(4, 5));
    ASSERT_TRUE(b.poif->WaitForData(2, kPatienceMs));
    EXPECT_EQ(b.document->GetPropertyNumber(3), 1);
}

TEST_F(RemoteKeyboardPortDocTest, AutoDisableSwitchesOffAfterOneDelivery) {
    Binding b = NewBinding();
    ASSERT_EQ(Open(b, "POSKeyboard", kKeyboard), OPOS_SUCCESS);
    ASSERT_EQ(b.document->Claim(), OPOS_SUCCESS);
    ASSERT_EQ(b.document->SetPropertyNumber(10, 1), OPOS_SUCCESS);
    ASSERT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForEnabled(kKeyboard, true, kPatienceMs));

    ASSERT_TRUE(device_->PressKey(2, 3));
    ASSERT_TRUE(b.poif->WaitForData(1, kPatienceMs));
    EXPECT_TRUE(device_->WaitForEnabled(kKeyboard, false, kPatienceMs));
    EXPECT_TRUE(harness::PumpUntil([&] { return b.document->GetPropertyNumber(3) == 0; }, kPatienceMs));
    EXPECT_FALSE(device_->PressKey(4, 5));
    EXPECT_EQ(b.poif->Attempts(), 1u);
}

TEST_F(RemoteKeyboardPortDocTest, KeylockTurnsMoveKeyPositionWithoutData) {
    Binding b = Enabled("Keylock", kKeylock);
    const long before = b.document->GetPropertyNumber(4001);
    ASSERT_TRUE(device_->TurnKey(3));
    ASSERT_TRUE(
        harness::PumpUntil([&] { return b.document->GetPropertyNumber(4001) != before; }, kPatienceMs));
    EXPECT_EQ(b.document->GetPropertyNumber(4001), 3);
    EXPECT_EQ(b.poif->Attempts(), 0u);
}

TEST_F(RemoteKeyboardPortDocTest, SwipeReachesTheMsrAsOneJoinedFrame) {
    Binding b = Enabled("MSR", kMsr);
    Binding keylock = Enabled("Keylock", kKeylock);
    const rkbdsim::Track track2{2, 0, Bytes(12, '5')};
    const rkbdsim::Track track3{3, 0, Bytes(7, '7')};
    ASSERT_TRUE(device_->Swipe({track2, track3}));
    Barrier(keylock);
    // Nothing goes out before the inter-track time-out.
    EXPECT_EQ(b.poif->Received().size(), 0u);
    ASSERT_TRUE(AdvanceUntil([&] { return !b.poif->Received().empty(); }));

    const Bytes joined = rkbdtest::JoinedSwipe({track2, track3});
    const PoifDouble::Data got = b.poif->Received()[0];
    EXPECT_EQ(got.unit, kMsr);
    EXPECT_EQ(got.count, static_cast<long>(joined.size()));
    EXPECT_EQ(got.bytes, joined);
}

TEST_F(RemoteKeyboardPortDocTest, ClearInputDropsACollectedSwipe) {
    Binding b = Enabled("MSR", kMsr);
    Binding keylock = Enabled("Keylock", kKeylock);
    ASSERT_TRUE(device_->Swipe({{2, 0, Bytes(10, '1')}}));
    Barrier(keylock);
    EXPECT_EQ(b.document->ClearInput(), OPOS_SUCCESS);
    ASSERT_TRUE(device_->Swipe({{3, 0, Bytes(4, '2')}}));
    Barrier(keylock);
    ASSERT_TRUE(AdvanceUntil([&] { return !b.poif->Received().empty(); }));
    EXPECT_EQ(b.poif->Received()[0].bytes[5], 3);
    EXPECT_EQ(b.poif->Received().size(), 1u);
}

TEST_F(RemoteKeyboardPortDocTest, FailedPODataIsLogged) {
    Binding b = Enabled("POSKeyboard", kKeyboard);
    b.poif->FailPOData(RPC_E_DISCONNECTED);
    ASSERT_TRUE(device_->PressKey(1, 1));
    ASSERT_TRUE(harness::PumpUntil([&] { return !log_.Entries().empty(); }, kPatienceMs));
    const platform::EventLogEntry entry = log_.Entries()[0];
    EXPECT_EQ(entry.eventId, 0xC00003E9u);
    EXPECT_EQ(entry.type, EVENTLOG_ERROR_TYPE);
    ASSERT_EQ(entry.insertions.size(), 4u);
    EXPECT_EQ(entry.insertions[0], "COM7");
    EXPECT_EQ(entry.insertions[1], lastDeviceName_ + "POSKeyboard");
    EXPECT_EQ(entry.insertions[2], "POData");
    EXPECT_EQ(entry.insertions[3], "OLE Exception");
    const uint32_t code = static_cast<uint32_t>(RPC_E_DISCONNECTED);
    EXPECT_EQ(entry.rawData, (Bytes{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                                    static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)}));
}

// A back-call that finds its service object's process gone closes the document at once, on the
// thread that serves the documents: no other client has the keyboard, so the unit's is switched
// off (the MSR's binding keeps the line open). A failure inside a live callee keeps the binding.
TEST_F(RemoteKeyboardPortDocTest, ABackCallToAGoneClientClosesItsDocument) {
    Binding msr = Enabled("MSR", kMsr);
    const struct {
        HRESULT failure;
        bool gone;
    } cases[] = {
        {RPC_E_DISCONNECTED, true},
        {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), true},
        {DISP_E_EXCEPTION, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        Binding b = Enabled("POSKeyboard", kKeyboard);
        b.poif->FailPOData(c.failure);
        ASSERT_TRUE(device_->PressKey(1, 1));
        ASSERT_TRUE(harness::PumpUntil([&] { return b.poif->Attempts() == 1; }, kPatienceMs));
        if (c.gone) {
            EXPECT_TRUE(harness::PumpUntil([&] { return !b.document->IsOpened(); }, kPatienceMs));
            EXPECT_TRUE(device_->WaitForEnabled(kKeyboard, false, kPatienceMs));
        } else {
            b.poif->FailPOData(S_OK);
            ASSERT_TRUE(device_->PressKey(1, 2));
            ASSERT_TRUE(b.poif->WaitForData(1, kPatienceMs));
            EXPECT_TRUE(b.document->IsOpened());
            EXPECT_EQ(b.document->Close(), OPOS_SUCCESS);
        }
    }
}

// A service object's handler that calls its document from inside POData: ClearInput answers at once
// (the delivery thread it would wait for is the one making the call), Close answers busy and the
// binding stays; the delivery thread goes on with the next frame.
TEST_F(RemoteKeyboardPortDocTest, CallsFromInsideAPODataHandlerDoNotWaitForTheDeliveryThread) {
    Binding b = Enabled("POSKeyboard", kKeyboard);
    std::atomic<long> cleared{-1}, closed{-1};
    b.poif->WhileInPOData([&] {
        cleared = b.document->ClearInput();
        closed = b.document->Close();
    });
    ASSERT_TRUE(device_->PressKey(1, 1));
    ASSERT_TRUE(b.poif->WaitForData(1, kPatienceMs));
    EXPECT_EQ(cleared.load(), OPOS_SUCCESS);
    EXPECT_EQ(closed.load(), OPOS_E_BUSY);
    b.poif->WhileInPOData(nullptr);
    ASSERT_TRUE(device_->PressKey(1, 2));
    ASSERT_TRUE(b.poif->WaitForData(2, kPatienceMs));
    EXPECT_TRUE(b.document->IsOpened());
    EXPECT_EQ(b.document->Close(), OPOS_SUCCESS);
}

TEST_F(RemoteKeyboardPortDocTest, ClaimReleaseCheckHealthAndSetters) {
    Binding b = NewBinding();
    ASSERT_EQ(Open(b, "MSR", kMsr), OPOS_SUCCESS);
    EXPECT_EQ(b.document->ReleaseDevice(), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->CheckHealth(1), OPOS_E_NOTCLAIMED);
    // Stored before the claim, sent at it: configuration 2 reads tracks 2 and 3 only. Nothing is sent
    // now, and ResultCode stays what it was.
    EXPECT_EQ(b.document->SetPropertyNumber(7003, 7), OPOS_E_NOTCLAIMED);
    EXPECT_EQ(b.document->GetPropertyNumber(7003), 7);
    ASSERT_EQ(b.document->Claim(), OPOS_SUCCESS);
    EXPECT_EQ(b.document->Claim(), OPOS_SUCCESS);
    EXPECT_EQ(b.document->CheckHealth(1), OPOS_E_DISABLED);
    ASSERT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_SUCCESS);
    EXPECT_TRUE(device_->WaitForEnabled(kMsr, true, kPatienceMs));
    EXPECT_EQ(
        device_->With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t) { return unit.settings().msrTracks; }),
        6);
    EXPECT_EQ(b.document->CheckHealth(1), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->GetPropertyString(1000001), "Internal HCheck: Not Supported");
    EXPECT_EQ(b.document->CheckHealth(3), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->GetPropertyString(1000001), "Interactive HCheck: Not Supported");
    EXPECT_EQ(b.document->SetPropertyNumber(13, 1), OPOS_E_ILLEGAL);  // PowerNotify while enabled
    EXPECT_EQ(b.document->SetPropertyNumber(11, 3), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->SetPropertyNumber(14002, 1000), OPOS_SUCCESS);
    EXPECT_EQ(b.document->GetPropertyNumber(14002), 1200);

    EXPECT_EQ(b.document->ReleaseDevice(), OPOS_SUCCESS);
    EXPECT_TRUE(device_->WaitForEnabled(kMsr, false, kPatienceMs));
    EXPECT_EQ(b.document->GetPropertyNumber(3), 0);
    EXPECT_EQ(b.document->GetPropertyNumber(1), 0);
    // TracksToRead belongs to the MSR.
    Binding keyboard = NewBinding();
    ASSERT_EQ(Open(keyboard, "POSKeyboard", kKeyboard), OPOS_SUCCESS);
    EXPECT_EQ(keyboard.document->SetPropertyNumber(7003, 3), OPOS_E_ILLEGAL);
}

TEST_F(RemoteKeyboardPortDocTest, EnablingADeviceTheUnitLacksGivesNoHardware) {
    Serve(rkbdsim::UnitConfig::Full(13, 2, 1, rkbdsim::kAbsent, rkbdsim::kAbsent));
    Binding b = NewBinding();
    ASSERT_EQ(Open(b, "LineDisplay", kCustomerDisplay), OPOS_SUCCESS);
    EXPECT_EQ(b.document->GetPropertyNumber(102), 255);
    EXPECT_EQ(b.document->GetPropertyNumber(103), 0);
    ASSERT_EQ(b.document->Claim(), OPOS_SUCCESS);
    EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_E_NOHARDWARE);
    EXPECT_EQ(b.document->GetPropertyNumber(3), 0);
}

TEST_F(RemoteKeyboardPortDocTest, WritePortQueuesTheServiceObjectsFrameAndReadPortHasNothing) {
    Binding b = NewBinding();
    ASSERT_EQ(Open(b, "LineDisplay", kCustomerDisplay), OPOS_SUCCESS);
    // A text row for the customer display, as the service object composes it: sequence and check
    // byte 0, which the line fills in.
    const Bytes row = {0x02, 0x0B, 0x05, 0x00, 0x05, 0x01, 'H', 'e', 'l', 'o', 0x00};
    const platform::UniqueVariant bytes = platform::UniqueVariant::FromBytes(row.data(), row.size());
    struct Case {
        long unit;
        long count;
        long answer;
    };
    const Case cases[] = {{5, 0, OPOS_E_ILLEGAL},  {7, 11, OPOS_E_ILLEGAL}, {-1, 11, OPOS_E_ILLEGAL},
                          {5, 12, OPOS_E_ILLEGAL}, {5, -3, OPOS_E_ILLEGAL}, {5, 11, OPOS_SUCCESS}};
    for (const Case& c : cases) {
        EXPECT_EQ(b.document->WritePort(c.unit, c.count, *bytes.Get(), 0, 0, 0), c.answer)
            << c.unit << " " << c.count;
    }
    ASSERT_TRUE(device_->WaitForCommand(rkbdsim::kCustomerDisplay, 0x05, 1, kPatienceMs));
    EXPECT_EQ(device_->Refusals(), "");

    long result = -1, length = -1, reserved = 0;
    VARIANT nothing;
    ::VariantInit(&nothing);
    EXPECT_EQ(b.document->ReadPort(5, 10, &nothing, &result, &length, &reserved), OPOS_SUCCESS);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, 0);
}

TEST_F(RemoteKeyboardPortDocTest, ToneDocumentMakesItsOutputResultEvent) {
    const std::string port = "\\\\.\\" + harness::UniqueName("RKT");
    // A device path: the event is named after the port's canonical spelling, the namespace dropped.
    const std::string event = "OlePosPO_Buzzer_" + port.substr(4) + "_0";
    Binding b = NewBinding();
    ASSERT_EQ(Open(b, "ToneIndicator", kTone, port), OPOS_SUCCESS);
    platform::UniqueHandle opened(::OpenEventA(SYNCHRONIZE, FALSE, event.c_str()));
    EXPECT_TRUE(opened.Valid()) << event;
    long kind = -1, result = -1, extended = -1, id = -1, value = -1;
    EXPECT_EQ(b.document->GetOutputResult(&kind, &result, &extended, &id, &value), 199);
    EXPECT_EQ(kind | result | extended | id | value, 0);
    EXPECT_EQ(b.document->GetPropertyNumber(14003), 100);
    EXPECT_EQ(b.document->Close(), OPOS_SUCCESS);
    opened.Reset();
    EXPECT_FALSE(platform::UniqueHandle(::OpenEventA(SYNCHRONIZE, FALSE, event.c_str())).Valid());
}

// A touch area record's text: its first byte (two characters) and eight bytes of 0x12.
std::string TouchRecordText(const char* first) {
    std::string text = first;
    for (int i = 0; i < 8; ++i) text += "12";
    return text;
}

// A type-16 unit whose main display position holds a touch panel.
rkbdsim::UnitConfig TouchUnit() {
    return rkbdsim::UnitConfig::Full(16, 2, 1, 4, 1);
}

TEST_F(RemoteKeyboardPortDocTest, DirectIOChecksCommandUnitAndData) {
    Serve(TouchUnit());
    Binding keyboard = NewBinding();
    ASSERT_EQ(Open(keyboard, "POSKeyboard", kKeyboard), OPOS_SUCCESS);
    Binding keylock = NewBinding();
    ASSERT_EQ(Open(keylock, "Keylock", kKeylock), OPOS_SUCCESS);
    BSTR none = nullptr;
    EXPECT_EQ(keyboard.document->DirectIO(1, nullptr, &none), OPOS_E_ILLEGAL);
    EXPECT_EQ(DirectIO(keyboard, 10, 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(DirectIO(keyboard, -1, 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(DirectIO(keyboard, 5, 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(DirectIO(keylock, 7, 1, TouchRecordText("01")), OPOS_E_ILLEGAL);
    EXPECT_EQ(DirectIO(keylock, 4, 11 * 65536 + 2), OPOS_E_ILLEGAL);
    // Touch text without a whole record.
    EXPECT_EQ(DirectIO(keyboard, 7, 1, "0102"), OPOS_E_FAILURE);
    EXPECT_EQ(DirectIO(keyboard, 8, 1, ""), OPOS_E_FAILURE);
    EXPECT_EQ(DirectIO(keyboard, 8, 0x100, ""), OPOS_SUCCESS);
    // The line refuses a rate it has no code for, and sends nothing.
    EXPECT_EQ(DirectIO(keyboard, 4, 31 * 65536 + 2), OPOS_E_ILLEGAL);
    EXPECT_EQ(DirectIO(keyboard, 4, 11 * 65536 + 5), OPOS_E_ILLEGAL);
    EXPECT_EQ(device_->Refusals(), "");
}

TEST_F(RemoteKeyboardPortDocTest, UnitWithoutATouchPanelRefusesTheTouchCommands) {
    Binding plain = NewBinding();
    ASSERT_EQ(Open(plain, "POSKeyboard", kKeyboard), OPOS_SUCCESS);
    ASSERT_EQ(plain.document->Claim(), OPOS_SUCCESS);
    for (long command : {6, 7, 8, 9}) {
        EXPECT_EQ(DirectIO(plain, command, 1, TouchRecordText("01")), OPOS_E_ILLEGAL) << command;
    }
}

TEST_F(RemoteKeyboardPortDocTest, DirectIOSettingsReachTheUnit) {
    Serve(TouchUnit());
    Binding keyboard = NewBinding();
    ASSERT_EQ(Open(keyboard, "POSKeyboard", kKeyboard), OPOS_SUCCESS);
    Binding keylock = NewBinding();
    ASSERT_EQ(Open(keylock, "Keylock", kKeylock), OPOS_SUCCESS);
    // What the line restored after the configuration report ends with the enabled areas.
    ASSERT_TRUE(device_->WaitForCommand(6, 0x05, 1, kPatienceMs));
    const size_t clicksBefore = HostFrames().size();

    // Not claimed: the touch settings are kept for the claim.
    ASSERT_EQ(DirectIO(keyboard, 7, 0x04, TouchRecordText("04")), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 6, 2400), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 9, 0x04), OPOS_SUCCESS);
    // Key click off, then a new frequency only stored, then on with it.
    ASSERT_EQ(DirectIO(keyboard, 1, 0), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 2, 2400), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 1, 1), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 4, 30 * 65536 + 4), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 3, 1), OPOS_SUCCESS);
    // The key position request goes last: once it is there, everything before it is too.
    ASSERT_EQ(DirectIO(keylock, 5, 0), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForCommand(rkbdsim::kUnit, 0x04, 1, kPatienceMs));
    // Key click frames since: off, then on at 2400 Hz (code 2); the frequency alone sent nothing.
    Bytes clicks;
    const std::vector<rkbdsim::HostFrame> frames = HostFrames();
    for (size_t i = clicksBefore; i < frames.size(); ++i) {
        if (frames[i].device() != kTone || frames[i].command() != 0x07) continue;
        const uint8_t click = frames[i].bytes.size() == 8 ? frames[i].bytes[6] : 0;
        if (clicks.empty() || clicks.back() != click) clicks.push_back(click);  // a resend repeats
    }
    EXPECT_EQ(clicks, (Bytes{0, 2}));
    rkbdsim::UnitSettings settings = UnitSettings();
    EXPECT_EQ(settings.touchAreasLoaded, 0);
    EXPECT_NE(settings.touchClickCode, 2);
    EXPECT_TRUE(settings.keyClickOn);
    EXPECT_EQ(settings.keyClickCode, 2);
    EXPECT_EQ(settings.typematicByte, 0x60);
    EXPECT_TRUE(settings.typematicOn);

    // The claim hands the kept areas over and sends them; claimed, the touch commands go at once.
    ASSERT_EQ(keyboard.document->Claim(), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 7, 0x01, TouchRecordText("01") + TouchRecordText("00")), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 6, 2400), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keyboard, 9, 0x05), OPOS_SUCCESS);
    ASSERT_EQ(DirectIO(keylock, 5, 0), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForCommand(rkbdsim::kUnit, 0x04, 2, kPatienceMs));
    settings = UnitSettings();
    EXPECT_EQ(settings.touchAreasLoaded, 0x05);
    const std::array<uint8_t, 9> area2 = {0x04, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12};
    EXPECT_EQ(settings.touchAreas[2], area2);
    EXPECT_EQ(settings.touchAreas[0][0], 0x01);
    EXPECT_TRUE(settings.touchClickOn);
    EXPECT_EQ(settings.touchClickCode, 2);
    EXPECT_EQ(settings.touchAreasSelected, 0x05);
    // Replacing the areas hands them to the line without sending; a unit reset restores them.
    const size_t areaFrames = Taken(6, 0x04);
    ASSERT_EQ(DirectIO(keyboard, 8, 0x80, TouchRecordText("80")), OPOS_SUCCESS);
    EXPECT_EQ(Taken(6, 0x04), areaFrames);
    ASSERT_EQ(DirectIO(keyboard, 0, 0), OPOS_SUCCESS);
    EXPECT_TRUE(AdvanceUntil([&] { return UnitSettings().touchAreasLoaded == 0x80; }));
    EXPECT_EQ(device_->Refusals(), "");
}

TEST_F(RemoteKeyboardPortDocTest, DirectIOSettingsWaitWhileTheUnitIsBusyAndGoOnRecovery) {
    const std::string port = "\\\\.\\" + harness::UniqueName("RKB");
    Binding keyboard = NewBinding();
    ASSERT_EQ(Open(keyboard, "POSKeyboard", kKeyboard, port), OPOS_SUCCESS);
    // The settings the line restored after the configuration report end with the typematic switch.
    ASSERT_TRUE(device_->WaitForCommand(kKeyboard, 0x05, 1, kPatienceMs));
    const size_t typematic = Taken(kKeyboard, 0x06);
    device_->With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t now) { unit.SetBusy(true, now); });
    // The unit answers busy; from then on the line holds what it is given.
    ASSERT_EQ(DirectIO(keyboard, 3, 1), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForCommand(kKeyboard, 0x05, 2, kPatienceMs));
    platform::UniqueHandle busy(
        ::OpenEventA(SYNCHRONIZE, FALSE, ("OlePosPO_Busy_" + port.substr(4)).c_str()));
    ASSERT_TRUE(busy.Valid());
    ASSERT_EQ(::WaitForSingleObject(busy.Get(), kPatienceMs), WAIT_OBJECT_0);
    EXPECT_EQ(DirectIO(keyboard, 4, 30 * 65536 + 4), OPOS_SUCCESS);
    EXPECT_EQ(DirectIO(keyboard, 1, 1), OPOS_SUCCESS);
    clock_.Advance(100);
    EXPECT_EQ(Taken(kKeyboard, 0x06), typematic);
    EXPECT_FALSE(UnitSettings().keyClickOn);
    EXPECT_EQ(UnitSettings().typematicByte, 0x2B) << "what the line restored";

    device_->With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t now) { unit.SetBusy(false, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return Taken(kKeyboard, 0x06) == typematic + 1; }));
    ASSERT_TRUE(AdvanceUntil([&] { return UnitSettings().keyClickOn; }));
    EXPECT_EQ(UnitSettings().typematicByte, 0x60);
    EXPECT_EQ(device_->Refusals(), "");
}

TEST_F(RemoteKeyboardPortDocTest, WritePortFramesGoOutWithTheLinesSequenceAndCheckBytes) {
    Binding b = NewBinding();
    ASSERT_EQ(Open(b, "LineDisplay", kCustomerDisplay), OPOS_SUCCESS);
    const size_t before = HostFrames().size();
    // The service object leaves sequence and check byte to the line; here it even puts junk there.
    for (uint8_t row = 0; row < 3; ++row) {
        const Bytes frame = {0x02, 0x0A, 0x05, 0x77, 0x05, row, 'a', 'b', 'c', 0x55};
        const platform::UniqueVariant bytes = platform::UniqueVariant::FromBytes(frame.data(), frame.size());
        ASSERT_EQ(b.document->WritePort(5, 10, *bytes.Get(), 0, 0, 0), OPOS_SUCCESS);
    }
    ASSERT_TRUE(device_->WaitForCommand(rkbdsim::kCustomerDisplay, 0x05, 3, kPatienceMs));
    const std::vector<rkbdsim::HostFrame> frames = HostFrames();
    std::vector<rkbdsim::HostFrame> rows;
    for (size_t i = before; i < frames.size(); ++i) {
        if (frames[i].device() == rkbdsim::kCustomerDisplay && frames[i].command() == 0x05) {
            rows.push_back(frames[i]);
        }
    }
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        uint8_t sum = 0;
        for (uint8_t byte : rows[i].bytes) sum = static_cast<uint8_t>(sum + byte);
        EXPECT_EQ(sum, 0) << i;
        EXPECT_EQ(rows[i].bytes[5], i);
        if (i > 0) {
            EXPECT_NE(rows[i].sequence(), rows[i - 1].sequence());
        }
    }
    EXPECT_EQ(device_->Refusals(), "");
}

TEST_F(RemoteKeyboardPortDocTest, LogicalResetResetsTheDocumentsDevice) {
    Binding b = NewBinding();
    ASSERT_EQ(Open(b, "LineDisplay", kCustomerDisplay), OPOS_SUCCESS);
    ASSERT_EQ(b.document->LogicalReset(), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForCommand(rkbdsim::kCustomerDisplay, 0x00, 1, kPatienceMs));
    EXPECT_EQ(device_->Refusals(), "");
}

class RemoteKeyboardToneTest : public RemoteKeyboardPortDocTest {
  protected:
    // An opened tone document with a 1200 Hz first tone of `durationMs`.
    // A tone that the clock the waits move never ends by itself: a test that stops it first cannot
    // race its end on a slow machine.
    static constexpr long kUnendingToneMs = 3600000;

    Binding ToneDocument(long asyncMode, long durationMs) {
        port_ = "\\\\.\\" + harness::UniqueName("RKT");
        Binding b = NewBinding();
        EXPECT_EQ(Open(b, "ToneIndicator", kTone, port_), OPOS_SUCCESS);
        EXPECT_EQ(b.document->SetPropertyNumber(14001, asyncMode), OPOS_SUCCESS);
        EXPECT_EQ(b.document->SetPropertyNumber(14002, 1200), OPOS_SUCCESS);
        EXPECT_EQ(b.document->SetPropertyNumber(14004, durationMs), OPOS_SUCCESS);
        return b;
    }
    // Moves the clock until a completed request waits, and takes it.
    std::vector<long> NextOutputResult(Binding& b) {
        std::vector<long> taken;
        EXPECT_TRUE(AdvanceUntil([&] {
            taken = OutputResult(b);
            return taken[0] == OPOS_SUCCESS;
        }));
        return taken;
    }
    // The document's output-result event (client index 0).
    platform::UniqueHandle OutputResultEvent() const {
        return platform::UniqueHandle(
            ::OpenEventA(SYNCHRONIZE, FALSE, ("OlePosPO_Buzzer_" + port_.substr(4) + "_0").c_str()));
    }

    std::string port_;
};

TEST_F(RemoteKeyboardToneTest, SoundRefusesWhatCannotPlay) {
    Binding b = ToneDocument(0, 0);
    EXPECT_EQ(b.document->Sound(1, 0, 0, 0), OPOS_E_ILLEGAL) << "no tone has a duration";
    ASSERT_EQ(b.document->SetPropertyNumber(14004, 100), OPOS_SUCCESS);
    EXPECT_EQ(b.document->Sound(-1, 0, 5, 0), OPOS_E_ILLEGAL) << "for ever needs AsyncMode";
    EXPECT_EQ(b.document->Sound(-2, 0, 5, 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->Sound(1, -1, 5, 0), OPOS_E_ILLEGAL);
    Binding keyboard = NewBinding();
    ASSERT_EQ(Open(keyboard, "POSKeyboard", kKeyboard, port_), OPOS_SUCCESS);
    EXPECT_EQ(keyboard.document->Sound(1, 0, 0, 0), OPOS_E_ILLEGAL) << "only the tone unit sounds";
    EXPECT_EQ(OutputResult(b)[0], 199);
}

TEST_F(RemoteKeyboardToneTest, SynchronousSoundSwitchesTheToneOnAndOffAndCompletes) {
    Binding b = ToneDocument(0, 100);
    platform::UniqueHandle outputResult = OutputResultEvent();
    ASSERT_TRUE(outputResult.Valid());
    const size_t before = HostFrames().size();
    // The tone frames' on value (4) or 0 for off.
    const auto edges = [&] {
        Bytes on;
        const std::vector<rkbdsim::HostFrame> frames = HostFrames();
        for (size_t i = before; i < frames.size(); ++i) {
            if (frames[i].device() == kTone && frames[i].command() == 0x06) on.push_back(frames[i].bytes[5]);
        }
        return on;
    };
    ASSERT_EQ(b.document->Sound(2, 50, 0, 0), OPOS_SUCCESS);
    EXPECT_EQ(NextOutputResult(b), (std::vector<long>{0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(::WaitForSingleObject(outputResult.Get(), 0), WAIT_TIMEOUT) << "reset once the list is empty";
    ASSERT_TRUE(AdvanceUntil([&] { return edges().size() >= 4; }));
    const Bytes seen = edges();
    EXPECT_EQ(Bytes(seen.begin(), seen.begin() + 4), (Bytes{4, 0, 4, 0}));
    EXPECT_EQ(OutputResult(b)[0], 199);
    EXPECT_EQ(device_->Refusals(), "");
}

TEST_F(RemoteKeyboardToneTest, FailedAsynchronousToneIsFetchedRetriedAndCleared) {
    Binding b = ToneDocument(1, kUnendingToneMs);
    ASSERT_EQ(b.document->Sound(1, 0, 7, 3), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return UnitSettings().toneOn; }));
    platform::UniqueHandle powerFail(::OpenEventA(EVENT_MODIFY_STATE, FALSE, powerFailName_.c_str()));
    ASSERT_TRUE(powerFail.Valid());
    ::SetEvent(powerFail.Get());

    const std::vector<long> failed = {0, 4, OPOS_E_NOHARDWARE, 0, 7, 3};
    EXPECT_EQ(NextOutputResult(b), failed);
    // Retry while power is still off: the same failure comes back to be fetched again.
    EXPECT_EQ(b.document->SOErrorResponse(11, 0), OPOS_SUCCESS);
    EXPECT_EQ(NextOutputResult(b), failed);
    // Clear: it is gone and the queue goes on.
    EXPECT_EQ(b.document->SOErrorResponse(12, 0), OPOS_SUCCESS);
    clock_.Advance(100);
    EXPECT_EQ(OutputResult(b)[0], 199);
    EXPECT_EQ(b.document->SOErrorResponse(11, 0), OPOS_SUCCESS) << "nothing waits: the queue resumes";
    ::ResetEvent(powerFail.Get());
}

TEST_F(RemoteKeyboardToneTest, CancelledAsynchronousToneIsNotKeptForAnAnswer) {
    Binding b = ToneDocument(1, 100);
    ASSERT_EQ(b.document->Sound(-1, 50, 9, 0), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return UnitSettings().toneOn; }));
    ASSERT_EQ(b.document->SoundImmediate(0), OPOS_SUCCESS);
    EXPECT_EQ(NextOutputResult(b), (std::vector<long>{0, 4, OPOS_E_FAILURE, 300, 9, 0}));
    EXPECT_EQ(NextOutputResult(b), (std::vector<long>{0, 8, 0, 0, 0, 0}));
    // The endless tone is not in the error list: a retry finds nothing to put back.
    EXPECT_EQ(b.document->SOErrorResponse(11, 0), OPOS_SUCCESS);
    clock_.Advance(200);
    EXPECT_EQ(OutputResult(b)[0], 199);
}

TEST_F(RemoteKeyboardToneTest, ClearOutputCancelsQueuedTonesAndDropsFailedResults) {
    Binding b = ToneDocument(1, kUnendingToneMs);
    ASSERT_EQ(b.document->Sound(1, 0, 1, 0), OPOS_SUCCESS);
    ASSERT_EQ(b.document->Sound(1, 0, 2, 0), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return UnitSettings().toneOn; }));
    ASSERT_EQ(b.document->ClearOutput(), OPOS_SUCCESS);
    // Both requests come back cancelled, then the clear marker; none waits for ever.
    EXPECT_EQ(NextOutputResult(b), (std::vector<long>{0, 4, OPOS_E_FAILURE, 300, 1, 0}));
    EXPECT_EQ(NextOutputResult(b), (std::vector<long>{0, 4, OPOS_E_FAILURE, 300, 2, 0}));
    EXPECT_EQ(NextOutputResult(b), (std::vector<long>{0, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(AdvanceUntil([&] { return !UnitSettings().toneOn; }));
}

TEST_F(RemoteKeyboardToneTest, CloseWithCompletedResultsWaitingEnds) {
    Binding b = ToneDocument(1, 50);
    ASSERT_EQ(b.document->Sound(1, 0, 1, 0), OPOS_SUCCESS);
    platform::UniqueHandle outputResult = OutputResultEvent();
    ASSERT_TRUE(AdvanceUntil([&] { return ::WaitForSingleObject(outputResult.Get(), 0) == WAIT_OBJECT_0; }));
    EXPECT_EQ(b.document->Close(), OPOS_SUCCESS);
}

}  // namespace
