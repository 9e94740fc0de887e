// ToneCommonTester: the tone indicator tester on the common ToneIndicator control object.
#include "testers/tone/ToneTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return tone::MakeToneTester(tone::Edition::Common);
}
