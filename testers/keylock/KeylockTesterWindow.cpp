/*
 * Wraps the keylock window and handlers into a Tester. It builds the form, takes the first hosted
 * control object from it, binds the buttons, and routes DirectIOEvent and StatusUpdateEvent to the
 * handlers, with Auto Buzzer pausing through the system's Sleep.
 */
#include "testers/keylock/KeylockTesterWindow.h"

#include <windows.h>

#include "testers/common/ButtonBinding.h"

namespace testers::keylock {

namespace {

class KeylockTesterProgram : public Tester {
  public:
    // Members are initialized in declaration order, form_ then keylock_ then handlers_, and this
    // list depends on that order: keylock_ is found in form_, and handlers_ uses both.
    explicit KeylockTesterProgram(const KeylockEdition& edition)
        : form_(keylock::Window(edition)),
          keylock_(*form_.Hosted(edition.program.hosted[0].name)),
          handlers_(edition, form_, keylock_, [](uint32_t milliseconds) { ::Sleep(milliseconds); }) {
        BindButtons(form_, handlers_.Buttons());
        keylock_.OnEvent("DirectIOEvent", [this](forms::EventArguments& args) {
            handlers_.OnDirectIOEvent(args.Number(0), args.Number(1), args.Text(2));
        });
        keylock_.OnEvent("StatusUpdateEvent",
                         [this](forms::EventArguments& args) { handlers_.OnStatusUpdate(args.Number(0)); });
    }
    forms::Form& Window() override { return form_; }

  private:
    forms::Form form_;
    forms::HostedControl& keylock_;
    KeylockHandlers handlers_;
};

}  // namespace

std::unique_ptr<Tester> MakeKeylockTester(const KeylockEdition& edition) {
    return std::make_unique<KeylockTesterProgram>(edition);
}

}  // namespace testers::keylock
