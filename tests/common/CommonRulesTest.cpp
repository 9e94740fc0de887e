// The OPOS state and property rules that every service object keeps the same way, as one table run
// against each service library. A library joins with one entry in Libraries(): its ProgID, its
// device class, its simulator and profile, and the rules its device answers differently (each
// exception replaces the common expectation of one rule for that library only).
//
// Each case creates the service object by ProgID through the stand-in control object, from a fresh
// device profile whose port is the library's simulator on a named pipe; one simulator serves every
// case of its library. A rule that needs a power-fail event of its own makes the object in-process
// instead, with the library's service object built into this program. A library whose objects
// reach their device through a port server program names the program: it is registered for the
// run, and COM starts it to open the simulator's pipe for the objects.

// First: it keeps windows.h's CreateWindow macro away from the method of that name.
#include "services/linedisplay/LineDisplay.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/portclient/DllFromPO.h"
#include "framework/portclient/SOIFDriver.h"
#include "framework/service/core/CommonProperties.h"
#include "framework/shell/ServiceEnvironment.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Strings.h"
#include "services/drawerpower/CashDrawer.h"
#include "services/portprinter/PortPrinter.h"
#include "services/printer/Printer.h"
#include "services/remotekeyboard/Keylock.h"
#include "services/remotekeyboard/LineDisplay.h"
#include "services/remotekeyboard/Msr.h"
#include "services/remotekeyboard/PosKeyboard.h"
#include "services/remotekeyboard/ToneIndicator.h"
#include "services/scalescanner/Scale.h"
#include "services/scalescanner/Scanner.h"
#include "services/scalescanner/SingleCableUnit.h"
#include "services/scanner/Scanner.h"
#include "services/wedge/keyboard/PosKeyboard.h"
#include "services/wedge/msr/Msr.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/harness/UnitOnPipe.h"
#include "tests/sim/drawerpower/BoardDevice.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"
#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/printer/PrinterDevice.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"
#include "tests/sim/scanner/ScannerSimulator.h"

namespace {

using namespace opos::property;

using harness::UniqueName;

// ---- What a case does and what it sees ----

// The object under test and how the control object reaches it.
struct Session {
    harness::StandInControlObject& co;
    std::string deviceClass;
    std::string deviceName;
};

// What a call gave: its answer, ResultCode read at once after it, and the value the call's rule
// reads back (a property, CheckHealthText, DirectIO's output) before and after the call.
struct Observed {
    long answer = LONG_MIN;
    long resultCode = LONG_MIN;
    std::string before;
    std::string after;
};
using Call = std::function<Observed(Session&)>;

Call Method(const wchar_t* name) {
    return [name](Session& s) {
        Observed seen;
        seen.answer = s.co.CallLong(name);
        seen.resultCode = s.co.GetPropertyNumber(kResultCode);
        return seen;
    };
}

Call Claim(long timeout) {
    return [timeout](Session& s) {
        Observed seen;
        seen.answer = s.co.CallLong(L"Claim", {timeout});
        seen.resultCode = s.co.GetPropertyNumber(kResultCode);
        return seen;
    };
}

// OpenService on the object already made, with the profile's device name plus `suffix`.
Call OpenServiceOf(const char* suffix = "") {
    return [suffix](Session& s) {
        Observed seen;
        seen.answer = s.co.OpenCreated(s.deviceClass, s.deviceName + suffix);
        seen.resultCode = s.co.GetPropertyNumber(kResultCode);
        return seen;
    };
}

// A call on a second object for the same device, opened on this thread beside the one the rule
// reached.
Call OnSecondObject(std::function<void(harness::StandInControlObject&, Observed&)> call) {
    return [call](Session& s) {
        harness::StandInControlObject other;
        Observed seen;
        if (other.Open(s.deviceClass, s.deviceName) == 0) call(other, seen);
        other.Close();
        return seen;
    };
}

// Its Claim, reading back its Claimed.
Call ClaimBySecondObject(long timeout) {
    return OnSecondObject([timeout](harness::StandInControlObject& other, Observed& seen) {
        seen.answer = other.CallLong(L"Claim", {timeout});
        seen.resultCode = other.GetPropertyNumber(kResultCode);
        seen.after = std::to_string(other.GetPropertyNumber(kClaimed));
    });
}

// Its CheckHealth(level), enabled as far as its class lets an unclaimed object be.
Call CheckHealthBySecondObject(long level) {
    return OnSecondObject([level](harness::StandInControlObject& other, Observed& seen) {
        other.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
        seen.answer = other.CallLong(L"CheckHealth", {level});
        seen.resultCode = other.GetPropertyNumber(kResultCode);
    });
}

// Reads back CheckHealthText.
Call CheckHealth(long level) {
    return [level](Session& s) {
        Observed seen;
        seen.before = s.co.GetPropertyString(kCheckHealthText);
        seen.answer = s.co.CallLong(L"CheckHealth", {level});
        seen.resultCode = s.co.GetPropertyNumber(kResultCode);
        seen.after = s.co.GetPropertyString(kCheckHealthText);
        return seen;
    };
}

// SetPropertyNumber has no result of its own: the answer is ResultCode. Reads back the property.
Call SetNumber(long index, long value) {
    return [index, value](Session& s) {
        Observed seen;
        seen.before = std::to_string(s.co.GetPropertyNumber(index));
        s.co.Call(L"SetPropertyNumber", {index, value});
        seen.answer = seen.resultCode = s.co.GetPropertyNumber(kResultCode);
        seen.after = std::to_string(s.co.GetPropertyNumber(index));
        return seen;
    };
}

Call GetNumber(long index) {
    return [index](Session& s) {
        Observed seen;
        seen.after = std::to_string(s.co.GetPropertyNumber(index));
        return seen;
    };
}

Call GetString(long index) {
    return [index](Session& s) {
        Observed seen;
        seen.after = s.co.GetPropertyString(index);
        return seen;
    };
}

// DirectIO with `data` and an empty text; reads back what it leaves in the data or in the text.
enum class DirectIOOutput { kData, kText };
Call DirectIO(long command, long data, DirectIOOutput output = DirectIOOutput::kData) {
    return [command, data, output](Session& s) {
        Observed seen;
        long inOut = data;
        BSTR text = ::SysAllocString(L"");
        seen.answer = s.co.CallLong(L"DirectIO", {command, &inOut, &text});
        const platform::UniqueBstr ownedText(text);  // the service may have replaced it
        seen.resultCode = s.co.GetPropertyNumber(kResultCode);
        seen.after = output == DirectIOOutput::kData ? std::to_string(inOut) : platform::AnsiFromBstr(text);
        return seen;
    };
}

// What must be read back after the call.
struct ReadBack {
    enum class Kind { kNone, kEquals, kUnchanged, kNonEmpty, kBeginsWith };
    Kind kind = Kind::kNone;
    std::string text;
};
ReadBack Is(long value) {
    return {ReadBack::Kind::kEquals, std::to_string(value)};
}
ReadBack IsText(const char* text) {
    return {ReadBack::Kind::kEquals, text};
}
ReadBack Unchanged() {
    return {ReadBack::Kind::kUnchanged, {}};
}
// Present: not empty and not the answer to an unknown index.
ReadBack NonEmpty() {
    return {ReadBack::Kind::kNonEmpty, {}};
}
ReadBack BeginsWith(const char* text) {
    return {ReadBack::Kind::kBeginsWith, text};
}

struct Expected {
    bool hasAnswer = false;
    long answer = 0;  // also what ResultCode holds after the call
    ReadBack readBack;
};
Expected Answers(long answer, ReadBack readBack = {}) {
    return {true, answer, std::move(readBack)};
}
Expected Reads(ReadBack readBack) {
    return {false, 0, std::move(readBack)};
}

// ---- The rules ----

enum class Reached { kCreated, kOpened, kClaimed, kEnabled };
// Whether the profile gives the device power reporting (CapPowerReporting 1) or not (0).
enum class Power { kReporting, kNotReporting };

struct Rule {
    const char* name;
    Reached state;
    Power power;
    std::vector<Call> setUp;  // calls made after reaching the state, their answers not checked
    Call call;
    Expected expected;
    bool inputOnly = false;  // only for the classes with input (ClearInput)
    // The object is made in-process with a power-fail event that cannot be waited for, so that a
    // claim's wait fails (where the library has an in-process maker; else by ProgID).
    bool failingWait = false;
};

const std::vector<Rule>& Rules() {
    using R = Reached;
    constexpr Power kYes = Power::kReporting;
    constexpr Power kNo = Power::kNotReporting;
    // One rule a line.
    // clang-format off
    static const std::vector<Rule> rules = {
        // Nothing works before OpenService.
        {"CloseBeforeOpen", R::kCreated, kYes, {}, Method(L"Close"), Answers(101)},
        {"ClaimBeforeOpen", R::kCreated, kYes, {}, Claim(0), Answers(101)},
        {"ReleaseBeforeOpen", R::kCreated, kYes, {}, Method(L"Release"), Answers(101)},
        {"CheckHealthBeforeOpen", R::kCreated, kYes, {}, CheckHealth(1), Answers(101)},
        {"DirectIOBeforeOpen", R::kCreated, kYes, {}, DirectIO(111, 0), Answers(101)},
        {"ClearInputBeforeOpen", R::kCreated, kYes, {}, Method(L"ClearInput"), Answers(101), true},
        {"EnableBeforeOpen", R::kCreated, kYes, {}, SetNumber(kDeviceEnabled, 1), Answers(101)},

        {"OpenServiceTwice", R::kOpened, kYes, {}, OpenServiceOf(), Answers(106)},
        {"OpenServiceWithoutProfileKey", R::kCreated, kYes, {}, OpenServiceOf("-none"), Answers(109)},

        // Opened, not claimed.
        {"EnableUnclaimed", R::kOpened, kYes, {}, SetNumber(kDeviceEnabled, 1), Answers(103, Unchanged())},
        {"CheckHealthUnclaimed", R::kOpened, kYes, {}, CheckHealth(1), Answers(103)},
        {"ReleaseUnclaimed", R::kOpened, kYes, {}, Method(L"Release"), Answers(106)},
        {"ClearInputUnclaimed", R::kOpened, kYes, {}, Method(L"ClearInput"), Answers(103), true},

        // Claimed, not enabled.
        {"CheckHealthDisabled", R::kClaimed, kYes, {}, CheckHealth(1), Answers(105)},

        // A claim wait that ends with neither the claim mutex nor the power-fail event.
        {"ClaimWaitFails", R::kOpened, kYes, {}, Claim(1000), Answers(112), false, true},

        // A second object of this process for the claimed device, on the same thread, finds it
        // claimed as it would in another process.
        {"ClaimBySecondObject", R::kClaimed, kYes, {}, ClaimBySecondObject(0), Answers(112, Is(0))},
        {"CheckHealthBySecondObject", R::kClaimed, kYes, {}, CheckHealthBySecondObject(1), Answers(103)},

        // Read-only common properties (ResultCode then holds the answer).
        {"SetClaimed", R::kOpened, kYes, {}, SetNumber(kClaimed, 1), Answers(106, Unchanged())},
        {"SetResultCode", R::kOpened, kYes, {}, SetNumber(kResultCode, 0), Answers(106)},
        {"SetResultCodeExtended", R::kOpened, kYes, {}, SetNumber(kResultCodeExtended, 5), Answers(106, Unchanged())},
        {"SetServiceObjectVersion", R::kOpened, kYes, {}, SetNumber(kServiceObjectVersion, 1), Answers(106, Unchanged())},
        {"SetState", R::kOpened, kYes, {}, SetNumber(kState, 3), Answers(106, Unchanged())},
        {"SetPowerState", R::kOpened, kYes, {}, SetNumber(kPowerState, 2001), Answers(106, Unchanged())},
        {"SetCapPowerReporting", R::kOpened, kYes, {}, SetNumber(kCapPowerReporting, 2), Answers(106, Unchanged())},

        // BinaryConversion: 0 to 2.
        {"BinaryConversion0", R::kOpened, kYes, {SetNumber(kBinaryConversion, 2)}, SetNumber(kBinaryConversion, 0), Answers(0, Is(0))},
        {"BinaryConversion1", R::kOpened, kYes, {}, SetNumber(kBinaryConversion, 1), Answers(0, Is(1))},
        {"BinaryConversion2", R::kOpened, kYes, {}, SetNumber(kBinaryConversion, 2), Answers(0, Is(2))},
        {"BinaryConversion3", R::kOpened, kYes, {SetNumber(kBinaryConversion, 1)}, SetNumber(kBinaryConversion, 3), Answers(106, Unchanged())},
        {"BinaryConversionMinus1", R::kOpened, kYes, {SetNumber(kBinaryConversion, 1)}, SetNumber(kBinaryConversion, -1), Answers(106, Unchanged())},

        // PowerNotify: never while enabled; 0 or 1 with power reporting, only 0 without.
        {"CapPowerReportingWithReporting", R::kOpened, kYes, {}, GetNumber(kCapPowerReporting), Reads(Is(1))},
        {"CapPowerReportingWithoutReporting", R::kOpened, kNo, {}, GetNumber(kCapPowerReporting), Reads(Is(0))},
        {"PowerNotifyWhileEnabled", R::kEnabled, kYes, {}, SetNumber(kPowerNotify, 1), Answers(106, Unchanged())},
        {"PowerNotify0WhileEnabledWithoutReporting", R::kEnabled, kNo, {}, SetNumber(kPowerNotify, 0), Answers(106)},
        {"PowerNotify1WithoutReporting", R::kOpened, kNo, {}, SetNumber(kPowerNotify, 1), Answers(106, Unchanged())},
        {"PowerNotify0WithoutReporting", R::kOpened, kNo, {}, SetNumber(kPowerNotify, 0), Answers(0, Is(0))},
        {"PowerNotify1", R::kOpened, kYes, {}, SetNumber(kPowerNotify, 1), Answers(0, Is(1))},
        {"PowerNotify0", R::kOpened, kYes, {SetNumber(kPowerNotify, 1)}, SetNumber(kPowerNotify, 0), Answers(0, Is(0))},
        {"PowerNotify2", R::kOpened, kYes, {SetNumber(kPowerNotify, 1)}, SetNumber(kPowerNotify, 2), Answers(106, Unchanged())},

        // CheckHealth levels other than the internal test.
        {"CheckHealthExternal", R::kEnabled, kYes, {}, CheckHealth(2), Answers(106, IsText("External HCheck: Not Supported"))},
        {"CheckHealthInteractive", R::kEnabled, kYes, {}, CheckHealth(3), Answers(106, IsText("Interactive HCheck: Not Supported"))},
        {"CheckHealthLevel0", R::kEnabled, kYes, {}, CheckHealth(0), Answers(106)},
        {"CheckHealthLevel4", R::kEnabled, kYes, {}, CheckHealth(4), Answers(106)},

        // Statistics and event-log commands, opened and not claimed; the profile keeps the
        // statistics in memory.
        {"EventLogLevel", R::kOpened, kYes, {}, DirectIO(111, -1), Answers(0, Is(0))},
        {"EventLogLevelSet", R::kOpened, kYes, {DirectIO(110, 1)}, DirectIO(111, -1), Answers(0, Is(1))},
        {"StatisticsMode", R::kOpened, kYes, {}, DirectIO(113, -1), Answers(0, Is(1))},
        {"StatisticsModeSet", R::kOpened, kYes, {DirectIO(112, 0)}, DirectIO(113, -1), Answers(0, Is(0))},
        {"StatisticsUpdateCounters", R::kOpened, kYes, {}, DirectIO(114, 0), Answers(0)},
        {"StatisticsReportCounters", R::kOpened, kYes, {}, DirectIO(115, 1, DirectIOOutput::kText), Answers(0, NonEmpty())},

        // Property reads.
        {"UnknownStringIndex", R::kOpened, kYes, {}, GetString(999), Reads(IsText("[Error]"))},
        {"StringIndexAfterCommonOnes", R::kOpened, kYes, {}, GetString(1000005), Reads(IsText("[Error]"))},
        {"CheckHealthTextIndex", R::kOpened, kYes, {}, GetString(kCheckHealthText), Reads(IsText(""))},
        {"DeviceDescriptionIndex", R::kOpened, kYes, {}, GetString(kDeviceDescription), Reads(NonEmpty())},
        {"DeviceNameIndex", R::kOpened, kYes, {}, GetString(kDeviceName), Reads(NonEmpty())},
        {"ServiceObjectDescriptionIndex", R::kOpened, kYes, {}, GetString(kServiceObjectDescription), Reads(BeginsWith("OPOS "))},
        {"UnknownCommonNumberIndex", R::kOpened, kYes, {}, GetNumber(kOutputId), Reads(Is(0))},
        {"UnknownNumberIndex", R::kOpened, kYes, {}, GetNumber(4711), Reads(Is(0))},
    };
    // clang-format on
    return rules;
}

// ---- The libraries ----

struct Exception {
    const char* rule;
    Expected expected;
};

// A document that keeps the unit's line up for the run: without one, every case's Open brings the
// line up anew (a reset, and for some unit types the unit's whole report window, seconds). It is a
// device of a class the run does not test (`library`), only opened, so no case meets it.
struct LineKeeper {
    const char* library;
    const char* deviceClass;
    int32_t unit;
    int32_t deviceType;
};

// A port server program between the service objects and their device: registered for the run and
// kept running (an object of its SOIF class held), it serves the simulator that serveUnit puts on a
// pipe of its own, which the device profile names.
struct PortServer {
    const wchar_t* program = nullptr;
    const wchar_t* soifProgId = nullptr;
    std::function<std::unique_ptr<harness::PipeUnit>()> serveUnit;
    std::vector<LineKeeper> keepers = {};  // the first whose class the run does not test
    CSOIFDriver::Program soifProgram = CSOIFDriver::Program::kRemoteKeyboardPort;
};

struct Library {
    const char* name;
    const char* progId;
    const char* dll;
    const char* deviceClass;
    bool input;
    // A shared device (the keylock) has no claim: its "claimed" cases are only opened.
    bool shared;
    // Its simulator on a pipe that the profile names as its port; empty for a device in the keyboard,
    // which the keyboard firmware double serves, and for a device behind a port server.
    std::function<std::unique_ptr<sim::SimulatedDevice>()> makeDevice;
    // Writes the profile values besides Port.
    std::function<void(harness::DeviceProfile&, Power)> writeProfile;
    std::vector<Exception> exceptions;
    // Makes the library's object in-process with the test's environment; null: only by ProgID.
    std::function<platform::ComPtr<IDispatch>(const ServiceEnvironment&)> makeInProcess = nullptr;
    PortServer portServer = {};
    // Busy for a while once enabled (the printer's initialisation): the enabled cases start idle.
    bool busyAfterEnable = false;
    // Libraries of the same device whose object, opened for the run, keeps the device started
    // between cases (the first the run does not test); without one every case's Open starts it.
    std::vector<const char*> keepers = {};
};

// An object made in-process, from now on counted by COM.
template <class T>
platform::ComPtr<IDispatch> AsDispatch(T* raw) {
    platform::ComPtr<IDispatch> object(static_cast<IDispatch*>(raw));
    raw->Release();
    return object;
}

// The drawer and power classes answer a read-only common property as a number without a setter:
// the drawers leave ResultCode as it was (0 here), the power supply unit answers 0; nothing changes.
std::vector<Exception> BoardClassExceptions(std::vector<Exception> more) {
    std::vector<Exception> exceptions = {
        {"SetClaimed", Answers(0, Unchanged())},
        {"SetResultCode", Answers(0)},
        {"SetResultCodeExtended", Answers(0, Unchanged())},
        {"SetServiceObjectVersion", Answers(0, Unchanged())},
        {"SetState", Answers(0, Unchanged())},
        {"SetPowerState", Answers(0, Unchanged())},
        {"SetCapPowerReporting", Answers(0, Unchanged())},
        // Sharable: enabled without a claim, and its health checked once enabled; another
        // object's claim keeps it out (102).
        {"EnableUnclaimed", Answers(0, Is(1))},
        {"CheckHealthUnclaimed", Answers(105)},
        {"CheckHealthBySecondObject", Answers(102)},
    };
    exceptions.insert(exceptions.end(), more.begin(), more.end());
    return exceptions;
}

// A cash drawer of the board: it always reports power; its external test pulses the drawer.
Library CashDrawerLibrary(const char* name, const char* progId, uint8_t drawer, const char* otherDrawer) {
    return {name,
            progId,
            "DrawerPowerService.dll",
            "CashDrawer",
            false,
            false,
            [] { return std::make_unique<sim::BoardDevice>(); },
            [](harness::DeviceProfile&, Power) {},
            BoardClassExceptions({
                {"CapPowerReportingWithoutReporting", Reads(Is(1))},
                {"PowerNotify1WithoutReporting", Answers(0, Is(1))},
                {"CheckHealthExternal", Answers(0, IsText("External HCheck: Successful, CD Opened"))},
            }),
            [drawer](const ServiceEnvironment& environment) {
                return AsDispatch(new CCashDrawer(drawer, environment));
            },
            {},
            false,
            {"PowerSupplyUnit", otherDrawer}};
}

// ---- Devices behind a port server ----

// A simulator of kind `Device`, made with `args`, on a pipe of its own for the port server to open.
template <class Device, class... Args>
std::function<std::unique_ptr<harness::PipeUnit>()> UnitOnPipe(const char* tag, Args... args) {
    return [=] { return std::make_unique<harness::UnitOnPipe<Device>>(tag, args...); };
}

// A class of a library on a port server; made in-process it binds to the same port server.
template <class C>
Library PortServerLibrary(const char* name, const char* progId, const char* dll, const char* deviceClass,
                          bool input, bool shared,
                          std::function<void(harness::DeviceProfile&, Power)> writeProfile,
                          std::vector<Exception> exceptions, const char* portProgId, PortServer portServer) {
    return {name,
            progId,
            dll,
            deviceClass,
            input,
            shared,
            nullptr,
            std::move(writeProfile),
            std::move(exceptions),
            [portProgId](const ServiceEnvironment& environment) {
                return AsDispatch(new C(environment, portProgId));
            },
            std::move(portServer)};
}

// A library without statistics and event log: their commands are unknown and leave the data.
std::vector<Exception> WithoutStatistics(std::vector<Exception> more) {
    std::vector<Exception> exceptions = {
        {"EventLogLevel", Answers(106, Is(-1))},    {"EventLogLevelSet", Answers(106, Is(-1))},
        {"StatisticsMode", Answers(106, Is(-1))},   {"StatisticsModeSet", Answers(106, Is(-1))},
        {"StatisticsUpdateCounters", Answers(106)}, {"StatisticsReportCounters", Answers(106, IsText(""))},
    };
    exceptions.insert(exceptions.end(), more.begin(), more.end());
    return exceptions;
}

// ---- The remote keyboard unit's devices, through RemoteKeyboardPort ----

PortServer RemoteKeyboardPort() {
    // A unit that reports every device: the keyboard, the keylock, the MSR (tracks 2 and 3), the
    // operator display (no touch panel) and the customer display.
    constexpr int32_t kKeyboard = 1, kTone = 4, kUnitDeviceType = 13;
    return {
        L"RemoteKeyboardPort.exe",
        L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1",
        UnitOnPipe<sim::RemoteKeyboardDevice>("tallyra-common-rk", rkbdsim::UnitConfig::Full(13, 2, 1, 0, 1)),
        {{"RemoteToneIndicator", "ToneIndicator", kTone, kUnitDeviceType},
         {"RemotePOSKeyboard", "POSKeyboard", kKeyboard, kUnitDeviceType}}};
}

// The classes of RemoteKeyboardService.dll but the line display always report power, whatever the
// profile says.
std::vector<Exception> RemoteKeyboardExceptions(std::vector<Exception> more) {
    std::vector<Exception> exceptions = {
        {"CapPowerReportingWithoutReporting", Reads(Is(1))},
        {"PowerNotify1WithoutReporting", Answers(0, Is(1))},
    };
    exceptions.insert(exceptions.end(), more.begin(), more.end());
    return exceptions;
}

// The keylock, the POS keyboard, the tone indicator and the scale keep a statistics block without
// counters (the MSR and the line display name their own): nothing to count, update or report, and
// the statistics mode stays off.
std::vector<Exception> CountlessStatistics(std::vector<Exception> more) {
    std::vector<Exception> exceptions = {
        {"StatisticsMode", Answers(0, Is(0))},
        {"StatisticsUpdateCounters", Answers(106)},
        {"StatisticsReportCounters", Answers(106)},
    };
    exceptions.insert(exceptions.end(), more.begin(), more.end());
    return exceptions;
}

// A class of RemoteKeyboardService.dll.
template <class C>
Library RemoteKeyboardLibrary(
    const char* name, const char* progId, const char* deviceClass, bool input, bool shared,
    std::vector<Exception> exceptions,
    std::function<void(harness::DeviceProfile&, Power)> writeProfile = [](harness::DeviceProfile&, Power) {
    }) {
    return PortServerLibrary<C>(name, progId, "RemoteKeyboardService.dll", deviceClass, input, shared,
                                std::move(writeProfile), std::move(exceptions), remotekbd::kPortServerProgId,
                                RemoteKeyboardPort());
}

// ---- The port printer, through PrinterPort, and the scale, through ScaleScannerPort ----

PortServer PrinterPort() {
    // A healthy printer: cover closed, paper in.
    return {L"PrinterPort.exe", L"OPOS.PortObject.PrinterPort.SOIF.1",
            UnitOnPipe<sim::EscPosPrinterDevice>("tallyra-common-pp")};
}

PortServer ScaleScannerPort() {
    // A unit whose scale weighs in kilograms.
    return {L"ScaleScannerPort.exe",
            L"OPOS.PortObject.ScaleScannerPort.SOIF.1",
            UnitOnPipe<sim::ScaleScannerDevice>("tallyra-common-ss"),
            {{"ScaleScannerScanner", "Scanner", scalesvc::CScanner::kUnit, 0},
             {"Scale", "Scale", scalesvc::CScale::kUnit, 0}},
            CSOIFDriver::Program::kScaleScannerPort};
}

Library PortPrinterLibrary() {
    Library library = PortServerLibrary<portprinter::CPOSPrinter>(
        "PortPrinter", "OPOS.POSPrinter.PortPrinterService.1", "PortPrinterService.dll", "POSPrinter", false,
        false, [](harness::DeviceProfile& profile, Power) { profile.SetString("Present_Receipt", "TRUE"); },
        // The library keeps no statistics and writes no event log.
        WithoutStatistics({
            // The printer always reports power once opened, so PowerNotify takes 1 whatever the
            // profile says.
            {"CapPowerReportingWithoutReporting", Reads(Is(1))},
            {"PowerNotify1WithoutReporting", Answers(0, Is(1))},
            // An output class has an OutputID, 1 after OpenService.
            {"UnknownCommonNumberIndex", Reads(Is(1))},
        }),
        portprinter::kPortServerProgId, PrinterPort());
    // CheckHealth answers 113 while the printer is busy, as after enabling until its
    // initialisation is through.
    library.busyAfterEnable = true;
    return library;
}

Library ScaleLibrary() {
    return PortServerLibrary<scalesvc::CScale>(
        "Scale", "OPOS.Scale.ScaleScannerService.Scale.1", "ScaleScannerService.dll", "Scale", true, false,
        // Enabling checks the unit the scale reports against WeightUnit.
        [](harness::DeviceProfile& profile, Power) { profile.SetDword("Weight_Unit", 2); },
        // A statistics block without counters.
        CountlessStatistics({
            // The scale never reports power: PowerNotify takes 0 only.
            {"CapPowerReportingWithReporting", Reads(Is(0))},
            {"PowerNotify1", Answers(106, Unchanged())},
        }),
        scalesvc::kPortServerProgId, ScaleScannerPort());
}

// The single-cable unit's scanner, beside the scale on the same port server.
Library ScaleScannerScannerLibrary() {
    return PortServerLibrary<scalesvc::CScanner>(
        "ScaleScannerScanner", "OPOS.Scanner.ScaleScannerService.Scanner.1", "ScaleScannerService.dll",
        "Scanner", true, false, [](harness::DeviceProfile&, Power) {},
        {
            // The scanner always reports power, whatever the profile says.
            {"CapPowerReportingWithoutReporting", Reads(Is(1))},
            {"PowerNotify1WithoutReporting", Answers(0, Is(1))},
            // A string index it does not have reads as an empty text.
            {"UnknownStringIndex", Reads(IsText(""))},
            {"StringIndexAfterCommonOnes", Reads(IsText(""))},
        },
        scalesvc::kPortServerProgId, ScaleScannerPort());
}

const std::vector<Library>& Libraries() {
    static const std::vector<Library> libraries = {
        {"Scanner",
         "OPOS.SCANNER.ScannerService.QUILMARK.1",
         "ScannerService.dll",
         "Scanner",
         true,
         false,
         [] { return std::make_unique<sim::ScannerSimulator>(1); },
         // Only the handheld family (type 1) reports power.
         [](harness::DeviceProfile& profile, Power power) {
             profile.SetString("ScannerType", power == Power::kReporting ? "" : "KV TABLETOP");
         },
         {
             // Without power reporting PowerNotify is refused whatever the value, 0 too.
             {"PowerNotify0WithoutReporting", Answers(106, Unchanged())},
             {"ClaimWaitFails", Answers(111)},
             // Release tests the claim only.
             {"ReleaseBeforeOpen", Answers(106)},
         },
         [](const ServiceEnvironment& environment) { return AsDispatch(new CScanner(environment)); }},
        {"LineDisplay",
         "OPOS.LINEDISPLAY.LineDisplayService.vd70.1",
         "LineDisplayService.dll",
         "LineDisplay",
         false,
         false,
         [] { return std::make_unique<sim::LineDisplaySimulator>(); },
         // Power is reported by the marquee and power thread, which runs only with windows.
         [](harness::DeviceProfile& profile, Power power) {
             profile.SetDword("MaxWindows", power == Power::kReporting ? 1 : 0);
         },
         {
             {"OpenServiceWithoutProfileKey", Answers(104)},
             // The external test asks the display for its information and leaves the text.
             {"CheckHealthExternal", Answers(0, Unchanged())},
             // Release tests the claim only.
             {"ReleaseBeforeOpen", Answers(106)},
         },
         [](const ServiceEnvironment& environment) {
             return AsDispatch(new linedisplay::CLineDisplay(environment));
         }},
        {"POSPrinter",
         "OPOS.POSPrinter.PrinterService.Thermal.1",
         "PrinterService.dll",
         "POSPrinter",
         false,
         false,
         [] { return std::make_unique<sim::PrinterDevice>(); },
         [](harness::DeviceProfile& profile, Power) {
             profile.SetString("Present_Receipt", "TRUE").SetString("Receipt\\Line_Chars_List", "40");
         },
         {
             // The printer always reports power, so PowerNotify takes 1 whatever the profile says.
             {"CapPowerReportingWithoutReporting", Reads(Is(1))},
             {"PowerNotify1WithoutReporting", Answers(0, Is(1))},
             // An output class has an OutputID, 1 after OpenService.
             {"UnknownCommonNumberIndex", Reads(Is(1))},
         },
         [](const ServiceEnvironment& environment) {
             return AsDispatch(new printer::CPOSPrinter(environment));
         }},
        {"MSR",
         "OPOS.MSR.msrservice.kvkbd.1",
         "MsrService.dll",
         "MSR",
         true,
         false,
         nullptr,
         // The firmware from the profile, so that Claim does not ask the keyboard.
         [](harness::DeviceProfile& profile, Power) {
             profile.SetString("LowLevel_Hook", "TRUE").SetString("MSRType", "ISO12");
             profile.SetDword("KeyboardType", 5).SetDword("FirmwareVersion", 150);
         },
         {
             // The reader never reports power: PowerNotify takes 0 only.
             {"CapPowerReportingWithReporting", Reads(Is(0))},
             {"PowerNotify1", Answers(106, Unchanged())},
             // Release tests the claim only.
             {"ReleaseBeforeOpen", Answers(106)},
         },
         [](const ServiceEnvironment& environment) { return AsDispatch(new CMSR(environment)); }},
        {"POSKeyboard", "OPOS.POSKeyboard.keyboardservice.kvkbd.1", "KeyboardService.dll", "POSKeyboard",
         true, false, nullptr, [](harness::DeviceProfile&, Power) {},
         // No statistics and no event log.
         WithoutStatistics({
             // The POS keys never report power.
             {"CapPowerReportingWithReporting", Reads(Is(0))},
             {"PowerNotify1", Answers(106, Unchanged())},
             {"ClaimWaitFails", Answers(111)},
             // Release tests the claim only.
             {"ReleaseBeforeOpen", Answers(106)},
         }),
         [](const ServiceEnvironment& environment) { return AsDispatch(new CPOSKeyboard(environment)); }},
        {"Keylock",
         "OPOS.Keylock.keylockservice.kvkbd.1",
         "KeylockService.dll",
         "Keylock",
         false,
         true,
         nullptr,
         [](harness::DeviceProfile&, Power) {},
         {
             // Shared: enabled without a claim, and its health checked once enabled.
             {"EnableUnclaimed", Answers(0, Is(1))},
             {"CheckHealthUnclaimed", Answers(105)},
             // The keylock never reports power.
             {"CapPowerReportingWithReporting", Reads(Is(0))},
             {"PowerNotify1", Answers(106, Unchanged())},
             // A statistics block without counters: nothing to count, update or report.
             {"StatisticsMode", Answers(0, Is(0))},
             {"StatisticsUpdateCounters", Answers(106)},
             {"StatisticsReportCounters", Answers(106)},
             // No claim to wait for or to hold; a second object is enabled beside the first.
             {"ClaimWaitFails", Answers(106)},
             {"ClaimBySecondObject", Answers(106, Is(0))},
             {"CheckHealthBySecondObject", Answers(0)},
         }},
        // The remote keyboard unit's devices.
        RemoteKeyboardLibrary<remotekbd::CKeylock>(
            "RemoteKeylock", "OPOS.Keylock.RemoteKeyboardService.Keylock.1", "Keylock", false, true,
            RemoteKeyboardExceptions(CountlessStatistics({
                // Shared: enabled without a claim, its health checked once enabled.
                {"EnableUnclaimed", Answers(0, Is(1))},
                {"CheckHealthUnclaimed", Answers(105)},
                // No claim to wait for or to hold: Claim answers 106 on an opened keylock.
                {"ClaimWaitFails", Answers(106)},
                {"ClaimBySecondObject", Answers(106, Is(0))},
                // No internal test either: level 1 is "Not Supported" on an enabled keylock.
                {"CheckHealthBySecondObject", Answers(106)},
            }))),
        RemoteKeyboardLibrary<remotekbd::CPOSKeyboard>(
            "RemotePOSKeyboard", "OPOS.POSKeyboard.RemoteKeyboardService.POSKey.1", "POSKeyboard", true,
            false, RemoteKeyboardExceptions(CountlessStatistics({}))),
        RemoteKeyboardLibrary<remotekbd::CMSR>("RemoteMSR", "OPOS.MSR.RemoteKeyboardService.MSR.1", "MSR",
                                               true, false, RemoteKeyboardExceptions({})),
        // The remote line displays: the default model is the operator display.
        RemoteKeyboardLibrary<remotekbd::CLineDisplay>(
            "RemoteLineDisplay", "OPOS.LineDisplay.RemoteKeyboardService.LineDisplay.1", "LineDisplay", false,
            false,
            {
                // A device name without a profile answers 104 here, as the local display's does,
                // and Release answers "not claimed" also before OpenService.
                {"OpenServiceWithoutProfileKey", Answers(104)},
                {"ReleaseBeforeOpen", Answers(106)},
            },
            // Power is reported only with windows, whose marquee and refresh thread follows it.
            [](harness::DeviceProfile& profile, Power power) {
                profile.SetDword("MaxWindows", power == Power::kReporting ? 1 : 0);
            }),
        RemoteKeyboardLibrary<remotekbd::CToneIndicator>(
            "RemoteToneIndicator", "OPOS.ToneIndicator.RemoteKeyboardService.Tone.1", "ToneIndicator", false,
            false,
            RemoteKeyboardExceptions(CountlessStatistics({
                // Enabled without a claim (the claim only keeps other objects' tones out): its
                // health is checked once enabled, and a second object finds the claim taken (102).
                {"EnableUnclaimed", Answers(0, Is(1))},
                {"CheckHealthUnclaimed", Answers(105)},
                {"CheckHealthBySecondObject", Answers(102)},
                // An output class has an OutputID, 1 after OpenService.
                {"UnknownCommonNumberIndex", Reads(Is(1))},
            }))),
        CashDrawerLibrary("CashDrawer1", "OPOS.CashDrawer.DrawerPowerService.CashDrawer.1", 0, "CashDrawer2"),
        CashDrawerLibrary("CashDrawer2", "OPOS.CashDrawer.DrawerPowerService.CashDrawer.2", 1, "CashDrawer1"),
        {"PowerSupplyUnit",
         "Korvane.PSU.DrawerPowerService.PSU.1",
         "DrawerPowerService.dll",
         "KvPowerSupplyUnit",
         false,
         false,
         [] { return std::make_unique<sim::BoardDevice>(); },
         [](harness::DeviceProfile&, Power) {},
         // No binary conversion and no power reporting of its own (its power is its status word):
         // those numbers answer 0 and keep their value.
         BoardClassExceptions({
             {"BinaryConversion1", Answers(0, Is(0))},
             {"BinaryConversion2", Answers(0, Is(0))},
             {"BinaryConversion3", Answers(0, Unchanged())},
             {"BinaryConversionMinus1", Answers(0, Unchanged())},
             {"CapPowerReportingWithReporting", Reads(Is(0))},
             {"PowerNotifyWhileEnabled", Answers(0, Unchanged())},
             {"PowerNotify0WhileEnabledWithoutReporting", Answers(0)},
             {"PowerNotify1WithoutReporting", Answers(0, Is(0))},
             {"PowerNotify1", Answers(0, Is(0))},
             {"PowerNotify2", Answers(0, Unchanged())},
             {"ServiceObjectDescriptionIndex",
              Reads(BeginsWith("Korvane Tarn Power Supply Unit Service Object"))},
             // Its claim waits for its own abort event, which a power alarm sets, in place of the
             // power-fail event: the test's event that cannot be waited for never reaches it.
             {"ClaimWaitFails", Answers(0)},
         }),
         nullptr,
         {},
         false,
         {"CashDrawer1", "CashDrawer2"}},
        PortPrinterLibrary(),
        ScaleLibrary(),
        ScaleScannerScannerLibrary(),
    };
    return libraries;
}

// The libraries of this run: the one that TALLYRA_COMMON_RULES_LIBRARY names ("ScannerService.dll"),
// as ctest runs them one by one; every library when it is not set. TALLYRA_COMMON_RULES_CLASSES
// narrows a library of several classes to some of them ("RemoteMSR,RemoteToneIndicator"), so that
// its slow classes run beside each other.
bool ClassSelected(const char* name) {
    const char* classes = std::getenv("TALLYRA_COMMON_RULES_CLASSES");
    if (classes == nullptr || *classes == '\0') return true;
    const std::string list = std::string(",") + classes + ",";
    return list.find(std::string(",") + name + ",") != std::string::npos;
}

bool Selected(const Library& library) {
    const char* only = std::getenv("TALLYRA_COMMON_RULES_LIBRARY");
    if (only != nullptr && *only != '\0' && std::string(only) != library.dll) return false;
    return ClassSelected(library.name);
}

const Expected& ExpectedOf(const Library& library, const Rule& rule) {
    for (const Exception& exception : library.exceptions) {
        if (std::string(exception.rule) == rule.name) return exception.expected;
    }
    return rule.expected;
}

// ---- Fixture ----

// A library's simulator on its own pipe, serving every case of the library one after another.
struct ServedDevice {
    std::string pipe;
    std::unique_ptr<sim::SimulatedDevice> device;
    std::unique_ptr<sim::PipeEndpoint> endpoint;
    std::unique_ptr<harness::PipeUnit> unit;  // behind a port server
    // What keeps the device up for the run, closed before the device goes: a port server's document
    // or another library's service object.
    std::unique_ptr<harness::DeviceProfile> keeperProfile;
    platform::ComPtr<CDllFromPO> keeperCallbacks;
    std::unique_ptr<CSOIFDriver> keeper;
    std::unique_ptr<harness::StandInControlObject> keeperObject;
};

// Registers every library in the prefix, as an installer would, and keeps the simulators. The
// libraries stay registered: the other test programs use them too.
class LibrariesEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        for (const Library& library : Libraries()) {
            if (!Selected(library)) continue;
            const std::wstring dll = harness::BesideThisProgram(platform::WideFromAnsi(library.dll).c_str());
            ASSERT_EQ(harness::RunAndWait(L"regsvr32.exe /s \"" + dll + L"\""), 0u) << library.dll;
            StartPortServer(library.portServer);
        }
    }
    void TearDown() override {
        for (auto& [name, served] : served_) {
            if (served.keeper) served.keeper->Close();
            served.keeper.reset();
            if (served.keeperObject) served.keeperObject->Close();
            served.keeperObject.reset();
        }
        served_.clear();
        keyboard_.reset();
        portServers_.clear();
    }

    const ServedDevice& Serve(const Library& library) {
        ServedDevice& served = served_[library.name];
        if (library.portServer.program != nullptr) {
            if (!served.unit) {
                served.unit = library.portServer.serveUnit();
                served.pipe = served.unit->Pipe();
                KeepLineUp(library.portServer, served);
            }
        } else if (!library.makeDevice) {
            StartKeyboard();
        } else if (!served.endpoint) {
            served.pipe = "\\\\.\\pipe\\" + UniqueName("tallyra-common-");
            served.device = library.makeDevice();
            served.endpoint = std::make_unique<sim::PipeEndpoint>(served.pipe, *served.device);
            KeepDeviceUp(library, served);
        }
        return served;
    }

  private:
    // Once for the libraries that share it; it stays registered and running while the run lasts.
    void StartPortServer(const PortServer& server) {
        if (server.program == nullptr || portServers_.count(server.program) != 0) return;
        RunningProgram& program = portServers_[server.program];
        program.registration = std::make_unique<harness::PortServerRegistration>(server.program);
        ASSERT_EQ(program.registration->Result(), 0u) << platform::AnsiFromWide(server.program);
        program.running = std::make_unique<harness::RunningPortServer>(server.soifProgId);
        ASSERT_TRUE(program.running->Running()) << platform::AnsiFromWide(server.program);
    }

    void KeepDeviceUp(const Library& library, ServedDevice& served) {
        const auto keeper = std::find_if(library.keepers.begin(), library.keepers.end(),
                                         [](const char* name) { return !ClassSelected(name); });
        if (keeper == library.keepers.end()) return;
        const auto other = std::find_if(Libraries().begin(), Libraries().end(),
                                        [&](const Library& l) { return std::string(l.name) == *keeper; });
        ASSERT_NE(other, Libraries().end()) << *keeper;
        const std::string name = UniqueName("Keeper");
        served.keeperProfile =
            std::make_unique<harness::DeviceProfile>(other->deviceClass, name, other->progId);
        served.keeperProfile->SetString("Port", served.pipe);
        other->writeProfile(*served.keeperProfile, Power::kReporting);
        served.keeperObject = std::make_unique<harness::StandInControlObject>();
        ASSERT_EQ(served.keeperObject->Open(other->deviceClass, name), 0) << *keeper;
    }

    void KeepLineUp(const PortServer& server, ServedDevice& served) {
        const auto keeper = std::find_if(server.keepers.begin(), server.keepers.end(),
                                         [](const LineKeeper& k) { return !ClassSelected(k.library); });
        if (keeper == server.keepers.end()) return;
        const std::string name = UniqueName("Keeper");
        served.keeperProfile = std::make_unique<harness::DeviceProfile>(keeper->deviceClass, name, "unused");
        served.keeperProfile->SetString("Port", served.pipe);
        served.keeperCallbacks = platform::ComPtr<CDllFromPO>::Adopt(new CDllFromPO());
        served.keeper = std::make_unique<CSOIFDriver>();
        ASSERT_EQ(served.keeper->Connect(platform::AnsiFromWide(server.soifProgId), server.soifProgram), 0);
        ASSERT_EQ(served.keeper->OpenService(keeper->deviceClass, name, served.keeperCallbacks.Get(),
                                             keeper->unit, keeper->deviceType),
                  0);
    }

    // The keyboard's firmware for the devices in the keyboard; it answers a position query with the
    // key at "normal".
    void StartKeyboard() {
        if (keyboard_) return;
        keyboard_ = std::make_unique<kbdsim::KeyboardFirmwareDouble>();
        ASSERT_TRUE(keyboard_->Started()) << keyboard_->Failure();
        keyboard_->SetReaction(0x01, {kbdsim::Release(3, 0xFF)});
    }

    struct RunningProgram {
        std::unique_ptr<harness::PortServerRegistration> registration;
        std::unique_ptr<harness::RunningPortServer> running;  // let go before the registration
    };
    std::map<std::wstring, RunningProgram> portServers_;
    std::map<std::string, ServedDevice> served_;
    std::unique_ptr<kbdsim::KeyboardFirmwareDouble> keyboard_;
};
LibrariesEnvironment* const kLibraries =
    static_cast<LibrariesEnvironment*>(testing::AddGlobalTestEnvironment(new LibrariesEnvironment));

struct Case {
    const Library* library;
    const Rule* rule;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.library->name << " " << c.rule->name;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const Library& library : Libraries()) {
        if (!Selected(library)) continue;
        for (const Rule& rule : Rules()) {
            if (!rule.inputOnly || library.input) cases.push_back({&library, &rule});
        }
    }
    return cases;
}

class CommonRulesTest : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        const Library& library = *GetParam().library;
        const Rule& rule = *GetParam().rule;
        deviceName_ = UniqueName("Common");
        profile_ = std::make_unique<harness::DeviceProfile>(library.deviceClass, deviceName_, library.progId);
        const ServedDevice& served = kLibraries->Serve(library);
        unit_ = served.unit.get();
        profile_->SetString("Port", served.pipe).SetString("Statistics", "Memory");
        library.writeProfile(*profile_, rule.power);

        if (rule.failingWait && library.makeInProcess) {
            ServiceEnvironment environment;
            // A file mapping cannot be waited for: a wait that includes it fails at once.
            environment.powerFailEvent = [] {
                return platform::UniqueHandle(
                    ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
            };
            ASSERT_EQ(
                co_.OpenWith(library.makeInProcess(environment).Get(), library.deviceClass, deviceName_), 0);
        } else {
            ASSERT_EQ(co_.Create(library.deviceClass, deviceName_), 0);
            if (rule.state == Reached::kCreated) return;
            ASSERT_EQ(co_.OpenCreated(library.deviceClass, deviceName_), 0);
        }
        if (rule.state == Reached::kOpened) return;
        if (!library.shared) {
            ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
        }
        if (rule.state == Reached::kClaimed) return;
        co_.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
        ASSERT_EQ(co_.GetPropertyNumber(kResultCode), 0);
        if (library.busyAfterEnable) {
            constexpr DWORD kPatienceMs = 20000;  // only reached when the device stays busy
            ASSERT_TRUE(harness::PumpUntil([&] { return co_.GetPropertyNumber(kState) == 2; }, kPatienceMs));
        }
    }
    void TearDown() override {
        co_.Close();
        profile_.reset();
        // What this case's calls sent the unit behind the port server, the unit took.
        if (unit_ != nullptr) {
            EXPECT_EQ(unit_->TakeRefusals(), "");
        }
    }

    Session MakeSession() { return {co_, GetParam().library->deviceClass, deviceName_}; }

  private:
    std::string deviceName_;
    std::unique_ptr<harness::DeviceProfile> profile_;
    harness::StandInControlObject co_;
    harness::PipeUnit* unit_ = nullptr;  // behind a port server, served for the whole run
};

TEST_P(CommonRulesTest, Holds) {
    const Rule& rule = *GetParam().rule;
    const Expected& expected = ExpectedOf(*GetParam().library, rule);
    Session session = MakeSession();
    for (const Call& setUp : rule.setUp) setUp(session);
    const Observed seen = rule.call(session);

    if (expected.hasAnswer) {
        EXPECT_EQ(seen.answer, expected.answer) << "answer";
        EXPECT_EQ(seen.resultCode, seen.answer) << "ResultCode after the call";
    }
    const ReadBack& want = expected.readBack;
    switch (want.kind) {
        case ReadBack::Kind::kNone:
            break;
        case ReadBack::Kind::kEquals:
            EXPECT_EQ(seen.after, want.text) << "read back";
            break;
        case ReadBack::Kind::kUnchanged:
            EXPECT_EQ(seen.after, seen.before) << "read back: changed";
            break;
        case ReadBack::Kind::kNonEmpty:
            EXPECT_NE(seen.after, "") << "read back";
            EXPECT_NE(seen.after, "[Error]") << "read back";
            break;
        case ReadBack::Kind::kBeginsWith:
            EXPECT_EQ(seen.after.rfind(want.text, 0), 0u) << "read back: " << seen.after;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, CommonRulesTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.library->name) + "_" + info.param.rule->name;
                         });

// A library name that selects nothing would pass without a case.
TEST(CommonRulesTable, TheRunCoversALibrary) {
    EXPECT_TRUE(std::any_of(Libraries().begin(), Libraries().end(), Selected));
}

// An exception that names no rule would silently leave the common expectation in force.
TEST(CommonRulesTable, EveryExceptionNamesARule) {
    for (const Library& library : Libraries()) {
        for (const Exception& exception : library.exceptions) {
            const bool known = std::any_of(Rules().begin(), Rules().end(), [&](const Rule& rule) {
                return std::string(rule.name) == exception.rule;
            });
            EXPECT_TRUE(known) << library.name << ": " << exception.rule;
        }
    }
}

}  // namespace
