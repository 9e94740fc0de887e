#include "testers/printer/PrinterTesterWindow.h"

namespace testers::printer {

PrinterTesterWindow::PrinterTesterWindow(const PrinterEdition& edition) : form_(PrinterTesterForm(edition)) {
    forms::HostedControl* printer = form_.Hosted(edition.program.hosted.front().name);
    tester_ = std::make_unique<PrinterTester>(edition, form_, printer != nullptr ? *printer : missing_);
    std::vector<std::string> buttons = PrinterTester::ButtonNames();
    buttons.push_back(edition.values.claimMethod);
    buttons.push_back(edition.values.releaseMethod);
    for (const std::string& button : buttons) {
        form_.OnClick(button, [this, button] { tester_->Press(button); });
    }
    if (printer == nullptr) return;
    using Handler = void (PrinterTester::*)(forms::EventArguments&);
    const std::pair<const char*, Handler> events[] = {
        {"DirectIOEvent", &PrinterTester::OnDirectIOEvent},
        {"ErrorEvent", &PrinterTester::OnErrorEvent},
        {"OutputCompleteEvent", &PrinterTester::OnOutputCompleteEvent},
        {"StatusUpdateEvent", &PrinterTester::OnStatusUpdateEvent},
    };
    for (const auto& [event, handler] : events) {
        printer->OnEvent(event, [this, handler = handler](forms::EventArguments& args) {
            (tester_.get()->*handler)(args);
        });
    }
}

}  // namespace testers::printer
