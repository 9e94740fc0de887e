// The remote tone indicator in-process, bound to the scripted port server on a manual clock. The
// test scripts the port server's tone binding through a binding of its own: the answer of Sound,
// the output results it hands out (GetOutputResult) with the binding's output-result event, and
// the log of what the tone indicator called.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/portclient/SOIFDriver.h"
#include "framework/portclient/core/BindingRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Clock.h"
#include "services/remotekeyboard/ToneIndicator.h"
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"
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
using remotekbd::CToneIndicator;
constexpr DWORD kToneBoundMs = 20000;  // only reached when something hangs
constexpr long kAsyncMode = 14001;
constexpr long kTone1Pitch = 14002;
constexpr long kTone1Volume = 14003;
constexpr long kTone1Duration = 14004;
constexpr long kCommandTimeout = 3000;
// The output result's kinds and the port server's mark of a cancelled tone.
constexpr long kSync = 2, kAsync = 4, kImmediate = 8, kHeld = 0x10000;

class RemoteToneTest : public FakePortServerFixture {
  protected:
    void SetUp() override {
        port_ = "\\\\.\\pipe\\" + harness::UniqueName("rktone");
        name_ = harness::UniqueName("RkTone");
        profile_ = std::make_unique<harness::DeviceProfile>("ToneIndicator", name_, "unused");
        profile_->SetString("Port", port_)
            .SetDword("Command_Timeout", kCommandTimeout)
            .SetString("CapPitch", "True");
        ASSERT_EQ(script_.Connect(kFakePortProgId), 0);
        ASSERT_EQ(script_.OpenService("Script", "Script", nullptr, 0, 0), 0);
        // The fake answers its client id, property 106, with 1060.
        SetSoundAnswer(0);
        ToneLog();  // what earlier tests' objects sent
        tone_ = MakeTone();
    }
    void TearDown() override {
        harness::PumpUntil([&] { return !co_.ServiceObject() || co_.CallLong(L"Close") != OPOS_E_BUSY; },
                           kToneBoundMs);
        co_.Close();
        script_.Disconnect();
    }

    platform::ComPtr<IDispatch> MakeTone() {
        ServiceEnvironment environment;
        environment.clock = &clock_;
        environment.eventLog = log_.Factory();
        environment.powerFailEvent = powerFail_.Factory();
        auto* tone = new CToneIndicator(environment, kFakePortProgId);
        platform::ComPtr<IDispatch> device(static_cast<IDispatch*>(tone));
        tone->Release();
        return device;
    }
    std::string OutputResultEvent() const { return portclient::PortObjectName("Buzzer", port_) + "_1060"; }
    void SetSoundAnswer(long answer) {
        long data = answer;
        Script(7, &data, OutputResultEvent());
    }
    // The port server finishes a tone; `held`: only once the next Sound or SoundImmediate is called,
    // whose request it then is, unless `value` (the request's) says otherwise.
    void Finish(long kind, long result, long extended, long outputId, bool held = false,
                std::optional<long> value = std::nullopt) {
        long data = kind | (held ? kHeld : 0);
        Script(8, &data,
               std::to_string(result) + " " + std::to_string(extended) + " " + std::to_string(outputId) +
                   (value ? " " + std::to_string(*value) : ""));
    }
    std::string ToneLog() {
        long data = 0;
        return Script(9, &data, "");
    }
    std::string Script(long command, long* data, const std::string& text) {
        platform::UniqueBstr given = platform::BstrFromAnsi(text);
        BSTR raw = given.Release();
        script_.DirectIO(command, data, &raw);
        given.Reset(raw);
        return platform::AnsiFromBstr(given.Get());
    }

    void OpenAndEnable() {
        ASSERT_EQ(co_.OpenWith(tone_.Get(), "ToneIndicator", name_), 0);
        ASSERT_EQ(co_.CallLong(L"Claim", {0}), 0);
        co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), 1);
        Set(kTone1Pitch, 1000);
        Set(kTone1Duration, 100);
        ToneLog();
    }
    long Set(long index, long value) {
        co_.CallLong(L"SetPropertyNumber", {index, value});
        return co_.GetPropertyNumber(prop::kResultCode);
    }
    long State() { return co_.GetPropertyNumber(prop::kState); }
    std::vector<RecordedEvent> EventsOf(RecordedEvent::Kind kind) {
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& e : co_.Events().Events())
            if (e.kind == kind) found.push_back(e);
        return found;
    }
    bool WaitFor(const std::function<bool()>& done) {
        return harness::PumpUntil(
            [&] {
                clock_.Advance(10);  // PeekInterval's wake, should a set event be missed
                return done();
            },
            kToneBoundMs);
    }
    // A call that waits on the clock: another thread moves the clock on until the call returns.
    long CallWhileTimePasses(const wchar_t* method, std::initializer_list<harness::Arg> args) {
        std::atomic<bool> done{false};
        std::thread advancer([&] {
            while (!done) {
                clock_.Advance(50);
                ::Sleep(1);
            }
        });
        const long answer = co_.CallLong(method, args);
        done = true;
        advancer.join();
        return answer;
    }

    platform::ManualClock clock_{5000};
    harness::CapturedEventLog log_;
    harness::PrivatePowerFail powerFail_;
    std::string port_;
    std::string name_;
    std::unique_ptr<harness::DeviceProfile> profile_;
    CSOIFDriver script_;
    platform::ComPtr<IDispatch> tone_;
    harness::StandInControlObject co_;
};

// The tone properties go to the port server as given; the port server keeps its own normalised
// copies, so the application reads back what it set.
TEST_F(RemoteToneTest, TonePropertiesAreForwardedAndReadBackAsSet) {
    ASSERT_EQ(co_.OpenWith(tone_.Get(), "ToneIndicator", name_), 0);
    EXPECT_EQ(Set(kTone1Pitch, 800), 105) << "not enabled";
    EXPECT_EQ(Set(kAsyncMode, 1), 0) << "needs it opened only";
    EXPECT_EQ(Set(prop::kOutputId, 7), 106);
    EXPECT_EQ(Set(14501, 0), 106) << "CapPitch";
    EXPECT_EQ(co_.GetPropertyNumber(14501), 1);
    EXPECT_EQ(co_.GetPropertyNumber(14502), 0);
    co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(co_.GetPropertyNumber(prop::kDeviceEnabled), 1) << "enabled without a claim";
    EXPECT_EQ(Set(kTone1Volume, 250), 0);
    EXPECT_EQ(Set(14008, -5), 0);
    EXPECT_EQ(co_.GetPropertyNumber(kTone1Volume), 250);
    EXPECT_EQ(co_.GetPropertyNumber(14008), -5);
    EXPECT_EQ(ToneLog(), "P14001=1;P3=1;P14003=250;P14008=-5;");
}

TEST_F(RemoteToneTest, ClosedTheToneMethodsAnswer101) {
    EXPECT_EQ(co_.OpenWith(tone_.Get(), "ToneIndicator", name_), 0);
    co_.CallLong(L"Close");
    EXPECT_EQ(Set(kAsyncMode, 1), 101);
    EXPECT_EQ(co_.CallLong(L"Sound", {1, 0}), 101);
    EXPECT_EQ(co_.CallLong(L"SoundImmediate"), 101);
    EXPECT_EQ(co_.CallLong(L"ClearOutput"), 101);
}

// A Sound that would last no time was accepted and reported as played; it is refused before the
// port server hears of it.
TEST_F(RemoteToneTest, ASoundThatLastsNoTimeAnswers106WithoutReachingThePortServer) {
    OpenAndEnable();
    struct Case {
        long cycles;
        long interSoundWait;
    } cases[] = {{0, 0}, {0, 50}, {-2, 0}, {-1, 0}};  // −1 never ends, so never synchronously
    for (const Case& c : cases)
        EXPECT_EQ(co_.CallLong(L"Sound", {c.cycles, c.interSoundWait}), 106) << c.cycles;
    Set(kTone1Duration, 0);
    EXPECT_EQ(co_.CallLong(L"SoundImmediate"), 106);
    EXPECT_EQ(ToneLog(), "P14004=0;");
}

TEST_F(RemoteToneTest, ASynchronousSoundAnswersThePortServersResult) {
    OpenAndEnable();
    Finish(kSync, 0, 0, 0, true);
    EXPECT_EQ(co_.CallLong(L"Sound", {2, 50}), 0);
    Finish(kSync, 111, 42, 0, true);
    EXPECT_EQ(co_.CallLong(L"Sound", {1, 0}), 111);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCodeExtended), 42);
    EXPECT_EQ(ToneLog(), "S2,50,0;S1,0,0;");
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kOutputId), 1) << "only asynchronous Sounds count";
    SetSoundAnswer(107);
    EXPECT_EQ(co_.CallLong(L"Sound", {1, 0}), 107) << "the port server's refusal";
}

// The port server never finishes the tone: the call ends once the tone's duration and
// Command_Timeout have passed on the clock, with 112, and a result that comes later is dropped.
TEST_F(RemoteToneTest, ASynchronousWaitEndsWith112AfterTheDurationAndCommandTimeout) {
    OpenAndEnable();
    struct Case {
        const wchar_t* method;
        std::vector<long> args;
        uint32_t duration;
    } cases[] = {{L"Sound", {3, 50}, 400}, {L"SoundImmediate", {}, 100}};
    for (const Case& c : cases) {
        const uint32_t start = clock_.TickCount();
        const long answer = c.args.empty() ? CallWhileTimePasses(c.method, {})
                                           : CallWhileTimePasses(c.method, {c.args[0], c.args[1]});
        EXPECT_EQ(answer, 112) << c.method;
        EXPECT_GE(platform::TicksElapsed(start, clock_.TickCount()), c.duration + kCommandTimeout)
            << c.method;
        EXPECT_EQ(State(), 2);
    }
    // The late result of the immediate tone finds nobody waiting; the next call waits for its own.
    Finish(kImmediate, 0, 0, 0);
    platform::UniqueHandle results(::OpenEventA(SYNCHRONIZE, FALSE, OutputResultEvent().c_str()));
    ASSERT_TRUE(WaitFor([&] { return ::WaitForSingleObject(results.Get(), 0) == WAIT_TIMEOUT; }))
        << "the late result is fetched";
    Finish(kImmediate, 114, 7, 0, true);
    EXPECT_EQ(co_.CallLong(L"SoundImmediate"), 114);
}

// A synchronous Sound that gives up withdraws its tone from the port server (ClearOutput), so that it
// does not sound later, and the withdrawn tone's late result does not answer the next Sound.
TEST_F(RemoteToneTest, ASynchronousSoundThatGivesUpWithdrawsItsTone) {
    OpenAndEnable();
    EXPECT_EQ(CallWhileTimePasses(L"Sound", {1, 0}), 112);
    EXPECT_EQ(ToneLog(), "S1,0,0;C;");
    // The withdrawn request (the first this object made: value 1) comes back cancelled just before
    // the next one's own result.
    Finish(kSync, 111, 300, 0, true, 1);
    Finish(kSync, 0, 0, 0, true);
    EXPECT_EQ(co_.CallLong(L"Sound", {1, 0}), 0);
    EXPECT_EQ(ToneLog(), "S1,0,0;");
}

TEST_F(RemoteToneTest, AsynchronousSoundsCompleteWithTheirOutputIds) {
    OpenAndEnable();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    EXPECT_EQ(co_.CallLong(L"Sound", {1, 0}), 0);
    EXPECT_EQ(co_.CallLong(L"Sound", {-1, 0}), 0) << "asynchronously it may play until cleared";
    EXPECT_EQ(co_.GetPropertyNumber(prop::kOutputId), 3);
    EXPECT_EQ(State(), 3);
    EXPECT_EQ(co_.CallLong(L"Sound", {1, 0}), 0);
    Set(kAsyncMode, 0);
    EXPECT_EQ(co_.CallLong(L"Sound", {1, 0}), 113) << "synchronous behind pending tones";
    EXPECT_EQ(State(), 3);
    Finish(kAsync, 0, 0, 2);
    Finish(kAsync, 111, 300, 3);  // cancelled: no event
    Finish(kAsync, 0, 0, 4);
    ASSERT_TRUE(
        WaitFor([&] { return EventsOf(RecordedEvent::Kind::OutputComplete).size() >= 2 && State() == 2; }));
    const std::vector<RecordedEvent> completed = EventsOf(RecordedEvent::Kind::OutputComplete);
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0].values[0], 2);
    EXPECT_EQ(completed[1].values[0], 4);
    EXPECT_EQ(ToneLog(), "P14001=1;S1,0,2;S-1,0,3;S1,0,4;P14001=0;");
}

// A tone the port server finishes before its Sound has the answer back is not left pending.
TEST_F(RemoteToneTest, AToneFinishedBeforeSoundReturnsLeavesTheToneIndicatorIdle) {
    OpenAndEnable();
    Set(kAsyncMode, 1);
    for (long id = 2; id < 12; ++id) {
        Finish(kAsync, 0, 0, id, true);
        ASSERT_EQ(co_.CallLong(L"Sound", {1, 0}), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return EventsOf(RecordedEvent::Kind::OutputComplete).size() >= 10; }));
    EXPECT_TRUE(WaitFor([&] { return State() == 2; }));
}

// The application's answer to the error event of a failed asynchronous tone.
struct ErrorAnswer {
    long response;
    const char* sent;  // what the port server hears
    long state;        // State afterwards
};

class RemoteToneErrorAnswerTest : public RemoteToneTest, public ::testing::WithParamInterface<ErrorAnswer> {};

TEST_P(RemoteToneErrorAnswerTest, AFailedAsynchronousToneIsAnErrorEventWhoseAnswerGoesToThePortServer) {
    const ErrorAnswer c = GetParam();
    OpenAndEnable();
    Set(kAsyncMode, 1);
    co_.Events().SetErrorResponse(c.response);
    ASSERT_EQ(co_.CallLong(L"Sound", {1, 0}), 0);
    ToneLog();
    Finish(kAsync, 107, 0, co_.GetPropertyNumber(prop::kOutputId));
    ASSERT_TRUE(WaitFor([&] { return !EventsOf(RecordedEvent::Kind::Error).empty(); }));
    const RecordedEvent error = EventsOf(RecordedEvent::Kind::Error).front();
    EXPECT_EQ(error.values[0], 107);
    EXPECT_EQ(error.values[2], 1) << "ErrorLocus output";
    EXPECT_EQ(error.values[3], 11) << "offered: retry";
    ASSERT_TRUE(WaitFor([&] { return State() == c.state; }));
    if (*c.sent != '\0') {
        ASSERT_TRUE(WaitFor([&] { return ToneLog() == c.sent; }));
    }
    EXPECT_EQ(ToneLog(), "");
    EXPECT_EQ(State(), c.state)
        << "retry: still pending; clear: dropped; continue: error until the next call";
}

INSTANTIATE_TEST_SUITE_P(Answers, RemoteToneErrorAnswerTest,
                         ::testing::Values(ErrorAnswer{11, "R11;", 3}, ErrorAnswer{12, "R12;", 2},
                                           ErrorAnswer{13, "", 4}));

TEST_F(RemoteToneTest, ClearOutputDropsAQueuedErrorEventAndThePendingTones) {
    OpenAndEnable();
    Set(kAsyncMode, 1);
    ASSERT_EQ(co_.CallLong(L"Sound", {-1, 0}), 0);
    co_.CallLong(L"SetPropertyNumber", {prop::kFreezeEvents, 1});
    Finish(kAsync, 111, 5, 2);    // an error event, held by FreezeEvents; the tone stays pending
    Finish(kAsync, 111, 300, 2);  // taken after it: once the tone is no longer pending, both are in
    ASSERT_TRUE(WaitFor([&] { return State() == 2; }));
    ASSERT_EQ(co_.CallLong(L"Sound", {1, 0}), 0);
    ASSERT_EQ(State(), 3);
    EXPECT_EQ(co_.CallLong(L"ClearOutput"), 0);
    EXPECT_EQ(State(), 2) << "nothing pending any more";
    co_.CallLong(L"SetPropertyNumber", {prop::kFreezeEvents, 0});
    // An event queued after the error comes through; the error would have come first.
    ASSERT_EQ(co_.CallLong(L"Sound", {1, 0}), 0);
    Finish(kAsync, 0, 0, 4);
    ASSERT_TRUE(WaitFor([&] { return !EventsOf(RecordedEvent::Kind::OutputComplete).empty(); }));
    EXPECT_TRUE(EventsOf(RecordedEvent::Kind::Error).empty());
    EXPECT_EQ(ToneLog(), "P14001=1;S-1,0,2;S1,0,3;C;S1,0,4;");
}

// Another application holds the claim mutex: this instance, enabled without the claim, may not
// sound, and sounds again once the other has let go.
TEST_F(RemoteToneTest, AnotherApplicationHoldingTheClaimKeepsSoundFromThisOne) {
    ASSERT_EQ(co_.OpenWith(tone_.Get(), "ToneIndicator", name_), 0);
    co_.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    Set(kTone1Pitch, 1000);
    Set(kTone1Duration, 100);
    const std::string claimName =
        remotekbd::RemoteClaimMutexName(remotekbd::RemoteDevice::kToneIndicator, port_);
    platform::UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    platform::UniqueHandle letGo(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread other([&] {  // a mutex is the thread's own: the other owner needs a thread of its own
        platform::UniqueHandle claim(::CreateMutexA(nullptr, TRUE, claimName.c_str()));
        ::SetEvent(held.Get());
        ::WaitForSingleObject(letGo.Get(), kToneBoundMs);
        ::ReleaseMutex(claim.Get());
    });
    ASSERT_EQ(::WaitForSingleObject(held.Get(), kToneBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(co_.CallLong(L"Sound", {1, 0}), 102);
    EXPECT_EQ(co_.CallLong(L"SoundImmediate"), 102);
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 102);
    ::SetEvent(letGo.Get());
    other.join();
    Finish(kImmediate, 0, 0, 0, true);
    EXPECT_EQ(co_.CallLong(L"SoundImmediate"), 0);
    EXPECT_EQ(ToneLog(), "P3=1;P14002=1000;P14004=100;I;");
}

}  // namespace
