// The testers' demo: every tester built opened against its simulated device, driven by a short
// script and saved as a picture in <build>/demo/screenshots (or the folder given after --pictures);
// or, with --open <class>, that class's testers opened one after another for a person to use.
// Needs a display (scripts/demo runs it on a virtual one when there is none). Exits 0 only when
// every step did what it should.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "demo/TesterShots.h"
#include "platform/com/Apartment.h"
#include "platform/win32/Strings.h"
#include "tests/harness/ChildProcess.h"

namespace {

struct TesterClass {
    const char* name;  // as --open takes it
    void (*show)(demo::TesterShow&);
};
const TesterClass kClasses[] = {
    {"scanner", demo::ShowScannerTesters},
    // The tone indicator, scale and MSR testers.
    {"tone", demo::ShowToneTesters},
    {"scale", demo::ShowScaleTester},
    {"msr", demo::ShowMsrTesters},
    // The line display tester.
    {"display", demo::ShowDisplayTesters},
    // The printer testers.
    {"printer", demo::ShowPrinterTesters},
    // The cash drawer and power supply unit testers.
    {"drawer", demo::ShowDrawerTesters},
    {"power", demo::ShowPowerTesters},
    // The keylock and POS keyboard testers.
    {"keylock", demo::ShowKeylockTesters},
    {"keyboard", demo::ShowKeyboardTesters},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // "\n" as it is: the transcript is read on Linux
    const platform::ComApartment apartment;
    demo::Transcript log(std::cout);
    std::string only;
    std::wstring folder = harness::ProgramFolder() + L"\\..\\demo\\screenshots";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--open") only = platform::AnsiFromWide(argv[i + 1]);
        if (option == L"--pictures") folder = argv[i + 1];
    }
    std::cout << "Tallyra OPOS testers: each tester program opened against its simulated device through the\n"
                 "stand-in control objects"
              << (only.empty() ? ", clicked through a short script and saved as a picture.\n"
                               : ", left open for you to use.\n");
    if (!log.Expect(apartment.Joined(), "COM starts on this thread")) return log.Finish();

    demo::TesterShow show(log, folder, !only.empty());
    bool found = false;
    for (const TesterClass& testerClass : kClasses) {
        if (!only.empty() && only != testerClass.name) continue;
        found = true;
        try {
            testerClass.show(show);
        } catch (const std::exception& failure) {
            log.Expect(false, std::string("the step stopped: ") + failure.what());
        }
    }
    if (!found) log.Expect(false, "there is a tester of the class " + only);
    log.EndStep();
    return log.Finish();
}
