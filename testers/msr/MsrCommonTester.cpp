// MsrCommonTester: the MSR tester on the common MSR control object.
#include "testers/msr/MsrTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return msr::MakeMsrTester(msr::Edition::Common);
}
