#include "testers/common/TesterMain.h"

#include <windows.h>

#include "platform/com/Apartment.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const platform::ComApartment apartment;
    if (!apartment.Joined()) return 2;
    const std::unique_ptr<testers::Tester> tester = testers::MakeTester();
    // No window (no display): nothing to show, nothing to run.
    if (!tester || !tester->Window().Created()) return 1;
    return tester->Window().Run();
}
