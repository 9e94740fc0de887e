// The remote keylock in-process, bound to the scripted port server on a manual clock, with the
// test standing in for the port server's line: it writes the key-position mapping and pulses the
// KeyLock event, or calls the keylock's callback object with key-position frames.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/portclient/core/BindingRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/core/Clock.h"
#include "services/remotekeyboard/Keylock.h"
#include "services/remotekeyboard/Msr.h"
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
using remotekbd::CKeylock;
constexpr DWORD kKeylockBoundMs = 20000;  // only reached when something hangs

class RemoteKeylockTest : public FakePortServerFixture {
  protected:
    void SetUp() override {
        port_ = "\\\\.\\pipe\\" + harness::UniqueName("rklock");
        name_ = harness::UniqueName("RkLock");
        profile_ = std::make_unique<harness::DeviceProfile>("Keylock", name_, "unused");
        profile_->SetString("Port", port_).SetDword("KeyPositionCount", 4);
        // The port server's line objects, as its line keeps them.
        keyLock_.Reset(
            ::CreateEventA(nullptr, TRUE, FALSE, portclient::PortObjectName("KeyLock", port_).c_str()));
        mapping_.Reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4,
                                            portclient::PortObjectName("KeyPosition", port_).c_str()));
        ASSERT_TRUE(mapping_.Valid());
        view_.Reset(::MapViewOfFile(mapping_.Get(), FILE_MAP_WRITE, 0, 0, 4));
        ASSERT_TRUE(view_.Valid());

        ServiceEnvironment environment;
        environment.clock = &clock_;
        environment.eventLog = log_.Factory();
        environment.powerFailEvent = powerFail_.Factory();
        keylock_ = new CKeylock(environment, kFakePortProgId);
        device_ = platform::ComPtr<IDispatch>(static_cast<IDispatch*>(keylock_));
        keylock_->Release();
    }
    // A StatusUpdate still on its way to this thread's window (queued while a test blocked in
    // WaitForKeylockChange) keeps Close busy (113) until this thread takes it.
    void TearDown() override {
        harness::PumpUntil([&] { return !co_.ServiceObject() || co_.CallLong(L"Close") != OPOS_E_BUSY; },
                           kKeylockBoundMs);
        co_.Close();
    }

    void OpenAndEnable() {
        ASSERT_EQ(co_.OpenWith(device_.Get(), "Keylock", name_), 0);
        co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co_.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), 1);
    }
    // The port server's line sees the key at `position`.
    void TurnKey(long position) {
        *static_cast<volatile LONG*>(view_.Get()) = position;
        ::SetEvent(keyLock_.Get());
        ::ResetEvent(keyLock_.Get());
    }
    // The port server delivers a key-position frame with these data bytes.
    void SendFrame(const std::vector<uint8_t>& positions) {
        std::vector<uint8_t> frame = {0x02, static_cast<uint8_t>(positions.size() + 6), 0x02, 0x00, 0x00};
        frame.insert(frame.end(), positions.begin(), positions.end());
        frame.push_back(0xF0);
        platform::DispatchDriver poif(keylock_->CallbackObject());
        auto bytes = platform::UniqueVariant::FromBytes(frame.data(), frame.size());
        poif.CallMethod(L"POData", {platform::ByValue(0), platform::ByValue(2),
                                    platform::ByValue(static_cast<long>(frame.size())), *bytes.Get()});
    }
    std::vector<long> StatusUpdates() {
        std::vector<long> found;
        for (const RecordedEvent& e : co_.Events().Events()) {
            if (e.kind == RecordedEvent::Kind::StatusUpdate) found.push_back(e.values[0]);
        }
        return found;
    }
    // A pulse can pass while the port-server thread is between two looks at a manual clock's wait:
    // the clock moves on, so that PeekInterval brings the thread to the mapping in any case.
    bool WaitForStatusUpdates(size_t count) {
        return harness::PumpUntil(
            [&] {
                clock_.Advance(100);
                return StatusUpdates().size() >= count;
            },
            kKeylockBoundMs);
    }
    long KeyPosition() { return co_.GetPropertyNumber(CKeylock::kKeyPosition); }
    // WaitForKeylockChange on this thread while `meanwhile` runs on another, until the call returns.
    long WaitWhile(long position, long timeout, const std::function<void()>& meanwhile) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            while (!done) meanwhile();
        });
        const long answer = co_.CallLong(L"WaitForKeylockChange", {position, timeout});
        done = true;
        other.join();
        return answer;
    }

    platform::ManualClock clock_{5000};
    harness::CapturedEventLog log_;
    harness::PrivatePowerFail powerFail_;
    std::string port_;
    std::string name_;
    std::unique_ptr<harness::DeviceProfile> profile_;
    platform::UniqueHandle keyLock_;
    platform::UniqueHandle mapping_;
    platform::MappedView view_;
    CKeylock* keylock_ = nullptr;
    platform::ComPtr<IDispatch> device_;
    harness::StandInControlObject co_;
};

// The port server does not know the position yet (property 4001 is 0): the keylock is enabled
// all the same and reports the first position the unit gives.
TEST_F(RemoteKeylockTest, EnablingBeforeThePositionIsKnownEnablesAndReportsTheFirstPosition) {
    OpenAndEnable();
    EXPECT_EQ(KeyPosition(), 0);
    TurnKey(3);
    ASSERT_TRUE(WaitForStatusUpdates(1));
    EXPECT_EQ(StatusUpdates(), std::vector<long>{3});
    EXPECT_EQ(KeyPosition(), 3);
}

TEST_F(RemoteKeylockTest, AMissedPulseIsSeenWithinPeekInterval) {
    OpenAndEnable();
    *static_cast<volatile LONG*>(view_.Get()) = 2;  // no KeyLock pulse
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            clock_.Advance(100);
            return StatusUpdates().size() >= 1;
        },
        kKeylockBoundMs));
    EXPECT_EQ(StatusUpdates(), std::vector<long>{2});
}

TEST_F(RemoteKeylockTest, KeyPositionFramesAreFollowedByteByByte) {
    OpenAndEnable();
    SendFrame({3, 1});
    ASSERT_TRUE(WaitForStatusUpdates(2));
    EXPECT_EQ(StatusUpdates(), (std::vector<long>{3, 1}));
    SendFrame({1});  // no change, no event
    SendFrame({4});
    ASSERT_TRUE(WaitForStatusUpdates(3));
    EXPECT_EQ(StatusUpdates(), (std::vector<long>{3, 1, 4}));
}

// Every change queued by the port-server thread reaches the application: the event thread never
// sleeps through a record queued while it was deciding to wait.
TEST_F(RemoteKeylockTest, NoStatusUpdateIsLostInABurstOfChanges) {
    OpenAndEnable();
    constexpr long kChanges = 300;
    for (long i = 0; i < kChanges; ++i) SendFrame({static_cast<uint8_t>(1 + i % 4)});
    ASSERT_TRUE(WaitForStatusUpdates(kChanges)) << StatusUpdates().size() << " delivered";
    EXPECT_EQ(StatusUpdates().size(), static_cast<size_t>(kChanges));
    EXPECT_EQ(KeyPosition(), 1 + (kChanges - 1) % 4);
}

TEST_F(RemoteKeylockTest, DisabledTheKeylockFollowsThePositionSilently) {
    OpenAndEnable();
    co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 0});
    SendFrame({2});
    ASSERT_TRUE(harness::PumpUntil([&] { return KeyPosition() == 2; }, kKeylockBoundMs));
    EXPECT_TRUE(StatusUpdates().empty());
}

TEST_F(RemoteKeylockTest, WaitForKeylockChangeAnswers) {
    OpenAndEnable();
    SendFrame({1});
    ASSERT_TRUE(harness::PumpUntil([&] { return KeyPosition() == 1; }, kKeylockBoundMs));

    EXPECT_EQ(co_.CallLong(L"WaitForKeylockChange", {1, 5000}), 0) << "the position it has";
    EXPECT_EQ(co_.CallLong(L"WaitForKeylockChange", {5, 0}), 106) << "past KeyPositionCount";
    EXPECT_EQ(co_.CallLong(L"WaitForKeylockChange", {-1, 0}), 106);
    // Nothing turns: the time-out passes on the clock.
    EXPECT_EQ(WaitWhile(0, 5000,
                        [&] {
                            clock_.Advance(50);
                            ::Sleep(1);
                        }),
              112);
    // The key passes 2 on its way to the wanted position.
    bool turned = false;
    EXPECT_EQ(WaitWhile(3, -1,
                        [&] {
                            if (!turned) TurnKey(2), TurnKey(3);
                            turned = true;
                            clock_.Advance(100);  // the pulse may pass unseen: PeekInterval then
                            ::Sleep(1);
                        }),
              0);
    EXPECT_EQ(KeyPosition(), 3);
    // The power fails while it waits.
    EXPECT_EQ(WaitWhile(2, -1,
                        [&] {
                            powerFail_.Set();
                            ::Sleep(1);
                        }),
              107);
    powerFail_.Reset();
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCode), 107);

    co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 0});
    EXPECT_EQ(co_.CallLong(L"WaitForKeylockChange", {0, 0}), 105);
}

// A new object of class C bound to a port server that cannot be made, and its service side.
template <class C>
std::pair<platform::ComPtr<IDispatch>, CServiceObject*> WithoutPortServer(
    const ServiceEnvironment& environment) {
    auto* object = new C(environment, "OPOS.PortObject.NoSuchPort.SOIF.1");
    return {platform::ComPtr<IDispatch>::Adopt(static_cast<IDispatch*>(object)), object};
}

// Every class of the library: 104 when the port server cannot be made, and nothing left open, so a
// second attempt fails the same way instead of answering 106.
TEST_F(RemoteKeylockTest, APortServerThatCannotBeMadeFailsOpenServiceWithNothingLeftOpen) {
    ServiceEnvironment environment;
    environment.clock = &clock_;
    environment.eventLog = log_.Factory();
    environment.powerFailEvent = powerFail_.Factory();
    struct Case {
        const char* deviceClass;
        std::pair<platform::ComPtr<IDispatch>, CServiceObject*> (*make)(const ServiceEnvironment&);
    };
    for (const Case& c : {Case{"Keylock", &WithoutPortServer<CKeylock>},
                          Case{"POSKeyboard", &WithoutPortServer<remotekbd::CPOSKeyboard>},
                          Case{"MSR", &WithoutPortServer<remotekbd::CMSR>}}) {
        SCOPED_TRACE(c.deviceClass);
        // The fixture's profile serves the keylock; the others get one under their own class.
        std::unique_ptr<harness::DeviceProfile> profile;
        if (std::string(c.deviceClass) != "Keylock")
            profile = std::make_unique<harness::DeviceProfile>(c.deviceClass, name_, "unused");
        const auto [device, service] = c.make(environment);
        for (int attempt = 0; attempt < 2; ++attempt) {
            harness::StandInControlObject co;
            EXPECT_EQ(co.OpenWith(device.Get(), c.deviceClass, name_), 104)
                << "not 106: the first left nothing open";
            EXPECT_EQ(service->GetPropertyNumber(prop::kState), 1);
        }
    }
}

TEST_F(RemoteKeylockTest, TheKeylockHasNoClaimAndKeepsItsProfile) {
    EXPECT_EQ(co_.OpenWith(device_.Get(), "Keylock", name_), 0);
    EXPECT_EQ(co_.CallLong(L"Claim", {1000}), 106);
    EXPECT_EQ(co_.CallLong(L"Release"), 106);
    EXPECT_EQ(co_.GetPropertyNumber(CKeylock::kPositionCount), 4);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kServiceObjectVersion), 1003005);
    EXPECT_EQ(co_.GetPropertyString(prop::kDeviceName), "Korvane Remote POSKBD KeyLock");
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 105);
    co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 106);
    EXPECT_EQ(co_.GetPropertyString(prop::kCheckHealthText), "Internal HCheck: Not Supported");
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    EXPECT_EQ(co_.CallLong(L"DirectIO", {109, &data, &text}), 106);
    ::SysFreeString(text);
    EXPECT_EQ(co_.Close(), 0);
}

}  // namespace
