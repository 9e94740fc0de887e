// The exports of StandInControls.dll: the control objects the testers host, in the editions they
// host, registered under the ProgIDs the testers create them by.
#include <windows.h>
#include <olectl.h>

#include "control/drawer/core/CashDrawerMembers.h"
#include "control/keyboard/core/PosKeyboardMembers.h"
#include "control/keylock/core/KeylockMembers.h"
#include "control/linedisplay/core/LineDisplayMembers.h"
#include "control/msr/core/MsrMembers.h"
#include "control/power/core/PowerMembers.h"
#include "control/printer/core/PosPrinterMembers.h"
#include "control/scale/core/ScaleMembers.h"
#include "control/scanner/core/ScannerMembers.h"
#include "control/tone/core/ToneIndicatorMembers.h"
#include "control/standin/StandInControl.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ControlRegistration.h"
#include "platform/com/ServerModule.h"

namespace standin {
namespace {

// The scanner's identifiers below follow the same pattern that StandInGuid builds for the later
// classes: a first field of 0x7c2d4100 + n and a last byte of n, with the library itself at n = 0.
// Module registers the library identifier together with the numbers 1 and 0.
constexpr GUID kLibraryId = {0x7c2d4100, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x00}};
constexpr IID kOposScannerDispatch = {
    0x7c2d4101, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x01}};
constexpr IID kScannerDispatch = {
    0x7c2d4102, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x02}};
constexpr IID kScannerEvents = {0x7c2d4103, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x03}};
constexpr CLSID kOposScannerClass = {
    0x7c2d4104, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x04}};
constexpr CLSID kScannerClass = {
    0x7c2d4105, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x05}};

// Every class in this module is described and registered with these same three values, both in its
// ControlDescription and in its Module row.
constexpr DWORD kMiscStatus = 0x20591;  // set client site first, invisible at run time, ...
constexpr long kPersistVersion = 0x10000;
constexpr SIZE kSize{28, 28};

// The description and the StandInClass are function-local statics, so each is built once, on the
// first Class() call. StandInClass holds its description by reference, so the description has to
// live as long as the StandInClass does. Static storage guarantees that.
struct OposScanner {
    static const StandInClass& Class() {
        static const platform::ControlDescription description{
            kOposScannerClass, kOposScannerDispatch, kScannerEvents, kMiscStatus, kSize, kPersistVersion, {}};
        // offersNames is left at its default of true, so this scanner resolves names and offers
        // type information.
        static const StandInClass kind{&control::ScannerTable, description};
        return kind;
    }
};

// This is the family edition of the scanner. It has its own class, dispatch interface and member
// table, but it shares kScannerEvents with the common edition.
struct FamilyScanner {
    static const StandInClass& Class() {
        static const platform::ControlDescription description{
            kScannerClass, kScannerDispatch, kScannerEvents, kMiscStatus, kSize, kPersistVersion, {}};
        static const StandInClass kind{&control::FamilyScannerTable, description};
        return kind;
    }
};

// The classes after the scanner: one row each, its identifiers from the type library and the ProgID
// its tester creates it by. Each tester class has a range of identifiers: 0x7c2d4200 + n for the
// tone indicator, scale and MSR, 0x7c2d4300 + n for the line display, 0x7c2d4400 + n for the cash
// drawer, power supply unit, keylock and POS keyboard, 0x7c2d4500 + n for the POSPrinter.
constexpr GUID StandInGuid(uint32_t range, uint8_t n) {
    // Every range ends in a zero byte, so adding n only fills the low byte. For example,
    // StandInGuid(0x7c2d4400u, 0x13) gives a first field of 0x7c2d4413 and a last byte of 0x13.
    return {range + n, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, n}};
}
constexpr GUID Guid42(uint8_t n) {
    return StandInGuid(0x7c2d4200u, n);
}
constexpr GUID Guid43(uint8_t n) {
    return StandInGuid(0x7c2d4300u, n);
}
constexpr GUID Guid44(uint8_t n) {
    return StandInGuid(0x7c2d4400u, n);
}
constexpr GUID Guid45(uint8_t n) {
    return StandInGuid(0x7c2d4500u, n);
}
// The two editions of a device keep separate dispatch and class identifiers but share one events
// interface. For example, kToneClass = Guid42(0x04) has the first field 0x7c2d4204.
constexpr IID kToneDispatch = Guid42(0x01), kFamilyToneDispatch = Guid42(0x02), kToneEvents = Guid42(0x03);
constexpr CLSID kToneClass = Guid42(0x04), kFamilyToneClass = Guid42(0x05);
constexpr IID kScaleDispatch = Guid42(0x06), kScaleEvents = Guid42(0x07);
constexpr CLSID kScaleClass = Guid42(0x08);
constexpr IID kMsrDispatch = Guid42(0x09), kFamilyMsrDispatch = Guid42(0x0a), kMsrEvents = Guid42(0x0b);
constexpr CLSID kMsrClass = Guid42(0x0c), kFamilyMsrClass = Guid42(0x0d);
constexpr IID kLineDisplayDispatch = Guid43(0x01), kLineDisplayEvents = Guid43(0x02);
constexpr CLSID kLineDisplayClass = Guid43(0x03);
constexpr IID kDrawerDispatch = Guid44(0x01), kFamilyDrawerDispatch = Guid44(0x02), kDrawerEvents = Guid44(0x03);
constexpr CLSID kDrawerClass = Guid44(0x04), kFamilyDrawerClass = Guid44(0x05);
constexpr IID kPowerDispatch = Guid44(0x06), kPowerEvents = Guid44(0x07);
// kPowerByIdentifiersClass takes n = 0x13, the next free value after the keyboard's 0x12 in this
// range. It shares its dispatch and events interfaces with kPowerClass.
constexpr CLSID kPowerClass = Guid44(0x08), kPowerByIdentifiersClass = Guid44(0x13);
constexpr IID kKeylockDispatch = Guid44(0x09), kFamilyKeylockDispatch = Guid44(0x0a), kKeylockEvents = Guid44(0x0b);
constexpr CLSID kKeylockClass = Guid44(0x0c), kFamilyKeylockClass = Guid44(0x0d);
constexpr IID kKeyboardDispatch = Guid44(0x0e), kFamilyKeyboardDispatch = Guid44(0x0f),
              kKeyboardEvents = Guid44(0x10);
constexpr CLSID kKeyboardClass = Guid44(0x11), kFamilyKeyboardClass = Guid44(0x12);
constexpr IID kPosPrinterDispatch = Guid45(0x01), kPosPrinterEvents = Guid45(0x02);
constexpr CLSID kPosPrinterClass = Guid45(0x03);

// Each distinct set of template arguments is a distinct type with its own statics. The two power
// rows share PowerTable but differ in Clsid and OffersNames, so each one gets its own description
// and StandInClass.
template <const control::ClassTable& (*Table)(), const CLSID* Clsid, const IID* Dispatch, const IID* Events,
          bool OffersNames = true>
struct TesterClass {
    static const StandInClass& Class() {
        static const platform::ControlDescription description{*Clsid, *Dispatch,       *Events, kMiscStatus,
                                                              kSize,  kPersistVersion, {}};
        static const StandInClass kind{Table, description, OffersNames};
        return kind;
    }
};

// The row pairs the keys that registration writes with the factory that DllGetClassObject hands
// out. keys.clsid must equal the Clsid given to kCreate: the lookup matches on keys.clsid, while
// the created control describes itself by the template's Clsid.
struct TesterClassRow {
    platform::ServerClassKeys keys;
    platform::CreateInstanceFunction create;
};

template <const control::ClassTable& (*Table)(), const CLSID* Clsid, const IID* Dispatch, const IID* Events,
          bool OffersNames = true>
constexpr platform::CreateInstanceFunction kCreate =
    &platform::CreateControl<StandInOf<TesterClass<Table, Clsid, Dispatch, Events, OffersNames>>>;

const std::vector<TesterClassRow>& TesterClasses() {
    using namespace control;
    // The vector is built once, on the first call. Its order is the order in which classes are
    // registered after the two scanners, and the order in which DllGetClassObject searches them.
    // Every CLSID appears in only one row, so the first match is the only match.
    static const std::vector<TesterClassRow> rows = {
        {{kToneClass, L"OposToneIndicator_1_8_LibCtl.OPOSToneIndicator", L"OPOS ToneIndicator Control 1.8"},
         kCreate<&ToneIndicatorTable, &kToneClass, &kToneDispatch, &kToneEvents>},
        {{kFamilyToneClass, L"ToneCtlLib.ToneIndicator", L"ToneIndicator Control"},
         kCreate<&FamilyToneIndicatorTable, &kFamilyToneClass, &kFamilyToneDispatch, &kToneEvents>},
        {{kScaleClass, L"OposScale_1_8_LibCtl.OPOSScale", L"OPOS Scale Control 1.8"},
         kCreate<&ScaleTable, &kScaleClass, &kScaleDispatch, &kScaleEvents>},
        {{kMsrClass, L"OposMSR_1_8_LibCtl.OPOSMSR", L"OPOS MSR Control 1.8"},
         kCreate<&MsrTable, &kMsrClass, &kMsrDispatch, &kMsrEvents>},
        {{kFamilyMsrClass, L"MsrCtlLib.MSR", L"MSR Control"},
         kCreate<&FamilyMsrTable, &kFamilyMsrClass, &kFamilyMsrDispatch, &kMsrEvents>},
        {{kLineDisplayClass, L"OposLineDisplay_1_8_LibCtl.OPOSLineDisplay", L"OPOS LineDisplay Control 1.8"},
         kCreate<&LineDisplayTable, &kLineDisplayClass, &kLineDisplayDispatch, &kLineDisplayEvents>},
        {{kDrawerClass, L"OposCashDrawer_1_8_LibCtl.OPOSCashDrawer", L"OPOS CashDrawer Control 1.8"},
         kCreate<&CashDrawerTable, &kDrawerClass, &kDrawerDispatch, &kDrawerEvents>},
        {{kFamilyDrawerClass, L"DrawerCtlLib.CashDrawer", L"CashDrawer Control"},
         kCreate<&FamilyCashDrawerTable, &kFamilyDrawerClass, &kFamilyDrawerDispatch, &kDrawerEvents>},
        {{kPowerClass, L"PowerCtlLib.Power", L"Power Supply Unit Control"},
         kCreate<&PowerTable, &kPowerClass, &kPowerDispatch, &kPowerEvents>},
        // The same control reachable by its dispatch identifiers only, as the power tester binds it:
        // the tests host it in the place of PowerCtlLib.Power.
        {{kPowerByIdentifiersClass, L"Tallyra.StandIns.PowerByIdentifiers", L"Power Supply Unit Control"},
         kCreate<&PowerTable, &kPowerByIdentifiersClass, &kPowerDispatch, &kPowerEvents, false>},
        {{kKeylockClass, L"OposKeylock_1_8_LibCtl.OPOSKeylock", L"OPOS Keylock Control 1.8"},
         kCreate<&KeylockTable, &kKeylockClass, &kKeylockDispatch, &kKeylockEvents>},
        {{kFamilyKeylockClass, L"KeylockCtlLib.KeyLock", L"Keylock Control"},
         kCreate<&FamilyKeylockTable, &kFamilyKeylockClass, &kFamilyKeylockDispatch, &kKeylockEvents>},
        {{kKeyboardClass, L"OposPOSKeyboard_1_8_LibCtl.OPOSPOSKeyboard", L"OPOS POSKeyboard Control 1.8"},
         kCreate<&PosKeyboardTable, &kKeyboardClass, &kKeyboardDispatch, &kKeyboardEvents>},
        {{kFamilyKeyboardClass, L"KeyboardCtlLib.POSKeyboard", L"POSKeyboard Control"},
         kCreate<&FamilyPosKeyboardTable, &kFamilyKeyboardClass, &kFamilyKeyboardDispatch, &kKeyboardEvents>},
        {{kPosPrinterClass, L"OposPOSPrinter_1_8_LibCtl.OPOSPOSPrinter", L"OPOS POSPrinter Control 1.8"},
         kCreate<&CommonPosPrinterTable, &kPosPrinterClass, &kPosPrinterDispatch, &kPosPrinterEvents>},
    };
    return rows;
}

// The module is built once, by an immediately invoked lambda. The two scanner entries come first
// because they are not rows of TesterClasses. Every entry is registered with kMiscStatus and 0.
const platform::ControlModule& Module() {
    static const platform::ControlModule module = [] {
        platform::ControlModule classes{
            kLibraryId,
            1,
            0,
            {{{kOposScannerClass, L"OposScanner_1_8_LibCtl.OPOSScanner", L"OPOS Scanner Control 1.8"},
              kMiscStatus,
              0},
             {{kScannerClass, L"ScannerCtlLib.Scanner", L"Scanner Control"}, kMiscStatus, 0}},
            {}};
        // One entry is appended for each of the 15 tester rows, so registration and unregistration
        // both cover 17 classes.
        for (const TesterClassRow& row : TesterClasses())
            classes.controls.push_back({row.keys, kMiscStatus, 0});
        return classes;
    }();
    return module;
}

}  // namespace
}  // namespace standin

// The out pointer is checked before anything is written to it, then cleared. Any failure after
// that point therefore leaves it null. The scanners are matched by hand first, then the tester
// rows; any other CLSID gets CLASS_E_CLASSNOTAVAILABLE.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    using standin::StandInOf;
    if (IsEqualCLSID(clsid, standin::kOposScannerClass)) {
        return platform::ClassFactory::Create(&platform::CreateControl<StandInOf<standin::OposScanner>>, iid,
                                              object);
    }
    if (IsEqualCLSID(clsid, standin::kScannerClass)) {
        return platform::ClassFactory::Create(&platform::CreateControl<StandInOf<standin::FamilyScanner>>,
                                              iid, object);
    }
    for (const standin::TesterClassRow& row : standin::TesterClasses()) {
        if (IsEqualCLSID(clsid, row.keys.clsid))
            return platform::ClassFactory::Create(row.create, iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The decision is left entirely to ServerModule::CanUnload. Any answer other than true keeps the
// DLL loaded.
STDAPI DllCanUnloadNow() {
    return platform::ServerModule::CanUnload() ? S_OK : S_FALSE;
}

// Registration needs the DLL's own path so the class keys can point at it.
STDAPI DllRegisterServer() {
    return platform::RegisterControlModule(standin::Module(), platform::ServerModule::Path());
}

// Unregistration works from the same Module() list, so it removes exactly the classes that
// registration added.
STDAPI DllUnregisterServer() {
    return platform::UnregisterControlModule(standin::Module());
}
