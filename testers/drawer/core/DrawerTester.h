// The cash drawer testers (DrawerCommonTester on the common control objects, DrawerTester on the
// terminal family's): two hosted drawers, the check box that selects which of them some buttons
// address, the DrawerOpen box most handlers refresh last, OpenDrawer, WaitForDrawerClose and the
// drawers' events. Window and handlers are portable: the program wires them to its form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forms/core/ControlObject.h"
#include "forms/core/FormDescription.h"
#include "forms/core/FormView.h"
#include "forms/core/TesterFrame.h"
#include "forms/core/TesterTables.h"

namespace testers::drawer {

struct DrawerEdition {
    const forms::ProgramEntry& program;  // hosted: drawer 1, then drawer 2
    const forms::TesterValues& values;
    bool drawerOpenBox;  // the common edition's DrawerOpen box (`OpenText`)
};
const DrawerEdition& CommonEdition();
const DrawerEdition& FamilyEdition();

forms::FormDescription Window(const DrawerEdition& edition);

// The status line of a drawer's status event: drawer 1 is "CD", drawer 2 "CD2"; any Data but 1
// takes the Closed text.
std::string StatusEventText(int drawer, int32_t data);
// WaitForDrawerClose's BeepTimeout answer: a 16-bit whole number, 0 when empty; nullopt for any
// other answer, whose refusal the status line then shows.
std::optional<int16_t> BeepTimeoutAnswer(const std::string& answer);
std::string BeepTimeoutRefusalText(const std::string& answer);

class DrawerHandlers {
  public:
    DrawerHandlers(const DrawerEdition& edition, forms::FormView& view, forms::ControlObject& first,
                   forms::ControlObject& second);

    // The button handlers, by control name.
    std::vector<std::pair<std::string, std::function<void()>>> Buttons();
    // Drawer 1's DirectIOEvent; the arguments are neither shown nor changed.
    void OnDirectIOEvent();
    // StatusUpdateEvent of drawer 1 or 2.
    void OnStatusUpdate(int drawer, int32_t data);

  private:
    bool SecondSelected() const;
    forms::ControlObject& Selected() { return SecondSelected() ? second_ : first_; }
    forms::TesterFrame& SelectedFrame() { return SecondSelected() ? frame2_ : frame1_; }
    const char* SelectedName() const;
    // `OpenText` := DrawerOpened of the drawer selected now.
    void RefreshDrawerOpen();
    void RefreshResults(forms::ControlObject& drawer, bool withState);
    void Open();
    void Close();
    void Release();
    void DirectIO();
    void OpenDrawer();
    void WaitForDrawerClose();

    const DrawerEdition& edition_;
    forms::FormView& view_;
    forms::ControlObject& first_;
    forms::ControlObject& second_;
    forms::TesterFrame frame1_;
    forms::TesterFrame frame2_;
};

}  // namespace testers::drawer
