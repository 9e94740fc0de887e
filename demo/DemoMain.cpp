// The demo: every service library registered in this Wine prefix as an installer registers it,
// then each device class driven through its service object against its simulated device, with a
// transcript of the calls, their result codes and the events. Exits 0 only when every step did
// what it should; each step runs whatever an earlier one did.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "demo/DemoDevice.h"
#include "demo/Scenes.h"
#include "platform/com/Apartment.h"
#include "platform/win32/Strings.h"
#include "tests/harness/ChildProcess.h"

namespace {

// Every service library built so far; each new device class adds its own.
const wchar_t* const kLibraries[] = {
    L"PrinterService.dll",  L"LineDisplayService.dll", L"ScannerService.dll",     L"MsrService.dll",
    L"KeyboardService.dll", L"KeylockService.dll",     L"DrawerPowerService.dll",
    L"RemoteKeyboardService.dll",
    L"PortPrinterService.dll",
    L"ScaleScannerService.dll",
    L"PrinterControl.ocx",  // the POSPrinter control object
};

// Each scene, with what it shows as the transcript's top lists it.
struct Scene {
    void (*run)(demo::Session&);
    const char* shows;
};
const Scene kScenes[] = {
    {demo::PrintReceipt, "a receipt on the thermal printer (PrinterService)"},
    {demo::ShowTextOnLineDisplay, "two rows of text on the line display (LineDisplayService)"},
    {demo::ScanLabel, "a label read by the handheld scanner (ScannerService)"},
    {demo::UseKeyboardDevices, "the POS keyboard's devices: a POS key, a keylock turn, a card swiped"},
    {demo::UseDrawerAndPower, "the terminal board: a cash drawer opened and shut, an AC power failure"},
    {demo::UseRemoteKeyboardPort, "the remote keyboard unit's port server: a key and a key turn"},
    {demo::UsePrinterPort, "the ESC/POS printer's port server: a receipt and a drawer kick"},
    {demo::UseScaleScannerPort, "the scale and scanner unit's port server: a label and a weight"},
    {demo::TurnRemoteKeylock, "the remote keyboard unit's keylock (RemoteKeyboardService)"},
    {demo::PressRemoteKey, "the remote keyboard unit's POS keyboard"},
    {demo::SwipeRemoteCard, "the remote keyboard unit's card reader: a card, and a worn one"},
    {demo::SoundRemoteTone, "the remote keyboard unit's buzzer"},
    {demo::ShowTextOnRemoteDisplay, "the remote keyboard unit's customer display"},
    {demo::UsePortPrinter, "the port printer (PortPrinterService): its cover and paper followed"},
    {demo::PrintPortPrinterReceipt, "the port printer: a receipt with a bar code, and the cut"},
    {demo::WeighItem, "the scale and scanner unit (ScaleScannerService): a label, then a weight twice"},
    {demo::PrintReceiptThroughPrinterControl, "a receipt through the POSPrinter control, PrinterControl.ocx"},
};

// What the transcript is about to show, and how to read it.
void PrintIntroduction() {
    std::cout << "Tallyra OPOS demo: each device driven through its OPOS service object as an application\n"
                 "does, against a simulated device. In this order:\n"
                 "  - the service libraries registered, as an installer registers them\n";
    for (const Scene& scene : kScenes) std::cout << "  - " << scene.shows << '\n';
    std::cout << "Each step ends with \"step passed\" or \"step failed\", the demo with its verdict.\n"
                 "Lines: '>' a call and its result code (or a property read), '<' an event received,\n"
                 "'*' what happens to a device, '|' what a device shows or received; codes carry their\n"
                 "OPOS names.\n";
}

// A crash on any thread ends the program with a failure, not with Wine's debugger.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception != nullptr ? exception->ExceptionRecord : nullptr;
    std::fprintf(stderr, "\ndemo crashed: exception 0x%08lx\n",
                 record != nullptr ? record->ExceptionCode : 0ul);
    std::fflush(stdout);
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The libraries registered for the run, and unregistered after it.
class Registrations {
  public:
    explicit Registrations(demo::Transcript& log) {
        log.BeginStep("the service libraries registered with regsvr32");
        for (const wchar_t* library : kLibraries) {
            const DWORD result = harness::Regsvr32(library);
            log.Call("installer", "regsvr32 /s " + platform::AnsiFromWide(library), static_cast<long>(result),
                     0);
            log.Expect(result == 0, platform::AnsiFromWide(library) + " is registered");
        }
    }
    ~Registrations() {
        for (const wchar_t* library : kLibraries) harness::Regsvr32(library, true);
    }
    Registrations(const Registrations&) = delete;
    Registrations& operator=(const Registrations&) = delete;
};

}  // namespace

int main() {
    ::SetUnhandledExceptionFilter(ReportCrash);
    _setmode(_fileno(stdout), _O_BINARY);    // "\n" as it is: the transcript is read on Linux
    const platform::ComApartment apartment;  // the application's thread, as a control object's
    demo::Transcript log(std::cout);
    PrintIntroduction();
    if (!log.Expect(apartment.Joined(), "COM starts on this thread")) return log.Finish();
    {
        const Registrations registrations(log);
        demo::Session session(log);
        for (const Scene& scene : kScenes) {
            try {
                scene.run(session);
            } catch (const std::exception& failure) {
                log.Expect(false, std::string("the step stopped: ") + failure.what());
            }
        }
        log.EndStep();
    }
    return log.Finish();
}
