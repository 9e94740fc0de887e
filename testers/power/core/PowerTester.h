// The power supply unit tester (PowerTester, on the terminal family's power control): the common
// buttons through the tester frame, the unit's own properties read into and written from their own
// text boxes, SoftPowerOff, SoftDump, and the unit's events with their running list. Window and
// handlers are portable: the program wires them to its form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/core/ControlObject.h"
#include "forms/core/FormDescription.h"
#include "forms/core/FormView.h"
#include "forms/core/TesterFrame.h"

namespace testers::power {

forms::FormDescription Window();

// The members of the unit's control object, `PowerCtlLib.Power`, with the fixed dispatch
// identifiers the tester calls them by (not by name).
const std::vector<forms::MemberId>& PowerMemberIds();

// The number a text box holds, as the tester reads it: the leading number of the text (blanks
// ignored; "&H" marks hexadecimal, taken as a 32-bit pattern; no leading number gives 0), rounded
// half to even. nullopt when it does not fit 32 bits, which the status line then says.
std::optional<int32_t> BoxNumber(std::string_view text);
std::string BoxNumberRefusalText(std::string_view text);
// Upper-case hexadecimal without leading zeros; a negative value as its eight-digit two's complement.
std::string HexText(int32_t value);

class PowerHandlers {
  public:
    PowerHandlers(forms::FormView& view, forms::ControlObject& power);

    // The button handlers, by control name.
    std::vector<std::pair<std::string, std::function<void()>>> Buttons();
    void OnDirectIOEvent(int32_t eventNumber);
    void OnErrorEvent(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus);
    void OnStatusUpdate(int32_t data);

  private:
    void DirectIO();
    // Reads `property` into `box`, in hexadecimal or decimal.
    void Get(const std::string& property, const std::string& box, bool hex = false);
    // Writes the number `box` holds into `property`, reads it back into the box in decimal and fills
    // the result boxes.
    void Set(const std::string& property, const std::string& box);
    void SoftPowerOff();
    void SoftDump();

    forms::FormView& view_;
    forms::ControlObject& power_;
    forms::TesterFrame frame_;
};

}  // namespace testers::power
