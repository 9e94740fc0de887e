/*
 * Builds the POS keyboard tester from an edition: the form made from the edition's description,
 * the keyboard and keylock hosted in it, and KeyboardHandlers bound to the form's buttons and to
 * both controls' events.
 */
#include "testers/keyboard/KeyboardTesterWindow.h"

#include "testers/common/ButtonBinding.h"

namespace testers::keyboard {

namespace {

class KeyboardTesterProgram : public Tester {
  public:
    // Members are built in declaration order: form_ comes before the two controls it hosts, and
    // handlers_ comes last because it takes all three.
    explicit KeyboardTesterProgram(const KeyboardEdition& edition)
        : form_(keyboard::Window(edition)),
          keyboard_(*form_.Hosted(edition.program.hosted[0].name)),
          keylock_(*form_.Hosted(edition.program.hosted[1].name)),
          handlers_(edition, form_, keyboard_, keylock_) {
        BindButtons(form_, handlers_.Buttons());
        keyboard_.OnEvent("DataEvent",
                          [this](forms::EventArguments& args) { handlers_.OnDataEvent(args.Number(0)); });
        // DirectIOEvent passes its arguments 0 and 1 as numbers and argument 2 as text; ErrorEvent
        // passes its first four arguments as numbers, in order.
        keyboard_.OnEvent("DirectIOEvent", [this](forms::EventArguments& args) {
            handlers_.OnDirectIOEvent(args.Number(0), args.Number(1), args.Text(2));
        });
        keyboard_.OnEvent("ErrorEvent", [this](forms::EventArguments& args) {
            handlers_.OnErrorEvent(args.Number(0), args.Number(1), args.Number(2), args.Number(3));
        });
        // Only the keylock's StatusUpdateEvent is routed, and only its first argument is passed
        // on.
        keylock_.OnEvent("StatusUpdateEvent", [this](forms::EventArguments& args) {
            handlers_.OnKeylockStatusUpdate(args.Number(0));
        });
    }
    forms::Form& Window() override { return form_; }

  private:
    forms::Form form_;
    forms::HostedControl& keyboard_;
    forms::HostedControl& keylock_;
    KeyboardHandlers handlers_;
};

}  // namespace

std::unique_ptr<Tester> MakeKeyboardTester(const KeyboardEdition& edition) {
    return std::make_unique<KeyboardTesterProgram>(edition);
}

}  // namespace testers::keyboard
