// DrawerCommonTester: the cash drawer tester on two common CashDrawer control objects.
#include "testers/drawer/DrawerTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return drawer::MakeDrawerTester(drawer::CommonEdition());
}
