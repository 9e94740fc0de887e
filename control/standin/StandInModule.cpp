// The exports of StandInControls.dll: the Scanner control in its two editions and the common
// POSPrinter control, registered under the ProgIDs the testers create them by.
#include <windows.h>
#include <olectl.h>

#include "control/printer/core/PosPrinterMembers.h"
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

// The common POSPrinter control (release 1.8).
constexpr IID kOposPosPrinterDispatch = {
    0x7c2d4501, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x01}};
constexpr IID kOposPosPrinterEvents = {
    0x7c2d4502, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x02}};
constexpr CLSID kOposPosPrinterClass = {
    0x7c2d4503, 0x5e1a, 0x4b7c, {0x9d, 0x20, 0x6a, 0x1f, 0x3c, 0x0b, 0x8e, 0x03}};

struct OposPosPrinter {
    static const StandInClass& Class() {
        static const platform::ControlDescription description{kOposPosPrinterClass,
                                                              kOposPosPrinterDispatch,
                                                              kOposPosPrinterEvents,
                                                              kMiscStatus,
                                                              kSize,
                                                              kPersistVersion,
                                                              {}};
        static const StandInClass kind{&control::CommonPosPrinterTable, description};
        return kind;
    }
};

const platform::ControlModule& Module() {
    static const platform::ControlModule module{
        kLibraryId,
        1,
        0,
        {{{kOposScannerClass, L"OposScanner_1_8_LibCtl.OPOSScanner", L"OPOS Scanner Control 1.8"},
          kMiscStatus,
          0},
         {{kScannerClass, L"ScannerCtlLib.Scanner", L"Scanner Control"}, kMiscStatus, 0},
         // The common POSPrinter control.
         {{kOposPosPrinterClass, L"OposPOSPrinter_1_8_LibCtl.OPOSPOSPrinter", L"OPOS POSPrinter Control 1.8"},
          kMiscStatus,
          0}},
        {}};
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
    // The common POSPrinter control.
    if (IsEqualCLSID(clsid, standin::kOposPosPrinterClass)) {
        return platform::ClassFactory::Create(&platform::CreateControl<StandInOf<standin::OposPosPrinter>>,
                                              iid, object);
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
