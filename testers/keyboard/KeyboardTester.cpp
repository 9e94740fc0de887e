// KeyboardTester: the POS keyboard tester on the family's POSKeyboard and Keylock control objects.
#include "testers/keyboard/KeyboardTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return keyboard::MakeKeyboardTester(keyboard::FamilyEdition());
}
