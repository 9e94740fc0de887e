// The single-cable unit's scanner in-process, bound to the scripted port server on a manual clock.
// The test stands in for the port server's delivery: it hands labels, errors and status updates to
// the scanner's callback object; the scripted server logs what the scanner sends it (the scanner is
// unit 1, whose binding logs its DirectIO, SetPropertyNumber and WritePort calls).
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/portclient/core/BindingRules.h"
#include "framework/ras/KvRAS.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/core/Clock.h"
#include "services/scalescanner/Scanner.h"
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
using Kind = RecordedEvent::Kind;
using scalesvc::CScanner;
using namespace std::string_literals;

constexpr DWORD kBoundMs = 20000;  // only reached when something hangs
constexpr long kDecodeData = 10001;
constexpr long kScanDataType = 10002;
constexpr long kScanData = 1010001;
constexpr long kScanDataLabel = 1010002;

class ScaleScannerScannerTest : public FakePortServerFixture {
  protected:
    void SetUp() override {
        port_ = "\\\\.\\pipe\\" + harness::UniqueName("ssscan");
        name_ = harness::UniqueName("SsScan");
        profile_ = Profile(name_);
        ASSERT_EQ(log_.Connect(kFakeScalePortProgId, CSOIFDriver::Program::kScaleScannerPort), 0);
        ASSERT_EQ(log_.OpenService("Log", "Log", nullptr, 0, 0), 0);
        PortLog();  // what earlier tests left
    }
    void TearDown() override {
        Script(0, "");
        harness::PumpUntil([&] { return !co().ServiceObject() || co().CallLong(L"Close") != OPOS_E_BUSY; },
                           kBoundMs);
        co().Close();
        log_.Disconnect();
    }

    std::unique_ptr<harness::DeviceProfile> Profile(const std::string& name) {
        auto profile = std::make_unique<harness::DeviceProfile>("Scanner", name, "unused");
        profile->SetString("Port", port_).SetString("Statistics", "Memory");
        return profile;
    }
    platform::ComPtr<IDispatch> MakeScanner(const char* portProgId = kFakeScalePortProgId) {
        ServiceEnvironment environment;
        environment.clock = &clock_;
        environment.eventLog = events_.Factory();
        environment.powerFailEvent = powerFail_.Factory();
        scanner_ = new CScanner(environment, portProgId);
        platform::ComPtr<IDispatch> device(static_cast<IDispatch*>(scanner_));
        scanner_->Release();
        return device;
    }
    void OpenClaimEnable() {
        device_ = MakeScanner();
        ASSERT_EQ(co().OpenWith(device_.Get(), "Scanner", name_), 0);
        ASSERT_EQ(co().CallLong(L"Claim", {1000}), 0);
        ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    }
    long Set(long index, long value) {
        co().CallLong(L"SetPropertyNumber", {index, value});
        return co().GetPropertyNumber(prop::kResultCode);
    }
    long DirectIO(long command, const std::string& text) {
        long data = 0;
        BSTR string = platform::BstrFromAnsi(text).Release();
        const long answer = co().CallLong(L"DirectIO", {command, &data, &string});
        ::SysFreeString(string);
        return answer;
    }
    platform::DispatchDriver Callback() { return platform::DispatchDriver(scanner_->CallbackObject()); }
    // The port server hands over one scanner message.
    void SendLabel(const std::string& bytes) {
        auto data =
            platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        Callback().CallMethod(L"POData", {platform::ByValue(0), platform::ByValue(1),
                                          platform::ByValue(static_cast<long>(bytes.size())), *data.Get()});
    }
    void SendStatusUpdate(long status) {
        Callback().CallMethod(L"POStatusUpdate", {platform::ByValue(status)});
    }
    void SendError(long result) {
        long response = 12;
        Callback().CallMethod(L"POError", {platform::ByValue(result), platform::ByValue(0),
                                           platform::ByValue(2), platform::ByRef(&response)});
    }
    std::vector<RecordedEvent> Delivered(Kind kind) {
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& e : co().Events().Events()) {
            if (e.kind == kind) found.push_back(e);
        }
        return found;
    }
    std::vector<Kind> Kinds() {
        std::vector<Kind> found;
        for (const RecordedEvent& e : co().Events().Events()) found.push_back(e.kind);
        return found;
    }
    bool WaitForEvents(size_t count) {
        return harness::PumpUntil([&] { return co().Events().Events().size() >= count; }, kBoundMs);
    }
    // Waits until the port-server thread has taken every message handed over (DataCount says so
    // for labels of an enabled scanner).
    bool WaitForDataCount(long count) {
        return harness::PumpUntil([&] { return co().GetPropertyNumber(prop::kDataCount) == count; },
                                  kBoundMs);
    }
    // What the scanner sent the port server since the last look.
    std::string PortLog() {
        long data = 0;
        BSTR text = ::SysAllocString(L"");
        log_.DirectIO(6, &data, &text);
        std::string log = platform::AnsiFromBstr(text);
        ::SysFreeString(text);
        return log;
    }
    // The port server's CheckHealth answer, and whether it reports the scanner.
    void Script(long checkHealth, const std::string& presence) {
        long data = checkHealth;
        BSTR text = platform::BstrFromAnsi(presence).Release();
        log_.DirectIO(10, &data, &text);
        ::SysFreeString(text);
    }
    DWORD ScanningSeconds() {
        CKvRAS reader;
        std::string counter = "TotalScanningTime";
        counter.resize(28, ' ');
        const char* names[] = {counter.c_str()};
        if (reader.Open("Scanner", name_.c_str(), "reader", port_.c_str(), "ScaleScannerService", nullptr, 1,
                        names, "ScaleScannerService") != 0)
            return 0xFFFFFFFF;
        const DWORD seconds = reader.GetCounter(0);
        reader.Close();
        return seconds;
    }

    platform::ManualClock clock_{5000};
    harness::CapturedEventLog events_;
    harness::PrivatePowerFail powerFail_;
    std::string port_;
    std::string name_;
    std::unique_ptr<harness::DeviceProfile> profile_;
    CSOIFDriver log_;
    CScanner* scanner_ = nullptr;
    platform::ComPtr<IDispatch> device_;
    std::unique_ptr<harness::StandInControlObject> control_ =
        std::make_unique<harness::StandInControlObject>();
    harness::StandInControlObject& co() { return *control_; }
};

// Each label becomes one data event with ScanData as received and, with DecodeData, the label
// without its prefix and its symbology.
TEST_F(ScaleScannerScannerTest, LabelsBecomeDataEventsWithTheirDecoding) {
    OpenClaimEnable();
    EXPECT_EQ(co().GetPropertyNumber(prop::kServiceObjectVersion), CScanner::kServiceObjectVersion);
    EXPECT_EQ(co().GetPropertyString(prop::kDeviceName), "Korvane Veltrony Scanner");
    EXPECT_EQ(Set(kDecodeData, 1), 0);
    const std::string longest(127, 'Q');
    const struct {
        std::string message;
        std::string scanData;
        std::string label;
        long type;
    } cases[] = {
        {"E0123456", "E0123456", "1234565", 102},
        {"FF12345670", "FF12345670", "12345670", 103},
        {"F4901234567894", "F4901234567894", "4901234567894", 104},
        {"D3123", "D3123", "123", 115},
        {"L*ABC*", "L*ABC*", "*ABC*", 108},
        {"A512345678901\x1C"
         "9",
         "A512345678901\x1C"
         "9",
         "512345678901\x1C"
         "9",
         0},                                                 // 0x1C at 13
        {longest + "XYZ", longest, longest.substr(1), 110},  // a record holds 127 bytes
        {"Q12\0"
         "34"s,
         "Q12", "12", 110},  // up to the first NUL
    };
    size_t delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scanData);
        ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
        SendLabel(c.message);
        ASSERT_TRUE(WaitForEvents(++delivered));
        EXPECT_EQ(co().GetPropertyString(kScanData), c.scanData);
        EXPECT_EQ(co().GetPropertyString(kScanDataLabel), c.label);
        EXPECT_EQ(co().GetPropertyNumber(kScanDataType), c.type);
        EXPECT_EQ(co().GetPropertyNumber(prop::kDataEventEnabled), 0);
    }
    EXPECT_EQ(Delivered(Kind::Data).size(), delivered);
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 0);

    // BinaryConversion spells the texts; DecodeData 0 empties the decoding and keeps ScanData.
    EXPECT_EQ(Set(prop::kBinaryConversion, 1), 0);
    EXPECT_EQ(co().GetPropertyString(kScanData), "513132");
    EXPECT_EQ(Set(prop::kBinaryConversion, 0), 0);
    EXPECT_EQ(Set(kDecodeData, 0), 0);
    EXPECT_EQ(co().GetPropertyString(kScanDataLabel), "");
    EXPECT_EQ(co().GetPropertyNumber(kScanDataType), 0);
    EXPECT_EQ(co().GetPropertyString(kScanData), "Q12");

    // A label while disabled, or an empty one, is lost.
    ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
    SendLabel("");
    ASSERT_EQ(Set(prop::kDeviceEnabled, 0), 0);
    SendLabel("FF12345670");
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    SendLabel("L*X*");
    ASSERT_TRUE(WaitForEvents(delivered + 1));
    EXPECT_EQ(co().GetPropertyString(kScanData), "L*X*");
    EXPECT_EQ(Delivered(Kind::Data).size(), delivered + 1);
}

// A data or error event waits while DataEventEnabled is 0, and so does everything queued behind it;
// FreezeEvents holds every event and releases them in order.
TEST_F(ScaleScannerScannerTest, HeldEventsWaitInOrder) {
    OpenClaimEnable();
    SendStatusUpdate(2001);  // nothing held: delivered at once
    ASSERT_TRUE(WaitForEvents(1));
    SendLabel("Q1");
    ASSERT_TRUE(WaitForDataCount(1));
    SendStatusUpdate(2004);
    SendLabel("Q2");
    ASSERT_TRUE(WaitForDataCount(2));
    clock_.Advance(1000);
    EXPECT_EQ(co().Events().Events().size(), 1u);

    ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::StatusUpdate, Kind::Data, Kind::StatusUpdate}));
    EXPECT_EQ(co().GetPropertyString(kScanData), "Q1");
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 1);
    ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(co().GetPropertyString(kScanData), "Q2");

    // Frozen: nothing goes, whatever DataEventEnabled says; thawed: all of it, in order.
    ASSERT_EQ(Set(prop::kFreezeEvents, 1), 0);
    ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
    SendLabel("Q3");
    SendStatusUpdate(2001);
    SendError(111);
    ASSERT_TRUE(WaitForDataCount(1));
    clock_.Advance(1000);
    EXPECT_EQ(co().Events().Events().size(), 4u);
    ASSERT_EQ(Set(prop::kFreezeEvents, 0), 0);
    ASSERT_TRUE(WaitForEvents(6));
    EXPECT_EQ(Kinds().back(), Kind::StatusUpdate);
    EXPECT_EQ(co().GetPropertyString(kScanData), "Q3");
    // The error waits for DataEventEnabled, which the label cleared.
    ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
    ASSERT_TRUE(WaitForEvents(7));
    EXPECT_EQ(Delivered(Kind::Error).at(0).values[0], 111);
    // After the error the scanner is in error until ClearInput; ResultCode is 0.
    EXPECT_TRUE(harness::PumpUntil([&] { return co().GetPropertyNumber(prop::kState) == 4; }, kBoundMs));
    EXPECT_EQ(co().GetPropertyNumber(prop::kResultCode), 0);
    EXPECT_EQ(co().CallLong(L"ClearInput"), 0);
    EXPECT_EQ(co().GetPropertyNumber(prop::kState), 2);
}

// ClearInput drops the labels waiting here and what the port server holds.
TEST_F(ScaleScannerScannerTest, ClearInputDropsTheWaitingLabels) {
    OpenClaimEnable();
    for (const char* label : {"Q1", "Q2", "Q3"}) SendLabel(label);
    ASSERT_TRUE(WaitForDataCount(3));
    SendStatusUpdate(2004);
    EXPECT_EQ(co().CallLong(L"ClearInput"), 0);
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 0);
    EXPECT_EQ(co().GetPropertyNumber(prop::kState), 2);
    // The status update stays and goes; no data event follows.
    ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
    ASSERT_TRUE(WaitForEvents(1));
    clock_.Advance(1000);
    EXPECT_EQ(Kinds(), std::vector<Kind>{Kind::StatusUpdate});
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataEventEnabled), 1);
}

// With AutoDisable the first label switches the scanner off (here and at the port server), counts
// the enabled period's seconds and leaves the power state reset; its data event still arrives and
// a second label is lost.
TEST_F(ScaleScannerScannerTest, AutoDisableEndsTheEnabledPeriodAsDisablingDoes) {
    OpenClaimEnable();
    ASSERT_EQ(Set(prop::kDeviceEnabled, 0), 0);
    ASSERT_EQ(Set(prop::kPowerNotify, 1), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    EXPECT_EQ(co().GetPropertyNumber(prop::kPowerState), 2001);
    ASSERT_EQ(Set(prop::kAutoDisable, 1), 0);
    PortLog();
    clock_.Advance(4200);
    SendLabel("Q1");
    ASSERT_TRUE(
        harness::PumpUntil([&] { return co().GetPropertyNumber(prop::kDeviceEnabled) == 0; }, kBoundMs));
    EXPECT_EQ(PortLog(), "S3=0;");
    EXPECT_EQ(ScanningSeconds(), 4u);
    EXPECT_EQ(co().GetPropertyNumber(prop::kPowerState), 2000);
    SendLabel("Q2");
    ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return !Delivered(Kind::Data).empty(); }, kBoundMs));
    EXPECT_EQ(co().GetPropertyString(kScanData), "Q1");
    clock_.Advance(1000);
    EXPECT_EQ(Delivered(Kind::Data).size(), 1u);
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 0);

    // Enabled again, a plain disable counts its period too.
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    clock_.Advance(3000);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 0), 0);
    EXPECT_EQ(ScanningSeconds(), 7u);
}

// FreezeEvents and AutoDisable reach the port server as the application sets them. With AutoDisable
// a label that cannot be queued (an empty one) leaves the scanner enabled and switches the port
// server's document on again; the next label switches both off.
TEST_F(ScaleScannerScannerTest, FreezeEventsAndAutoDisableReachThePortServer) {
    OpenClaimEnable();
    PortLog();
    const struct {
        long index;
        long value;
        std::string sent;
    } cases[] = {
        {prop::kFreezeEvents, 1, "S4=1;"},  {prop::kFreezeEvents, 0, "S4=0;"},
        {prop::kFreezeEvents, -5, "S4=1;"}, {prop::kFreezeEvents, 0, "S4=0;"},
        {prop::kAutoDisable, 7, "S10=1;"},  {prop::kAutoDisable, 0, "S10=0;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(Set(c.index, c.value), 0);
        EXPECT_EQ(PortLog(), c.sent);
    }

    ASSERT_EQ(Set(prop::kAutoDisable, 1), 0);
    PortLog();
    SendLabel("");
    std::string sent;
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            sent += PortLog();
            return !sent.empty();
        },
        kBoundMs));
    EXPECT_EQ(sent, "S3=1;");
    EXPECT_EQ(co().GetPropertyNumber(prop::kDeviceEnabled), 1);
    SendLabel("Q1");
    ASSERT_TRUE(
        harness::PumpUntil([&] { return co().GetPropertyNumber(prop::kDeviceEnabled) == 0; }, kBoundMs));
    EXPECT_EQ(PortLog(), "S3=0;");
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 1);
}

// DirectIO 1 turns the settings text into the selector and the field command, sent in that order;
// 501 beeps through the general unit.
TEST_F(ScaleScannerScannerTest, DirectIOSendsSettingsAndBeeps) {
    OpenClaimEnable();
    PortLog();
    const std::string selectorB = "D1=6:0^pBd\r;";
    const std::string fieldsB = "D1=23:0^`1FFF22FFdb333F4444d\r;";
    const struct {
        const char* name;
        long binaryConversion;
        std::string text;
        long result;
        std::string sent;
    } cases[] = {
        {"plain", 0, "T138,U,1,22,D,333,4444", 0, selectorB + fieldsB},
        {"no prefix", 0, "U,1,D,2", 0, "D1=6:0^pAd\r;D1=15:0^`1FFFdb2FFFd\r;"},
        {"nibbles", 1, "543133382<552<312<32322<442<3333332<34343434", 0, selectorB + fieldsB},
        {"decimal", 2, "084049051056044085044049044050050044068044051051051044052052052052", 0,
         selectorB + fieldsB},
        {"no bytes in nibbles", 1, "zz", 106, ""},
        {"a broken rule", 0, "T88,", 106, ""},
        {"six digits", 0, "U,123456,D,1", 106, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Set(prop::kBinaryConversion, c.binaryConversion), 0);
        EXPECT_EQ(DirectIO(1, c.text), c.result);
        EXPECT_EQ(co().GetPropertyNumber(prop::kResultCode), c.result);
        EXPECT_EQ(PortLog(), c.sent);
    }
    ASSERT_EQ(Set(prop::kBinaryConversion, 0), 0);
    // No scanner on the port server's line.
    Script(0, "absent");
    EXPECT_EQ(DirectIO(1, "U,1,D,2"), 107);
    Script(0, "");
    EXPECT_EQ(PortLog(), "");

    EXPECT_EQ(DirectIO(501, ""), 0);
    EXPECT_EQ(PortLog(), "W0=334\r;");
    EXPECT_EQ(DirectIO(2, ""), 106);
    platform::UniqueHandle notExist(
        ::CreateEventA(nullptr, TRUE, FALSE, portclient::PortObjectName("NotExist", port_).c_str()));
    ::SetEvent(notExist.Get());
    EXPECT_EQ(DirectIO(501, ""), 107);
    EXPECT_EQ(PortLog(), "");
    ::ResetEvent(notExist.Get());
}

// CheckHealth(1) answers what the port server answers, with its text.
TEST_F(ScaleScannerScannerTest, CheckHealthAnswersThePortServersCode) {
    OpenClaimEnable();
    for (long answer : {0L, 111L, 105L}) {
        Script(answer, "");
        EXPECT_EQ(co().CallLong(L"CheckHealth", {1}), answer);
        EXPECT_EQ(co().GetPropertyString(prop::kCheckHealthText), "fake:1000001");
    }
    EXPECT_EQ(co().CallLong(L"CheckHealth", {4}), 106);
    EXPECT_EQ(co().GetPropertyString(prop::kCheckHealthText), "fake:1000001");
}

// Events reach the application from Claim to Release: the delivery switch goes off with disabling
// and on with enabling.
TEST_F(ScaleScannerScannerTest, ReleaseDropsWhatWaitsAndClaimStartsAfresh) {
    OpenClaimEnable();
    SendLabel("Q1");
    ASSERT_TRUE(WaitForDataCount(1));
    EXPECT_EQ(co().CallLong(L"Release"), 0);
    EXPECT_EQ(co().CallLong(L"Release"), 106);
    EXPECT_EQ(co().GetPropertyNumber(prop::kDataCount), 0);
    ASSERT_EQ(co().CallLong(L"Claim", {0}), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    ASSERT_EQ(Set(prop::kDataEventEnabled, 1), 0);
    SendLabel("Q2");
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(co().GetPropertyString(kScanData), "Q2");
    EXPECT_EQ(Delivered(Kind::Data).size(), 1u);
}

DWORD HandleCount() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
}

bool WindowExists(const std::string& name) {
    return ::FindWindowExA(HWND_MESSAGE, nullptr, nullptr, name.c_str()) != nullptr;
}

// A failed OpenService keeps nothing it made, at whichever step it fails, and the next OpenService
// of the same object succeeds.
TEST_F(ScaleScannerScannerTest, AFailedOpenServiceLeavesNothingBehind) {
    const struct {
        const char* name;
        const char* deviceName;  // nullptr: this test's profile
        const char* portProgId;
        bool lackSOData;
        bool squatStatistics;  // another kind of object holds the statistics mutex's name
        long result;
    } cases[] = {
        {"no profile", "SsScanNoSuchKey", kFakeScalePortProgId, false, false, 109},
        {"statistics", nullptr, kFakeScalePortProgId, false, true, 111},
        {"unit absent", "Absent", kFakeScalePortProgId, false, false, 107},
        {"no port server", nullptr, "OPOS.PortObject.NoSuchPort.SOIF.1", false, false, 104},
        {"control object without SOData", nullptr, kFakeScalePortProgId, true, false, 104},
    };
    const auto absent = Profile("Absent");
    {
        // What the process makes once (window class, trace binding, the server's proxy) stays.
        device_ = MakeScanner();
        ASSERT_EQ(co().OpenWith(device_.Get(), "Scanner", name_), 0);
        ASSERT_EQ(co().CallLong(L"Claim", {1000}), 0);
        ASSERT_EQ(co().Close(), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string deviceName = c.deviceName != nullptr ? c.deviceName : name_;
        platform::ComPtr<IDispatch> device = MakeScanner(c.portProgId);
        const DWORD handlesBefore = HandleCount();
        {
            platform::UniqueHandle squatter;
            if (c.squatStatistics) {
                const std::string mutexName = "KvOPOS_RASMutex_Scanner_" + deviceName;
                squatter.Reset(::CreateEventA(nullptr, TRUE, FALSE, mutexName.c_str()));
            }
            harness::StandInControlObject attempt;
            if (c.lackSOData) attempt.Events().HideName(L"SOData");
            EXPECT_EQ(attempt.OpenWith(device.Get(), "Scanner", deviceName), c.result);
            EXPECT_FALSE(WindowExists(deviceName));
        }
        EXPECT_EQ(HandleCount(), handlesBefore);
        if (c.portProgId != kFakeScalePortProgId) continue;
        harness::StandInControlObject again;
        ASSERT_EQ(again.OpenWith(device.Get(), "Scanner", name_), 0);
        EXPECT_EQ(again.GetPropertyNumber(prop::kState), 2);
        EXPECT_EQ(again.Close(), 0);
    }
}

}  // namespace
