// A tester program started against simulated devices as a person starts it on a terminal: the
// stand-in control objects and the service libraries registered, the device profiles written, the
// simulated devices serving, then the program from this program's folder, its window found by its
// title and driven through a FormDriver. Everything is undone when the launch goes, the program
// first. The UI tests and the demo's screenshots both start their testers through it.
//
//   harness::TesterLaunch launch({L"ScannerService.dll"});
//   launch.Profile("Scanner", name, progId).SetString("Port", pipe);
//   auto& scanner = launch.Keep<sim::ScannerSimulator>(1);
//   launch.Keep<sim::PipeEndpoint>(pipe, scanner);
//   harness::FormDriver* form = launch.Start(L"ScannerCommonTester.exe", "KV OPOS CCO Scanner Tester");
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/FormDriver.h"

namespace harness {

class TesterLaunch {
  public:
    // Registers StandInControls.dll and `libraries` (files beside this program) with regsvr32.
    explicit TesterLaunch(const std::vector<std::wstring>& libraries);
    ~TesterLaunch();
    TesterLaunch(const TesterLaunch&) = delete;
    TesterLaunch& operator=(const TesterLaunch&) = delete;

    // False when a library could not be registered; Failure() names it.
    bool Registered() const { return registered_; }
    const std::string& Failure() const { return failure_; }

    // A device profile, removed when the launch ends.
    DeviceProfile& Profile(const std::string& deviceClass, const std::string& deviceName,
                           const std::string& progId);
    // A simulated device (or whatever else must run while the tester does: a port server's
    // registration, Keep<PortServerRegistration>(L"PrinterPort.exe")), made here and kept until the
    // program has ended; the last one made goes first.
    template <class T, class... Args>
    T& Keep(Args&&... args) {
        auto kept = std::make_shared<T>(std::forward<Args>(args)...);
        T& object = *kept;
        kept_.push_back(std::move(kept));
        return object;
    }

    // Starts `program` and waits for its window titled `title` (blanks included); nullptr, with
    // Failure() saying why, when it does not show.
    FormDriver* Start(const std::wstring& program, const std::string& title);
    HWND Window() const { return window_; }
    // Ends the program as its close box does and waits for it (bounded); one that does not end is
    // killed. True when it ended by itself. Also done when the launch goes.
    bool Stop();
    // True when the program has ended within the bound (after its Exit button, say).
    bool Ended(DWORD boundMs);
    // Waits, without a bound, until the person using the tester has closed it.
    void WaitUntilClosed();

  private:
    bool registered_ = true;
    std::string failure_;
    std::vector<std::wstring> libraries_;  // registered, in order
    std::vector<std::unique_ptr<DeviceProfile>> profiles_;
    std::vector<std::shared_ptr<void>> kept_;
    std::unique_ptr<ChildProcess> program_;
    std::unique_ptr<FormDriver> driver_;
    HWND window_ = nullptr;
};

}  // namespace harness
