// MsrTester: the MSR tester on the family's own MSR control object.
#include "testers/msr/MsrTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return msr::MakeMsrTester(msr::Edition::Family);
}
