// Sideways pages of any text under any layout: the page never passes the work buffer, is empty or
// framed whole (page mode on, direction, spacing, and the form feed with the spacing back at its
// end), and its height field is twice a line no longer than the page allows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "services/portprinter/core/EscapeTranslator.h"
#include "services/portprinter/core/SidewaysPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portprinter;
    FuzzedDataProvider in(data, size);
    SidewaysPageSetting s;
    s.rotation = in.ConsumeBool() ? 257 : 258;
    s.pageLength = in.ConsumeIntegralInRange(0, 1200);
    s.pitch = in.ConsumeIntegralInRange(0, 30);
    s.doubleBytePitch = in.ConsumeIntegralInRange(0, 60);
    s.maxLines = in.ConsumeIntegralInRange(-1, 5000);
    s.custom = in.ConsumeBool();
    static constexpr int32_t kSets[] = {998, 932, 936, 949, 874, 1252};
    s.characterSet = in.PickValueInArray(kSets);
    s.lineWidth = in.ConsumeIntegralInRange(-1, 70000);
    s.lineSpacing = in.ConsumeIntegralInRange(-1, 300);
    s.extraFeed = in.ConsumeIntegralInRange(-1, 300);
    const std::vector<uint8_t> text = in.ConsumeRemainingBytes<uint8_t>();

    const Bytes page = BuildSidewaysPage(text.data(), text.size(), s);
    if (page.empty()) return 0;
    if (page.size() > kWorkBufferSize || page.size() < 22) std::abort();
    if (page[0] != 0x1B || page[1] != 'L' || page[2] != 0x1B || page[3] != 'W') std::abort();
    if (page[14] != (s.rotation == 258 ? 0x31 : 0x33)) std::abort();
    if (page[page.size() - 4] != 0x0C || page[page.size() - 3] != 0x1B || page[page.size() - 2] != '3')
        std::abort();
    // The longest line: its characters up to the page's length, or one character when that is longer.
    const int32_t height = page[10] | page[11] << 8;
    const int32_t widest = 16 * std::max({s.pitch, s.doubleBytePitch, 0});
    if (height > 2 * std::max(s.pageLength, widest)) std::abort();
    return 0;
}
