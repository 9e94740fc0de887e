// A device class built on the framework's mechanics under Wine: its event thread delivers through
// the event window to the stand-in control object on this thread; freezing, DataEventEnabled,
// delivery on and off, Close from inside a handler, and the claim across processes and its failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/events/ClaimMutex.h"
#include "framework/events/core/ClaimRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Handles.h"
#include "framework/shell/ServiceEnvironment.h"
#include "tests/framework/events/EventTestDevice.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PoisonedHeap.h"
#include "tests/harness/StandInControlObject.h"

namespace {

namespace prop = opos::property;

using harness::RecordedEvent;
using Kind = RecordedEvent::Kind;
constexpr DWORD kMechanicsBoundMs = 10000;  // only reached when something hangs

// DirectIO with `data` and an empty text: the data it leaves.
long DirectIOOn(harness::StandInControlObject& co, long command, long data) {
    BSTR text = ::SysAllocString(L"");
    co.CallLong(L"DirectIO", {command, &data, &text});
    ::SysFreeString(text);
    return data;
}

class DeviceMechanicsTest : public testing::Test {
  protected:
    // The device's profile key, kept until the test ends.
    harness::DeviceProfile& Profile(const std::string& deviceName) {
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(CEventTestDevice::kProfileClass,
                                                                     deviceName, "OPOS.EventTest.1"));
        return *profiles_.back();
    }
    // Opens a new test device in-process; the stand-in control object holds the only reference.
    void Open(const std::string& deviceClass, const std::string& deviceName = "EvDevice1") {
        Profile(deviceName);
        platform::ComPtr<IDispatch> device;
        ASSERT_EQ(CEventTestDevice::CreateInstance(IID_IDispatch, device.ReceiveVoid()), S_OK);
        ASSERT_EQ(co_.OpenWith(device.Get(), deviceClass, deviceName), 0);
    }
    long Queue(long kind, long value, const std::string& text = {}) {
        BSTR bstr = ::SysAllocString(std::wstring(text.begin(), text.end()).c_str());
        const long result = co_.CallLong(L"DirectIO", {kind, &value, &bstr});
        ::SysFreeString(bstr);
        return result;
    }
    long DirectIOData(long command, long data) { return DirectIOOn(co_, command, data); }
    long Queued() { return DirectIOData(CEventTestDevice::kQueuedCount, 0); }
    bool WaitForEvents(size_t count) {
        return harness::PumpUntil([&] { return co_.Events().Events().size() >= count; }, kMechanicsBoundMs);
    }
    std::string KindsDelivered() {
        std::string kinds;
        for (const auto& event : co_.Events().Events())
            kinds += static_cast<char>('1' + static_cast<int>(event.kind));
        return kinds;
    }
    void SetProperty(long index, long value) { co_.Call(L"SetPropertyNumber", {index, value}); }

    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
    harness::StandInControlObject co_;
};

TEST_F(DeviceMechanicsTest, TheEventThreadDeliversTheFiveKindsInQueueOrderWithAnswersInTheRecords) {
    Open("All");
    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    co_.Events().SetDirectIOReply(77, "answer");
    co_.Events().SetErrorResponse(11);
    std::vector<DWORD> threads;
    co_.Events().SetHandler([&](const RecordedEvent&) { threads.push_back(::GetCurrentThreadId()); });
    for (long kind = 1; kind <= 5; ++kind) ASSERT_EQ(Queue(kind, kind * 2, "t"), 0);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataCount), 1);  // the data event counts while it waits
    ASSERT_TRUE(WaitForEvents(5));
    EXPECT_EQ(KindsDelivered(), "12345");
    const auto events = co_.Events().Events();
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].values[0], static_cast<long>(i + 1) * 2) << i;
    EXPECT_EQ(events[1].values[1], 40);  // DirectIO data as queued
    EXPECT_EQ(events[2].values[3], 12);  // the suggested error response
    for (DWORD thread : threads) EXPECT_EQ(thread, ::GetCurrentThreadId());
    // What the application answered is in the records the event thread got back.
    ASSERT_TRUE(harness::PumpUntil([&] { return DirectIOData(CEventTestDevice::kDeliveredAnswer, 4) == 10; },
                                   kMechanicsBoundMs));
    EXPECT_EQ(DirectIOData(CEventTestDevice::kDeliveredAnswer, 1), 77);
    EXPECT_EQ(DirectIOData(CEventTestDevice::kDeliveredAnswer, 2), 11);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataCount), 0);
}

TEST_F(DeviceMechanicsTest, DeliveryIsOffUntilClaimAndAfterReleaseDroppingDataFromDataCount) {
    Open("Input");
    SetProperty(prop::kDataEventEnabled, 1);  // DataEventEnabled
    ASSERT_EQ(Queue(1, 1), 0);
    ASSERT_EQ(Queue(1, 2), 0);
    ASSERT_TRUE(harness::PumpUntil(
        [&] { return co_.GetPropertyNumber(prop::kDataCount) == 0 && Queued() == 0; }, kMechanicsBoundMs));
    EXPECT_TRUE(co_.Events().Events().empty());

    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    ASSERT_EQ(Queue(1, 3), 0);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(co_.Events().Events()[0].values[0], 3);

    ASSERT_EQ(co_.CallLong(L"Release"), 0);
    SetProperty(prop::kDataEventEnabled, 1);  // the delivered data event cleared it
    ASSERT_EQ(Queue(1, 4), 0);
    ASSERT_TRUE(harness::PumpUntil(
        [&] { return co_.GetPropertyNumber(prop::kDataCount) == 0 && Queued() == 0; }, kMechanicsBoundMs));
    EXPECT_EQ(co_.Events().Events().size(), 1u);
}

class FreezeTest : public DeviceMechanicsTest, public testing::WithParamInterface<bool> {};

TEST_P(FreezeTest, FreezingHoldsEverythingUntilThawed) {
    const bool controlObjectFreeze = GetParam();
    Open("All");
    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    auto freeze = [&](bool on) {
        if (controlObjectFreeze) {
            co_.Call(L"COFreezeEvents", {on});
        } else {
            SetProperty(prop::kFreezeEvents, on ? 1 : 0);
        }
    };
    freeze(true);
    for (long kind : {5, 3, 2}) ASSERT_EQ(Queue(kind, kind), 0);
    harness::PumpPending();
    // The gate was closed before anything was queued, so nothing can have left the queue.
    EXPECT_EQ(Queued(), 3);
    EXPECT_TRUE(co_.Events().Events().empty());
    freeze(false);
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(KindsDelivered(), "532");
}

INSTANTIATE_TEST_SUITE_P(Freezes, FreezeTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("COFreezeEvents") : std::string("FreezeEvents");
});

TEST_F(DeviceMechanicsTest, AnInputDeviceHoldsDataAndErrorAndEverythingBehindUntilDataEventEnabled) {
    Open("Input");
    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    for (long kind : {5, 1, 5, 3}) ASSERT_EQ(Queue(kind, kind), 0);
    ASSERT_TRUE(WaitForEvents(1));  // the status update ahead of the data event
    EXPECT_EQ(Queued(), 3);         // held whatever the timing: nothing behind the data may pass
    EXPECT_EQ(KindsDelivered(), "5");
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataCount), 1);
    SetProperty(prop::kDataEventEnabled, 1);
    // The data event clears DataEventEnabled as it goes, so the error behind it waits again.
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(Queued(), 1);
    EXPECT_EQ(KindsDelivered(), "515");
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataEventEnabled), 0);
    SetProperty(prop::kDataEventEnabled, 1);
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(KindsDelivered(), "5153");
}

// ClearInput takes away the data that held a status update: the update goes out at once, without
// waiting for another record or setting to wake the event thread.
TEST_F(DeviceMechanicsTest, ClearInputReleasesWhatTheDataHeld) {
    Open("Input");
    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    // The first update's delivery waits for this thread, so the event thread has queued records
    // to search once it is through, and it finds nothing it may deliver.
    for (long kind : {5, 1, 5}) ASSERT_EQ(Queue(kind, kind), 0);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(Queued(), 2);
    EXPECT_EQ(co_.CallLong(L"ClearInput"), 0);
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(KindsDelivered(), "55");
}

TEST_F(DeviceMechanicsTest, AnOutputDeviceDeliversErrorsRegardlessOfDataEventEnabled) {
    Open("Output");
    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    ASSERT_EQ(co_.GetPropertyNumber(prop::kDataEventEnabled), 0);
    ASSERT_EQ(Queue(3, 114), 0);
    ASSERT_EQ(Queue(4, 1), 0);
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(KindsDelivered(), "34");
}

// The application closes the device from its handler (and so releases the service object, whose
// event thread deletes the record) before the control object writes its answer back.
class CloseInHandlerTest : public DeviceMechanicsTest, public testing::WithParamInterface<long> {};

TEST_P(CloseInHandlerTest, NeitherCrashesNorHangsNorWritesIntoFreedMemory) {
    const long kind = GetParam();
    Open("All");
    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    co_.Events().SetDirectIOReply(99, "answer");
    co_.Events().SetErrorResponse(11);
    long closeResult = -1;
    co_.Events().SetHandler([&](const RecordedEvent&) {
        if (closeResult == -1) closeResult = co_.Close();
    });
    ASSERT_EQ(Queue(kind, 1), 0);
    ASSERT_EQ(Queue(5, 2), 0);  // behind it: never delivered
    ASSERT_TRUE(harness::PumpUntil([&] { return closeResult != -1; }, kMechanicsBoundMs));
    harness::PumpPending();
    EXPECT_EQ(closeResult, 0);
    EXPECT_EQ(co_.ServiceObject(), nullptr);
    EXPECT_EQ(co_.Events().Events().size(), 1u);
    EXPECT_TRUE(harness::FreedMemoryIntact());
}

std::string KindName(const testing::TestParamInfo<long>& info) {
    const char* const names[] = {"", "Data", "DirectIO", "Error"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, CloseInHandlerTest, testing::Values(1L, 2L, 3L), KindName);

// Sets the machine-wide power-fail event for one test and always clears it again.
class PowerFailure {
  public:
    PowerFailure() : event_(OpenPowerFailEvent()) { ::SetEvent(event_.Get()); }
    ~PowerFailure() { ::ResetEvent(event_.Get()); }

  private:
    platform::UniqueHandle event_;
};

TEST_F(DeviceMechanicsTest, ClaimOnOneProcessAnswersAsTheStateSays) {
    platform::ComPtr<IDispatch> device;
    ASSERT_EQ(CEventTestDevice::CreateInstance(IID_IDispatch, device.ReceiveVoid()), S_OK);
    harness::StandInControlObject closed;
    Profile("EvClaim1");
    closed.OpenWith(device.Get(), "Output", "EvClaim1");
    closed.Close();
    EXPECT_EQ(static_cast<CEventTestDevice*>(device.Get())->Claim(0), 101);

    Open("Output", "EvClaim1");
    EXPECT_EQ(co_.CallLong(L"Release"), 106);
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 0);
    EXPECT_EQ(co_.CallLong(L"Claim", {-1}), 0);  // already claimed: at once
    EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 1);
    EXPECT_EQ(co_.CallLong(L"Release"), 0);
    {
        // A free mutex wins over a signalled power failure: it is the first object of the wait.
        PowerFailure failure;
        EXPECT_EQ(co_.CallLong(L"Claim", {0}), 0);
    }
    EXPECT_EQ(co_.CallLong(L"Release"), 0);

    // Another kind of object holds the name: the mutex cannot be made.
    platform::UniqueHandle squatter(
        ::CreateEventA(nullptr, TRUE, FALSE, PortClaimMutexName("EvClaim2").c_str()));
    co_.Close();
    Open("Output", "EvClaim2");
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 111);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCode), 111);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 0);
}

// A file mapping cannot be waited for: a wait on it fails at once.
platform::UniqueHandle NotWaitable() {
    return platform::UniqueHandle(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
}

TEST(ClaimMutexTest, AWaitThatFailsAnswersAsTheCallerSaysAndHoldsNothing) {
    const platform::UniqueHandle notWaitable = NotWaitable();
    ASSERT_TRUE(notWaitable.Valid());
    const std::string name = "OlePosSO_EvWaitFails" + std::to_string(::GetCurrentProcessId());
    CClaimMutex claim;
    EXPECT_EQ(claim.Claim(name, -1, notWaitable.Get()), 112);
    EXPECT_EQ(claim.Claim(name, -1, notWaitable.Get(), 111), 111);
    EXPECT_FALSE(claim.Held());
    EXPECT_EQ(claim.Claim(name, 0, nullptr), 0);
    EXPECT_TRUE(claim.Held());
}

// A device class's Claim answers a failed wait with its own code (ClaimWaitFailed in the profile
// stands for a class's traits); the power-fail event it was given cannot be waited for.
TEST_F(DeviceMechanicsTest, AClaimWaitThatFailsAnswersWithTheClassesCode) {
    const struct {
        const char* name;
        long configured;  // 0: the common answer
        long answer;
    } cases[] = {{"EvWaitCommon", 0, 112}, {"EvWaitFailure", 111, 111}};
    for (const auto& c : cases) {
        harness::DeviceProfile& profile = Profile(c.name);
        if (c.configured != 0) profile.SetDword("ClaimWaitFailed", static_cast<DWORD>(c.configured));
        ServiceEnvironment environment;
        environment.powerFailEvent = [] { return NotWaitable(); };
        CEventTestDevice* raw = new CEventTestDevice(environment);
        platform::ComPtr<IDispatch> device(static_cast<IDispatch*>(raw));
        raw->Release();
        harness::StandInControlObject co;
        ASSERT_EQ(co.OpenWith(device.Get(), "Output", c.name), 0);
        EXPECT_EQ(co.CallLong(L"Claim", {1000}), c.answer) << c.name;
        EXPECT_EQ(co.GetPropertyNumber(prop::kClaimed), 0) << c.name;
        EXPECT_EQ(co.Close(), 0);
    }
}

TEST_F(DeviceMechanicsTest, AClaimHeldByAnotherProcessTimesOutYieldsToPowerFailureAndPassesWhenItDies) {
    const std::string deviceName = "EvCross" + std::to_string(::GetCurrentProcessId());
    const std::string readyName = "TallyraEventTestReady" + std::to_string(::GetCurrentProcessId());
    platform::UniqueHandle ready(::CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    Profile(deviceName);
    harness::ChildProcess holder(L"\"" + harness::BesideThisProgram(L"event_claim_holder.exe") + L"\" " +
                                 std::wstring(deviceName.begin(), deviceName.end()) + L" " +
                                 std::wstring(readyName.begin(), readyName.end()));
    ASSERT_TRUE(holder.Started());
    const HANDLE started[] = {ready.Get(), holder.Handle()};
    ASSERT_EQ(::WaitForMultipleObjects(2, started, FALSE, 30000), WAIT_OBJECT_0)
        << "the holder did not claim";

    Open("Output", deviceName);
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 112);
    EXPECT_EQ(co_.CallLong(L"Claim", {50}), 112);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 0);
    {
        PowerFailure failure;
        EXPECT_EQ(co_.CallLong(L"Claim", {-1}), 107);  // would wait for ever without the power failure
    }
    // The holder dies without Release: the waiter gets the abandoned mutex and holds the claim.
    ASSERT_TRUE(::TerminateProcess(holder.Handle(), 9));
    ASSERT_EQ(::WaitForSingleObject(holder.Handle(), kMechanicsBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(co_.CallLong(L"Claim", {static_cast<long>(kMechanicsBoundMs)}), 0);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 1);
    EXPECT_EQ(co_.CallLong(L"Release"), 0);
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 0);
}

}  // namespace

namespace {

bool WindowExists(const std::string& name) {
    return ::FindWindowExA(HWND_MESSAGE, nullptr, nullptr, name.c_str()) != nullptr;
}

bool StatisticsBlockExists(const std::string& deviceName) {
    const std::string name =
        std::string("KvOPOS_RASData_") + CEventTestDevice::kProfileClass + "_" + deviceName;
    return platform::UniqueHandle(::OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str())).Valid();
}

DWORD HandleCount() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
}

// How one OpenService attempt is made to fail, and what it answers.
struct OpenFailureCase {
    const char* name;
    bool profile;          // the device key exists
    const char* failAt;    // the profile's FailAt value
    bool squatStatistics;  // another kind of object holds the statistics mutex's name
    bool lackSOData;       // the control object has no SOData: the window cannot attach
    long result;
};

class OpenFailureTest : public DeviceMechanicsTest, public testing::WithParamInterface<OpenFailureCase> {};

// A failed OpenService keeps nothing it made (window, statistics block, threads, handles), its
// object stays closed, and the next OpenService of the same object succeeds.
TEST_P(OpenFailureTest, LeavesNothingBehindAndTheNextOpenSucceeds) {
    const OpenFailureCase& c = GetParam();
    const std::string deviceName = std::string("EvOpen") + c.name;
    // One open and close first: what the process makes once (window class, trace binding) stays.
    Open("EventTest", deviceName);
    ASSERT_EQ(co_.Close(), 0);
    profiles_.clear();
    const DWORD handlesBefore = HandleCount();

    platform::ComPtr<IDispatch> device;
    ASSERT_EQ(CEventTestDevice::CreateInstance(IID_IDispatch, device.ReceiveVoid()), S_OK);
    {
        std::unique_ptr<harness::DeviceProfile> profile;
        if (c.profile) {
            profile =
                std::make_unique<harness::DeviceProfile>(CEventTestDevice::kProfileClass, deviceName, "x");
            profile->SetString("FailAt", c.failAt);
        }
        platform::UniqueHandle squatter;
        if (c.squatStatistics) {
            const std::string mutexName =
                std::string("KvOPOS_RASMutex_") + CEventTestDevice::kProfileClass + "_" + deviceName;
            squatter.Reset(::CreateEventA(nullptr, TRUE, FALSE, mutexName.c_str()));
        }
        harness::StandInControlObject attempt;
        if (c.lackSOData) attempt.Events().HideName(L"SOData");
        EXPECT_EQ(attempt.OpenWith(device.Get(), "EventTest", deviceName), c.result);
        EXPECT_FALSE(WindowExists(deviceName));
        EXPECT_FALSE(StatisticsBlockExists(deviceName));
    }
    EXPECT_EQ(HandleCount(), handlesBefore);

    Profile(deviceName);
    harness::StandInControlObject again;
    ASSERT_EQ(again.OpenWith(device.Get(), "EventTest", deviceName), 0);
    EXPECT_TRUE(WindowExists(deviceName));
    EXPECT_EQ(again.GetPropertyNumber(prop::kState), 2);
    EXPECT_EQ(again.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, OpenFailureTest,
                         testing::Values(OpenFailureCase{"NoProfile", false, "", false, false, 109},
                                         OpenFailureCase{"Statistics", true, "Statistics", true, false, 111},
                                         OpenFailureCase{"Window", true, "Statistics", false, true, 104},
                                         OpenFailureCase{"LastStep", true, "Opened", false, false, 111}),
                         [](const testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });

// Two devices whose profiles spell one port differently share its claim across processes.
TEST_F(DeviceMechanicsTest, OnePortOneClaimHoweverTheProfilesSpellIt) {
    const std::string pid = std::to_string(::GetCurrentProcessId());
    const std::string holderName = "EvSpelledA" + pid;
    const std::string readyName = "TallyraSpelledReady" + pid;
    Profile(holderName).SetString("Port", "EvPortSpelled" + pid);
    Profile("EvSpelledB").SetString("Port", "\\\\.\\evportspelled" + pid);
    platform::UniqueHandle ready(::CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    harness::ChildProcess holder(L"\"" + harness::BesideThisProgram(L"event_claim_holder.exe") + L"\" " +
                                 std::wstring(holderName.begin(), holderName.end()) + L" " +
                                 std::wstring(readyName.begin(), readyName.end()));
    ASSERT_TRUE(holder.Started());
    const HANDLE started[] = {ready.Get(), holder.Handle()};
    ASSERT_EQ(::WaitForMultipleObjects(2, started, FALSE, 30000), WAIT_OBJECT_0)
        << "the holder did not claim";

    Open("Output", "EvSpelledB");
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 112);
    ASSERT_TRUE(::TerminateProcess(holder.Handle(), 9));
    ASSERT_EQ(::WaitForSingleObject(holder.Handle(), kMechanicsBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(co_.CallLong(L"Claim", {static_cast<long>(kMechanicsBoundMs)}), 0);
}

// A shared device (a keylock) has no claim: any application enables it, and its events reach the
// application while it is enabled.
TEST_F(DeviceMechanicsTest, ASharedDeviceIsEnabledWithoutAClaimAndDeliversWhileEnabled) {
    Open("Shared");
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 106);
    EXPECT_EQ(co_.CallLong(L"Release"), 106);
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 105);
    ASSERT_EQ(Queue(5, 1), 0);
    harness::PumpPending();
    EXPECT_EQ(Queued(), 1);  // held while disabled

    SetProperty(prop::kDeviceEnabled, 1);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCode), 0);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 0);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 106);  // past the state test: the level answers

    SetProperty(prop::kDeviceEnabled, 0);
    ASSERT_EQ(Queue(5, 2), 0);
    harness::PumpPending();
    EXPECT_EQ(Queued(), 1);
    EXPECT_EQ(co_.Events().Events().size(), 1u);
    EXPECT_EQ(co_.Close(), 0);
}

// A line that cannot be opened at Claim leaves the device opened and unclaimed, and the claim mutex
// free for the next claimant.
TEST_F(DeviceMechanicsTest, AFailedClaimReleasesTheClaimMutex) {
    Profile("EvLineFails").SetString("FailAt", "Line").SetString("Port", "EvSharedPort");
    Open("Output", "EvLineFails");
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 107);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCode), 107);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 0);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kState), 2);

    Profile("EvLineWorks").SetString("Port", "EvSharedPort");
    platform::ComPtr<IDispatch> device;
    ASSERT_EQ(CEventTestDevice::CreateInstance(IID_IDispatch, device.ReceiveVoid()), S_OK);
    harness::StandInControlObject other;
    ASSERT_EQ(other.OpenWith(device.Get(), "Output", "EvLineWorks"), 0);
    EXPECT_EQ(other.CallLong(L"Claim", {0}), 0);
    EXPECT_EQ(other.Close(), 0);
}

}  // namespace

namespace {

namespace prop = opos::property;

// Holds the claim `name` on a thread of its own until destroyed: another claimant of this process
// on another thread, which the claim mutex itself keeps out.
long ClaimOnAnotherThread(const std::string& name) {
    long result = -1;
    std::thread([&] {
        CClaimMutex claim;
        result = claim.Claim(name, 0, nullptr);
    }).join();
    return result;
}

// Two objects of this process for one port, both on the control object's thread: the claim mutex
// lets its holder's thread in again, the process's record of its claims does not.
TEST_F(DeviceMechanicsTest, ASecondObjectOnTheClaimingThreadFindsTheClaimHeld) {
    const std::string pid = std::to_string(::GetCurrentProcessId());
    const std::string port = "EvOnePort" + pid;
    Profile("EvFirstOnPort").SetString("Port", port);
    Open("Output", "EvFirstOnPort");
    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);

    // The same device twice, and a second device on the port.
    for (const char* second : {"EvFirstOnPort", "EvSecondOnPort"}) {
        SCOPED_TRACE(second);
        Profile(second).SetString("Port", port);
        platform::ComPtr<IDispatch> device;
        ASSERT_EQ(CEventTestDevice::CreateInstance(IID_IDispatch, device.ReceiveVoid()), S_OK);
        harness::StandInControlObject other;
        ASSERT_EQ(other.OpenWith(device.Get(), "Output", second), 0);
        EXPECT_EQ(other.CallLong(L"Claim", {0}), 112);
        // The holder is this very thread: no wait could end its claim, so none is made.
        EXPECT_EQ(other.CallLong(L"Claim", {-1}), 112);
        {
            PowerFailure failure;
            EXPECT_EQ(other.CallLong(L"Claim", {-1}), 107);
        }
        EXPECT_EQ(other.GetPropertyNumber(prop::kClaimed), 0);
        EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 1);
        EXPECT_EQ(other.Close(), 0);
    }

    // The refused claims took nothing: once released, another thread gets the mutex.
    ASSERT_EQ(co_.CallLong(L"Release"), 0);
    EXPECT_EQ(ClaimOnAnotherThread(PortClaimMutexName(port)), 0);
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 0);
    EXPECT_EQ(ClaimOnAnotherThread(PortClaimMutexName(port)), 112);
}

// Claim, Release, Close, CheckHealth and SetPropertyNumber clear ResultCodeExtended first, whatever
// they answer: a code that an earlier call left must not stand beside their own.
struct ClearingCall {
    const char* name;
    enum State { kOpened, kClaimed, kEnabled } state;
    std::function<long(harness::StandInControlObject&)> call;
    long answer;
};

class ResultCodeExtendedTest : public DeviceMechanicsTest,
                               public testing::WithParamInterface<ClearingCall> {};

TEST_P(ResultCodeExtendedTest, IsClearedByTheCall) {
    const ClearingCall& c = GetParam();
    Open("Output", std::string("EvExtended") + c.name);
    if (c.state != ClearingCall::kOpened) {
        ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    }
    if (c.state == ClearingCall::kEnabled) SetProperty(prop::kDeviceEnabled, 1);
    DirectIOData(CEventTestDevice::kLeaveExtended, 777);
    ASSERT_EQ(co_.GetPropertyNumber(prop::kResultCodeExtended), 777);

    EXPECT_EQ(c.call(co_), c.answer);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCode), c.answer);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCodeExtended), 0);
}

long SetNumber(harness::StandInControlObject& co, long index, long value) {
    co.Call(L"SetPropertyNumber", {index, value});
    return co.GetPropertyNumber(prop::kResultCode);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ResultCodeExtendedTest,
    testing::Values(
        ClearingCall{"Claim", ClearingCall::kOpened, [](auto& co) { return co.CallLong(L"Claim", {0}); }, 0},
        ClearingCall{"ClaimAgain", ClearingCall::kClaimed,
                     [](auto& co) { return co.CallLong(L"Claim", {0}); }, 0},
        ClearingCall{"Release", ClearingCall::kEnabled, [](auto& co) { return co.CallLong(L"Release"); }, 0},
        ClearingCall{"ReleaseUnclaimed", ClearingCall::kOpened,
                     [](auto& co) { return co.CallLong(L"Release"); }, 106},
        // Called by name: the stand-in's own Close would let the object go.
        ClearingCall{"Close", ClearingCall::kEnabled, [](auto& co) { return co.CallLong(L"Close"); }, 0},
        ClearingCall{"CheckHealthUnclaimed", ClearingCall::kOpened,
                     [](auto& co) { return co.CallLong(L"CheckHealth", {1}); }, 103},
        ClearingCall{"CheckHealthDisabled", ClearingCall::kClaimed,
                     [](auto& co) { return co.CallLong(L"CheckHealth", {1}); }, 105},
        ClearingCall{"CheckHealthInternal", ClearingCall::kEnabled,
                     [](auto& co) { return co.CallLong(L"CheckHealth", {1}); }, 106},
        ClearingCall{"CheckHealthUnknownLevel", ClearingCall::kEnabled,
                     [](auto& co) { return co.CallLong(L"CheckHealth", {7}); }, 106},
        ClearingCall{"SetBinaryConversion", ClearingCall::kOpened,
                     [](auto& co) { return SetNumber(co, prop::kBinaryConversion, 1); }, 0},
        ClearingCall{"SetReadOnlyNumber", ClearingCall::kOpened,
                     [](auto& co) { return SetNumber(co, prop::kState, 3); }, 106},
        ClearingCall{"EnableUnclaimed", ClearingCall::kOpened,
                     [](auto& co) { return SetNumber(co, prop::kDeviceEnabled, 1); }, 103}),
    [](const testing::TestParamInfo<ClearingCall>& info) { return info.param.name; });

// COFreezeEvents belongs to the object, not to one OpenService: a control object that freezes
// before it opens the device, or between Close and the next OpenService, gets no event until it
// thaws.
TEST_F(DeviceMechanicsTest, AControlObjectsFreezeHoldsAcrossOpenServiceAndClose) {
    platform::ComPtr<IDispatch> made;
    ASSERT_EQ(CEventTestDevice::CreateInstance(IID_IDispatch, made.ReceiveVoid()), S_OK);
    auto* device = static_cast<CEventTestDevice*>(made.Get());
    Profile("EvFrozenFirst");
    EXPECT_EQ(device->COFreezeEvents(true), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        harness::StandInControlObject co;
        ASSERT_EQ(co.OpenWith(made.Get(), "Output", "EvFrozenFirst"), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {0}), 0);
        EXPECT_EQ(DirectIOOn(co, CEventTestDevice::kFrozenByControl, 0), 1) << "the freeze was lost";
        DirectIOOn(co, CEventTestDevice::kQueueStatusUpdate, 5);
        harness::PumpPending();
        EXPECT_TRUE(co.Events().Events().empty()) << "delivered while frozen";

        EXPECT_EQ(co.CallLong(L"COFreezeEvents", {false}), 0);
        EXPECT_TRUE(harness::PumpUntil([&] { return co.Events().Events().size() == 1; }, kMechanicsBoundMs));
        // Frozen again while open: it stays frozen after Close for the next round.
        EXPECT_EQ(co.CallLong(L"COFreezeEvents", {true}), 0);
        EXPECT_EQ(co.Close(), 0);
    }
}

// Blocks until a command has been posted to `window` and is waiting in this thread's queue (not
// handled); false after kMechanicsBoundMs.
bool WaitForPostedCommand(HWND window) {
    const DWORD start = ::GetTickCount();
    MSG message;
    while (!::PeekMessageW(&message, window, WM_COMMAND, WM_COMMAND, PM_NOREMOVE)) {
        if (::GetTickCount() - start > kMechanicsBoundMs) return false;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE);
    }
    return true;
}

// A data event that Release drops on its way to the window was never delivered: DataEventEnabled
// stays as the application set it, and data flows again after the next Claim.
TEST_F(DeviceMechanicsTest, ADataEventThatReleaseDropsLeavesDataEventEnabled) {
    Open("Input", "EvDroppedData");
    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    SetProperty(prop::kDeviceEnabled, 1);
    SetProperty(prop::kDataEventEnabled, 1);
    ASSERT_EQ(Queue(1, 7), 0);
    // The event thread has handed the record to the window and waits for it.
    ASSERT_TRUE(WaitForPostedCommand(::FindWindowExA(HWND_MESSAGE, nullptr, nullptr, "EvDroppedData")));

    ASSERT_EQ(co_.CallLong(L"Release"), 0);
    harness::PumpPending();
    EXPECT_TRUE(co_.Events().Events().empty());
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataEventEnabled), 1);

    ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
    SetProperty(prop::kDeviceEnabled, 1);
    ASSERT_EQ(Queue(1, 8), 0);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(co_.Events().Events()[0].values[0], 8);
    // Delivered: cleared before the application's handler ran.
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDataEventEnabled), 0);
}

// The class hears of the two OpenService failures that some classes log: a second OpenService and
// a control object that the window cannot attach.
TEST_F(DeviceMechanicsTest, TheClassHearsOfASecondOpenServiceAndOfAControlObjectItCannotAttach) {
    using Failure = CEventTestDevice::OpenFailure;
    platform::ComPtr<IDispatch> made;
    ASSERT_EQ(CEventTestDevice::CreateInstance(IID_IDispatch, made.ReceiveVoid()), S_OK);
    auto* device = static_cast<CEventTestDevice*>(made.Get());
    Profile("EvOpenReports");
    {
        harness::StandInControlObject lacking;
        lacking.Events().HideName(L"SOData");
        EXPECT_EQ(lacking.OpenWith(made.Get(), "EventTest", "EvOpenReports"), 104);
    }
    EXPECT_EQ(device->OpenFailuresReported(), std::vector<Failure>{Failure::kControlObjectNotAttached});

    harness::StandInControlObject co;
    ASSERT_EQ(co.OpenWith(made.Get(), "EventTest", "EvOpenReports"), 0);
    EXPECT_EQ(co.OpenCreated("EventTest", "EvOpenReports"), 106);
    EXPECT_EQ(device->OpenFailuresReported(),
              (std::vector<Failure>{Failure::kControlObjectNotAttached, Failure::kAlreadyOpened}));
    EXPECT_EQ(co.Close(), 0);
}

}  // namespace
