// ToneTester: the tone indicator tester on the family's own ToneIndicator control object.
#include "testers/tone/ToneTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return tone::MakeToneTester(tone::Edition::Family);
}
