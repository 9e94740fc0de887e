/*
 * Builds a printer tester window for one edition and ties its form to a PrinterTester. The
 * constructor binds each button's click to PrinterTester::Press under its control name, and each
 * of the hosted printer's four events to the matching tester handler. MakePrinterTester is the
 * only way out of this file: it hands the window back as a Tester.
 */
#include "testers/printer/PrinterTesterWindow.h"

#include <string>
#include <utility>
#include <vector>

namespace testers::printer {

namespace {

class PrinterTesterWindow final : public Tester {
  public:
    explicit PrinterTesterWindow(const PrinterEdition& edition)
        : form_(PrinterTesterForm(edition)), tester_(edition, form_, Printer(edition)) {
        std::vector<std::string> buttons = PrinterTester::ButtonNames();
        // The claim and release names differ per edition and are missing from ButtonNames, so they
        // are added here; Press recognises them by the same edition values.
        buttons.push_back(edition.values.claimMethod);
        buttons.push_back(edition.values.releaseMethod);
        for (const std::string& button : buttons)
            form_.OnClick(button, [this, button] { tester_.Press(button); });

        // Takes the first hosted entry, so the edition must host at least one control; Printer()
        // below looks up the same one.
        forms::HostedControl* printer = form_.Hosted(edition.program.hosted.front().name);
        using Handler = void (PrinterTester::*)(forms::EventArguments&);
        const std::pair<const char*, Handler> events[] = {
            {"DirectIOEvent", &PrinterTester::OnDirectIOEvent},
            {"ErrorEvent", &PrinterTester::OnErrorEvent},
            {"OutputCompleteEvent", &PrinterTester::OnOutputCompleteEvent},
            {"StatusUpdateEvent", &PrinterTester::OnStatusUpdateEvent},
        };
        for (const auto& [event, handler] : events) {
            // The handler is re-captured with an init-capture because C++17 lambdas cannot capture
            // a structured binding directly.
            printer->OnEvent(
                event, [this, handler = handler](forms::EventArguments& args) { (tester_.*handler)(args); });
        }
    }

    forms::Form& Window() override { return form_; }

  private:
    // The hosted printer; the form hosts it whether or not it could be created (calls on one that
    // could not fail as automation errors, which the form shows).
    forms::HostedControl& Printer(const PrinterEdition& edition) {
        return *form_.Hosted(edition.program.hosted.front().name);
    }

    forms::Form form_;
    PrinterTester tester_;
};

}  // namespace

std::unique_ptr<Tester> MakePrinterTester(const PrinterEdition& edition) {
    return std::make_unique<PrinterTesterWindow>(edition);
}

}  // namespace testers::printer
