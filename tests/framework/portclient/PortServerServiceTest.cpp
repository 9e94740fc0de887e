// The port-server binding of a service object, in-process against the scripted port server on a
// manual clock: what the port server calls back reaches the class or the application, the line's
// named objects give the power state and hold an enable back, and failures are logged and unwound.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/portclient/PortServerService.h"
#include "framework/portclient/core/BindingRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Clock.h"
#include "tests/framework/portclient/BindingTestDevice.h"
#include "tests/framework/portclient/FakePortServerFixture.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PrivatePowerFail.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"

namespace {

namespace prop = opos::property;
using harness::RecordedEvent;
using Kind = RecordedEvent::Kind;
constexpr DWORD kBoundMs = 20000;  // only reached when something hangs
constexpr long kPeekMs = 100;

class PortServerServiceTest : public FakePortServerFixture {
  protected:
    void SetUp() override { port_ = "\\\\.\\pipe\\" + harness::UniqueName("binding"); }

    // A new device on this test's clock, log and power-fail event, its profile written.
    CBindingTestDevice* Make(const std::string& deviceName, bool threadCallsPortServer = false) {
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(CBindingTestDevice::kProfileClass,
                                                                     deviceName, "unused"));
        profiles_.back()
            ->SetString("Port", port_)
            .SetDword("PeekInterval", kPeekMs)
            .SetString("EventLog", "Enable");
        ServiceEnvironment environment;
        environment.clock = &clock_;
        environment.eventLog = log_.Factory();
        environment.powerFailEvent = powerFail_.Factory();
        auto* raw = new CBindingTestDevice(environment, threadCallsPortServer);
        device_ = platform::ComPtr<IDispatch>(static_cast<IDispatch*>(raw));
        raw->Release();
        return raw;
    }
    // Open, claimed and enabled, with PowerNotify as given.
    void Enable(const std::string& deviceName, long powerNotify) {
        ASSERT_EQ(co_.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, deviceName), 0);
        ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
        co_.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, powerNotify});
        co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), 1);
    }
    long DirectIO(long command, long* data, const std::string& text) {
        BSTR bstr = platform::BstrFromAnsi(text).Release();
        const long answer = co_.CallLong(L"DirectIO", {command, data, &bstr});
        ::SysFreeString(bstr);
        return answer;
    }
    platform::UniqueHandle LineEvent(const char* what) {
        return platform::UniqueHandle(
            ::CreateEventA(nullptr, TRUE, FALSE, portclient::PortObjectName(what, port_).c_str()));
    }
    bool WaitForEvents(size_t count) {
        return harness::PumpUntil([&] { return co_.Events().Events().size() >= count; }, kBoundMs);
    }
    std::vector<long> StatusUpdates() {
        std::vector<long> found;
        for (const RecordedEvent& e : co_.Events().Events()) {
            if (e.kind == Kind::StatusUpdate) found.push_back(e.values[0]);
        }
        return found;
    }
    bool WaitForStatusUpdates(size_t count) {
        return harness::PumpUntil([&] { return StatusUpdates().size() >= count; }, kBoundMs);
    }
    // Ends the port server the device of the fixture is bound to; false when it did not end.
    bool KillPortServer() {
        long pid = 0;
        if (DirectIO(4, &pid, "") != 0) return false;
        platform::UniqueHandle process(
            ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
        return process.Valid() && ::TerminateProcess(process.Get(), 1) &&
               ::WaitForSingleObject(process.Get(), kBoundMs) == WAIT_OBJECT_0;
    }
    // Once Wine has forgotten the killed port server, the application enables the device again, which
    // binds it to a new one: 2001 after the one 2004.
    void EnableAgainOnANewServer() {
        ASSERT_TRUE(harness::ForgetKilledServers());
        co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_TRUE(WaitForStatusUpdates(3));
        EXPECT_EQ(StatusUpdates(), (std::vector<long>{2001, 2004, 2001}));
    }
    std::vector<platform::EventLogEntry> Logged(DWORD eventId) {
        std::vector<platform::EventLogEntry> found;
        for (const auto& entry : log_.Entries()) {
            if (entry.eventId == eventId) found.push_back(entry);
        }
        return found;
    }

    platform::ManualClock clock_{1000};
    harness::CapturedEventLog log_;
    harness::PrivatePowerFail powerFail_;
    std::string port_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
    platform::ComPtr<IDispatch> device_;
    harness::StandInControlObject co_;
};

TEST_F(PortServerServiceTest, FramesGoToTheClassAndTheOtherCallbacksToTheApplication) {
    for (bool threadCalls : {false, true}) {
        SCOPED_TRACE(threadCalls ? "the thread has a driver of its own" : "the thread makes no call");
        harness::StandInControlObject co;
        const std::string name = harness::UniqueName("BindFrames");
        CBindingTestDevice* device = Make(name, threadCalls);
        ASSERT_EQ(co.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        long data = 0;
        BSTR text = platform::BstrFromAnsi("frame").Release();
        ASSERT_EQ(co.CallLong(L"DirectIO", {3, &data, &text}), 0);  // the port server calls back
        ::SysFreeString(text);

        ASSERT_TRUE(harness::PumpUntil([&] { return co.Events().Events().size() >= 4; }, kBoundMs));
        EXPECT_EQ(device->Frames(), std::vector<std::string>{"frame"});
        const std::vector<RecordedEvent> events = co.Events().Events();
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].kind, Kind::DirectIO);
        EXPECT_EQ(events[0].values[0], 5);
        EXPECT_EQ(events[0].text, "port says frame");
        EXPECT_EQ(events[1].kind, Kind::Error);
        EXPECT_EQ(events[1].values[0], 111);
        EXPECT_EQ(events[1].values[1], 222);
        EXPECT_EQ(events[2].kind, Kind::OutputComplete);
        EXPECT_EQ(events[2].values[0], 9);
        EXPECT_EQ(events[3].kind, Kind::StatusUpdate);
        EXPECT_EQ(events[3].values[0], 2001);
        if (threadCalls) {
            // The second driver reaches the same port-server object from the thread's apartment.
            ASSERT_TRUE(harness::PumpUntil([&] { return device->ThreadReplies().size() == 1; }, kBoundMs));
            EXPECT_EQ(device->ThreadReplies()[0], "pong:frame");
        }
        EXPECT_EQ(co.Close(), 0);
    }
}

TEST_F(PortServerServiceTest, AnAbsentUnitIsLoggedAndTheFailedOpenLeavesNothingBehind) {
    CBindingTestDevice* device = Make("Absent");  // the scripted port server answers 107 for this name
    const std::string good = harness::UniqueName("BindGood");
    profiles_.push_back(
        std::make_unique<harness::DeviceProfile>(CBindingTestDevice::kProfileClass, good, "unused"));
    profiles_.back()->SetString("Port", port_);

    {
        harness::StandInControlObject failed;
        EXPECT_EQ(failed.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, "Absent"), 107);
    }
    EXPECT_EQ(Logged(CPortServerService::kEventNotConnected).size(), 1u);
    EXPECT_EQ(device->GetPropertyNumber(prop::kState), 1);
    // Nothing of the failed attempt is in the way of the next one.
    EXPECT_EQ(co_.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, good), 0);
    EXPECT_EQ(co_.Close(), 0);
}

TEST_F(PortServerServiceTest, ACallThatRaisesIsLoggedWithItsKindAndCode) {
    const std::string name = harness::UniqueName("BindRaise");
    Make(name);
    ASSERT_EQ(co_.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, name), 0);
    long data = 0;
    EXPECT_EQ(DirectIO(2, &data, "x"), 111);
    const std::vector<platform::EventLogEntry> entries = Logged(CPortServerService::kEventException);
    ASSERT_EQ(entries.size(), 1u);
    const std::vector<std::string>& strings = entries[0].insertions;
    ASSERT_EQ(strings.size(), 4u);
    EXPECT_EQ(strings[2], "DirectIO");
    EXPECT_EQ(strings[3], "OLE Dispatch Exception");
    EXPECT_EQ(entries[0].rawData.size(), 4u);  // the exception's code
    // A call that succeeds logs nothing.
    EXPECT_EQ(DirectIO(1, &data, "x"), 0);
    EXPECT_EQ(Logged(CPortServerService::kEventException).size(), 1u);
    EXPECT_EQ(co_.Close(), 0);
}

// With a thread that can look for the port server, the device is back once a look has found it
// since the unit went (at most a look interval later); without, as soon as the line is back.
TEST_F(PortServerServiceTest, TheUnitGoingAndComingBackIsReportedOnceEach) {
    platform::UniqueHandle notExist = LineEvent("NotExist");
    for (const bool threadLooks : {false, true}) {
        SCOPED_TRACE(threadLooks ? "the thread looks" : "no looks");
        const std::string name = harness::UniqueName("BindPower");
        Make(name, threadLooks);
        harness::StandInControlObject co;
        ASSERT_EQ(co.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, 1});
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_TRUE(co.WaitForLastStatusUpdate(2001, kBoundMs));
        EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2001);

        ::SetEvent(notExist.Get());
        ASSERT_TRUE(co.WaitForLastStatusUpdate(2004, kBoundMs));
        EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2004);
        ::ResetEvent(notExist.Get());
        // Nothing wakes the thread but PeekInterval and the looks on the clock.
        ASSERT_TRUE(harness::PumpUntil(
            [&] {
                clock_.Advance(kPeekMs);
                return co.StatusUpdates().size() >= 3;
            },
            kBoundMs));
        EXPECT_EQ(co.StatusUpdates(), (std::vector<long>{2001, 2004, 2001}));
        EXPECT_EQ(co.Close(), 0);
    }
}

TEST_F(PortServerServiceTest, WithoutPowerNotifyTheLineChangesNothing) {
    platform::UniqueHandle notExist = LineEvent("NotExist");
    const std::string name = harness::UniqueName("BindQuiet");
    CBindingTestDevice* device = Make(name);
    Enable(name, 0);
    ::SetEvent(notExist.Get());
    const int peeks = device->Peeks();
    ::ResetEvent(notExist.Get());
    // Once the thread has looked again, the line is back and nothing was reported.
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            clock_.Advance(kPeekMs);
            return device->Peeks() > peeks + 1;
        },
        kBoundMs));
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2000);
    EXPECT_TRUE(StatusUpdates().empty());
    EXPECT_EQ(co_.Close(), 0);
}

TEST_F(PortServerServiceTest, EnablingWaitsForALineThatIsNotReady) {
    platform::UniqueHandle notExist = LineEvent("NotExist");
    platform::UniqueHandle cts = LineEvent("CTS");
    struct Case {
        const char* what;
        bool notExist, cts, powerFail;
        long answer;
    } cases[] = {
        {"ready", false, false, false, 0},  // NotExist clear: no wait, CTS is not asked
        {"unit absent", true, true, false, 107},
        {"power failed", false, true, true, 107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = harness::UniqueName("BindReady");
        Make(name);
        harness::StandInControlObject co;
        ASSERT_EQ(co.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
        c.notExist ? ::SetEvent(notExist.Get()) : ::ResetEvent(notExist.Get());
        c.cts ? ::SetEvent(cts.Get()) : ::ResetEvent(cts.Get());
        c.powerFail ? powerFail_.Set() : powerFail_.Reset();
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        EXPECT_EQ(co.GetPropertyNumber(prop::kResultCode), c.answer);
        EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), c.answer == 0 ? 1 : 0);
        EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2000);
        ::ResetEvent(notExist.Get());
        powerFail_.Reset();
        EXPECT_EQ(co.Close(), 0);
    }
}

// A class's own enable step that fails after the port server enabled the document: everything is
// undone as on the other failure paths (the document switched off, disabled, PowerState 2000).
TEST_F(PortServerServiceTest, AFailedEnableStepSwitchesTheDocumentOffAgain) {
    const std::string name = harness::UniqueName("BindUndo");
    CBindingTestDevice* device = Make(name);
    profiles_.back()->SetDword("EnableAnswer", 107);
    harness::StandInControlObject co;
    ASSERT_EQ(co.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, name), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
    co.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCode), 107);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2000);
    EXPECT_EQ(device->PortNumber(104), 0) << "the last value the port server was given: enable off";
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortServerServiceTest, ThePortServerThreadLooksAgainEveryPeekIntervalOfTheClock) {
    const std::string name = harness::UniqueName("BindPeek");
    CBindingTestDevice* device = Make(name);
    ASSERT_EQ(co_.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, name), 0);
    const int before = device->Peeks();
    // The thread may not have begun its wait when the clock first moves.
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            clock_.Advance(kPeekMs);
            return device->Peeks() > before;
        },
        kBoundMs));
    EXPECT_EQ(co_.Close(), 0);
}

// A port server that dies under two devices: the call that finds it gone answers 111, is logged and
// reports the device lost once; later calls answer 111 without going out; the enabled device binds
// anew when the application enables it again, the unclaimed one at its Claim, both to a new server.
// Killing the server runs in a Wine prefix of its own (as the driver's case).
TEST_F(PortServerServiceTest, APortServerKilledMidSessionIsReportedAndBoundAnewOnEnableOrClaim) {
    const std::string claimedName = harness::UniqueName("BindLost");
    CBindingTestDevice* claimed = Make(claimedName, true);
    Enable(claimedName, 1);
    ASSERT_TRUE(WaitForStatusUpdates(1));
    // On a port of its own: the claimed device holds the claim of its port.
    const std::string openedName = harness::UniqueName("BindLostOpen");
    Make(openedName);
    profiles_.back()->SetString("Port", port_ + "b");
    const platform::ComPtr<IDispatch> openedDevice = device_;
    harness::StandInControlObject opened;
    ASSERT_EQ(opened.OpenWith(openedDevice.Get(), CBindingTestDevice::kProfileClass, openedName), 0);

    long pid = 0;
    ASSERT_EQ(DirectIO(4, &pid, ""), 0);
    ASSERT_TRUE(KillPortServer());

    long data = 0;
    EXPECT_EQ(DirectIO(1, &data, "x"), 111);
    ASSERT_TRUE(WaitForStatusUpdates(2));
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2004);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), 1) << "enabled, and off line";
    const std::vector<platform::EventLogEntry> logged = Logged(CPortServerService::kEventException);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].insertions[2], "DirectIO");
    EXPECT_EQ(logged[0].insertions[3], "OLE Exception");
    EXPECT_EQ(DirectIO(1, &data, "x"), 111);
    EXPECT_EQ(Logged(CPortServerService::kEventException).size(), 1u) << "nothing went out";
    EXPECT_EQ(StatusUpdates().size(), 2u);

    // No new port server to be had while Wine still hands out the killed one: the enable fails, the
    // device is disabled, and the binding is still gone, not closed.
    co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCode), 111);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), 0);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2000);
    EXPECT_EQ(DirectIO(1, &data, "x"), 111);

    ASSERT_NO_FATAL_FAILURE(EnableAgainOnANewServer());
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2001);
    long newPid = 0;
    ASSERT_EQ(DirectIO(4, &newPid, ""), 0);
    EXPECT_NE(newPid, pid);
    // The new binding carries the port server's callbacks to the class and its thread's driver.
    ASSERT_EQ(DirectIO(3, &data, "again"), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return claimed->ThreadReplies().size() == 1; }, kBoundMs));
    EXPECT_EQ(claimed->ThreadReplies()[0], "pong:again");

    EXPECT_EQ(opened.CallLong(L"Claim", {1000}), 0);
    opened.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(opened.GetPropertyNumber(prop::kDeviceEnabled), 1);
    EXPECT_EQ(opened.Close(), 0);
    EXPECT_EQ(co_.Close(), 0);
}

// The port server of an enabled device that calls it for nothing ends: the device's thread looks
// for it while the device is enabled and reports the device lost (2004) once the clock has passed a
// look interval, without any call of the application's; the calls after it answer 111 without
// reporting it again. Each ServerDeath case runs alone in a Wine prefix of its own.
TEST_F(PortServerServiceTest, ServerDeathAnEnabledDeviceThatOnlyWaitsLearnsOfItWithinALook) {
    const std::string name = harness::UniqueName("BindDeath");
    Make(name, true);
    Enable(name, 1);
    ASSERT_TRUE(WaitForStatusUpdates(1));
    ASSERT_TRUE(KillPortServer());

    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            clock_.Advance(kPeekMs);
            return StatusUpdates().size() >= 2;
        },
        kBoundMs));
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2004);
    long data = 0;
    EXPECT_EQ(DirectIO(1, &data, "x"), 111);
    EXPECT_TRUE(Logged(CPortServerService::kEventException).empty()) << "no call found it: the look did";
    EXPECT_EQ(StatusUpdates(), (std::vector<long>{2001, 2004}));
    EXPECT_EQ(co_.Close(), 0);
}

// A new port server (another binding's) opens the line, which takes the unit away and brings it back
// (the port's NotExist set and cleared) before the device has found its own port server gone: the
// device reports itself lost, and not back, however long the line stays; back only after its own
// enable has bound it anew. A ServerDeath case: alone in a Wine prefix of its own.
TEST_F(PortServerServiceTest, ServerDeathTheLineBackThroughAnotherServerIsNoBack) {
    platform::UniqueHandle notExist = LineEvent("NotExist");
    const std::string name = harness::UniqueName("BindOther");
    CBindingTestDevice* device = Make(name, true);
    Enable(name, 1);
    ASSERT_TRUE(WaitForStatusUpdates(1));
    ASSERT_TRUE(KillPortServer());

    ::SetEvent(notExist.Get());
    ASSERT_TRUE(WaitForStatusUpdates(2));
    ::ResetEvent(notExist.Get());
    // Quiet turns of the thread, past a look interval: a device that took the line for itself would
    // have been back at the first.
    const int peeks = device->Peeks();
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            clock_.Advance(kPeekMs);
            return device->Peeks() >
                   peeks + 2 * static_cast<int>(portclient::kServerLookIntervalMs / kPeekMs);
        },
        kBoundMs));
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2004);
    long data = 0;
    EXPECT_EQ(DirectIO(1, &data, "x"), 111);

    ASSERT_NO_FATAL_FAILURE(EnableAgainOnANewServer());
    EXPECT_EQ(co_.Close(), 0);
}

// A claim whose holder ended without Release is taken over: the waiter owns the mutex and the claim
// goes on to the port server as any other.
TEST_F(PortServerServiceTest, AClaimAbandonedByAnotherProcessIsTakenOver) {
    // The other process holds the port's claim mutex through a device of the event tests on the same
    // port (its Port defaults to its name).
    const std::string shared = harness::UniqueName("BindAbandon");
    const std::string readyName = shared + "Ready";
    platform::UniqueHandle ready(::CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    harness::DeviceProfile holderProfile("EventTest", shared, "unused");
    harness::ChildProcess holder(L"\"" + harness::BesideThisProgram(L"event_claim_holder.exe") + L"\" " +
                                 std::wstring(shared.begin(), shared.end()) + L" " +
                                 std::wstring(readyName.begin(), readyName.end()));
    ASSERT_TRUE(holder.Started());
    const HANDLE started[] = {ready.Get(), holder.Handle()};
    ASSERT_EQ(::WaitForMultipleObjects(2, started, FALSE, kBoundMs), WAIT_OBJECT_0)
        << "the holder did not claim";

    port_ = shared;
    const std::string name = harness::UniqueName("BindTaker");
    Make(name);
    ASSERT_EQ(co_.OpenWith(device_.Get(), CBindingTestDevice::kProfileClass, name), 0);
    EXPECT_EQ(co_.CallLong(L"Claim", {0}), 112);
    ASSERT_TRUE(::TerminateProcess(holder.Handle(), 9));
    ASSERT_EQ(::WaitForSingleObject(holder.Handle(), kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(co_.CallLong(L"Claim", {static_cast<long>(kBoundMs)}), 0);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 1);
    co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), 1) << "the binding works on the claim taken over";
    EXPECT_EQ(co_.CallLong(L"Release"), 0);
    EXPECT_EQ(co_.Close(), 0);
}

}  // namespace
