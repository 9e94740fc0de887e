// DrawerTester: the cash drawer tester on two of the family's CashDrawer control objects.
#include "testers/drawer/DrawerTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return drawer::MakeDrawerTester(drawer::FamilyEdition());
}
