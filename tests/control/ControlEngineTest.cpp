// The control engine in-process against service-object doubles: binding through the registry
// profile, the failure table of Open, forwarding with its gates and closed answers, the container's
// freezes, and callbacks turned into events through the control's own window.
#include <gtest/gtest.h>

#include <olectl.h>

#include <memory>
#include <string>

#include "control/printer/core/PosPrinterMembers.h"
#include "framework/core/ResultCodes.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Strings.h"
#include "tests/control/CallArguments.h"
#include "tests/control/ServiceDouble.h"
#include "tests/control/TestControl.h"
#include "tests/harness/DeviceProfile.h"

namespace {

using controltest::Bool;
using controltest::ServiceDouble;
using controltest::ServiceDoubleClass;
using controltest::TestControl;
using controltest::Text;
using platform::ByRef;
using platform::ByValue;

// The device key name of the profile written for each test; Open defaults to it, and OpenService
// is expected to receive it.
const char kDevice[] = "EngineDouble";

// Each test gets a fresh control built on the printer member table, a registry profile that binds
// kDevice to the service double's ProgID, and a factory that records every double it makes, so a
// test can inspect the calls the control made on its service object.
class ControlEngineTest : public testing::Test {
  protected:
    void SetUp() override {
        control_.reset(new TestControl(control::PosPrinterTable()));
        // Create must succeed before any call because it makes the control's own window; an ASSERT
        // failing in SetUp stops the test before its body runs.
        ASSERT_EQ(control_->Engine().Create(), S_OK);
    }

    // Drives Open through the control's dispatch, as a container would. The BSTR stays alive until
    // CallLong returns, since the argument VARIANT only points at it.
    long Open(const std::string& name = kDevice) {
        platform::UniqueBstr text = platform::BstrFromAnsi(name);
        return control_->CallLong(L"Open", {Text(text)});
    }
    // The double made last, which is the one the latest Open bound. It is meaningful only after an
    // Open has made a double.
    ServiceDouble& Bound() { return doubles_.Made(doubles_.MadeCount() - 1); }

    // The control is reference counted, so the fixture's pointer gives up its reference through
    // Release rather than delete.
    struct Releaser {
        void operator()(TestControl* control) const { control->Release(); }
    };
    // Declared before control_ so it outlives the control: members are destroyed in reverse order,
    // and a control destroyed while opened still closes and releases its double.
    ServiceDoubleClass doubles_;
    // Registry profile that lives as long as the fixture and names ServiceDoubleClass::kProgId as
    // the service object.
    harness::DeviceProfile profile_{"POSPrinter", kDevice, ServiceDoubleClass::kProgId};
    std::unique_ptr<TestControl, Releaser> control_;
};

// An alias resolves to the profile's device key, and OpenService receives that key name, not the
// alias the caller used.
TEST_F(ControlEngineTest, OpensThroughAnAliasAndPassesTheDeviceKeyName) {
    profile_.AddAlias("FrontCounter");
    ASSERT_EQ(Open("FrontCounter"), 0);
    EXPECT_EQ(Bound().Calls().at(0), std::string("OpenService(POSPrinter,") + kDevice + ",control)");
    // Right after OpenService, the control reads property number 8 from the service object before
    // doing anything else.
    EXPECT_EQ(Bound().Calls().at(1), "GetPropertyNumber(8)");
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 0) << "the service object's from now on";
    // The second Open is refused with 106 without creating another double, and the first double
    // stays alive.
    EXPECT_EQ(Open(), 106) << "a second Open keeps the first service object";
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 106);
    EXPECT_EQ(doubles_.MadeCount(), 1u);
    EXPECT_TRUE(doubles_.Alive(0));
}

// Each row scripts one way for Open to fail. Wherever it fails, the answer equals ResultCode,
// State is back at the closed 1, exactly one double was made, and that double has been released.
TEST_F(ControlEngineTest, AFailedOpenAnswersItsCodeAndHoldsNothing) {
    const struct {
        const char* what;
        std::function<void(controltest::ServiceScript&)> script;
        long code;
        bool closedAgain;  // the service object's Close was called
    } cases[] = {
        {"CutPaper missing", [](auto& s) { s.hidden = {L"CutPaper"}; }, 104, false},
        {"GetPropertyNumber missing", [](auto& s) { s.hidden = {L"GetPropertyNumber"}; }, 104, false},
        {"OpenService refuses", [](auto& s) { s.openAnswer = 111; }, 111, false},
        {"release 0.9", [](auto& s) { s.version = 9000; }, 104, true},
        {"OpenService raises", [](auto& s) { s.openServiceRaises = true; }, 104, false},
        {"ServiceObjectVersion raises", [](auto& s) { s.versionRaises = true; }, 104, true},
    };
    for (const auto& c : cases) {
        // The script is cleared for each case so that one row's fault does not leak into the next
        // Open.
        doubles_.Script() = {};
        c.script(doubles_.Script());
        // Index of the double this case's Open will make, used to find it after the call.
        const size_t made = doubles_.MadeCount();
        EXPECT_EQ(Open(), c.code) << c.what;
        EXPECT_EQ(control_->GetLong(L"ResultCode"), c.code) << c.what;
        EXPECT_EQ(control_->GetLong(L"State"), 1) << c.what;
        ASSERT_EQ(doubles_.MadeCount(), made + 1) << c.what;
        EXPECT_FALSE(doubles_.Alive(made)) << c.what << ": released";
        // Only the two release rows expect Close, and only once. Version 9000 splits into major 0
        // and minor 9, so it is too old even though the minor is high. When a name is missing, or
        // OpenService refuses or raises, Close must not be called.
        EXPECT_EQ(doubles_.Made(made).CountOf("Close()"), c.closedAgain ? 1u : 0u) << c.what;
    }
    // The next Open starts clean.
    doubles_.Script() = {};
    // After six failed Opens the control holds no service object, so a plain Open still succeeds.
    EXPECT_EQ(Open(), 0);
}

// Hidden optional names do not stop the binding. The default release reaches TransactionPrint's
// gate, yet the control answers the call with 104 itself and the double never sees it.
TEST_F(ControlEngineTest, WithoutOptionalNamesTheOpenSucceeds) {
    doubles_.Script().hidden = {L"TransactionPrint", L"ValidateData"};
    EXPECT_EQ(Open(), 0);
    // The release has them, the service object does not offer them: 104 with the override.
    EXPECT_EQ(control_->CallLong(L"TransactionPrint", {ByValue(2), ByValue(11)}), 104);
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 104);
    EXPECT_EQ(Bound().CountOf("TransactionPrint(2,11)"), 0u);
}

// A registry value written for one case and removed after it, whatever the case's outcome.
class ScopedValue {
  public:
    // Creates the key if needed and writes one value. An empty name becomes nullptr, which
    // addresses the key's unnamed default value.
    ScopedValue(std::wstring key, std::wstring name, DWORD type, const void* data, DWORD size)
        : key_(std::move(key)), name_(std::move(name)) {
        platform::UniqueRegKey opened;
        platform::CreateRegKey(HKEY_LOCAL_MACHINE, key_, KEY_ALL_ACCESS, opened);
        // ANSI, as the profile tools write the texts.
        const std::string ansiName = platform::AnsiFromWide(name_);
        ::RegSetValueExA(opened.Get(), ansiName.empty() ? nullptr : ansiName.c_str(), 0, type,
                         static_cast<const BYTE*>(data), size);
    }
    // Deletes only the value and leaves the key in place; an empty name again addresses the
    // default value.
    ~ScopedValue() {
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.empty() ? nullptr : name_.c_str());
    }

  private:
    std::wstring key_;
    std::wstring name_;
};

using ProfileValues = ControlEngineTest;

// An alias value in the class key is followed only when it is registry text of acceptable length,
// and a ProgID default value must be such text too. Values that are rejected behave as if they
// were absent.
TEST_F(ProfileValues, OnlyBoundedTextsNameADeviceOrAService) {
    harness::DeviceProfile target{"POSPrinter", "AliasTarget", ServiceDoubleClass::kProgId};
    const DWORD number = 7;
    // 300 characters, which is over the 255-character limit ControlRulesTest checks for profile
    // texts.
    const std::string longName(300, 'x');
    // Eleven bytes with no terminating NUL; the expectations still read this as AliasTarget.
    const char unterminated[] = {'A', 'l', 'i', 'a', 's', 'T', 'a', 'r', 'g', 'e', 't'};
    const struct {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
        long code;
        const char* opened;  // the device key name OpenService got
    } aliases[] = {
        {"text", REG_SZ, "AliasTarget", 12, 0, "AliasTarget"},
        {"text without terminator", REG_SZ, unterminated, sizeof unterminated, 0, "AliasTarget"},
        {"number", REG_DWORD, &number, sizeof number, 0, kDevice},
        {"binary", REG_BINARY, "AliasTarget", 12, 0, kDevice},
        {"too long", REG_SZ, longName.c_str(), static_cast<DWORD>(longName.size() + 1), 0, kDevice},
    };
    const std::wstring classKey = L"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";
    for (const auto& c : aliases) {
        // The value named like the device stands for it; the other one names nothing to open.
        const ScopedValue alias(classKey, platform::WideFromAnsi(kDevice), c.type, c.data, c.size);
        // A second value under a name with no profile of its own. Open("Counter") can succeed only
        // by following an accepted alias to AliasTarget; otherwise no profile key exists and the
        // answer is 109.
        const ScopedValue stray(classKey, L"Counter", c.type, c.data, c.size);
        EXPECT_EQ(Open("Counter"), c.opened == std::string("AliasTarget") ? 0 : 109) << c.what;
        // Closes whatever the previous Open did. After a failed Open this answers 101 and is
        // ignored, but skipping it after a successful Open would make the next Open answer 106.
        control_->CallLong(L"Close");
        // A rejected alias falls back to the device's own key, so every row still opens; only the
        // key name passed to OpenService differs.
        ASSERT_EQ(Open(), c.code) << c.what;
        EXPECT_EQ(Bound().Calls().at(0), std::string("OpenService(POSPrinter,") + c.opened + ",control)")
            << c.what;
        // The bound double is released before the next row's alias is written.
        EXPECT_EQ(control_->CallLong(L"Close"), 0);
    }

    // The device key whose unnamed default value holds the ProgID.
    const std::wstring deviceKey = harness::ProfileKeyPath("POSPrinter", kDevice);
    const struct {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
        long code;
    } progIds[] = {
        {"number", REG_DWORD, &number, sizeof number, 109},
        {"binary", REG_BINARY, ServiceDoubleClass::kProgId, 10, 109},
        {"too long", REG_SZ, longName.c_str(), static_cast<DWORD>(longName.size() + 1), 109},
        {"empty", REG_SZ, "", 1, 109},
        {"unknown", REG_SZ, "Tallyra.NoSuchService", 22, 104},
    };
    // Each row replaces the ProgID. Malformed values answer 109, as a missing profile does, while
    // well-formed text naming no registered class answers 104.
    for (const auto& c : progIds) {
        const ScopedValue progId(deviceKey, L"", c.type, c.data, c.size);
        EXPECT_EQ(Open(), c.code) << c.what;
        EXPECT_EQ(control_->GetLong(L"ResultCode"), c.code) << c.what;
    }
}

// With no key for the device, Open answers 109 and no double is created.
TEST_F(ControlEngineTest, MissingProfileKeysAnswer109) {
    EXPECT_EQ(Open("NoSuchDevice"), 109);
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 109);
    EXPECT_EQ(doubles_.MadeCount(), 0u);
}

// Before any Open, methods with and without arguments answer 101, numeric properties return fixed
// closed values, and text properties return "[Error]". Only the control's own version and
// description carry real content.
TEST_F(ControlEngineTest, WhileClosedTheControlAnswersItself) {
    for (const wchar_t* method : {L"Claim", L"CheckHealth", L"CutPaper", L"BeginInsertion"})
        EXPECT_EQ(control_->CallLong(method, {ByValue(1)}), 101) << method;
    for (const wchar_t* method : {L"Release", L"ClearOutput", L"EndRemoval", L"Close"})
        EXPECT_EQ(control_->CallLong(method), 101) << method;
    const struct {
        const wchar_t* property;
        long value;
    } numbers[] = {{L"ResultCode", 101}, {L"ResultCodeExtended", 0}, {L"State", 1},
                   {L"Claimed", 0},      {L"OutputID", 0},           {L"ControlObjectVersion", 1003000}};
    // 1003000 is the control's own version; by the split tested in ControlRulesTest it is major 1,
    // minor 3.
    for (const auto& c : numbers) EXPECT_EQ(control_->GetLong(c.property), c.value) << c.property;
    for (const wchar_t* property :
         {L"CheckHealthText", L"DeviceName", L"ServiceObjectDescription", L"ErrorString"})
        EXPECT_EQ(control_->GetText(property), "[Error]");
    EXPECT_EQ(control_->GetText(L"ControlObjectDescription").rfind("OPOS POSPrinter OLE Control Object ", 0),
              0u);
    // A write while closed still returns S_OK to the container. The refusal shows only through
    // ResultCode 101, and no property is marked modified.
    EXPECT_EQ(control_->Put(L"DeviceEnabled", Bool(true)), S_OK);
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 101);
    EXPECT_EQ(control_->ModifiedCount(), 0u);
}

// Each release is scripted with values that differ from the closed defaults, so a gated member
// shows either the service object's value or the control's own 0, "[Error]" or 104. 1000017 splits
// into minor 0, 1002000 into minor 2, and 2000000 into major 2 with minor 0, which shuts every
// gate.
TEST_F(ControlEngineTest, TheServiceObjectsReleaseGatesMembers) {
    const struct {
        long version;
        bool errorLevel;        // minor >= 1
        bool binaryConversion;  // minor >= 2
        bool powerNotify;       // minor >= 3
    } cases[] = {
        {1000017, false, false, false}, {1002000, true, true, false},   {1003000, true, true, true},
        {1012000, true, true, true},    {2000000, false, false, false},
    };
    for (const auto& c : cases) {
        doubles_.Script() = {};
        doubles_.Script().version = c.version;
        // Pairs of property number and value: the reads below pair 8035 with ErrorLevel, 11 with
        // BinaryConversion and 14 with PowerState, and the writes pair 13 with PowerNotify.
        doubles_.Script().numbers = {{8035, 3}, {11, 2}, {13, 1}, {14, 2001}};
        doubles_.Script().texts = {{1008005, "jam"}};
        doubles_.Script().answers = {{"TransactionPrint", 0}};
        ASSERT_EQ(Open(), 0) << c.version;
        ServiceDouble& service = Bound();
        const std::string version = std::to_string(c.version);
        EXPECT_EQ(control_->GetLong(L"ErrorLevel"), c.errorLevel ? 3 : 0) << version;
        EXPECT_EQ(control_->GetText(L"ErrorString"), c.errorLevel ? "jam" : "[Error]") << version;
        EXPECT_EQ(control_->CallLong(L"TransactionPrint", {ByValue(2), ByValue(11)}), c.errorLevel ? 0 : 104)
            << version;
        EXPECT_EQ(control_->GetLong(L"ResultCode"), c.errorLevel ? 0 : 104) << version;
        EXPECT_EQ(control_->GetLong(L"BinaryConversion"), c.binaryConversion ? 2 : 0) << version;
        // A write to a gated property returns S_OK either way. It reaches the service object only
        // when the minor release passes the gate; otherwise ResultCode is left at 104.
        EXPECT_EQ(control_->Put(L"BinaryConversion", ByValue(1)), S_OK);
        EXPECT_EQ(service.CountOf("SetPropertyNumber(11,1)"), c.binaryConversion ? 1u : 0u) << version;
        if (!c.binaryConversion) {
            EXPECT_EQ(control_->GetLong(L"ResultCode"), 104) << version;
        }
        EXPECT_EQ(control_->GetLong(L"PowerState"), c.powerNotify ? 2001 : 0) << version;
        EXPECT_EQ(control_->Put(L"PowerNotify", ByValue(1)), S_OK);
        EXPECT_EQ(service.CountOf("SetPropertyNumber(13,1)"), c.powerNotify ? 1u : 0u) << version;
        if (!c.powerNotify) {
            EXPECT_EQ(control_->GetLong(L"ResultCode"), 104) << version;
        }
        // Closing after each release lets the next row's Open succeed instead of answering 106.
        EXPECT_EQ(control_->CallLong(L"Close"), 0);
    }
}

// Numeric reads come from the service object's scripted numbers. With no override, ResultCode
// reports the service object's 114, and a boolean property's 1 comes back as -1.
TEST_F(ControlEngineTest, PropertiesAndMethodsAreForwarded) {
    doubles_.Script().numbers = {{6, 114}, {7, 201}, {9, 2}, {8516, 1}};
    doubles_.Script().answers = {{"PrintBarCode", 114}};
    ASSERT_EQ(Open(), 0);
    ServiceDouble& service = Bound();
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 114);
    EXPECT_EQ(control_->GetLong(L"ResultCodeExtended"), 201);
    EXPECT_EQ(control_->GetLong(L"State"), 2);
    EXPECT_EQ(control_->GetLong(L"CapRecBarCode"), -1) << "a BOOL property answers VARIANT_TRUE";
    platform::UniqueBstr data = platform::BstrFromAnsi("4901234567894");
    // The double's log lists the numeric arguments before the data text, so the expected line has
    // the six numbers first.
    EXPECT_EQ(control_->CallLong(L"PrintBarCode", {ByValue(2), Text(data), ByValue(104), ByValue(80),
                                                   ByValue(2), ByValue(-2), ByValue(-13)}),
              114);
    EXPECT_EQ(service.CountOf("PrintBarCode(2,104,80,2,-2,-13,4901234567894)"), 1u);
    // Booleans reach the service object as 1 and 0.
    EXPECT_EQ(control_->Put(L"DeviceEnabled", Bool(true)), S_OK);
    // -1 reaches the service object as 1, the same as VARIANT_TRUE from Bool.
    EXPECT_EQ(control_->Put(L"AsyncMode", ByValue(-1)), S_OK);
    EXPECT_EQ(control_->Put(L"FlagWhenIdle", Bool(false)), S_OK);
    EXPECT_EQ(service.CountOf("SetPropertyNumber(3,1)"), 1u);
    EXPECT_EQ(service.CountOf("SetPropertyNumber(8001,1)"), 1u);
    EXPECT_EQ(service.CountOf("SetPropertyNumber(8005,0)"), 1u);
    // DeviceEnabled marks nothing modified; the other two do.
    EXPECT_EQ(control_->ModifiedCount(), 2u);
}

// A write to a read-only property is refused inside Invoke with an EXCEPINFO whose strings the
// caller must free, and it never reaches the service object.
TEST_F(ControlEngineTest, ReadOnlyPropertiesRefuseWriting) {
    ASSERT_EQ(Open(), 0);
    platform::DispatchDriver self(control_.get());
    EXCEPINFO exception{};
    const DISPID claimed = *self.IdOf(L"Claimed");
    EXPECT_EQ(self.Invoke(claimed, DISPATCH_PROPERTYPUT, {Bool(true)}, nullptr, &exception),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, CTL_E_SETNOTSUPPORTED);
    // With the text a script host shows (not an unknown error).
    EXPECT_EQ(platform::AnsiFromBstr(exception.bstrDescription), "Property is read-only");
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrHelpFile);
    EXPECT_EQ(Bound().CountOf("SetPropertyNumber(1,1)"), 0u);
}

// By-reference arguments carry the caller's values in and the service object's values out: 5 and
// "given" go in, and 77 and "written" come back.
TEST_F(ControlEngineTest, DirectIOHandsBackWhatTheServiceObjectWrote) {
    doubles_.Script().directIOData = 77;
    doubles_.Script().directIOText = "written";
    ASSERT_EQ(Open(), 0);
    long data = 5;
    // Release takes the BSTR out of its wrapper because the call may replace it through the
    // reference; the test frees whatever string is left afterwards.
    BSTR text = platform::BstrFromAnsi("given").Release();
    EXPECT_EQ(control_->CallLong(L"DirectIO", {ByValue(9), ByRef(&data), ByRef(&text)}), 0);
    EXPECT_EQ(Bound().CountOf("DirectIO(9,5,given)"), 1u);
    EXPECT_EQ(data, 77);
    EXPECT_EQ(platform::AnsiFromBstr(text), "written");
    ::SysFreeString(text);
}

// Close before Open answers 101. A refused Close keeps the control opened and the double alive;
// destroying the control then calls Close a second time and releases the double.
TEST_F(ControlEngineTest, CloseAnswersAndReleasesOnlyOnSuccess) {
    EXPECT_EQ(control_->CallLong(L"Close"), 101);
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 101);
    doubles_.Script().closeAnswer = 111;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(control_->CallLong(L"Close"), 111) << "refused: still opened";
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 111);
    EXPECT_TRUE(doubles_.Alive(0));
    control_.reset();  // destroying an opened control closes its service object
    EXPECT_EQ(doubles_.Made(0).CountOf("Close()"), 2u);
    EXPECT_FALSE(doubles_.Alive(0));
}

TEST_F(ControlEngineTest, ASuccessfulCloseLeavesResultCodeZero) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(control_->CallLong(L"Close"), 0);
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 0);
    EXPECT_FALSE(doubles_.Alive(0));
    // After a successful Close, the control answers calls itself again.
    EXPECT_EQ(control_->CallLong(L"Claim", {ByValue(0)}), 101);
    EXPECT_EQ(control_->GetLong(L"ResultCode"), 101);
}

// Freezes nest, and only the outermost freeze and its matching thaw reach the service object. The
// freeze made before Open is replayed as the third call, after OpenService and the number read.
// The sequence then reaches 0 once, ignores the unmatched thaw, and freezes and thaws once more,
// giving two of each.
TEST_F(ControlEngineTest, ContainerFreezesAreForwardedOnceEachWay) {
    control::ControlEngine& engine = control_->Engine();
    engine.OnFreezeEvents(true);  // before Open: replayed after OpenService
    ASSERT_EQ(Open(), 0);
    ServiceDouble& service = Bound();
    EXPECT_EQ(service.Calls().at(2), "COFreezeEvents(1)");
    engine.OnFreezeEvents(true);
    engine.OnFreezeEvents(false);
    engine.OnFreezeEvents(false);
    engine.OnFreezeEvents(false);  // a thaw without a freeze
    engine.OnFreezeEvents(true);
    engine.OnFreezeEvents(true);
    engine.OnFreezeEvents(false);
    engine.OnFreezeEvents(false);
    EXPECT_EQ(service.CountOf("COFreezeEvents(1)"), 2u);
    EXPECT_EQ(service.CountOf("COFreezeEvents(0)"), 2u);
}

// The service object's callbacks become events on the container's handler, and by-reference
// arguments the handler changes flow back to the service object.
TEST_F(ControlEngineTest, CallbacksFireEventsWithTheirAnswersWrittenBack) {
    ASSERT_EQ(Open(), 0);
    ServiceDouble& service = Bound();
    control_->SetHandler([](DISPID dispid, DISPPARAMS& params) {
        // rgvarg holds the arguments in reverse order, so index 0 is the string and index 1 the
        // data.
        if (dispid == 1) {  // DirectIOEvent(EventNumber, pData, pString)
            *params.rgvarg[1].plVal = 5;
            ::SysFreeString(*params.rgvarg[0].pbstrVal);
            *params.rgvarg[0].pbstrVal = ::SysAllocString(L"abc");
        }
        // ErrorEvent's response is its last argument, hence index 0; the 12 written here comes
        // back as ErrorEvent's result.
        if (dispid == 2) *params.rgvarg[0].plVal = 12;  // ErrorEvent: ER_CLEAR
    });
    long data = 1;
    std::string text = "from service";
    service.DirectIOEvent(31, data, text);
    EXPECT_EQ(data, 5);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(service.ErrorEvent(111, 0, 2, 11), 12);
    EXPECT_EQ(service.CallBack(L"SOOutputComplete", {ByValue(42)}), S_OK);
    EXPECT_EQ(service.CallBack(L"SOStatusUpdate", {ByValue(2001)}), S_OK);
    const auto& events = control_->Events();
    ASSERT_EQ(events.size(), 4u);
    // Events are recorded with their arguments as fired, before the handler writes: DirectIOEvent
    // shows data 1 and the original text, and ErrorEvent shows the response 11.
    const struct {
        DISPID dispid;
        std::vector<long> numbers;
        const char* text;
    } expected[] = {{1, {31, 1}, "from service"}, {2, {111, 0, 2, 11}, ""}, {3, {42}, ""}, {4, {2001}, ""}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].dispid, expected[i].dispid);
        EXPECT_EQ(events[i].numbers, expected[i].numbers) << i;
        EXPECT_EQ(events[i].text, expected[i].text) << i;
    }
    platform::UniqueVariant pid;
    EXPECT_EQ(service.CallBack(L"SOProcessID", {}), S_OK);
    // SOProcessID reports the current process because the control runs in-process here.
    EXPECT_EQ(control_->CallLong(L"SOProcessID"), static_cast<long>(::GetCurrentProcessId()));
}

// WM_COMMAND messages sent straight to the control's window fire nothing and return 0, and a
// callback that arrives after Close is dropped.
TEST_F(ControlEngineTest, EventsFireOnlyWhileOpenedAndOnlyFromTheirCallback) {
    ASSERT_EQ(Open(), 0);
    // Holds the callback dispatch the service object was given, so it can still be called after
    // Close releases the double.
    platform::ComPtr<IDispatch> control(Bound().Control());
    const HWND window = control_->Engine().Window();
    // Commands sent from outside a callback have no arguments to fire with.
    for (WPARAM command : {0x6881, 0x6882, 0x6883, 0x6884, 0x6885})
        EXPECT_EQ(::SendMessageW(window, WM_COMMAND, command, 0), 0) << command;
    EXPECT_TRUE(control_->Events().empty());
    ASSERT_EQ(control_->CallLong(L"Close"), 0);
    platform::DispatchDriver callbacks(control.Get());
    EXPECT_EQ(callbacks.CallMethod(L"SOOutputComplete", {ByValue(7)}), S_OK);
    EXPECT_TRUE(control_->Events().empty()) << "dropped after Close";
}

// The control's own window has a fixed title and ID, is hidden, carries WS_CHILD, and shares its
// parent with a window created under HWND_MESSAGE, which shows it is message-only.
TEST_F(ControlEngineTest, TheOwnWindowIsAHiddenMessageOnlyChild) {
    const HWND window = control_->Engine().Window();
    ASSERT_NE(window, nullptr);
    wchar_t name[32] = {};
    ::GetWindowTextW(window, name, 32);
    EXPECT_STREQ(name, L"OPOSPtrCO");
    EXPECT_EQ(::GetDlgCtrlID(window), 0x6880);
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_NE(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD, 0);
    const HWND other =
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_EQ(::GetAncestor(window, GA_PARENT), ::GetAncestor(other, GA_PARENT)) << "message-only";
    ::DestroyWindow(other);
}

// Create with a destroyed parent returns the Win32 invalid-handle error and leaves no window; the
// control is still released through its reference count.
TEST(ControlEngineWindow, AControlWithoutItsWindowIsNotCreated) {
    // A parent that no longer exists: the own window cannot be made.
    const HWND gone =
        ::CreateWindowExW(0, L"STATIC", L"gone", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    ::DestroyWindow(gone);
    TestControl* control = new TestControl(control::PosPrinterTable());
    EXPECT_EQ(control->Engine().Create(gone), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(control->Engine().Window(), nullptr);
    control->Release();
}

}  // namespace
