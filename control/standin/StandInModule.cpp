// The exports of StandInControls.dll: the Scanner, CashDrawer, Keylock and POSKeyboard controls in
// their two editions and the family's power supply unit control, registered under the ProgIDs the
// testers create them by.
#include <windows.h>
#include <olectl.h>

#include <array>
#include <iterator>
#include <utility>

#include "control/drawer/core/CashDrawerMembers.h"
#include "control/keyboard/core/PosKeyboardMembers.h"
#include "control/keylock/core/KeylockMembers.h"
#include "control/power/core/PowerMembers.h"
#include "control/scanner/core/ScannerMembers.h"
#include "control/standin/StandInControl.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ControlRegistration.h"
#include "platform/com/ServerModule.h"

namespace standin {
namespace {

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

constexpr DWORD kMiscStatus = 0x20591;  // set client site first, invisible at run time, ...
constexpr long kPersistVersion = 0x10000;
constexpr SIZE kSize{28, 28};

struct OposScanner {
    static const StandInClass& Class() {
        static const platform::ControlDescription description{
            kOposScannerClass, kOposScannerDispatch, kScannerEvents, kMiscStatus, kSize, kPersistVersion, {}};
        static const StandInClass kind{&control::ScannerTable, description};
        return kind;
    }
};

struct FamilyScanner {
    static const StandInClass& Class() {
        static const platform::ControlDescription description{
            kScannerClass, kScannerDispatch, kScannerEvents, kMiscStatus, kSize, kPersistVersion, {}};
        static const StandInClass kind{&control::FamilyScannerTable, description};
        return kind;
    }
};

// The cash drawer, power supply unit, keylock and POS keyboard stand-ins (the testers' of those
// classes): one entry per edition, with its class, dispatch and event interfaces.
struct DeviceClassEntry {
    CLSID clsid;
    IID dispatch;
    IID events;
    const control::ClassTable& (*table)();
    const wchar_t* progId;
    const wchar_t* name;
};

constexpr DeviceClassEntry kDeviceClasses[] = {
    {{0x7c2d4404, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x04}},
     {0x7c2d4401, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x01}},
     {0x7c2d4403, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x03}},
     &control::CashDrawerTable,
     L"OposCashDrawer_1_8_LibCtl.OPOSCashDrawer",
     L"OPOS CashDrawer Control 1.8"},
    {{0x7c2d4405, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x05}},
     {0x7c2d4402, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x02}},
     {0x7c2d4403, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x03}},
     &control::FamilyCashDrawerTable,
     L"DrawerCtlLib.CashDrawer",
     L"CashDrawer Control"},
    {{0x7c2d4408, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x08}},
     {0x7c2d4406, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x06}},
     {0x7c2d4407, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x07}},
     &control::PowerTable,
     L"PowerCtlLib.Power",
     L"Power Supply Unit Control"},
    {{0x7c2d440c, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x0c}},
     {0x7c2d4409, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x09}},
     {0x7c2d440b, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x0b}},
     &control::KeylockTable,
     L"OposKeylock_1_8_LibCtl.OPOSKeylock",
     L"OPOS Keylock Control 1.8"},
    {{0x7c2d440d, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x0d}},
     {0x7c2d440a, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x0a}},
     {0x7c2d440b, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x0b}},
     &control::FamilyKeylockTable,
     L"KeylockCtlLib.KeyLock",
     L"Keylock Control"},
    {{0x7c2d4411, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x11}},
     {0x7c2d440e, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x0e}},
     {0x7c2d4410, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x10}},
     &control::PosKeyboardTable,
     L"OposPOSKeyboard_1_8_LibCtl.OPOSPOSKeyboard",
     L"OPOS POSKeyboard Control 1.8"},
    {{0x7c2d4412, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x12}},
     {0x7c2d440f, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x0f}},
     {0x7c2d4410, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x10}},
     &control::FamilyPosKeyboardTable,
     L"KeyboardCtlLib.POSKeyboard",
     L"POSKeyboard Control"},
};

template <size_t I>
struct DeviceClassKind {
    static const StandInClass& Class() {
        static const platform::ControlDescription description{kDeviceClasses[I].clsid,
                                                              kDeviceClasses[I].dispatch,
                                                              kDeviceClasses[I].events,
                                                              kMiscStatus,
                                                              kSize,
                                                              kPersistVersion,
                                                              {}};
        static const StandInClass kind{kDeviceClasses[I].table, description};
        return kind;
    }
};

template <size_t... I>
constexpr std::array<platform::CreateInstanceFunction, sizeof...(I)> DeviceClassCreators(
    std::index_sequence<I...>) {
    return {&platform::CreateControl<StandInOf<DeviceClassKind<I>>>...};
}
constexpr size_t kDeviceClassCount = std::size(kDeviceClasses);
constexpr auto kDeviceClassCreators = DeviceClassCreators(std::make_index_sequence<kDeviceClassCount>());

const platform::ControlModule& Module() {
    static const platform::ControlModule module = [] {
        platform::ControlModule built{
            kLibraryId,
            1,
            0,
            {{{kOposScannerClass, L"OposScanner_1_8_LibCtl.OPOSScanner", L"OPOS Scanner Control 1.8"},
              kMiscStatus,
              0},
             {{kScannerClass, L"ScannerCtlLib.Scanner", L"Scanner Control"}, kMiscStatus, 0}},
            {}};
        // The cash drawer, power supply unit, keylock and POS keyboard stand-ins.
        for (const DeviceClassEntry& entry : kDeviceClasses)
            built.controls.push_back({{entry.clsid, entry.progId, entry.name}, kMiscStatus, 0});
        return built;
    }();
    return module;
}

}  // namespace
}  // namespace standin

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
    // The cash drawer, power supply unit, keylock and POS keyboard stand-ins.
    for (size_t i = 0; i < standin::kDeviceClassCount; ++i) {
        if (IsEqualCLSID(clsid, standin::kDeviceClasses[i].clsid))
            return platform::ClassFactory::Create(standin::kDeviceClassCreators[i], iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    return platform::ServerModule::CanUnload() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    return platform::RegisterControlModule(standin::Module(), platform::ServerModule::Path());
}

STDAPI DllUnregisterServer() {
    return platform::UnregisterControlModule(standin::Module());
}
