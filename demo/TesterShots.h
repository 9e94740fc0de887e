// The testers in the demo: each tester program opened against its simulated device through the
// stand-in control objects, a short script run through FormDriver as a person would click, and a
// picture of its window saved in the build tree for a reader to look at; or one class's tester left
// open for a person to use.
//
//   void ShowScannerTesters(TesterShow& show) {
//       harness::TesterLaunch launch({L"ScannerService.dll"});
//       ... profile and simulated device ...
//       show.Show(launch, L"ScannerCommonTester.exe", title, [&](harness::FormDriver& form) { ... });
//   }
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "demo/core/Transcript.h"
#include "tests/harness/FormDriver.h"
#include "tests/testers/TesterLaunch.h"

namespace demo {

class TesterShow {
  public:
    using Script = std::function<void(harness::FormDriver&)>;

    // Pictures go to `folder` (made when missing). `interactive`: each tester is left open until
    // the person using it closes it, with no script and no picture.
    TesterShow(Transcript& log, std::wstring folder, bool interactive);

    Transcript& Log() { return log_; }
    // Starts `program` (its window titled `title`); scripted, it runs `script`, saves
    // <folder>/<program name>.bmp and ends the program; interactive, it waits until the program
    // has been closed. False, written to the transcript, when a step failed.
    bool Show(harness::TesterLaunch& launch, const std::wstring& program, const std::string& title,
              const Script& script);

  private:
    Transcript& log_;
    std::wstring folder_;
    bool interactive_;
};

// Saves what the screen shows of `window` (frame included) as a 24-bit BMP file.
bool SaveWindowPicture(HWND window, const std::wstring& path);

// One function per device class: its testers against their simulated devices.
void ShowScannerTesters(TesterShow& show);
// The tone indicator, scale and MSR testers.
void ShowToneTesters(TesterShow& show);
void ShowScaleTester(TesterShow& show);
void ShowMsrTesters(TesterShow& show);
// The line display tester.
void ShowDisplayTesters(TesterShow& show);
// The printer testers.
void ShowPrinterTesters(TesterShow& show);
// The cash drawer and power supply unit testers (DrawerPowerTesterShots.cpp).
void ShowDrawerTesters(TesterShow& show);
void ShowPowerTesters(TesterShow& show);
// The keylock and POS keyboard testers (KeyboardTesterShots.cpp).
void ShowKeylockTesters(TesterShow& show);
void ShowKeyboardTesters(TesterShow& show);

}  // namespace demo
