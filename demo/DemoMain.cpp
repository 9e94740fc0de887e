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
#include <vector>

#include "demo/DemoDevice.h"
#include "demo/Scenes.h"
#include "demo/Steps.h"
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

// Each scene, with the steps it runs.
struct Scene {
    void (*run)(demo::Session&);
    std::vector<std::string> steps;
};
const Scene kScenes[] = {
    {demo::PrintReceipt, {demo::step::kReceipt}},
    {demo::ShowTextOnLineDisplay, {demo::step::kLineDisplay}},
    {demo::ScanLabel, {demo::step::kScanner}},
    {demo::UseKeyboardDevices,
     {demo::step::kKeyboardReady, demo::step::kPosKey, demo::step::kKeylock, demo::step::kSwipe}},
    {demo::UseDrawerAndPower, {demo::step::kDrawer, demo::step::kAcPower}},
    {demo::UseRemoteKeyboardPort, {demo::step::kRemoteKeyboardPort}},
    {demo::UsePrinterPort, {demo::step::kPrinterPort}},
    {demo::UseScaleScannerPort, {demo::step::kScaleScannerPort}},
    {demo::TurnRemoteKeylock, {demo::step::kRemoteKeylock}},
    {demo::PressRemoteKey, {demo::step::kRemotePosKey}},
    {demo::SwipeRemoteCard, {demo::step::kRemoteSwipe}},
    {demo::SoundRemoteTone, {demo::step::kRemoteTone}},
    {demo::ShowTextOnRemoteDisplay, {demo::step::kRemoteDisplay}},
    {demo::UsePortPrinter, {demo::step::kPortPrinterStatus}},
    {demo::PrintPortPrinterReceipt, {demo::step::kPortPrinterReceipt}},
    {demo::WeighItem, {demo::step::kWeighItem}},
    {demo::PrintReceiptThroughPrinterControl, {demo::step::kPrinterControl}},
};

// What the transcript is about to show, and how to read it.
void PrintIntroduction(demo::Transcript& log) {
    std::cout << "Tallyra OPOS demo: each device driven through its OPOS service object as an application\n"
                 "does, against a simulated device. Its steps:\n";
    std::vector<std::string> steps = {demo::step::kRegistered};
    for (const Scene& scene : kScenes) steps.insert(steps.end(), scene.steps.begin(), scene.steps.end());
    log.Announce(steps);
    std::cout << "Each step ends with \"step passed\" or \"step failed\", the demo with its verdict.\n"
                 "Lines: '>' a call and its result code, or a property read; '<' an event received (events\n"
                 "that a step awaits together in the order it names them); '*' what happens to a device or\n"
                 "around it; '|' what a device shows or received. Codes carry their OPOS names.\n";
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
        log.BeginStep(demo::step::kRegistered);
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
    PrintIntroduction(log);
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
