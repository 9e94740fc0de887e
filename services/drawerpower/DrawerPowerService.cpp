// DrawerPowerService.dll: the Tarn board's two cash drawers and its power supply unit.
#include "framework/shell/ServiceLibrary.h"
#include "services/drawerpower/CashDrawer.h"
#include "services/drawerpower/PowerSupply.h"

// Registers three COM classes in one library. The first and second cash drawer share the
// CCashDrawer class but use separate factory functions, and the power supply unit has its own. The
// function-local static builds the table once, on the first call.
const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"DrawerPowerService",
        {
            {CLSID_CashDrawer, L"OPOS.CashDrawer.DrawerPowerService.CashDrawer.1", L"CCashDrawer",
             &CCashDrawer::CreateFirst},
            {CLSID_CashDrawer2, L"OPOS.CashDrawer.DrawerPowerService.CashDrawer.2", L"CCashDrawer2",
             &CCashDrawer::CreateSecond},
            {CLSID_PowerSupplyUnit, L"Korvane.PSU.DrawerPowerService.PSU.1", L"CPSU", &CPSU::CreateInstance},
        },
    };
    return library;
}
