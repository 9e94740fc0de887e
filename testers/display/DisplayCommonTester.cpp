// DisplayCommonTester: the line display tester's window, `frmMain`, built from the button table of
// its handlers, with the hosted line display and the open-file dialog of the font files.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "testers/common/TesterMain.h"
#include "testers/display/DisplayTesterWindow.h"
#include "testers/display/core/DisplayTester.h"

namespace testers::display {

namespace {

// The common open-file dialog of the form.
class FormFontFileDialog : public FontFileDialog {
  public:
    explicit FormFontFileDialog(forms::Form& form) : form_(form) {}
    std::optional<std::string> PickFontFile() override {
        return form_.OpenFile("Open KV-VFD Font File", std::string("Font files\0*.*\0", 15));
    }

  private:
    forms::Form& form_;
};

class DisplayCommonTester : public Tester {
  public:
    DisplayCommonTester()
        : form_(DisplayTesterDescription()),
          display_(*form_.Hosted(kHostedDisplay)),
          dialog_(form_),
          tester_(form_, display_, dialog_, platform::SystemClock()) {
        for (const Button& button : Buttons()) {
            form_.OnClick(button.control, [this, &button] { button.handler(tester_); });
        }
        display_.OnEvent("DirectIOEvent",
                         [this](forms::EventArguments& args) { tester_.OnDirectIOEvent(args); });
    }
    forms::Form& Window() override { return form_; }

  private:
    forms::Form form_;
    forms::HostedControl& display_;
    FormFontFileDialog dialog_;
    DisplayTester tester_;
};

}  // namespace

}  // namespace testers::display

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return std::make_unique<display::DisplayCommonTester>();
}
