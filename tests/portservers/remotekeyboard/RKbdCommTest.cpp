// CRKbdComm in-process: the line object on an in-process serial line to the simulated remote
// keyboard unit, on a manual clock and a private power-fail event. Bringing the unit up, the port
// and its named objects, input reaching the right documents, the send queue's checks and retries,
// CTS and power failure.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "portservers/line/core/LineClients.h"
#include "portservers/remotekeyboard/RKbdComm.h"
#include "portservers/remotekeyboard/core/ToneCtrl.h"
#include "tests/harness/LineFixtures.h"
#include "tests/harness/PollUntil.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace {

using harness::IsSet;
using rkbdsim::RemoteKeyboardUnit;
using rkbdsim::UnitConfig;

constexpr DWORD kBoundMs = 10000;  // only reached when a test fails
constexpr long kDelay = 0;         // no inter-command delay: the manual clock moves only when told

// What the port saw: driver queue sizes, escape functions, read sizes and every write attempt; and
// writes made to fail or reads made short on request.
struct PortLog {
    struct Write {
        std::vector<uint8_t> bytes;
        bool failed;
    };
    std::mutex mutex;
    std::vector<DWORD> inQueues;
    std::vector<DWORD> escapes;
    std::vector<DWORD> reads;
    std::vector<Write> writes;
    // The next write of a frame for this device and command fails (-1: none).
    int failDevice = -1;
    int failCommand = -1;
    // The next read of this many bytes reads only `shortTo`.
    DWORD shortenReadOf = 0;
    DWORD shortTo = 0;

    template <class F>
    auto With(F f) {
        std::lock_guard<std::mutex> lock(mutex);
        return f(*this);
    }
};

// The simulator's port with the calls the tests look at recorded or spoiled.
class ObservedPort final : public harness::ForwardingSerialPort {
  public:
    ObservedPort(std::unique_ptr<platform::SerialPort> port, std::shared_ptr<PortLog> log)
        : ForwardingSerialPort(std::move(port)), log_(std::move(log)) {}

    BOOL SetupComm(DWORD in, DWORD out) override {
        log_->With([&](PortLog& log) { log.inQueues.push_back(in); });
        return ForwardingSerialPort::SetupComm(in, out);
    }
    BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* o) override {
        const DWORD asked = log_->With([&](PortLog& log) {
            log.reads.push_back(toRead);
            if (log.shortenReadOf == 0 || toRead != log.shortenReadOf) return toRead;
            log.shortenReadOf = 0;
            return log.shortTo;
        });
        return ForwardingSerialPort::ReadFile(buffer, asked, read, o);
    }
    BOOL WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* o) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        const bool fail = log_->With([&](PortLog& log) {
            const bool failing = toWrite > 4 && bytes[2] == log.failDevice && bytes[4] == log.failCommand;
            if (failing) log.failDevice = log.failCommand = -1;
            log.writes.push_back({std::vector<uint8_t>(bytes, bytes + toWrite), failing});
            return failing;
        });
        if (fail) {
            ::SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        return ForwardingSerialPort::WriteFile(data, toWrite, written, o);
    }
    BOOL EscapeCommFunction(DWORD function) override {
        log_->With([&](PortLog& log) { log.escapes.push_back(function); });
        return ForwardingSerialPort::EscapeCommFunction(function);
    }

  private:
    std::shared_ptr<PortLog> log_;
};

// A document's input queue: the frames in order, with bounded waits.
class RecordingSink final : public portline::InputSink {
  public:
    bool Deliver(const uint8_t* frame, size_t size) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.emplace_back(frame, frame + size);
        }
        changed_.notify_all();
        return true;
    }
    bool WaitForFrames(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                                 [&] { return frames_.size() >= count; });
    }
    // The frames of one device (a keylock client also gets the unit's key position answers).
    std::vector<std::vector<uint8_t>> FramesOf(uint8_t device) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::vector<uint8_t>> of;
        for (const std::vector<uint8_t>& frame : frames_)
            if (frame[2] == device) of.push_back(frame);
        return of;
    }
    bool WaitForFramesOf(uint8_t device, size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] {
            size_t n = 0;
            for (const std::vector<uint8_t>& frame : frames_) n += frame[2] == device ? 1 : 0;
            return n >= count;
        });
    }
    std::vector<std::vector<uint8_t>> Frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<uint8_t>> frames_;
};

// A frame as the unit sends it on its own: sequence 0, status 0, the check byte made.
std::vector<uint8_t> UnitFrame(uint8_t device, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame(data.size() + 6, 0);
    frame[0] = 0x02;
    frame[1] = static_cast<uint8_t>(frame.size());
    frame[2] = device;
    std::copy(data.begin(), data.end(), frame.begin() + 5);
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    frame.back() = static_cast<uint8_t>(-sum);
    return frame;
}

class RKbdCommTest : public ::testing::Test {
  protected:
    RKbdCommTest()
        : powerFail_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), log_(std::make_shared<PortLog>()) {}

    // The unit (CTS on or off) on an in-process line, on the test's clock, and a line object for
    // `port`.
    void Start(const UnitConfig& config, bool cts = true, std::string port = {}) {
        port_ = port.empty() ? harness::UniqueName("RKB_COM") : port;
        device_ = std::make_unique<sim::RemoteKeyboardDevice>(config, &clock_);
        if (!cts) device_->With([](RemoteKeyboardUnit& unit, uint32_t now) { unit.SetCts(false, now); });
        device_->ServeInProcess();
        std::shared_ptr<PortLog> log = log_;
        comm_ = std::make_unique<CRKbdComm>(harness::LineEnvironment(
            device_->Factory(),
            [log](const std::string&,
                  std::unique_ptr<platform::SerialPort> opened) -> std::unique_ptr<platform::SerialPort> {
                return std::make_unique<ObservedPort>(std::move(opened), log);
            },
            clock_, powerFail_.Get()));
        comm_->SetPortName(port_);
        comm_->SetInitString(sim::RemoteKeyboardDevice::kLineSettings);
        ASSERT_EQ(comm_->CreateDeviceSlots(), OPOS_SUCCESS);
    }

    // A client of `device` switched on at the unit.
    long AddEnabled(long device, RecordingSink& sink) {
        long id = 0;
        EXPECT_EQ(comm_->AddClient(device, &id, &sink), OPOS_SUCCESS);
        EXPECT_EQ(comm_->Claim(id), OPOS_SUCCESS);
        EXPECT_EQ(comm_->SetDeviceEnabled(id, true), OPOS_SUCCESS);
        return id;
    }

    template <class Done>
    bool WaitForUnit(Done done) {
        return device_->WaitUntil(done, kBoundMs);
    }
    // Frames the unit took with this device and command.
    size_t Taken(uint8_t device, uint8_t command) {
        return device_->With([&](RemoteKeyboardUnit& unit, uint32_t) { return unit.Count(device, command); });
    }
    std::vector<rkbdsim::HostFrame> HostFrames() {
        return device_->With([](RemoteKeyboardUnit& unit, uint32_t) { return unit.frames(); });
    }
    std::string Refusals() { return device_->Refusals(); }
    void SetCts(bool on) {
        device_->With([&](RemoteKeyboardUnit& unit, uint32_t now) { unit.SetCts(on, now); });
    }

    // The port's named object made (or opened) as the service objects do.
    platform::UniqueHandle NamedEvent(const char* prefix) { return harness::PortEvent(prefix, port_); }
    LONG NamedValue(const char* prefix) { return harness::PortValue(prefix, port_); }

    // Open on another thread while the manual clock moves on in 10 ms steps, each given a moment to
    // be seen; the result, and how far the clock was moved.
    long OpenWhileTimePasses(uint32_t* advanced = nullptr) {
        std::future<long> open = std::async(std::launch::async, [&] { return comm_->Open(kDelay); });
        uint32_t moved = 0;
        while (open.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready && moved < 20000) {
            clock_.Advance(10);
            moved += 10;
        }
        if (advanced) *advanced = moved;
        return open.wait_for(std::chrono::milliseconds(kBoundMs)) == std::future_status::ready ? open.get()
                                                                                               : -1;
    }

    // Bounded wait for line state that the reader thread sets.
    static bool WaitFor(const std::function<bool()>& done) { return harness::PollUntil(done, kBoundMs); }

    // A document's input queue, kept until the line object has gone (a client left registered gets
    // frames until then).
    RecordingSink& NewSink() { return sinks_.emplace_back(); }

    platform::ManualClock clock_{1000};
    std::deque<RecordingSink> sinks_;
    platform::UniqueHandle powerFail_;
    std::shared_ptr<PortLog> log_;
    std::string port_;
    std::unique_ptr<sim::RemoteKeyboardDevice> device_;
    std::unique_ptr<CRKbdComm> comm_;
};

// ---- Bringing the unit up ----------------------------------------------------------------------------

struct UnitCase {
    const char* name;
    UnitConfig config;
    long presetType;  // what the document presets before Open (255: nothing)
    long unitType;
    long msr;
    bool customerDisplay;
    long keyPosition;  // a short report says nothing of the key
};

class RKbdCommOpenTest : public RKbdCommTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(RKbdCommOpenTest, OpenBringsTheUnitUpThroughResetAndConfiguration) {
    const UnitCase& c = GetParam();
    Start(c.config);
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    if (c.presetType != 255) comm_->SetUnitType(c.presetType);

    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS) << Refusals();

    EXPECT_TRUE(comm_->IsOpen());
    EXPECT_TRUE(comm_->IsReady());
    EXPECT_TRUE(comm_->IsConfigured());
    EXPECT_FALSE(IsSet(notExist.Get()));
    EXPECT_EQ(comm_->GetUnitType(), c.unitType);
    EXPECT_EQ(comm_->GetMsrConfiguration(), c.msr);
    EXPECT_TRUE(comm_->GetSlotExists(1));
    EXPECT_TRUE(comm_->GetSlotExists(2));
    EXPECT_EQ(comm_->GetSlotExists(3), c.msr != 255);
    EXPECT_EQ(comm_->GetSlotExists(5), c.customerDisplay);
    EXPECT_EQ(comm_->GetSlotConfiguration(1), c.unitType);
    EXPECT_EQ(comm_->GetKeyPosition(), c.keyPosition);
    // One reset, then one configuration request carrying the sequence number the acknowledgement
    // restarted; nothing the unit had to refuse.
    const std::vector<rkbdsim::HostFrame> frames = HostFrames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].command(), 0x00);
    EXPECT_EQ(frames[1].command(), 0x07);
    EXPECT_EQ(frames[1].sequence(), 1);
    EXPECT_EQ(Taken(0, 0x00), 1u);
    EXPECT_EQ(Taken(0, 0x07), 1u);
    EXPECT_TRUE(WaitFor([&] { return NamedValue("OlePosPO_QueueCount_") == 0; }));
    EXPECT_EQ(Refusals(), "");
}

INSTANTIATE_TEST_SUITE_P(
    UnitTypes, RKbdCommOpenTest,
    ::testing::Values(
        UnitCase{"Type13Report12", UnitConfig::Full(13, 1, 1, 0xFF, 0xFF, 12), 255, 13, 1, false, 1},
        UnitCase{"ShortReport", UnitConfig::Short(14, 2), 255, 14, 2, false, 255},
        UnitCase{"CustomerDisplayNoMsr", UnitConfig::Full(16, 0xFF, 1, 0xFF, 0, 19), 255, 16, 255, true, 1},
        UnitCase{"Type128", UnitConfig::Type128(false), 128, 128, 128, false, 1},
        UnitCase{"Type128CustomerDisplay", UnitConfig::Type128(true), 255, 128, 128, true, 1}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

// A unit that never raises CTS: 107 one response time-out after the wait began, and NotExist stays
// set for the service objects that hold it.
struct NoCtsCase {
    long presetType;
    uint32_t timeoutMs;
};
class RKbdCommNoCtsTest : public RKbdCommTest, public ::testing::WithParamInterface<NoCtsCase> {};

TEST_P(RKbdCommNoCtsTest, UnitWithoutCtsGives107AfterOneResponseTimeout) {
    Start(UnitConfig{}, false);
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    comm_->SetUnitType(GetParam().presetType);
    const uint32_t before = clock_.TickCount();

    EXPECT_EQ(comm_->Open(kDelay), OPOS_E_NOHARDWARE);

    // 100 ms with RTS dropped before the port is set up, then the CTS wait in 10 ms steps.
    const uint32_t waited = clock_.TickCount() - before - 100;
    EXPECT_GE(waited, GetParam().timeoutMs);
    EXPECT_LE(waited, GetParam().timeoutMs + 10);
    EXPECT_TRUE(IsSet(notExist.Get()));
    EXPECT_FALSE(comm_->IsOpen());
    EXPECT_EQ(Taken(0, 0x00), 0u);
    EXPECT_TRUE(device_->Endpoint().WaitForDisconnect(kBoundMs));
}

INSTANTIATE_TEST_SUITE_P(ResponseTimeouts, RKbdCommNoCtsTest,
                         ::testing::Values(NoCtsCase{255, 4500}, NoCtsCase{128, 2550}));

TEST_F(RKbdCommTest, AcknowledgedResetWithoutConfigurationGives111OneTimeoutAfterTheRequest) {
    Start(UnitConfig{});
    device_->With([](RemoteKeyboardUnit& unit, uint32_t) { unit.SetConfigurationSilent(true); });
    uint32_t advanced = 0;
    const long result = OpenWhileTimePasses(&advanced);

    EXPECT_EQ(result, OPOS_E_FAILURE);
    // Not before one response time-out from the request, and not a second one.
    EXPECT_GE(advanced, 4500u);
    EXPECT_LT(advanced, 9000u);
    EXPECT_FALSE(comm_->IsOpen());
    EXPECT_EQ(Taken(0, 0x07), 1u);
    EXPECT_TRUE(device_->Endpoint().WaitForDisconnect(kBoundMs));
}

// A line whose Open failed half way comes up at the next Open.
TEST_F(RKbdCommTest, OpenAfterAFailedOpenBringsTheUnitUp) {
    Start(UnitConfig{});
    device_->With([](RemoteKeyboardUnit& unit, uint32_t) { unit.SetConfigurationSilent(true); });
    ASSERT_EQ(OpenWhileTimePasses(), OPOS_E_FAILURE);
    device_->With([](RemoteKeyboardUnit& unit, uint32_t) { unit.SetConfigurationSilent(false); });

    EXPECT_EQ(OpenWhileTimePasses(), OPOS_SUCCESS) << Refusals();

    EXPECT_TRUE(comm_->IsConfigured());
    EXPECT_EQ(Taken(0, 0x00), 2u);
    EXPECT_EQ(Taken(0, 0x07), 2u);
}

// The unit answers the reset only by dropping CTS and raising it again.
TEST_F(RKbdCommTest, CtsRisingAcknowledgesTheReset) {
    Start(UnitConfig{});
    device_->With([](RemoteKeyboardUnit& unit, uint32_t) { unit.SetResetAck(rkbdsim::ResetAck::kCtsOnly); });

    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS) << Refusals();

    EXPECT_TRUE(comm_->IsConfigured());
    const std::vector<rkbdsim::HostFrame> frames = HostFrames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[1].command(), 0x07);
    EXPECT_EQ(frames[1].sequence(), 1);
    EXPECT_EQ(Refusals(), "");
}

TEST_F(RKbdCommTest, SecondOpenGives0WithoutTouchingThePort) {
    Start(UnitConfig{});
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);

    EXPECT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);

    EXPECT_EQ(device_->Connections(), 1u);
    EXPECT_EQ(log_->With([](PortLog& log) { return log.inQueues.size(); }), 1u);
    EXPECT_EQ(Taken(0, 0x00), 1u);
    EXPECT_EQ(Taken(0, 0x07), 1u);
}

// An initialise string no port can take is refused before the port is touched (the unit would not
// hear a line on the port's own settings); the line opens once the profile's text is one.
TEST_F(RKbdCommTest, AnUnusableInitialiseStringIsRefusedWithoutTouchingThePort) {
    Start(UnitConfig{});
    for (const char* text : {"9600,N,8", "9600;N;8;1", "960,N,8,1", "9600,N,5,2"}) {
        comm_->SetInitString(text);
        EXPECT_EQ(comm_->Open(kDelay), OPOS_E_NOHARDWARE) << text;
        EXPECT_FALSE(comm_->IsOpen());
    }
    EXPECT_EQ(device_->Connections(), 0u);

    comm_->SetInitString(sim::RemoteKeyboardDevice::kLineSettings);
    EXPECT_EQ(comm_->Open(kDelay), OPOS_SUCCESS) << Refusals();
    EXPECT_EQ(device_->Connections(), 1u);
}

TEST_F(RKbdCommTest, CloseLeavesTheLineOpenWhileClientsRemain) {
    Start(UnitConfig{});
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    RecordingSink& keyboard = NewSink();
    RecordingSink& msr = NewSink();
    long keyboardId = 0, msrId = 0, remaining = -1;
    ASSERT_EQ(comm_->AddClient(1, &keyboardId, &keyboard), OPOS_SUCCESS);
    ASSERT_EQ(comm_->AddClient(3, &msrId, &msr), OPOS_SUCCESS);

    EXPECT_EQ(comm_->Close(), OPOS_SUCCESS);
    EXPECT_TRUE(comm_->IsOpen());
    EXPECT_EQ(comm_->RemoveClient(keyboardId, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(comm_->Close(), OPOS_SUCCESS);
    EXPECT_TRUE(comm_->IsOpen());

    EXPECT_EQ(comm_->RemoveClient(msrId, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(comm_->Close(), OPOS_SUCCESS);
    EXPECT_FALSE(comm_->IsOpen());
    EXPECT_TRUE(device_->Endpoint().WaitForDisconnect(kBoundMs));
}

// The last enabled client of a device going away switches the device off at the unit.
TEST_F(RKbdCommTest, RemovingTheLastEnabledClientSwitchesTheDeviceOff) {
    Start(UnitConfig{});
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    const long id = AddEnabled(1, NewSink());
    ASSERT_TRUE(device_->WaitForEnabled(1, true, kBoundMs));
    long remaining = -1;

    EXPECT_EQ(comm_->RemoveClient(id, &remaining), OPOS_SUCCESS);

    EXPECT_EQ(remaining, 0);
    EXPECT_TRUE(device_->WaitForEnabled(1, false, kBoundMs));
    EXPECT_EQ(comm_->RemoveClient(id, &remaining), OPOS_E_FAILURE) << "already removed";
}

// ---- The port and its named objects ------------------------------------------------------------------

// The objects are named after the port's canonical spelling, which every service object builds
// too: \\.\com3 meets them as COM3. A Busy that the last line left set (its port server died
// with the unit busy) does not outlive Open.
TEST_F(RKbdCommTest, NamedObjectsAreNamedAfterTheCanonicalPort) {
    Start(UnitConfig{}, true, "\\\\.\\com3");
    platform::UniqueHandle staleBusy(::CreateEventA(nullptr, TRUE, TRUE, "OlePosPO_Busy_COM3"));
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);

    for (const char* name : {"OlePosPO_NotExist_COM3", "OlePosPO_Busy_COM3", "OlePosPO_CTS_COM3",
                             "OlePosPO_KeyLock_COM3", "OlePosPO_BuzzerBusy_COM3"}) {
        platform::UniqueHandle event(::OpenEventA(SYNCHRONIZE, FALSE, name));
        EXPECT_TRUE(event.Valid()) << name;
    }
    for (const char* name : {"OlePosPO_KeyPosition_COM3", "OlePosPO_QueueCount_COM3"}) {
        platform::UniqueHandle mapping(::OpenFileMappingA(FILE_MAP_READ, FALSE, name));
        EXPECT_TRUE(mapping.Valid()) << name;
    }
    platform::UniqueHandle cts(::OpenEventA(SYNCHRONIZE, FALSE, "OlePosPO_CTS_COM3"));
    EXPECT_TRUE(IsSet(cts.Get())) << "CTS mirrors the modem status";
    EXPECT_FALSE(IsSet(staleBusy.Get())) << "Open starts from a unit that is not busy";
    EXPECT_EQ(NamedValue("OlePosPO_KeyPosition_"), 1);
}

// An ordinary port drops RTS for 100 ms before it is set up and before each reset, and asks for a
// 512-byte input queue; a QLN port does neither and asks for 124 bytes.
struct PortKindCase {
    const char* tag;
    DWORD inQueue;
    bool dropsRts;
};
class RKbdCommPortKindTest : public RKbdCommTest, public ::testing::WithParamInterface<PortKindCase> {};

TEST_P(RKbdCommPortKindTest, PortKindDecidesQueueAndRtsDrop) {
    Start(UnitConfig{}, true, harness::UniqueName(GetParam().tag));
    const uint32_t before = clock_.TickCount();

    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);

    EXPECT_EQ(log_->With([](PortLog& log) { return log.inQueues; }), std::vector<DWORD>{GetParam().inQueue});
    const std::vector<DWORD> escapes = log_->With([](PortLog& log) { return log.escapes; });
    EXPECT_EQ(std::count(escapes.begin(), escapes.end(), static_cast<DWORD>(CLRRTS)),
              GetParam().dropsRts ? 2 : 0);
    EXPECT_EQ(clock_.TickCount() - before, GetParam().dropsRts ? 200u : 0u);
}

INSTANTIATE_TEST_SUITE_P(PortKinds, RKbdCommPortKindTest,
                         ::testing::Values(PortKindCase{"COM", 512, true}, PortKindCase{"QLN", 124, false}));

// ---- Input to the documents --------------------------------------------------------------------------

TEST_F(RKbdCommTest, KeyTouchAndMsrFramesReachTheirDocuments) {
    // A unit with a touch panel (main display byte above 3).
    Start(UnitConfig::Full(16, 1, 1, 5, 0xFF, 12));
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    RecordingSink& keyboard = NewSink();
    RecordingSink& msr = NewSink();
    RecordingSink& keylock = NewSink();
    AddEnabled(1, keyboard);
    AddEnabled(3, msr);
    AddEnabled(2, keylock);
    ASSERT_TRUE(WaitForUnit([](const RemoteKeyboardUnit& unit) {
        return unit.Enabled(1) && unit.Enabled(3) && unit.Enabled(6);
    })) << Refusals();

    device_->With([](RemoteKeyboardUnit& unit, uint32_t now) {
        unit.PressKey(2, 3, now);
        unit.Touch(100, 200, false, now);
        unit.Swipe({rkbdsim::Track{1, 0, {'1', '2'}}}, now);
    });

    ASSERT_TRUE(keyboard.WaitForFrames(2));
    ASSERT_TRUE(msr.WaitForFrames(1));
    const std::vector<std::vector<uint8_t>> keys = keyboard.Frames();
    EXPECT_EQ(keys[0], UnitFrame(1, {2, 3, 0}));
    EXPECT_EQ(keys[1][2], 6) << "touch frames keep their device byte";
    EXPECT_EQ(msr.Frames()[0], UnitFrame(3, {1, 0, 2, '1', '2'}));
    EXPECT_TRUE(keylock.FramesOf(1).empty());
    EXPECT_TRUE(keylock.FramesOf(3).empty());
}

TEST_F(RKbdCommTest, KeylockFramesMoveKeyPositionAndPulseKeyLock) {
    Start(UnitConfig{});
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    platform::UniqueHandle keyLockEvent = NamedEvent("OlePosPO_KeyLock_");
    RecordingSink& first = NewSink();
    RecordingSink& second = NewSink();
    AddEnabled(2, first);
    long secondId = 0;
    ASSERT_EQ(comm_->AddClient(2, &secondId, &second), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SetDeviceEnabled(secondId, true), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForEnabled(2, true, kBoundMs));

    // A pulse reaches only a waiter already waiting: the key turns, once per position, until the
    // waiter has woken.
    std::promise<void> woken;
    std::future<void> wokenSeen = woken.get_future();
    std::thread waiter([&] {
        if (::WaitForSingleObject(keyLockEvent.Get(), kBoundMs) == WAIT_OBJECT_0) woken.set_value();
    });
    uint8_t position = 1;
    bool pulsed = false;
    for (size_t turn = 1; turn <= 50 && !pulsed; ++turn) {
        position = position == 3 ? 4 : 3;
        device_->With([&](RemoteKeyboardUnit& unit, uint32_t now) { unit.TurnKey(position, now); });
        if (!first.WaitForFramesOf(2, turn)) break;
        pulsed = wokenSeen.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    }
    waiter.join();
    EXPECT_TRUE(pulsed);
    EXPECT_FALSE(IsSet(keyLockEvent.Get())) << "pulsed, not left set";
    EXPECT_EQ(comm_->GetKeyPosition(), position);
    EXPECT_EQ(NamedValue("OlePosPO_KeyPosition_"), position);
    EXPECT_EQ(first.FramesOf(2).back(), UnitFrame(2, {position}));
    ASSERT_TRUE(second.WaitForFramesOf(2, first.FramesOf(2).size())) << "every keylock client gets the frame";
}

// Frames that arrive in pieces, after junk, or through a read shorter than what was waiting.
TEST_F(RKbdCommTest, SplitFramesJunkAndShortReadsStillReachTheDocument) {
    Start(UnitConfig{});
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    RecordingSink& keyboard = NewSink();
    AddEnabled(1, keyboard);
    ASSERT_TRUE(device_->WaitForEnabled(1, true, kBoundMs));

    device_->With([](RemoteKeyboardUnit& unit, uint32_t now) {
        unit.SetOutputSplit(4);
        unit.JunkBeforeNextFrame({0x55, 0x02, 0x03, 0x02});
        unit.PressKey(1, 1, now);
    });
    ASSERT_TRUE(keyboard.WaitForFrames(1));

    // The read of the next key frame (9 bytes) brings only 4 of them.
    device_->With([](RemoteKeyboardUnit& unit, uint32_t) { unit.SetOutputSplit(0); });
    log_->With([](PortLog& log) {
        log.shortenReadOf = 9;
        log.shortTo = 4;
    });
    device_->With([](RemoteKeyboardUnit& unit, uint32_t now) { unit.PressKey(1, 2, now); });
    ASSERT_TRUE(keyboard.WaitForFrames(2));

    EXPECT_EQ(log_->With([](PortLog& log) { return log.shortenReadOf; }), 0u) << "the short read happened";
    EXPECT_EQ(keyboard.Frames(),
              (std::vector<std::vector<uint8_t>>{UnitFrame(1, {1, 1, 0}), UnitFrame(1, {1, 2, 0})}));
}

// 300 bytes waiting at once are read as 288 and 12, each parsed as it comes.
TEST_F(RKbdCommTest, ABacklogIsReadInChunksOf288) {
    // A unit of type 128 has nothing to restore: the keyboard's enable and its answer are all the
    // traffic before the backlog.
    Start(UnitConfig::Type128());
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    log_->With([](PortLog& log) { log.reads.clear(); });
    const auto reads = [&] { return log_->With([](PortLog& log) { return log.reads; }); };
    RecordingSink& keyboard = NewSink();
    AddEnabled(1, keyboard);
    ASSERT_TRUE(WaitFor([&] { return reads().size() == 1; }))
        << "reads since Open: " << testing::PrintToString(reads());

    // 33 key frames of 9 bytes after 3 bytes of junk, in one data frame of the line.
    std::vector<uint8_t> bytes = {0x11, 0x12, 0x13};
    for (uint8_t key = 0; key < 33; ++key) {
        const std::vector<uint8_t> frame = UnitFrame(1, {key, 1, 0});
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(bytes.size(), 300u);
    std::vector<uint8_t> dataFrame = {'D', static_cast<uint8_t>(bytes.size() & 0xFF),
                                      static_cast<uint8_t>(bytes.size() >> 8)};
    dataFrame.insert(dataFrame.end(), bytes.begin(), bytes.end());
    ASSERT_TRUE(device_->Endpoint().SendRaw(dataFrame));

    ASSERT_TRUE(keyboard.WaitForFrames(33));
    EXPECT_EQ(reads(), (std::vector<DWORD>{6, 288, 12}));
    EXPECT_EQ(keyboard.Frames()[32], UnitFrame(1, {32, 1, 0}));
}

// ---- The send queue ----------------------------------------------------------------------------------
// On a unit of type 128 the line is quiet once it is open (nothing to restore without clients), so
// what the tests queue is all that goes.

// The keyboard's response mode off, as a document queues it: sequence and check byte left 0.
std::vector<uint8_t> ResponseModeOff() {
    return {0x02, 0x07, 0x01, 0x00, 0x03, 0x00, 0x00};
}
constexpr long kKeyboardClient = 0x10000;

TEST_F(RKbdCommTest, AFailedWriteIsRetriedFirstWithTheSameSequenceNumber) {
    Start(UnitConfig::Type128());
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    log_->With([](PortLog& log) {
        log.failDevice = 1;
        log.failCommand = 3;
    });

    ASSERT_EQ(comm_->QueueFrame(kKeyboardClient, ResponseModeOff()), OPOS_SUCCESS);
    ASSERT_EQ(comm_->QueueFrame(kKeyboardClient, ResponseModeOff()), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForCommand(1, 3, 2, kBoundMs));

    const std::vector<PortLog::Write> writes = log_->With([](PortLog& log) { return log.writes; });
    ASSERT_GE(writes.size(), 5u);  // reset, status request, failed, retried, second
    const PortLog::Write& failed = writes[writes.size() - 3];
    const PortLog::Write& retried = writes[writes.size() - 2];
    const PortLog::Write& second = writes.back();
    EXPECT_TRUE(failed.failed);
    EXPECT_FALSE(retried.failed);
    EXPECT_EQ(retried.bytes, failed.bytes) << "the same frame, sequence number and check byte";
    EXPECT_EQ(second.bytes[3], static_cast<uint8_t>(retried.bytes[3] + 1));
    EXPECT_EQ(Refusals(), "");
    EXPECT_TRUE(WaitFor([&] { return NamedValue("OlePosPO_QueueCount_") == 0; }));
}

// Frames the reader will not write: shorter than a frame, for a device the unit does not have, or
// with a length byte that is not their size (its check byte would land outside the frame).
struct BadFrameCase {
    const char* name;
    long clientId;
    std::vector<uint8_t> frame;
};
class RKbdCommBadFrameTest : public RKbdCommTest, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(RKbdCommBadFrameTest, BadFrameIsDiscardedAndTheNextOneGoes) {
    Start(UnitConfig::Type128());
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    const size_t writesBefore = log_->With([](PortLog& log) { return log.writes.size(); });

    ASSERT_EQ(comm_->QueueFrame(GetParam().clientId, GetParam().frame), OPOS_SUCCESS);
    ASSERT_EQ(comm_->QueueFrame(kKeyboardClient, ResponseModeOff()), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForCommand(1, 3, 1, kBoundMs));

    const std::vector<PortLog::Write> writes = log_->With([](PortLog& log) { return log.writes; });
    ASSERT_EQ(writes.size(), writesBefore + 1) << "only the good frame was written";
    EXPECT_EQ(writes.back().bytes[2], 1);
    EXPECT_EQ(Refusals(), "");
    EXPECT_TRUE(WaitFor([&] { return NamedValue("OlePosPO_QueueCount_") == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RKbdCommBadFrameTest,
    ::testing::Values(
        BadFrameCase{"Length5", kKeyboardClient, {0x02, 0x05, 0x01, 0x00, 0x03}},
        BadFrameCase{"Device7", 0x70000, {0x02, 0x06, 0x01, 0x00, 0x03, 0x00}},
        BadFrameCase{"LengthByteAboveSize", kKeyboardClient, {0x02, 0x7D, 0x01, 0x00, 0x03, 0x00, 0x00}},
        BadFrameCase{"LengthByteBelowSize", kKeyboardClient, {0x02, 0x06, 0x01, 0x00, 0x03, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<BadFrameCase>& info) { return std::string(info.param.name); });

TEST_F(RKbdCommTest, QueueFrameRefusesANullBuffer) {
    Start(UnitConfig{});
    const std::vector<uint8_t> frame = ResponseModeOff();
    EXPECT_EQ(comm_->QueueFrame(kKeyboardClient, nullptr, 7), OPOS_E_ILLEGAL);
    EXPECT_EQ(comm_->QueueFrame(kKeyboardClient, frame.data(), -1), OPOS_E_ILLEGAL);
}

TEST_F(RKbdCommTest, CancelOutputDropsOnlyTheClientsQueuedFrames) {
    Start(UnitConfig::Type128());
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    // Without CTS the queue holds its frames.
    SetCts(false);
    ASSERT_TRUE(WaitFor([&] { return comm_->IsLineBlocked(); }));
    ASSERT_EQ(comm_->QueueFrame(kKeyboardClient, ResponseModeOff()), OPOS_SUCCESS);
    ASSERT_EQ(comm_->QueueFrame(kKeyboardClient + 1, ResponseModeOff()), OPOS_SUCCESS);
    ASSERT_EQ(comm_->QueueFrame(kKeyboardClient, ResponseModeOff()), OPOS_SUCCESS);
    EXPECT_EQ(NamedValue("OlePosPO_QueueCount_"), 3);

    EXPECT_EQ(comm_->CancelOutput(kKeyboardClient), OPOS_SUCCESS);
    EXPECT_EQ(NamedValue("OlePosPO_QueueCount_"), 1);

    // CTS back: the other client's frame goes.
    SetCts(true);
    ASSERT_TRUE(device_->WaitForCommand(1, 3, 1, kBoundMs));
    EXPECT_TRUE(WaitFor([&] { return NamedValue("OlePosPO_QueueCount_") == 0; }));
    EXPECT_EQ(Taken(1, 3), 1u);
}

// A port that goes away under the line (an adapter pulled): the frame waits in the queue, the line
// counts as without CTS, and Close still ends everything.
TEST_F(RKbdCommTest, RemovedPortBlocksTheLineAndKeepsTheFrame) {
    Start(UnitConfig::Type128());
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    device_->Endpoint().CloseLink();
    ASSERT_TRUE(device_->Endpoint().WaitForDisconnect(kBoundMs));

    ASSERT_EQ(comm_->QueueFrame(kKeyboardClient, ResponseModeOff()), OPOS_SUCCESS);

    EXPECT_TRUE(WaitFor([&] { return comm_->IsLineBlocked() && NamedValue("OlePosPO_QueueCount_") == 1; }));
    EXPECT_EQ(comm_->GetModemStatus(nullptr), OPOS_E_NOHARDWARE);
    comm_.reset();
}

// ---- Power failure -----------------------------------------------------------------------------------

TEST_F(RKbdCommTest, PowerFailureDropsTheQueueAndRecoveryResetsTheUnit) {
    Start(UnitConfig::Type128());
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS);
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    ASSERT_FALSE(IsSet(notExist.Get()));
    SetCts(false);
    ASSERT_TRUE(WaitFor([&] { return comm_->IsLineBlocked(); }));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(comm_->QueueFrame(kKeyboardClient, ResponseModeOff()), OPOS_SUCCESS);
    ASSERT_EQ(NamedValue("OlePosPO_QueueCount_"), 3);

    ::SetEvent(powerFail_.Get());
    ASSERT_EQ(::WaitForSingleObject(notExist.Get(), kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(NamedValue("OlePosPO_QueueCount_"), 0);
    EXPECT_EQ(comm_->IsPowerFailed(), OPOS_E_NOHARDWARE);
    EXPECT_EQ(comm_->WaitReady(), 0);
    EXPECT_FALSE(comm_->IsReady());

    // Power returns; the reader sees it at its next look on the clock, and CTS rising resets the unit.
    ::ResetEvent(powerFail_.Get());
    EXPECT_EQ(comm_->IsPowerFailed(), OPOS_SUCCESS);
    SetCts(true);
    ASSERT_TRUE(WaitFor([&] {
        clock_.Advance(10);
        return Taken(0, 0x00) == 2;
    }));
    ASSERT_TRUE(WaitFor([&] { return comm_->IsReady(); }));
    EXPECT_TRUE(WaitFor([&] { return !IsSet(notExist.Get()); }));
    EXPECT_EQ(Taken(1, 3), 0u) << "the dropped frames never went";
    EXPECT_EQ(Refusals(), "");
}

// The unit misses the reset that the power's return brings. CTS stays on, so no CTS change follows:
// the reader sends the reset again once the response time-out has passed on the clock, and the
// unit's answer to that one brings it back.
TEST_F(RKbdCommTest, AResetTheUnitMissedAfterThePowerReturnsIsSentAgain) {
    Start(UnitConfig{});
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS) << Refusals();
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    device_->With([](RemoteKeyboardUnit& unit, uint32_t) { unit.SetResetAck(rkbdsim::ResetAck::kNone); });
    ::SetEvent(powerFail_.Get());
    ASSERT_EQ(::WaitForSingleObject(notExist.Get(), kBoundMs), WAIT_OBJECT_0);
    ::ResetEvent(powerFail_.Get());
    ASSERT_TRUE(WaitFor([&] {
        clock_.Advance(10);
        return Taken(0, 0x00) == 2;
    }));
    device_->With([](RemoteKeyboardUnit& unit, uint32_t) { unit.SetResetAck(rkbdsim::ResetAck::kFrame); });

    ASSERT_TRUE(WaitFor([&] {
        clock_.Advance(10);
        return comm_->IsReady();
    }));
    EXPECT_EQ(Taken(0, 0x00), 3u);
    EXPECT_TRUE(WaitFor([&] { return !IsSet(notExist.Get()); }));
    EXPECT_EQ(Refusals(), "");
}

// ---- Device settings ---------------------------------------------------------------------------------

// Typematic, clicks and touch areas reach the unit, come back after the unit's reset, and wait as
// pending while it is busy.
TEST_F(RKbdCommTest, SettingsReachTheUnitReturnAfterItsResetAndWaitWhileItIsBusy) {
    Start(UnitConfig::Full(16, 0xFF, 1, 5, 0xFF));  // a touch panel instead of a main display
    ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS) << Refusals();
    uint8_t area[9] = {0x04, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(comm_->SetTypematic(30, 4), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SetTypematicEnable(true), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SetKeyClick(true, 2400), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SetTouchClick(1200), OPOS_SUCCESS);
    ASSERT_EQ(comm_->LoadTouchEntries(0x04, 1, area), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SelectTouchEntries(0xFF), OPOS_SUCCESS);
    const auto settled = [&] {
        return device_->With([&](RemoteKeyboardUnit& unit, uint32_t) {
            const rkbdsim::UnitSettings& s = unit.settings();
            return s.typematicByte == 0x60 && s.typematicOn && s.keyClickOn && s.keyClickCode == 2 &&
                   s.touchClickOn && s.touchClickCode == 1 && s.touchAreasLoaded == 0x04 &&
                   s.touchAreas[2][8] == 8 && s.touchAreasSelected == 0x04;
        });
    };
    ASSERT_TRUE(WaitFor(settled));

    ASSERT_EQ(comm_->SendReset(), OPOS_SUCCESS);
    ASSERT_TRUE(WaitFor([&] {
        clock_.Advance(10);
        return device_->With([](RemoteKeyboardUnit& unit, uint32_t) { return unit.resets(); }) == 2 &&
               settled();
    }));

    // An answer shows the unit busy; a setting given now waits until it is free again.
    device_->With([](RemoteKeyboardUnit& unit, uint32_t now) { unit.SetBusy(true, now); });
    ASSERT_EQ(comm_->SetKeyClick(false, 2400), OPOS_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return comm_->IsLineBlocked(); }));
    ASSERT_EQ(comm_->SetTypematic(11, 2), OPOS_SUCCESS);
    EXPECT_EQ(NamedValue("OlePosPO_QueueCount_"), 0) << "kept as pending, not queued";
    device_->With([](RemoteKeyboardUnit& unit, uint32_t now) { unit.SetBusy(false, now); });
    EXPECT_TRUE(WaitFor([&] {
        return device_->With(
                   [](RemoteKeyboardUnit& unit, uint32_t) { return unit.settings().typematicByte; }) == 0x2B;
    }));
    EXPECT_EQ(Refusals(), "");
}

// ---- Tones -------------------------------------------------------------------------------------------

// The buzzer document's input queue: the completed tone requests in order, with bounded waits.
class ToneRecordingSink final : public portline::InputSink, public rkbd::ToneSink {
  public:
    bool Deliver(const uint8_t*, size_t) override { return true; }
    bool DeliverTone(std::unique_ptr<rkbd::CToneCtrl> request) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tones_.push_back(*request);
        }
        changed_.notify_all();
        return true;
    }
    bool WaitForTones(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                                 [&] { return tones_.size() >= count; });
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        tones_.clear();
    }
    // (output id, result, extended) of each completed request, in order.
    std::vector<std::tuple<int32_t, int32_t, int32_t>> Results() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::tuple<int32_t, int32_t, int32_t>> results;
        for (const rkbd::CToneCtrl& tone : tones_)
            results.emplace_back(tone.outputId, tone.result, tone.extended);
        return results;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<rkbd::CToneCtrl> tones_;
};

using ToneResults = std::vector<std::tuple<int32_t, int32_t, int32_t>>;

class RKbdToneTest : public RKbdCommTest {
  protected:
    // An opened line with a buzzer client; the clock where the test starts.
    void OpenWithBuzzer() {
        Start(UnitConfig::Full(13, 0xFF, 1, 0xFF, 0xFF));
        ASSERT_EQ(comm_->Open(kDelay), OPOS_SUCCESS) << Refusals();
        ASSERT_EQ(comm_->AddClient(4, &buzzer_, &tones_), OPOS_SUCCESS);
        buzzerBusy_ = NamedEvent("OlePosPO_BuzzerBusy_");
        start_ = clock_.TickCount();
    }

    // A request of the buzzer client: tone 1 (1000 Hz), InterToneWait, tone 2 (2000 Hz), cycles and
    // InterSoundWait.
    std::unique_ptr<rkbd::CToneCtrl> Tone(int32_t kind, int32_t outputId, int32_t d1, int32_t wait,
                                          int32_t d2, int32_t cycles, int32_t soundWait) {
        auto request = std::make_unique<rkbd::CToneCtrl>();
        request->clientId = buzzer_;
        request->clientIndex = buzzer_ & 0xFFFF;
        request->kind = kind;
        request->async = kind == rkbd::kToneAsync ? 1 : 0;
        request->outputId = outputId;
        request->tone1Pitch = 1000;
        request->tone1Duration = d1;
        request->interToneWait = wait;
        request->tone2Pitch = 2000;
        request->tone2Duration = d2;
        request->numberOfCycles = cycles;
        request->interSoundWait = soundWait;
        request->ComputeTimes();
        return request;
    }
    long Queue(std::unique_ptr<rkbd::CToneCtrl> request) {
        const long kind = request->kind;
        return comm_->QueueTone(std::move(request), kind, -1);
    }

    // The buzzer frames the unit took: (ms since the test's start, on).
    std::vector<std::pair<uint32_t, bool>> ToneFrames() {
        std::vector<std::pair<uint32_t, bool>> frames;
        for (const rkbdsim::HostFrame& frame : HostFrames()) {
            if (frame.device() == 4 && frame.command() == 0x06)
                frames.emplace_back(frame.at - start_, frame.bytes[5] != 0);
        }
        return frames;
    }
    bool WaitForToneFrames(size_t count) {
        return WaitFor([&] { return ToneFrames().size() >= count; });
    }
    // The clock moved to `ms` after the start; then the frames expected by then.
    bool At(uint32_t ms, size_t frames) {
        clock_.Set(start_ + ms);
        return WaitForToneFrames(frames);
    }

    ToneRecordingSink tones_;
    long buzzer_ = 0;
    platform::UniqueHandle buzzerBusy_;
    uint32_t start_ = 0;
};

// Tone 1 of 100 ms, three cycles 50 ms apart: on at 0, 150 and 300, off at 100, 250 and 400 and once
// more at the end; the request completes with 0 at 400.
TEST_F(RKbdToneTest, SoundSendsItsEdgesAtTheirTimesAndCompletes) {
    for (int32_t kind : {rkbd::kToneSync, rkbd::kToneAsync}) {
        SCOPED_TRACE(kind);
        tones_.Clear();
        OpenWithBuzzer();
        ASSERT_EQ(Queue(Tone(kind, 7, 100, 0, 0, 3, 50)), OPOS_SUCCESS);
        EXPECT_TRUE(IsSet(buzzerBusy_.Get()));
        ASSERT_TRUE(WaitForToneFrames(1));
        for (const auto& [ms, count] :
             std::vector<std::pair<uint32_t, size_t>>{{100, 2}, {150, 3}, {250, 4}, {300, 5}}) {
            ASSERT_TRUE(At(ms, count)) << ms;
        }
        EXPECT_TRUE(tones_.Results().empty());
        ASSERT_TRUE(At(400, 7));
        ASSERT_TRUE(tones_.WaitForTones(1));

        EXPECT_EQ(ToneFrames(), (std::vector<std::pair<uint32_t, bool>>{{0, true},
                                                                        {100, false},
                                                                        {150, true},
                                                                        {250, false},
                                                                        {300, true},
                                                                        {400, false},
                                                                        {400, false}}));
        EXPECT_EQ(tones_.Results(), (ToneResults{{7, 0, 0}}));
        EXPECT_TRUE(WaitFor([&] { return !IsSet(buzzerBusy_.Get()); }));
        EXPECT_EQ(Refusals(), "");
        comm_.reset();
    }
}

// NumberOfCycles 0: completed at once with 0 after one off frame.
TEST_F(RKbdToneTest, NoCyclesCompletesAtOnceWithOneOffFrame) {
    OpenWithBuzzer();
    ASSERT_EQ(Queue(Tone(rkbd::kToneSync, 3, 100, 0, 0, 0, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(tones_.WaitForTones(1));
    ASSERT_TRUE(WaitForToneFrames(1));
    EXPECT_EQ(ToneFrames(), (std::vector<std::pair<uint32_t, bool>>{{0, false}}));
    EXPECT_EQ(tones_.Results(), (ToneResults{{3, 0, 0}}));
}

// SoundImmediate while an endless asynchronous Sound plays and another waits: both complete with
// 111/300, the tone is switched off and the immediate tone plays.
TEST_F(RKbdToneTest, SoundImmediatePreemptsThePlayingAndQueuedRequests) {
    OpenWithBuzzer();
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 1, 100, 0, 0, -1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(WaitForToneFrames(1));
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 2, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(At(20, 1));
    ASSERT_EQ(Queue(Tone(rkbd::kToneImmediate, 3, 50, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(tones_.WaitForTones(2));
    ASSERT_TRUE(WaitForToneFrames(3));  // off, then the immediate tone on
    ASSERT_TRUE(At(70, 4));
    ASSERT_TRUE(tones_.WaitForTones(3));

    EXPECT_EQ(tones_.Results(), (ToneResults{{1, 111, 300}, {2, 111, 300}, {3, 0, 0}}));
    EXPECT_EQ(ToneFrames(),
              (std::vector<std::pair<uint32_t, bool>>{{0, true}, {20, false}, {20, true}, {70, false}}));
    EXPECT_TRUE(WaitFor([&] { return !IsSet(buzzerBusy_.Get()); }));
}

// ClearOutput while the line is blocked: every request queued before the marker completes with
// 111/300, then the marker with 0; BuzzerBusy is reset.
TEST_F(RKbdToneTest, ClearMarkerCancelsWhatWasQueuedBeforeIt) {
    OpenWithBuzzer();
    SetCts(false);
    ASSERT_TRUE(WaitFor([&] { return comm_->IsLineBlocked(); }));
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 1, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_EQ(Queue(Tone(rkbd::kToneSync, 2, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_EQ(Queue(Tone(rkbd::kToneClear, 0, 0, 0, 0, 0, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(tones_.WaitForTones(3));
    EXPECT_EQ(tones_.Results(), (ToneResults{{1, 111, 300}, {2, 111, 300}, {0, 0, 0}}));
    EXPECT_TRUE(WaitFor([&] { return !IsSet(buzzerBusy_.Get()); }));
    EXPECT_TRUE(ToneFrames().empty());
}

// Two documents share the buzzer: one's clear marker leaves the other's tone sounding, and a client
// that leaves takes its tone with it, switched off at once and unreported, so that the other
// document's request plays next.
TEST_F(RKbdToneTest, AClientThatLeavesTakesItsToneAndTheOthersPlays) {
    OpenWithBuzzer();
    ToneRecordingSink otherTones;
    long other = 0;
    ASSERT_EQ(comm_->AddClient(4, &other, &otherTones), OPOS_SUCCESS);
    const auto ofOther = [other](std::unique_ptr<rkbd::CToneCtrl> request) {
        request->clientId = other;
        request->clientIndex = other & 0xFFFF;
        return request;
    };
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 1, 100, 0, 0, -1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(WaitForToneFrames(1));
    ASSERT_EQ(Queue(ofOther(Tone(rkbd::kToneClear, 0, 0, 0, 0, 0, 0))), OPOS_SUCCESS);
    ASSERT_TRUE(otherTones.WaitForTones(1));
    ASSERT_EQ(Queue(ofOther(Tone(rkbd::kToneSync, 2, 100, 0, 0, 1, 0))), OPOS_SUCCESS);
    EXPECT_EQ(ToneFrames().size(), 1u) << "the first tone sounds on";

    long remaining = 0;
    ASSERT_EQ(comm_->RemoveClient(buzzer_, &remaining), OPOS_SUCCESS);
    ASSERT_TRUE(WaitForToneFrames(3));
    ASSERT_TRUE(At(100, 4));
    ASSERT_TRUE(otherTones.WaitForTones(2));
    EXPECT_EQ(ToneFrames(),
              (std::vector<std::pair<uint32_t, bool>>{{0, true}, {0, false}, {0, true}, {100, false}}));
    EXPECT_EQ(otherTones.Results(), (ToneResults{{0, 0, 0}, {2, 0, 0}}));
    EXPECT_TRUE(tones_.Results().empty()) << "the leaving client hears of nothing";
    EXPECT_TRUE(WaitFor([&] { return !IsSet(buzzerBusy_.Get()); }));
}

// CancelOutput drops the client's queued requests, unreported, but not the one playing.
TEST_F(RKbdToneTest, CancelOutputKeepsThePlayingRequest) {
    OpenWithBuzzer();
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 1, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(WaitForToneFrames(1));
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 2, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_EQ(Queue(Tone(rkbd::kToneSync, 3, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_EQ(comm_->CancelOutput(buzzer_), OPOS_SUCCESS);
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 4, 30, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(At(100, 2));
    ASSERT_TRUE(tones_.WaitForTones(1));
    // The next request starts at the output thread's next look, at most 10 ms later.
    ASSERT_TRUE(WaitFor([&] {
        clock_.Advance(1);
        return ToneFrames().size() >= 3;
    }));
    const uint32_t secondStart = ToneFrames()[2].first;
    ASSERT_TRUE(At(secondStart + 30, 4));
    ASSERT_TRUE(tones_.WaitForTones(2));
    EXPECT_EQ(tones_.Results(), (ToneResults{{1, 0, 0}, {4, 0, 0}}));
}

// Power fails while an asynchronous tone plays: it completes with 107, and so does the request
// queued behind it. After recovery the queue is held until the document resumes it.
TEST_F(RKbdToneTest, PowerFailureCompletesWith107AndHoldsTheQueueUntilResumed) {
    OpenWithBuzzer();
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 1, 100, 0, 0, -1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(WaitForToneFrames(1));
    ASSERT_EQ(Queue(Tone(rkbd::kToneSync, 2, 100, 0, 0, 1, 0)), OPOS_SUCCESS);

    // The unit loses power with the terminal: its CTS drops, and rises again when power returns.
    SetCts(false);
    ::SetEvent(powerFail_.Get());
    ASSERT_TRUE(tones_.WaitForTones(2));
    EXPECT_EQ(tones_.Results(), (ToneResults{{1, 107, 0}, {2, 107, 0}}));
    EXPECT_TRUE(WaitFor([&] { return !IsSet(buzzerBusy_.Get()); }));
    // Queued while power is off: completed too, no caller waits for ever.
    ASSERT_EQ(Queue(Tone(rkbd::kToneSync, 3, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(WaitFor([&] {
        clock_.Advance(10);
        return tones_.Results().size() >= 3;
    }));
    EXPECT_EQ(std::get<1>(tones_.Results()[2]), OPOS_E_NOHARDWARE);

    ::ResetEvent(powerFail_.Get());
    SetCts(true);
    ASSERT_TRUE(WaitFor([&] {
        clock_.Advance(10);
        return comm_->IsReady() && !IsSet(NamedEvent("OlePosPO_NotExist_").Get());
    }));
    const size_t framesBefore = ToneFrames().size();
    ASSERT_EQ(Queue(Tone(rkbd::kToneSync, 4, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    const uint32_t held = clock_.TickCount();
    clock_.Advance(100);
    ASSERT_EQ(comm_->ResumeTone(), OPOS_SUCCESS);
    // Resumed, it starts at once, or at the thread's next look when the restored settings still
    // keep the line busy.
    ASSERT_TRUE(WaitFor([&] {
        if (ToneFrames().size() > framesBefore) return true;
        clock_.Advance(1);
        return false;
    }));
    const uint32_t started = ToneFrames()[framesBefore].first;
    EXPECT_GE(started, held + 100 - start_) << "it started before it was resumed";
    ASSERT_TRUE(At(started + 100, framesBefore + 2));
    ASSERT_TRUE(tones_.WaitForTones(4));
    EXPECT_EQ(tones_.Results().back(), std::make_tuple(4, 0, 0));
}

// A unit that does not come back after power returns is absent: requests complete with 107.
TEST_F(RKbdToneTest, AbsentUnitCompletesRequestsWith107) {
    OpenWithBuzzer();
    device_->With([](RemoteKeyboardUnit& unit, uint32_t) { unit.SetResetAck(rkbdsim::ResetAck::kNone); });
    ::SetEvent(powerFail_.Get());
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    ASSERT_EQ(::WaitForSingleObject(notExist.Get(), kBoundMs), WAIT_OBJECT_0);
    ::ResetEvent(powerFail_.Get());
    ASSERT_EQ(comm_->IsPowerFailed(), OPOS_SUCCESS);

    ASSERT_EQ(Queue(Tone(rkbd::kToneSync, 1, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_EQ(Queue(Tone(rkbd::kToneAsync, 2, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    ASSERT_TRUE(WaitFor([&] {
        clock_.Advance(10);
        return tones_.Results().size() >= 2;
    }));
    EXPECT_EQ(tones_.Results(), (ToneResults{{1, 107, 0}, {2, 107, 0}}));
    EXPECT_TRUE(IsSet(notExist.Get()));
    EXPECT_TRUE(ToneFrames().empty());
}

// Requests left when the line closes are completed, not dropped.
TEST_F(RKbdToneTest, CloseCompletesWhatIsLeft) {
    OpenWithBuzzer();
    SetCts(false);
    ASSERT_TRUE(WaitFor([&] { return comm_->IsLineBlocked(); }));
    ASSERT_EQ(Queue(Tone(rkbd::kToneSync, 1, 100, 0, 0, 1, 0)), OPOS_SUCCESS);
    comm_.reset();
    ASSERT_TRUE(tones_.WaitForTones(1));
    EXPECT_EQ(tones_.Results(), (ToneResults{{1, OPOS_E_FAILURE, 0}}));
}

}  // namespace
