// The ScaleScannerPort document in-process: documents of a port server made in this test, with
// free-threaded callback objects, a private power-fail event and a manual clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/core/Clock.h"
#include "platform/win32/Strings.h"
#include "portservers/scalescanner/ScaleScannerPortDoc.h"
#include "portservers/scalescanner/ScaleScannerPortServer.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/UniqueName.h"
#include "tests/portservers/scalescanner/ScaleScannerPoifDouble.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace {

using ssdoctest::ScaleScannerPoifDouble;
using sssim::HostCommand;
using sssim::ScaleScannerUnit;

// Unit numbers passed to OpenService, WritePort and ReadPort, matching the two units
// IsDocumentUnit accepts.
constexpr long kScanner = 1, kScale = 2;
// A bound in real milliseconds for AdvanceUntil, not in clock ticks.
constexpr DWORD kBoundMs = 20000;  // only reached when a test fails
// How far the clock moves per real millisecond while a test waits: slow enough that the line's
// threads and the unit answer within the unit's own time limits on a busy machine.
constexpr uint32_t kClockStepMs = 2;

// A zero-timeout wait only polls; the events tested here are either made manual-reset or opened
// from the service, so a set event stays set until something resets it.
bool IsSet(HANDLE event) {
    return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Each test gets a simulated unit served in process on a manual clock, and a port server whose
// serial ports, clock and power-fail event all come from the fixture. The tests can then drive
// time, CTS and power failure themselves.
class ScaleScannerPortDocTest : public ::testing::Test {
  protected:
    ScaleScannerPortDocTest() : powerFail_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        port_ = harness::UniqueName("SSDOC_COM");
        device_ = std::make_unique<sim::ScaleScannerDevice>(&clock_);
        device_->ServeInProcess();
        ServiceEnvironment environment;
        environment.serialPorts = device_->Factory();
        environment.clock = &clock_;
        // The factory is called by the server and hands out a duplicate each time, so the
        // UniqueHandle it returns can close its copy without closing the fixture's event.
        const HANDLE powerFail = powerFail_.Get();
        environment.powerFailEvent = [powerFail] {
            HANDLE copy = nullptr;
            ::DuplicateHandle(::GetCurrentProcess(), powerFail, ::GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
            return platform::UniqueHandle(copy);
        };
        server_ = std::make_unique<CScaleScannerPortServer>(environment);
    }
    // Documents were built on a reference to *server_, so they go first; the server is then torn
    // down while the device it reads from and the profiles still exist.
    ~ScaleScannerPortDocTest() override {
        bindings_.clear();
        server_.reset();
    }

    struct Binding {
        platform::ComPtr<CScaleScannerPortDoc> document;
        platform::ComPtr<ScaleScannerPoifDouble> poif;
    };
    // Each Binding lives in its own unique_ptr, so the reference returned stays valid when
    // bindings_ grows. Adopt takes over the reference that new created, without adding one.
    Binding& NewBinding() {
        auto b = std::make_unique<Binding>();
        b->document = platform::ComPtr<CScaleScannerPortDoc>::Adopt(new CScaleScannerPortDoc(*server_));
        b->poif = platform::ComPtr<ScaleScannerPoifDouble>::Adopt(new ScaleScannerPoifDouble());
        bindings_.push_back(std::move(b));
        return *bindings_.back();
    }
    // Each call registers a new profile under a unique name for the fixture's port.
    // Initial_DelayTime is written only for a value of 0 or more, so the default of -1 leaves the
    // service's default wait.
    std::string Profile(const std::string& deviceClass, long initialDelay = -1) {
        const std::string name = harness::UniqueName("ssdoc");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, "ScaleScanner"));
        profiles_.back()
            ->SetString("Port", port_)
            .SetString("Port_Initialize_String", sim::ScaleScannerDevice::kLineSettings)
            .SetString("Trace_Enable", "FALSE");
        if (initialDelay >= 0) profiles_.back()->SetString("Initial_DelayTime", std::to_string(initialDelay));
        return name;
    }

    // Runs `call` on a thread of its own while the clock moves on, until it returns.
    long WhileTimeRuns(const std::function<long()>& call) {
        // The call may wait on the manual clock, which only this thread moves. So it runs on its
        // own multithreaded COM thread while AdvanceUntil steps the clock, and join comes before
        // answer is read.
        std::atomic<bool> done{false};
        long answer = -1;
        std::thread caller([&] {
            ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            answer = call();
            ::CoUninitialize();
            done = true;
        });
        AdvanceUntil([&] { return done.load(); });
        caller.join();
        return answer;
    }
    long Open(Binding& b, const std::string& deviceClass, long unit, long initialDelay = -1) {
        const std::string name = Profile(deviceClass, initialDelay);
        return WhileTimeRuns(
            [&] { return b.document->OpenService(deviceClass, name, b.poif.Get(), unit, 0); });
    }
    // Opened, claimed and enabled.
    Binding& Enabled(long unit) {
        // EXPECT rather than ASSERT, so a failed step is reported and the binding still comes back
        // for the test to use.
        Binding& b = NewBinding();
        EXPECT_EQ(Open(b, unit == kScanner ? "Scanner" : "Scale", unit), OPOS_SUCCESS);
        EXPECT_EQ(b.document->Claim(), OPOS_SUCCESS);
        EXPECT_EQ(WhileTimeRuns([&] { return b.document->SetPropertyNumber(3, 1); }), OPOS_SUCCESS);
        return b;
    }

    // Moves the clock on in small steps until `done` or the bound.
    bool AdvanceUntil(const std::function<bool()>& done) {
        // Unsigned subtraction of tick counts stays correct across a GetTickCount wrap. At the
        // bound, done() is asked once more, so a condition that turned true during the last step
        // still counts.
        const DWORD start = ::GetTickCount();
        while (!done()) {
            if (::GetTickCount() - start > kBoundMs) return done();
            clock_.Advance(kClockStepMs);
            ::Sleep(1);
        }
        return true;
    }
    // Runs f inside the device's With, which passes the simulated unit and the current time; the
    // result of f is passed back.
    template <class F>
    auto Unit(F f) {
        return device_->With([&](ScaleScannerUnit& unit, uint32_t now) { return f(unit, now); });
    }
    size_t Count(HostCommand command) {
        return Unit([&](ScaleScannerUnit& u, uint32_t) { return u.Count(command); });
    }
    // Opens the ready event that the service names for a binding, for example "OlePosPO_SCL_" plus
    // the port and the index read from property 106. SYNCHRONIZE allows waiting only, and the
    // handle is null if no such event exists. events_ keeps each handle until teardown.
    HANDLE BindingEvent(const char* code, long index) {
        const std::string name = std::string("OlePosPO_") + code + "_" + port_ + "_" + std::to_string(index);
        events_.emplace_back(::OpenEventA(SYNCHRONIZE, FALSE, name.c_str()));
        return events_.back().Get();
    }
    long Write(Binding& b, const std::string& text) {
        auto bytes =
            platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // Always addressed to the scale unit, with the text's length as the count, and called
        // without moving the clock.
        return b.document->WritePort(kScale, static_cast<long>(text.size()), *bytes.Get(), 0, 0, 0);
    }
    struct Read {
        long answer = -1, result = -1, count = -1;
        std::string bytes;
    };
    Read ReadScale(Binding& b, long max, size_t arrayLength) {
        // The zeroed array may be made shorter than max, so tests can check that the document
        // refuses it. Only the first count bytes are copied back.
        std::vector<uint8_t> zeros(arrayLength);
        auto array = platform::UniqueVariant::FromBytes(zeros.data(), zeros.size());
        Read r;
        r.answer = b.document->ReadPort(kScale, max, array.Get(), &r.result, &r.count);
        const auto bytes = platform::BytesFromVariant(*array.Get());
        if (bytes && r.count > 0) r.bytes.assign(bytes->begin(), bytes->begin() + r.count);
        return r;
    }
    // The next answer for the scale, moving the clock on until one comes.
    Read NextRead(Binding& b, long max = 10) {
        Read r;
        AdvanceUntil([&] {
            r = ReadScale(b, max, static_cast<size_t>(max));
            // Any non-zero field ends the wait; a line error arrives with count 0 but a non-zero
            // result.
            return r.answer != 0 || r.count != 0 || r.result != 0;
        });
        return r;
    }
    long SetSetting(Binding& b, const std::string& text, long count = -1) {
        // A negative count means the text's length, so explicit counts test the count rules.
        long data = count < 0 ? static_cast<long>(text.size()) : count;
        platform::UniqueBstr bstr = platform::BstrFromAnsi(text);
        BSTR raw = bstr.Get();
        return WhileTimeRuns([&] { return b.document->DirectIO(1, &data, &raw); });
    }

    // The clock starts at 1000 ticks and moves only through Advance.
    platform::ManualClock clock_{1000};
    platform::UniqueHandle powerFail_;
    std::string port_;
    std::unique_ptr<sim::ScaleScannerDevice> device_;
    std::unique_ptr<CScaleScannerPortServer> server_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::vector<platform::UniqueHandle> events_;
};

// Before OpenService, the document answers stored values without reaching a port, and its setters
// follow the same access rules as SetAccessOf. Setting 10001 to 5 reads back 1, and 11 accepts 2
// but refuses 3.
TEST_F(ScaleScannerPortDocTest, AnUnopenedDocumentAnswersKeptValuesAndNeverTouchesALine) {
    Binding& b = NewBinding();
    const std::pair<long, long> kept[] = {{102, 255}, {103, 0}, {105, 0},   {106, 0}, {101, 1003001}, {9, 1},
                                          {14, 2000}, {501, 1}, {10002, 0}, {12, 0},  {999, 0}};
    for (const auto& [index, value] : kept) EXPECT_EQ(b.document->GetPropertyNumber(index), value) << index;
    EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->SetPropertyNumber(10, 1), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->SetPropertyNumber(4, 1), OPOS_SUCCESS);
    EXPECT_EQ(b.document->SetPropertyNumber(10001, 5), OPOS_SUCCESS);
    EXPECT_EQ(b.document->GetPropertyNumber(10001), 1);
    EXPECT_EQ(b.document->SetPropertyNumber(11, 3), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->SetPropertyNumber(11, 2), OPOS_SUCCESS);
    EXPECT_EQ(b.document->SetPropertyNumber(10002, 1), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->GetPropertyString(1000101), "");
    EXPECT_EQ(b.document->GetPropertyString(5), "[Error]");

    // GetOutputResult answers five zeros, opened or not.
    long out[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(b.document->GetOutputResult(&out[0], &out[1], &out[2], &out[3], &out[4]), OPOS_SUCCESS);
    for (long value : out) EXPECT_EQ(value, 0);

    long data = 6, result = 0, count = 0;
    BSTR text = nullptr;
    const uint8_t none[1] = {};
    auto bytes = platform::UniqueVariant::FromBytes(none, 1);
    // Every action that needs an opened document answers OPOS_E_CLOSED, even with arguments such
    // as a null BSTR that would otherwise be checked.
    const long answers[] = {b.document->Close(),
                            b.document->Claim(),
                            b.document->ReleaseDevice(),
                            b.document->CheckHealth(1),
                            b.document->ClearInput(),
                            b.document->ClearOutput(),
                            b.document->DirectIO(1, &data, &text),
                            b.document->LogicalReset(),
                            b.document->WritePort(2, 1, *bytes.Get(), 0, 0, 0),
                            b.document->SOErrorResponse(12, 0),
                            b.document->ReadPort(2, 1, bytes.Get(), &result, &count)};
    for (long answer : answers) EXPECT_EQ(answer, OPOS_E_CLOSED);
}

TEST_F(ScaleScannerPortDocTest, OpenServiceRefusesAUnitWithoutADocumentBeforeStartingAnything) {
    Binding& b = NewBinding();
    const std::string name = Profile("Scale");
    // Each refused at once: no delivery thread waits for a ready signal it would never give.
    for (long unit : {0L, 3L, -1L, 65536L + kScanner}) {
        EXPECT_EQ(b.document->OpenService("Scale", name, b.poif.Get(), unit, 0), OPOS_E_ILLEGAL) << unit;
        EXPECT_FALSE(b.document->IsOpened());
    }
    // An unknown profile name gives OPOS_E_NOEXIST, and a missing callback object gives
    // OPOS_E_NOSERVICE.
    EXPECT_EQ(b.document->OpenService("Scale", "NoSuchDevice", b.poif.Get(), kScale, 0), OPOS_E_NOEXIST);
    EXPECT_EQ(b.document->OpenService("Scale", name, nullptr, kScale, 0), OPOS_E_NOSERVICE);
}

TEST_F(ScaleScannerPortDocTest, TheFirstDocumentWaitsForTheUnitsReinitialisation) {
    Binding& scale = NewBinding();
    uint32_t start = clock_.TickCount();
    ASSERT_EQ(Open(scale, "Scale", kScale), OPOS_SUCCESS);
    // The unit announced itself once the port was open and the wait ended early, when the scale's
    // document had re-initialised it: "f" CR, and the scanner not switched on.
    EXPECT_LT(clock_.TickCount() - start, 7000u);
    EXPECT_TRUE(AdvanceUntil([&] { return Count(HostCommand::kReinitialise) == 1; }));
    EXPECT_EQ(Count(HostCommand::kScannerOn), 0u);
    const long index = scale.document->GetPropertyNumber(106);
    const HANDLE ready = BindingEvent("SCL", index);
    ASSERT_NE(ready, nullptr);
    // The scale's ready event exists but stays unset until an answer is queued.
    EXPECT_FALSE(IsSet(ready));
    EXPECT_EQ(scale.document->GetPropertyNumber(103), 1);
    EXPECT_EQ(scale.document->GetPropertyNumber(102), 255);
    EXPECT_EQ(scale.document->GetPropertyNumber(105) & 0x10, 0x10);

    // A second document on the port does not wait, and names its own event.
    Unit([](ScaleScannerUnit& u, uint32_t) { u.SetAnnounceOnLines(false); });
    Binding& scanner = NewBinding();
    start = clock_.TickCount();
    ASSERT_EQ(Open(scanner, "Scanner", kScanner, 3000), OPOS_SUCCESS);
    EXPECT_LT(clock_.TickCount() - start, 3000u);
    EXPECT_NE(BindingEvent("SCN", scanner.document->GetPropertyNumber(106)), nullptr);
    // Still one re-initialisation: only the first document on the port re-initialises the unit.
    EXPECT_EQ(Count(HostCommand::kReinitialise), 1u);
}

TEST_F(ScaleScannerPortDocTest, InitialDelayTimeBoundsTheWaitAndZeroDoesNotWait) {
    // A unit that does not announce itself: the first document waits Initial_DelayTime, then opens.
    Unit([](ScaleScannerUnit& u, uint32_t) { u.SetAnnounceOnLines(false); });
    Binding& waiting = NewBinding();
    uint32_t start = clock_.TickCount();
    ASSERT_EQ(Open(waiting, "Scale", kScale, 3000), OPOS_SUCCESS);
    // With no announcement, the wait runs at least the full 3000 ticks.
    EXPECT_GE(clock_.TickCount() - start, 3000u);
    ASSERT_EQ(waiting.document->Close(), OPOS_SUCCESS);

    Binding& direct = NewBinding();
    start = clock_.TickCount();
    ASSERT_EQ(Open(direct, "Scale", kScale, 0), OPOS_SUCCESS);
    EXPECT_LT(clock_.TickCount() - start, 3000u);
}

// With CTS down, the open fails with OPOS_E_NOHARDWARE only after at least 750 ticks.
TEST_F(ScaleScannerPortDocTest, NoCtsAtOpenGives107After750Ms) {
    device_->SetCts(false);
    Binding& b = NewBinding();
    const uint32_t before = clock_.TickCount();
    EXPECT_EQ(Open(b, "Scale", kScale), OPOS_E_NOHARDWARE);
    EXPECT_GE(clock_.TickCount() - before, 750u);
    EXPECT_FALSE(b.document->IsOpened());
    // Nothing is left behind: the port opens again once the unit is there.
    device_->SetCts(true);
    // The same binding opens once CTS is back, so the failed open left no port or thread in the
    // way.
    EXPECT_EQ(Open(b, "Scale", kScale), OPOS_SUCCESS);
}

TEST_F(ScaleScannerPortDocTest, LabelsOfEveryPrefixReachPODataAndTwoLabelReadsGiveTwo) {
    Binding& b = Enabled(kScanner);
    ASSERT_TRUE(device_->WaitForScannerOn(true, kBoundMs));
    std::vector<std::string> sent;
    for (const sssim::LabelPrefix& p : sssim::kLabelPrefixes) {
        // The FF prefix is given seven data digits, every other prefix twelve.
        sent.push_back(sssim::Label(p.prefix, std::string(p.prefix) == "FF" ? "4901234" : "490123456789"));
    }
    for (const std::string& label : sent) ASSERT_TRUE(device_->Scan(label)) << label;
    // Two EAN-13 labels read together, and the 'C' form of two EAN-8 labels.
    const std::string first = "F4901234567894", second = "F4909876543210";
    ASSERT_TRUE(device_->Scan(sssim::TwoLabels(first, second)));
    ASSERT_TRUE(device_->Scan("C1234567887654321"));
    // Each of the two last scans yields two POData calls. The 'C' form "C1234567887654321" splits
    // into "FF12345678" and "FF87654321".
    const size_t expected = sent.size() + 4;
    ASSERT_TRUE(AdvanceUntil([&] { return b.poif->Calls().size() >= expected; }));
    const auto calls = b.poif->Calls();
    ASSERT_EQ(calls.size(), expected);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(calls[i].kind, "POData");
        EXPECT_EQ(calls[i].first, 0);
        EXPECT_EQ(calls[i].unit, kScanner);
        // Each label reaches POData whole, with first value 0, the scanner's unit and its own
        // length as the count.
        EXPECT_EQ(calls[i].count, static_cast<long>(sent[i].size()));
        EXPECT_EQ(calls[i].bytes, sent[i]);
    }
    EXPECT_EQ(calls[sent.size()].bytes, first);
    EXPECT_EQ(calls[sent.size() + 1].bytes, second);
    EXPECT_EQ(calls[sent.size() + 2].bytes, "FF12345678");
    EXPECT_EQ(calls[sent.size() + 3].bytes, "FF87654321");
}

TEST_F(ScaleScannerPortDocTest, ScaleAnswersReachReadPortCutToMaxAndAutoDisable) {
    Binding& b = Enabled(kScale);
    const HANDLE ready = BindingEvent("SCL", b.document->GetPropertyNumber(106));
    ASSERT_NE(ready, nullptr);
    // Nothing waits: result and count 0.
    Read r = ReadScale(b, 10, 10);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.count, 0);

    ASSERT_EQ(Write(b, "11\r"), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(ready); }));
    // An array smaller than max is refused and the answer kept.
    r = ReadScale(b, 10, 4);
    // The array holds 4 bytes against a max of 10, so the read is refused and the answer stays
    // queued with its event still set.
    EXPECT_EQ(r.answer, OPOS_E_ILLEGAL);
    EXPECT_TRUE(IsSet(ready));
    EXPECT_EQ(ReadScale(b, 0, 10).answer, OPOS_E_ILLEGAL);
    r = ReadScale(b, 10, 10);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.result, 0);
    // Taking the last queued answer resets the ready event.
    EXPECT_EQ(r.bytes, "1101234\r");  // the answer with its CR put back
    EXPECT_FALSE(IsSet(ready));

    // A 12-byte answer gives 10; the last 2 are lost.
    Unit([](ScaleScannerUnit& u, uint32_t) { u.SetScaleAnswer("11", "11012345678"); });
    ASSERT_EQ(Write(b, "11\r"), OPOS_SUCCESS);
    r = NextRead(b);
    // The twelve-byte answer is cut to max, and the next read finds nothing, so the cut bytes are
    // not kept for later.
    EXPECT_EQ(r.count, 10);
    EXPECT_EQ(r.bytes, "1101234567");
    EXPECT_EQ(ReadScale(b, 10, 10).count, 0);

    // With AutoDisable an answer disables the document.
    ASSERT_EQ(b.document->SetPropertyNumber(10, 1), OPOS_SUCCESS);
    ASSERT_EQ(Write(b, "13\r"), OPOS_SUCCESS);
    r = NextRead(b);
    EXPECT_EQ(r.bytes, "1310004\r");
    // Polled, because the document disables itself after the answer is taken, not within the
    // ReadPort call.
    EXPECT_TRUE(AdvanceUntil([&] { return b.document->GetPropertyNumber(3) == 0; }));
}

TEST_F(ScaleScannerPortDocTest, WritePortAndReadPortRefuseBadArguments) {
    Binding& b = Enabled(kScale);
    const std::string command = "11\r";
    auto bytes =
        platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(command.data()), command.size());
    // Unit 3, a count of 0, and a count larger than the array are each refused, and so is a
    // variant that is not a byte array.
    EXPECT_EQ(b.document->WritePort(3, 3, *bytes.Get(), 0, 0, 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->WritePort(2, 0, *bytes.Get(), 0, 0, 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->WritePort(2, 4, *bytes.Get(), 0, 0, 0), OPOS_E_ILLEGAL);  // the array holds 3
    auto number = platform::UniqueVariant::FromLong(3);
    EXPECT_EQ(b.document->WritePort(2, 1, *number.Get(), 0, 0, 0), OPOS_E_ILLEGAL);
    long result = -1, count = -1;
    EXPECT_EQ(b.document->ReadPort(2, 10, number.Get(), &result, &count), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->ReadPort(2, 10, nullptr, &result, &count), OPOS_E_ILLEGAL);
    // The scanner's unit reads nothing.
    EXPECT_EQ(b.document->ReadPort(1, 10, number.Get(), &result, &count), OPOS_SUCCESS);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count, 0);
    // The device reports no refusals, so none of the refused calls above wrote a command to the
    // unit.
    EXPECT_EQ(device_->Refusals(), "");
}

TEST_F(ScaleScannerPortDocTest, SettingsAreAcknowledgedRememberedAndReplayed) {
    Binding& scanner = NewBinding();
    ASSERT_EQ(Open(scanner, "Scanner", kScanner), OPOS_SUCCESS);
    ASSERT_EQ(scanner.document->Claim(), OPOS_SUCCESS);
    const std::string selector = "0^pAd\r";
    const std::string data = "0^`1234567\r";
    // Disabled: remembered, nothing sent.
    EXPECT_EQ(SetSetting(scanner, selector), OPOS_SUCCESS);
    EXPECT_EQ(Count(HostCommand::kSelector), 0u);
    EXPECT_EQ(SetSetting(scanner, data), OPOS_SUCCESS);
    // Enabling sends the scanner's enable and replays the setting.
    ASSERT_EQ(WhileTimeRuns([&] { return scanner.document->SetPropertyNumber(3, 1); }), OPOS_SUCCESS);
    EXPECT_EQ(Count(HostCommand::kSelector), 1u);
    EXPECT_EQ(Count(HostCommand::kSetting), 1u);
    // The replayed setting arrives at the unit without its trailing CR.
    EXPECT_EQ(Unit([](ScaleScannerUnit& u, uint32_t) { return u.settings().data[0]; }), "0^`1234567");

    // Enabled: sent and acknowledged.
    EXPECT_EQ(SetSetting(scanner, "0^pBd\r"), OPOS_SUCCESS);
    EXPECT_EQ(Count(HostCommand::kSelector), 2u);
    // A negative acknowledgement gives 111, a withheld one 112.
    Unit([](ScaleScannerUnit& u, uint32_t) { u.ScriptAck(HostCommand::kSetting, sssim::Ack::kNegative); });
    // The scripted acknowledgement applies to the next setting command only, so each error case
    // scripts its own.
    EXPECT_EQ(SetSetting(scanner, "0^`7654321\r"), OPOS_E_FAILURE);
    Unit([](ScaleScannerUnit& u, uint32_t) { u.ScriptAck(HostCommand::kSetting, sssim::Ack::kWithheld); });
    EXPECT_EQ(SetSetting(scanner, "0^`7654321\r"), OPOS_E_TIMEOUT);

    // The count must name bytes of the text and fit one record; other commands and the scale's
    // document are refused.
    EXPECT_EQ(SetSetting(scanner, selector, 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(SetSetting(scanner, selector, 7), OPOS_E_ILLEGAL);
    // The count rules match IsSettingCount: 0 and 7 against a six-byte text fail, and so does 126
    // against 200 bytes.
    EXPECT_EQ(SetSetting(scanner, std::string(200, '0'), 126), OPOS_E_ILLEGAL);
    long value = 6;
    BSTR none = nullptr;
    EXPECT_EQ(scanner.document->DirectIO(3, &value, &none), OPOS_E_ILLEGAL);
    EXPECT_EQ(scanner.document->DirectIO(1, nullptr, &none), OPOS_E_ILLEGAL);
    Binding& scale = NewBinding();
    // Opened without moving the clock: the port is already open, so this second document does not
    // wait.
    ASSERT_EQ(scale.document->OpenService("Scale", Profile("Scale"), scale.poif.Get(), kScale, 0),
              OPOS_SUCCESS);
    // Settings belong to the scanner, so the scale's document refuses them.
    EXPECT_EQ(SetSetting(scale, selector), OPOS_E_ILLEGAL);

    // The unit announces itself again: it is re-initialised, switched on and given its settings.
    const size_t selectors = Count(HostCommand::kSelector);
    device_->With([](ScaleScannerUnit& u, uint32_t now) { u.Announce(now); });
    // The unit's log of records and answers, printed only when one of the waits below fails.
    const auto records = [&] {
        return Unit([](ScaleScannerUnit& u, uint32_t) {
            std::string all;
            for (const auto& r : u.records()) all += r.text + "/" + r.answer + " ";
            return all;
        });
    };
    ASSERT_TRUE(AdvanceUntil([&] {
        // A fresh announcement makes the service re-initialise the unit, switch the scanner back
        // on and send its remembered selector again.
        return Count(HostCommand::kReinitialise) >= 2 && Count(HostCommand::kSelector) > selectors;
    })) << records();
    EXPECT_TRUE(AdvanceUntil([&] {
        return Unit([](ScaleScannerUnit& u, uint32_t) { return u.ScannerOn(); });
    })) << records();
    EXPECT_EQ(device_->Refusals(), "");
}

TEST_F(ScaleScannerPortDocTest, EnablingTheScannerWithoutAnAcknowledgementFails) {
    Binding& scanner = NewBinding();
    ASSERT_EQ(Open(scanner, "Scanner", kScanner), OPOS_SUCCESS);
    Unit([](ScaleScannerUnit& u, uint32_t) { u.ScriptAck(HostCommand::kScannerOn, sssim::Ack::kWithheld); });
    // Without an acknowledgement, enabling fails with OPOS_E_TIMEOUT and the document stays
    // disabled.
    EXPECT_EQ(WhileTimeRuns([&] { return scanner.document->SetPropertyNumber(3, 1); }), OPOS_E_TIMEOUT);
    EXPECT_EQ(scanner.document->GetPropertyNumber(3), 0);
    // Release does not disable; CheckHealth needs a claimed, enabled document.
    EXPECT_EQ(scanner.document->CheckHealth(1), OPOS_E_NOTCLAIMED);
    ASSERT_EQ(scanner.document->Claim(), OPOS_SUCCESS);
    EXPECT_EQ(scanner.document->CheckHealth(1), OPOS_E_DISABLED);
    ASSERT_EQ(WhileTimeRuns([&] { return scanner.document->SetPropertyNumber(3, 1); }), OPOS_SUCCESS);
    EXPECT_EQ(scanner.document->CheckHealth(1), OPOS_SUCCESS);
    EXPECT_EQ(scanner.document->GetPropertyString(1000001), "Internal HCheck:Complete");
    EXPECT_EQ(scanner.document->CheckHealth(2), OPOS_E_ILLEGAL);
    EXPECT_EQ(scanner.document->GetPropertyString(1000001), "External HCheck: Not Supported");
    // Index 13 may be set at any time per SetAccessOf, yet the document refuses it while enabled.
    EXPECT_EQ(scanner.document->SetPropertyNumber(13, 1), OPOS_E_ILLEGAL);  // while enabled
    EXPECT_EQ(scanner.document->ReleaseDevice(), OPOS_SUCCESS);
    EXPECT_EQ(scanner.document->GetPropertyNumber(3), 1);
    // A second release without a claim is refused.
    EXPECT_EQ(scanner.document->ReleaseDevice(), OPOS_E_ILLEGAL);
}

TEST_F(ScaleScannerPortDocTest, ACtsDropReachesTheScannerAndTheScale) {
    Binding& scanner = Enabled(kScanner);
    Binding& scale = Enabled(kScale);
    device_->SetCts(false);
    ASSERT_TRUE(AdvanceUntil([&] { return !scanner.poif->Calls().empty(); }));
    const auto call = scanner.poif->Calls().front();
    EXPECT_EQ(call.kind, "POError");
    EXPECT_EQ(call.first, 111);
    EXPECT_EQ(call.unit, 0);
    // One POError reaches the scanner's callback with result 111, extended result 0, locus 2 and a
    // response of 12 as it arrived.
    EXPECT_EQ(call.count, 2);
    EXPECT_EQ(call.response, 12);
    // The scale's document gets the same drop as a queued line error with result 111 and no bytes.
    Read r = NextRead(scale);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.result, 111);
    EXPECT_EQ(r.count, 0);
    // Reported once.
    clock_.Advance(1000);
    EXPECT_EQ(ReadScale(scale, 10, 10).result, 0);
    EXPECT_EQ(scanner.poif->Calls().size(), 1u);
}

TEST_F(ScaleScannerPortDocTest, ClearInputEmptiesTheScalesQueueAndItsEvent) {
    Binding& b = Enabled(kScale);
    const HANDLE ready = BindingEvent("SCL", b.document->GetPropertyNumber(106));
    ASSERT_EQ(Write(b, "11\r"), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(ready); }));
    // Run while the clock moves, and afterwards both the queued answer and the ready event are
    // gone.
    EXPECT_EQ(WhileTimeRuns([&] { return b.document->ClearInput(); }), OPOS_SUCCESS);
    EXPECT_FALSE(IsSet(ready));
    EXPECT_EQ(ReadScale(b, 10, 10).count, 0);
}

TEST_F(ScaleScannerPortDocTest, AfterAPowerFailureTheNextEnableChangeAsksTheUnitToIdentifyItself) {
    Binding& scanner = Enabled(kScanner);
    ASSERT_TRUE(device_->WaitForScannerOn(true, kBoundMs));
    const size_t reinitialisations = Count(HostCommand::kReinitialise);
    // The service sets this named event while the power-fail event is set and clears it once that
    // event is reset; the test creates it so it can watch both changes.
    platform::UniqueHandle notExist(
        ::CreateEventA(nullptr, TRUE, FALSE, ("OlePosPO_NotExist_" + port_).c_str()));
    ::SetEvent(powerFail_.Get());
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(notExist.Get()); }));
    ::ResetEvent(powerFail_.Get());
    ASSERT_TRUE(AdvanceUntil([&] { return !IsSet(notExist.Get()); }));

    // The disable first asks for the identification ("00" CR); the unit announces itself, the
    // delivery thread re-initialises it, and then the disable goes out.
    EXPECT_EQ(WhileTimeRuns([&] { return scanner.document->SetPropertyNumber(3, 0); }), OPOS_SUCCESS);
    // The enable change first asks the unit to identify itself. Its announcement leads to one more
    // re-initialisation before the scanner's disable goes out.
    EXPECT_EQ(Count(HostCommand::kIdentify), 1u);
    EXPECT_EQ(Count(HostCommand::kReinitialise), reinitialisations + 1);
    EXPECT_TRUE(AdvanceUntil([&] { return Count(HostCommand::kScannerOff) == 1; }));
    EXPECT_EQ(scanner.document->GetPropertyNumber(3), 0);
    // The next change does not ask again.
    EXPECT_EQ(WhileTimeRuns([&] { return scanner.document->SetPropertyNumber(3, 1); }), OPOS_SUCCESS);
    // The identify request is sent once per power failure; this second change sends none.
    EXPECT_EQ(Count(HostCommand::kIdentify), 1u);
    EXPECT_EQ(device_->Refusals(), "");
}

}  // namespace
