// PrinterControl.ocx as an application meets it: registered with regsvr32, created as
// "OPOS.POSPrinter" and activated by the headless container, opened through an alias, printing
// through PrinterService.dll against the simulated printer and through PortPrinterService.dll
// against the real PrinterPort.exe and the simulated ESC/POS printer, and its events, freezes and
// version gates against service-object doubles registered for this program.
#include <gtest/gtest.h>

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/ServerRegistration.h"
#include "platform/com/Variant.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "tests/control/ServiceDouble.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/ControlApplication.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/HeadlessContainer.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PropertyFrame.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/printer/PrinterDevice.h"

namespace {

using controltest::ServiceDoubleClass;
using platform::ByRef;
using platform::ByValue;

// gtest takes ownership of each environment and runs their SetUp before any test, in registration
// order. The control and both service libraries are therefore registered before the first test
// runs.
const testing::Environment* const kControl =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"PrinterControl.ocx"));
const testing::Environment* const kPrinterService =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"PrinterService.dll"));
const testing::Environment* const kPortPrinterService =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"PortPrinterService.dll"));

// The control class, its property page and its type library differ only in the first field.
const CLSID kControlClass = {0xa93ab4c3, 0x08a4, 0x11d0, {0x9a, 0x0f, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};
const CLSID kPageClass = {0xa93ab4c4, 0x08a4, 0x11d0, {0x9a, 0x0f, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};
const GUID kLibrary = {0xa93ab4c0, 0x08a4, 0x11d0, {0x9a, 0x0f, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails
constexpr long kReceipt = 2;          // PTR_S_RECEIPT

// Each test calls Activate itself, so a test that never activates still has a TearDown with
// nothing to release.
class PrinterControlTest : public testing::Test {
  protected:
    void Activate() {
        // Creates the control from its ProgID and activates it, asserting each step.
        ASSERT_EQ(container_.Create(L"OPOS.POSPrinter"), S_OK);
        ASSERT_EQ(container_.Activate(), S_OK);
        // The application wrapper drives the control through the container's IDispatch.
        app_ = std::make_unique<harness::ControlApplication>(container_.Dispatch().Get());
    }
    void TearDown() override {
        // The wrapper is released before the container deactivates the control whose IDispatch it
        // holds.
        app_.reset();
        container_.Deactivate();
    }
    harness::HeadlessContainer container_;
    std::unique_ptr<harness::ControlApplication> app_;
};

TEST_F(PrinterControlTest, RegistrationWritesTheControlItsPageAndTypeLibrary) {
    // True only when both ProgIDs resolve to the expected classes, the misc status bits match, and
    // version 1.0 of the type library loads.
    const auto registered = [] {
        CLSID control{}, page{};
        DWORD misc = 0;
        platform::ComPtr<ITypeLib> library;
        return ::CLSIDFromProgID(L"OPOS.POSPrinter", &control) == S_OK &&
               IsEqualCLSID(control, kControlClass) &&
               ::CLSIDFromProgID(L"OPOS POSPrinter.POSPrinterPropPage.1", &page) == S_OK &&
               IsEqualCLSID(page, kPageClass) &&
               ::OleRegGetMiscStatus(kControlClass, DVASPECT_CONTENT, &misc) == S_OK && misc == 0x20591 &&
               ::LoadRegTypeLib(kLibrary, 1, 0, 0, library.Receive()) == S_OK;
    };
    EXPECT_TRUE(registered());
    // Passing true unregisters, as the checks after it show. A zero exit code is success.
    ASSERT_EQ(harness::Regsvr32(L"PrinterControl.ocx", true), 0u);
    CLSID control{};
    EXPECT_NE(::CLSIDFromProgID(L"OPOS.POSPrinter", &control), S_OK);
    platform::ComPtr<ITypeLib> library;
    EXPECT_NE(::LoadRegTypeLib(kLibrary, 1, 0, 0, library.Receive()), S_OK);
    // Registers again, so later tests still find the control.
    ASSERT_EQ(harness::Regsvr32(L"PrinterControl.ocx"), 0u);
    EXPECT_TRUE(registered());
}

// A key made volatile under HKEY_LOCAL_MACHINE\Software\Classes for the object's lifetime: the
// registry refuses any lasting key below it, as a locked-down machine refuses a registration.
class VolatileClassesKey {
  public:
    // The path is relative to HKEY_LOCAL_MACHINE's Software\Classes.
    explicit VolatileClassesKey(const std::wstring& path) : path_(L"Software\\Classes\\" + path) {
        HKEY key = nullptr;
        created_ = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS;
        // The handle is handed to owned, which goes out of scope at the end of the constructor.
        // The key itself stays until the destructor deletes its tree.
        platform::UniqueRegKey owned(key);
    }
    ~VolatileClassesKey() {
        // Removes the key only when this object created it, so a pre-existing key is left alone.
        if (created_) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
    }
    VolatileClassesKey(const VolatileClassesKey&) = delete;
    VolatileClassesKey& operator=(const VolatileClassesKey&) = delete;
    bool Created() const { return created_; }

  private:
    std::wstring path_;
    bool created_ = false;
};

// The answer of one of the control file's registration entry points, called as regsvr32 calls it.
HRESULT CallRegistration(const char* entry) {
    // Loads the control file from beside the test program, as regsvr32 loads a named file.
    const platform::UniqueModule control(
        ::LoadLibraryW(harness::BesideThisProgram(L"PrinterControl.ocx").c_str()));
    if (!control) return E_UNEXPECTED;
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const auto call =
        reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(control.Get(), entry)));
    // E_UNEXPECTED covers both a missing file and a missing entry point, and differs from the
    // SELFREG codes the cases expect.
    return call != nullptr ? call() : E_UNEXPECTED;
}

// The type library is blocked first, then the control's class key. Each case starts unregistered
// and ends registered again.
TEST_F(PrinterControlTest, RegistrationSaysWhichStepFailedAndRegistersNoClassWithoutItsLibrary) {
    const struct {
        const char* name;
        std::wstring blocked;  // the key refused
        HRESULT answer;
    } cases[] = {
        {"type library", L"TypeLib\\" + platform::ClsidToString(kLibrary), SELFREG_E_TYPELIB},
        {"control class", L"CLSID\\" + platform::ClsidToString(kControlClass), SELFREG_E_CLASS},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(CallRegistration("DllUnregisterServer"), S_OK) << c.name;
        {
            // The scope ends before re-registration, so the blocking key is gone by then.
            const VolatileClassesKey blocked(c.blocked);
            ASSERT_TRUE(blocked.Created()) << c.name;
            EXPECT_EQ(CallRegistration("DllRegisterServer"), c.answer) << c.name;
            CLSID control{};
            // Only with the library refused must the ProgID also stay unresolved: no class is
            // written before its library.
            if (c.answer == SELFREG_E_TYPELIB) {
                EXPECT_NE(::CLSIDFromProgID(L"OPOS.POSPrinter", &control), S_OK)
                    << "no class without its library";
            }
        }
        // The result is ignored, since it depends on what the failed registration left. The second
        // call must find nothing and answer SELFREG_E_TYPELIB.
        CallRegistration("DllUnregisterServer");
        EXPECT_EQ(CallRegistration("DllUnregisterServer"), SELFREG_E_TYPELIB)
            << c.name << ": nothing to remove";
        // Restores the registration for the next case and for later tests.
        ASSERT_EQ(CallRegistration("DllRegisterServer"), S_OK) << c.name;
    }
}

// Before Open the control still answers: the version, State 1, ResultCode 101 and a DeviceName of
// "[Error]".
TEST_F(PrinterControlTest, TheContainerActivatesItAsAControlThatIsClosed) {
    Activate();
    EXPECT_EQ(container_.MiscStatus(), 0x20591u);
    // The first thing the container did was give the control its site.
    EXPECT_EQ(container_.Steps().front(), "site") << "OLEMISC_SETCLIENTSITEFIRST";
    EXPECT_EQ(app_->Get(L"ControlObjectVersion"), 1003000);
    EXPECT_EQ(app_->Get(L"State"), 1);
    EXPECT_EQ(app_->Get(L"ResultCode"), 101);
    EXPECT_EQ(app_->GetText(L"DeviceName"), "[Error]");
    // Containers and scripts read the members from the control's own type information.
    platform::ComPtr<ITypeInfo> info;
    ASSERT_EQ(container_.Dispatch()->GetTypeInfo(0, 0, info.Receive()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    // The type information's own name is the dispatch interface's name.
    EXPECT_EQ(platform::AnsiFromBstr(name), "_DPOSPrinter");
    ::SysFreeString(name);
    // Saved and loaded again, as a form keeps it.
    HRESULT saved = E_FAIL;
    // Save reports its HRESULT through the pointer and returns the saved bytes.
    const std::vector<uint8_t> bytes = container_.Save(&saved);
    ASSERT_EQ(saved, S_OK);
    harness::HeadlessContainer reloaded;
    ASSERT_EQ(reloaded.Create(L"OPOS.POSPrinter"), S_OK);
    // Passing the saved bytes makes this activation load them, as a form reloads a stored control.
    EXPECT_EQ(reloaded.Activate(&bytes), S_OK);
    reloaded.Deactivate();
}

// The extent is set to twice its own before drawing, to show that a paint puts it back.
TEST_F(PrinterControlTest, ItDrawsItsPictureOnlyAtItsOwnSize) {
    Activate();
    platform::ComPtr<IViewObject2> view =
        platform::ComPtr<IUnknown>(container_.Control()).As<IViewObject2>(IID_IViewObject2);
    ASSERT_TRUE(view);
    platform::ComPtr<IOleObject> object =
        platform::ComPtr<IUnknown>(container_.Control()).As<IOleObject>(IID_IOleObject);
    SIZEL ownExtent{};
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &ownExtent), S_OK);
    SIZEL larger{ownExtent.cx * 2, ownExtent.cy * 2};
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &larger), S_OK);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    // A 64 by 64, 32-bit DIB selected into a memory DC, so GetPixel reads exactly what Draw
    // painted.
    format.bmiHeader.biWidth = 64;
    format.bmiHeader.biHeight = 64;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC dc = ::CreateCompatibleDC(nullptr);
    const HBITMAP surface = ::CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(surface, nullptr);
    const HGDIOBJ previous = ::SelectObject(dc, surface);
    // Fills the whole surface with white.
    const auto clear = [&] {
        const RECT all{0, 0, 64, 64};
        ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    };
    // Counts every pixel that is no longer white.
    const auto painted = [&] {
        int changed = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) changed += ::GetPixel(dc, x, y) != RGB(255, 255, 255) ? 1 : 0;
        return changed;
    };
    clear();
    // 40 by 40 is not the control's own size, so nothing may be drawn.
    const RECTL large{0, 0, 40, 40};
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &large, nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(painted(), 0) << "40 x 40 draws nothing";
    SIZEL after{};
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &after), S_OK);
    EXPECT_EQ(after.cx, ownExtent.cx) << "back to 28 x 28 at the paint";
    EXPECT_EQ(after.cy, ownExtent.cy);
    // An offset of 4 and an edge of 32 give a 28 by 28 rectangle. More than 392 pixels, half of
    // 784, must change, and pixel (3, 3) just outside must stay white.
    const RECTL own{4, 4, 32, 32};
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &own, nullptr, nullptr, 0),
              S_OK);
    EXPECT_GT(painted(), 28 * 28 / 2) << "28 x 28 shows the picture";
    EXPECT_EQ(::GetPixel(dc, 3, 3), RGB(255, 255, 255)) << "nothing outside its bounds";
    ::SelectObject(dc, previous);
    ::DeleteObject(surface);
    ::DeleteDC(dc);
}

// The profile names the service object, points its port at this test's pipe, and adds an alias.
TEST_F(PrinterControlTest, ReceiptPrintedThroughPrinterServiceOpenedByAlias) {
    const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("PrinterControl");
    const std::string device = harness::UniqueName("CtlPrinter");
    harness::DeviceProfile profile("POSPrinter", device, "OPOS.POSPrinter.PrinterService.Thermal.1");
    profile.SetString("Port", pipe)
        .SetString("Model", "Thermal")
        .SetString("Present_Receipt", "TRUE")
        .SetString("Receipt\\Line_Chars_List", "40")
        .SetDword("Receipt\\Line_Chars", 40)
        .SetString("Receipt\\Print_PaperCut", "TRUE")
        .AddAlias("FrontCounterPrinter");
    sim::PrinterDevice printer;
    // Serves the simulated printer on the pipe the profile names as its port.
    sim::PipeEndpoint endpoint(pipe, printer);
    Activate();
    // The alias has no key of its own: the service object opened the device key it names.
    ASSERT_EQ(app_->Open("FrontCounterPrinter"), 0);
    // Claim with a 1000 ms timeout.
    ASSERT_EQ(app_->Call(L"Claim", {ByValue(1000)}), 0);
    ASSERT_EQ(app_->PutBool(L"DeviceEnabled", true), S_OK);
    ASSERT_EQ(app_->Get(L"ResultCode"), 0);
    // The enabled flag reads back as -1, VARIANT_TRUE taken as a long.
    EXPECT_EQ(app_->Get(L"DeviceEnabled"), -1);
    const std::vector<std::string> receipt = {"TALLYRA MARKET", "Apples 1 kg        2.40",
                                              "TOTAL              2.40"};
    for (const std::string& line : receipt)
        EXPECT_EQ(app_->Call(L"PrintNormal", kReceipt, line + "\n"), 0) << line;
    EXPECT_EQ(app_->Call(L"CutPaper", {ByValue(90)}), 0);
    EXPECT_EQ(printer.Printed(printersim::Station::kReceipt).lines, receipt);
    // One cut, recorded as the number of lines printed before it: 3.
    EXPECT_EQ(printer.Printed(printersim::Station::kReceipt).cuts, std::vector<size_t>{receipt.size()});

    // Asynchronous output ends with OutputCompleteEvent through the control's connection point.
    ASSERT_EQ(app_->PutBool(L"AsyncMode", true), S_OK);
    ASSERT_EQ(app_->Call(L"PrintNormal", kReceipt, "THANK YOU\n"), 0);
    // Read straight after the call, so it names this asynchronous print.
    const long outputId = app_->Get(L"OutputID");
    // Waits up to kPatienceMs for any event.
    ASSERT_TRUE(harness::PumpUntil([&] { return !container_.Events().Received().empty(); }, kPatienceMs));
    const harness::ReceivedEvent& done = container_.Events().Received().front();
    // Id 3 is OutputCompleteEvent, as the ids in WithDoubles' expected events show. Its one number
    // is the output ID read above.
    EXPECT_EQ(done.id, 3);
    EXPECT_EQ(done.numbers, std::vector<long>{outputId});
    EXPECT_EQ(app_->Call(L"Release"), 0);
    EXPECT_EQ(app_->Call(L"Close"), 0);
    EXPECT_EQ(app_->Get(L"ResultCode"), 0);
    // An empty string means the printer refused no bytes.
    EXPECT_EQ(printer.Refusals(), "");
}

// The port printer behind the control: PortPrinterService.dll bound to the real PrinterPort.exe
// (started by COM), which serves the ESC/POS printer simulator on a named pipe.
class ThroughPortPrinter : public PrinterControlTest {
  protected:
    // Registers PrinterPort.exe once for every test in this fixture. The static member is defined
    // after the class.
    static void SetUpTestSuite() {
        port_ = std::make_unique<harness::PortServerRegistration>(L"PrinterPort.exe");
    }
    static void TearDownTestSuite() { port_.reset(); }

    void SetUp() override {
        // A non-zero registration result stops each test before its body.
        ASSERT_EQ(port_->Result(), 0u);
        // The printer serves its pipe before the profile points at it and before the control is
        // activated.
        printer_.ServeOnPipe(pipe_);
        profile_.SetString("Port", pipe_)
            .SetString("Model", "PX520")
            .SetString("Present_Receipt", "TRUE")
            .SetString("Sensor_CoverOpen", "TRUE")
            .SetString("Receipt\\Sensor_Paper_Empty", "TRUE")
            .SetString("Receipt\\Sensor_Paper_NearEnd", "TRUE")
            .SetString("Receipt\\Line_Chars_List", "42,48,56")
            .SetDword("Receipt\\Line_Chars", 48)
            .SetString("Receipt\\Print_PaperCut", "TRUE")
            .AddAlias("BackOfficePrinter");
        Activate();
    }
    // Bytes the printer would not take fail the test that sent them.
    void TearDown() override {
        // The control is torn down first, so every byte it sent is in before the refusals are
        // checked.
        PrinterControlTest::TearDown();
        EXPECT_EQ(printer_.Refusals(), "");
    }
    // Opened through the alias, claimed and enabled; back once the printer has its initialisation.
    void Enable() {
        ASSERT_EQ(app_->Open("BackOfficePrinter"), 0);
        // Claim waits as long as the test's patience.
        ASSERT_EQ(app_->Call(L"Claim", {ByValue(static_cast<long>(kPatienceMs))}), 0);
        ASSERT_EQ(app_->PutBool(L"DeviceEnabled", true), S_OK);
        ASSERT_EQ(app_->Get(L"ResultCode"), 0);
        // Waits for the first time this byte sequence reaches the printer.
        ASSERT_TRUE(printer_.WaitForCommand({0x1D, 0x62, 0x00}, 1, kPatienceMs)) << "initialisation";
    }
    // The status updates that reached the application, in order.
    std::vector<long> StatusUpdates() {
        std::vector<long> updates;
        for (const harness::ReceivedEvent& e : container_.Events().Received())
            if (e.id == 4 && !e.numbers.empty()) updates.push_back(e.numbers.front());
        return updates;
    }
    // Only the latest update counts, so an earlier value equal to the target does not satisfy the
    // wait.
    bool WaitForLastStatusUpdate(long value) {
        return harness::PumpUntil(
            [&] {
                const std::vector<long> updates = StatusUpdates();
                return !updates.empty() && updates.back() == value;
            },
            kPatienceMs);
    }
    // Counts how often the printer has taken the prefix, read under the simulator's With.
    size_t Taken(const std::vector<uint8_t>& prefix) {
        return printer_.With([&](escsim::EscPosPrinter& p, uint32_t) { return p.Count(prefix); });
    }

    static std::unique_ptr<harness::PortServerRegistration> port_;
    sim::EscPosPrinterDevice printer_;
    const std::string pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("CtlPortPrinter");
    harness::DeviceProfile profile_{"POSPrinter", harness::UniqueName("CtlPort"),
                                    "OPOS.POSPrinter.PortPrinterService.1"};
};
std::unique_ptr<harness::PortServerRegistration> ThroughPortPrinter::port_;

TEST_F(ThroughPortPrinter, CoverChangesArriveAsStatusUpdateEvents) {
    Enable();
    // The model setting PX520 yields the longer name the application reads.
    EXPECT_EQ(app_->GetText(L"DeviceName"), "PX-520 POSPrinter");
    // Cover closed and good paper, as the printer's status word says; then the cover opened and
    // closed again.
    ASSERT_TRUE(WaitForLastStatusUpdate(26)) << testing::PrintToString(StatusUpdates());
    // Opening the cover must end in update 11, and closing it in update 12.
    for (const auto& [open, update] : {std::pair<bool, long>{true, 11}, {false, 12}}) {
        printer_.With([&](escsim::EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(open, now); });
        EXPECT_TRUE(WaitForLastStatusUpdate(update))
            << update << " after " << testing::PrintToString(StatusUpdates());
    }
    // Exactly four updates: 12 and 26 from enabling, then 11 and 12 from the cover.
    EXPECT_EQ(StatusUpdates(), (std::vector<long>{12, 26, 11, 12}));
    EXPECT_EQ(app_->Call(L"Close"), 0);
}

TEST_F(ThroughPortPrinter, DirectIOBothWaysAndPrinting) {
    Enable();
    // DirectIO 5, its arguments passed by reference as applications pass them: the text's
    // hexadecimal pairs reach the printer.
    long data = 7;
    BSTR text = ::SysAllocString(L"1b40");
    // Counting first makes the wait need a new reset, not one the printer already took.
    const size_t resets = Taken({0x1B, 0x40});
    EXPECT_EQ(app_->Call(L"DirectIO", {ByValue(5), ByRef(&data), ByRef(&text)}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x40}, resets + 1, kPatienceMs));
    ::SysFreeString(text);
    text = ::SysAllocString(L"");
    // With empty text the call answers 106, and ResultCode holds the same value.
    EXPECT_EQ(app_->Call(L"DirectIO", {ByValue(5), ByRef(&data), ByRef(&text)}), 106) << "nothing to send";
    EXPECT_EQ(app_->Get(L"ResultCode"), 106);
    ::SysFreeString(text);

    // A byte the printer sends on its own reaches the application as a DirectIOEvent.
    container_.Events().Clear();
    printer_.With([](escsim::EscPosPrinter& p, uint32_t now) { p.SendRaw({0x41}, now); });
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            const auto& events = container_.Events().Received();
            return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.id == 1; });
        },
        kPatienceMs));
    for (const harness::ReceivedEvent& e : container_.Events().Received()) {
        if (e.id == 1) {
            // Event number 0, with the byte 0x41 as its data.
            EXPECT_EQ(e.numbers, (std::vector<long>{0, 0x41}));
        }
    }

    // The port printer prints through the control: its answers are the application's ResultCode, and
    // each line and the cut reach the paper.
    const platform::UniqueVariant normal = platform::UniqueVariant::FromAnsi("Normal\n");
    const platform::UniqueVariant immediate = platform::UniqueVariant::FromAnsi("Immediate\n");
    const struct {
        const wchar_t* method;
        std::vector<VARIANT> args;
        // Holds all text printed so far, not only this call's.
        std::string printed;  // the paper after the call
        int cuts;
    } calls[] = {
        {L"PrintNormal", {ByValue(kReceipt), *normal.Get()}, "Normal\n", 0},
        {L"PrintImmediate", {ByValue(kReceipt), *immediate.Get()}, "Normal\nImmediate\n", 0},
        {L"CutPaper", {ByValue(90)}, "Normal\nImmediate\n", 1},
    };
    for (const auto& c : calls) {
        const std::string method = platform::AnsiFromWide(c.method);
        EXPECT_EQ(app_->Call(c.method, c.args), 0) << method;
        EXPECT_EQ(app_->Get(L"ResultCode"), 0) << method;
        // Polled until the paper shows the text and cut count, or kPatienceMs passes.
        EXPECT_TRUE(printer_.WaitUntil(
            [&](const escsim::EscPosPrinter& p) { return p.printed() == c.printed && p.cuts() == c.cuts; },
            kPatienceMs))
            << method << ": "
            << printer_.With([](escsim::EscPosPrinter& p, uint32_t) { return p.printed(); });
    }
    EXPECT_EQ(app_->Call(L"Close"), 0);
    EXPECT_EQ(app_->Get(L"ResultCode"), 0);
}

// Points a profile and an alias at the service-object double, so the control under test talks to
// the double.
class WithDoubles : public PrinterControlTest {
  protected:
    void SetUp() override {
        Activate();
        profile_.AddAlias("DoubleAlias");
    }
    ServiceDoubleClass doubles_;
    harness::DeviceProfile profile_{"POSPrinter", "ControlDouble", ServiceDoubleClass::kProgId};
};

TEST_F(WithDoubles, EventsReachTheApplicationAndItsAnswersTheServiceObject) {
    ASSERT_EQ(app_->Open("DoubleAlias"), 0);
    // The first double the control's Open created.
    controltest::ServiceDouble& service = doubles_.Made(0);
    EXPECT_EQ(service.Calls().at(0), "OpenService(POSPrinter,ControlDouble,control)");
    // The handler writes through the by-reference arguments. IDispatch passes arguments in
    // reverse, so rgvarg[0] is the last parameter and rgvarg[1] the one before it.
    container_.Events().SetHandler([](DISPID id, DISPPARAMS& params) {
        if (id == 1) {  // DirectIOEvent(EventNumber, pData, pString)
            *params.rgvarg[1].plVal = 5;
            ::SysFreeString(*params.rgvarg[0].pbstrVal);
            *params.rgvarg[0].pbstrVal = ::SysAllocString(L"abc");
        }
        if (id == 2) *params.rgvarg[0].plVal = 12;  // ErrorEvent's pErrorResponse: ER_CLEAR
    });
    long data = 0;
    std::string text = "status";
    // The double sees what the application's handler wrote: 5 and "abc".
    service.DirectIOEvent(4, data, text);
    EXPECT_EQ(data, 5);
    EXPECT_EQ(text, "abc");
    // The answer the handler put into the last parameter.
    EXPECT_EQ(service.ErrorEvent(114, 203, 2, 11), 12);
    EXPECT_EQ(service.CallBack(L"SOOutputComplete", {ByValue(17)}), S_OK);
    EXPECT_EQ(service.CallBack(L"SOStatusUpdate", {ByValue(2001)}), S_OK);
    const auto& events = container_.Events().Received();
    ASSERT_EQ(events.size(), 4u);
    const struct {
        DISPID id;
        std::vector<long> numbers;
    } expected[] = {{1, {4, 0}}, {2, {114, 203, 2, 11}}, {3, {17}}, {4, {2001}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].id, expected[i].id) << i;
        EXPECT_EQ(events[i].numbers, expected[i].numbers) << i;
    }
    // The double runs in this process, so the control returns this process's id.
    EXPECT_EQ(app_->Call(L"SOProcessID"), static_cast<long>(::GetCurrentProcessId()));
    ASSERT_EQ(app_->Call(L"Close"), 0);
    platform::DispatchDriver control(container_.Dispatch().Get());
    // Calling a callback after Close still answers S_OK but raises no event.
    EXPECT_EQ(control.CallMethod(L"SOOutputComplete", {ByValue(18)}), S_OK);
    EXPECT_EQ(events.size(), 4u) << "nothing fires after Close";
}

TEST_F(WithDoubles, ContainerFreezesReachTheServiceObjectOnceEachWay) {
    ASSERT_EQ(container_.FreezeEvents(true), S_OK);
    ASSERT_EQ(app_->Open("ControlDouble"), 0);
    controltest::ServiceDouble& service = doubles_.Made(0);
    // The freeze the container made before Open is the double's third call.
    EXPECT_EQ(service.Calls().at(2), "COFreezeEvents(1)") << "a freeze before Open is replayed";
    ASSERT_EQ(container_.FreezeEvents(true), S_OK);
    ASSERT_EQ(container_.FreezeEvents(false), S_OK);
    ASSERT_EQ(container_.FreezeEvents(false), S_OK);
    // Two freezes and three thaws must still reach the double only once each way.
    ASSERT_EQ(container_.FreezeEvents(false), S_OK);  // a thaw without a freeze
    EXPECT_EQ(service.CountOf("COFreezeEvents(1)"), 1u);
    EXPECT_EQ(service.CountOf("COFreezeEvents(0)"), 1u);
    // The OPOS FreezeEvents property is the service object's own, forwarded as 1 or 0.
    ASSERT_EQ(app_->PutBool(L"FreezeEvents", true), S_OK);
    // The property is forwarded with its index 4 and 1 for true.
    EXPECT_EQ(service.CountOf("SetPropertyNumber(4,1)"), 1u);
}

TEST_F(WithDoubles, TheServiceObjectsReleaseGatesMembers) {
    const struct {
        long version;
        long errorLevel;        // minor >= 1
        long binaryConversion;  // minor >= 2
        long powerState;        // minor >= 3
        long transactionPrint;
    } cases[] = {
        {1000000, 0, 0, 0, 104},
        {1002000, 3, 2, 0, 0},
        {1003000, 3, 2, 2001, 0},
        {1014000, 3, 2, 2001, 0},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty script. The numbers map indices to answers: 8035 answers
        // 3, 11 answers 2, 14 answers 2001.
        doubles_.Script() = {};
        doubles_.Script().version = c.version;
        doubles_.Script().numbers = {{8035, 3}, {11, 2}, {14, 2001}};
        // For example, release 1002000 meets gates 1 and 2, so ErrorLevel reads 3 and
        // BinaryConversion 2, while PowerState stays 0 until 1003000.
        ASSERT_EQ(app_->Open("ControlDouble"), 0) << c.version;
        EXPECT_EQ(app_->Get(L"ErrorLevel"), c.errorLevel) << c.version;
        EXPECT_EQ(app_->Get(L"BinaryConversion"), c.binaryConversion) << c.version;
        EXPECT_EQ(app_->Get(L"PowerState"), c.powerState) << c.version;
        EXPECT_EQ(app_->Call(L"TransactionPrint", {ByValue(kReceipt), ByValue(11)}), c.transactionPrint)
            << c.version;
        // The control's answer for the gated method also sets ResultCode, for example 104 at
        // release 1000000.
        EXPECT_EQ(app_->Get(L"ResultCode"), c.transactionPrint) << c.version;
        ASSERT_EQ(app_->Call(L"Close"), 0);
    }
    doubles_.Script() = {};
    doubles_.Script().version = 999000;
    // A release below 1000000 is refused at Open with 104.
    EXPECT_EQ(app_->Open("ControlDouble"), 104) << "release 0.999";
}

TEST_F(WithDoubles, DestroyingAnOpenedControlClosesItsServiceObject) {
    ASSERT_EQ(app_->Open("ControlDouble"), 0);
    // Dropped without Close, so only destroying the control can close the double.
    app_.reset();
    container_.Deactivate();
    EXPECT_EQ(doubles_.Made(0).CountOf("Close()"), 1u);
    // The double is released as well as closed.
    EXPECT_FALSE(doubles_.Alive(0));
}

class PrinterControlPage : public testing::Test {
  protected:
    void SetUp() override {
        // The page is created on its own, without a control behind it.
        ASSERT_EQ(::CoCreateInstance(kPageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                     page_.ReceiveVoid()),
                  S_OK);
    }
    // The page's caption and size in pixels.
    std::pair<std::string, SIZE> Info() {
        PROPPAGEINFO info{};
        info.cb = sizeof(info);
        EXPECT_EQ(page_->GetPageInfo(&info), S_OK);
        // The title may be absent. When present it is task memory, freed here.
        const std::string title = info.pszTitle != nullptr ? platform::AnsiFromWide(info.pszTitle) : "";
        ::CoTaskMemFree(info.pszTitle);
        return {title, info.size};
    }
    platform::ComPtr<IPropertyPage> page_;
};

// The page never marks itself dirty, and Apply succeeds with nothing to write.
TEST_F(PrinterControlPage, ThePageGivesItsCaptionAndChangesNothing) {
    EXPECT_EQ(Info().first, "General");
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page_->Apply(), S_OK);
}

// Run on a virtual display only (see CMakeLists.txt): the control's pages in the property frame, as
// a container's "Properties..." shows them.
using PrinterControlPageOnDisplay = PrinterControlTest;

TEST_F(PrinterControlPageOnDisplay, ThePageShowsItsFixedText) {
    // Skipped rather than failed when no display is available.
    if (!harness::DisplayAvailable()) GTEST_SKIP() << "no display";
    Activate();
    platform::ComPtr<ISpecifyPropertyPages> specified =
        platform::ComPtr<IUnknown>(container_.Control()).As<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    ASSERT_TRUE(specified);
    CAUUID pages{};
    ASSERT_EQ(specified->GetPages(&pages), S_OK);
    // The CLSIDs are copied before the returned array is freed.
    const std::vector<CLSID> ids(pages.pElems, pages.pElems + pages.cElems);
    ::CoTaskMemFree(pages.pElems);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(IsEqualCLSID(ids[0], kPageClass));
    std::vector<std::wstring> texts;
    const harness::PropertyFrameResult shown = harness::ShowPropertyFrame(
        container_.Control(), ids, [&](HWND frame) { texts = harness::ChildWindowTexts(frame); });
    EXPECT_EQ(shown.result, S_OK);
    // inspected confirms the callback actually ran.
    ASSERT_TRUE(shown.inspected);
    const std::wstring fixed = L"OPOS POSPrinter OLE Control        Property page is not supported.";
    // Matches a whole window text, spaces included.
    EXPECT_NE(std::find(texts.begin(), texts.end(), fixed), texts.end());
}

}  // namespace
