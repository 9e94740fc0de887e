// KeyboardCommonTester: the POS keyboard tester on the common POSKeyboard and Keylock control
// objects.
#include "testers/keyboard/KeyboardTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return keyboard::MakeKeyboardTester(keyboard::CommonEdition());
}
