// The printer tester's window: the form of its edition, each button bound to the tester's handler
// and the hosted printer's four events to its event handlers, all on the window's thread.
#pragma once

#include <memory>

#include "forms/Form.h"
#include "testers/printer/core/PrinterTester.h"

namespace testers::printer {

class PrinterTesterWindow {
  public:
    explicit PrinterTesterWindow(const PrinterEdition& edition);
    PrinterTesterWindow(const PrinterTesterWindow&) = delete;
    PrinterTesterWindow& operator=(const PrinterTesterWindow&) = delete;

    forms::Form& Form() { return form_; }

  private:
    forms::Form form_;
    // Calls on a printer that could not be created fail as automation errors, which the form shows.
    forms::HostedControl missing_;
    std::unique_ptr<PrinterTester> tester_;
};

}  // namespace testers::printer
