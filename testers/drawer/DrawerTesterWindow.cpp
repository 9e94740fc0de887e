/*
 * Builds a cash drawer tester from an edition: the form made from the edition's description, the
 * two hosted drawers found in it by name, and DrawerHandlers bound to the form's buttons and to
 * the drawers' events.
 */
#include "testers/drawer/DrawerTesterWindow.h"

#include "testers/common/ButtonBinding.h"

namespace testers::drawer {

namespace {

class DrawerTesterProgram : public Tester {
  public:
    // Members are built in declaration order, so form_ exists before first_ and second_ look up
    // its hosted controls, and handlers_ comes last because it takes all three.
    explicit DrawerTesterProgram(const DrawerEdition& edition)
        : form_(drawer::Window(edition)),
          first_(*form_.Hosted(edition.program.hosted[0].name)),
          second_(*form_.Hosted(edition.program.hosted[1].name)),
          handlers_(edition, form_, first_, second_) {
        BindButtons(form_, handlers_.Buttons());
        // Only drawer 1's DirectIOEvent is routed, with its arguments unused; each
        // StatusUpdateEvent passes its drawer number and argument 0.
        first_.OnEvent("DirectIOEvent", [this](forms::EventArguments&) { handlers_.OnDirectIOEvent(); });
        first_.OnEvent("StatusUpdateEvent",
                       [this](forms::EventArguments& args) { handlers_.OnStatusUpdate(1, args.Number(0)); });
        second_.OnEvent("StatusUpdateEvent",
                        [this](forms::EventArguments& args) { handlers_.OnStatusUpdate(2, args.Number(0)); });
    }
    forms::Form& Window() override { return form_; }

  private:
    forms::Form form_;
    forms::HostedControl& first_;
    forms::HostedControl& second_;
    DrawerHandlers handlers_;
};

}  // namespace

std::unique_ptr<Tester> MakeDrawerTester(const DrawerEdition& edition) {
    return std::make_unique<DrawerTesterProgram>(edition);
}

}  // namespace testers::drawer
