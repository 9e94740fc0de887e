// ScaleCommonTester: the scale tester on the common Scale control object.
#include "testers/scale/ScaleTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return scale::MakeScaleTester();
}
