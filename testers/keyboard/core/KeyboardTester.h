// The POS keyboard testers (KeyboardCommonTester on the common control objects, KeyboardTester on
// the terminal family's): the frame's buttons on the POS keyboard, its own properties, six DirectIO
// test commands, key data shown in hexadecimal with optional re-arming, and a keylock section that
// opens, enables and waits on the keyboard's keylock. Window and handlers are portable: the program
// wires them to its form.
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
#include "forms/core/TesterTables.h"

namespace testers::keyboard {

struct KeyboardEdition {
    const forms::ProgramEntry& program;  // hosted: the POS keyboard, then the keylock
    const forms::TesterValues& values;
};
const KeyboardEdition& CommonEdition();
const KeyboardEdition& FamilyEdition();

forms::FormDescription Window(const KeyboardEdition& edition);

// "POSKey Data = 0x" + the first four of the eight blank-padded hexadecimal digits of `key`, ":",
// its upper half as a signed number, ", 0x" and the last four digits.
std::string KeyText(int32_t key);

// The DirectIO test data of command `command`.
struct DirectIOData {
    int32_t data;
    const char* text;
};
DirectIOData DirectIOTestData(int32_t command);
// The DirectIO command the status line names: 1 when it is empty, else the number at its start
// rounded; nullopt when that does not fit 16 bits, which the status line then refuses.
std::optional<int16_t> DirectIOCommand(std::string_view statusText);
std::string DirectIOCommandRefusalText(std::string_view statusText);

class KeyboardHandlers {
  public:
    KeyboardHandlers(const KeyboardEdition& edition, forms::FormView& view, forms::ControlObject& keyboard,
                     forms::ControlObject& keylock);

    // The button handlers, by control name.
    std::vector<std::pair<std::string, std::function<void()>>> Buttons();
    void OnDataEvent(int32_t status);
    void OnDirectIOEvent(int32_t eventNumber, int32_t data, const std::string& text);
    void OnErrorEvent(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus,
                      int32_t errorResponse);
    // The keylock's StatusUpdateEvent.
    void OnKeylockStatusUpdate(int32_t data);

  private:
    // "Result = " and the POS keyboard's ResultCode in the key-data box.
    void ResultLine();
    void DirectIO();
    void SetEventTypes();
    void OpenKeylock();

    const KeyboardEdition& edition_;
    forms::FormView& view_;
    forms::ControlObject& keyboard_;
    forms::ControlObject& keylock_;
    forms::TesterFrame frame_;
};

}  // namespace testers::keyboard
