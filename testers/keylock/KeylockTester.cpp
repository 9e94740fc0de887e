// KeylockTester: the keylock tester on the family's Keylock control object.
#include "testers/keylock/KeylockTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return keylock::MakeKeylockTester(keylock::FamilyEdition());
}
