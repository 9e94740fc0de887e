// PowerTester: the power supply unit tester on the family's power control object, its window built
// from its description with the handlers bound to its buttons and the unit's events.
#include "testers/common/ButtonBinding.h"
#include "testers/common/TesterMain.h"
#include "testers/power/core/PowerTester.h"

namespace testers::power {

namespace {

class PowerTesterProgram : public Tester {
  public:
    PowerTesterProgram() : form_(power::Window()), power_(*form_.Hosted("Power1")), handlers_(form_, power_) {
        BindButtons(form_, handlers_.Buttons());
        power_.OnEvent("DirectIOEvent",
                       [this](forms::EventArguments& args) { handlers_.OnDirectIOEvent(args.Number(0)); });
        power_.OnEvent("ErrorEvent", [this](forms::EventArguments& args) {
            handlers_.OnErrorEvent(args.Number(0), args.Number(1), args.Number(2));
        });
        power_.OnEvent("StatusUpdateEvent",
                       [this](forms::EventArguments& args) { handlers_.OnStatusUpdate(args.Number(0)); });
    }
    forms::Form& Window() override { return form_; }

  private:
    forms::Form form_;
    forms::HostedControl& power_;
    PowerHandlers handlers_;
};

}  // namespace

}  // namespace testers::power

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return std::make_unique<power::PowerTesterProgram>();
}
