// The port printer's translation of application text: any text in any state, printed and
// validated. Nothing is read past the text, the output stays within the work buffer, validation
// answers one of its three codes and leaves the state as it was, and printing gives the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/EscapeTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portprinter;
    FuzzedDataProvider in(data, size);
    static const int32_t kSets[] = {437, 874, 932, 936, 949, 998};
    static const char* const kModels[] = {"PX520", "PX620", "PX520_CHINA", "PX620_KOREA"};
    TranslationContext context;
    context.station = in.ConsumeBool() ? 2 : 1;
    context.sideways = in.ConsumeBool();
    context.settings.px620 = in.ConsumeBool();
    context.settings.characterSet = in.PickValueInArray(kSets);
    context.settings.characterSize = in.ConsumeIntegral<uint8_t>();
    context.settings.printMode = in.ConsumeIntegral<uint8_t>();
    context.model = in.PickValueInArray(kModels);
    context.capRec2Color = in.ConsumeBool();
    context.linesToPaperCut = in.ConsumeIntegral<int32_t>();
    context.mapMode = in.ConsumeIntegralInRange<int32_t>(1, 4);
    for (StoredBitmap& bitmap : context.bitmaps) {
        bitmap = {in.ConsumeBool(), in.ConsumeBool(), in.ConsumeIntegral<int32_t>()};
    }
    for (std::optional<Bytes>& logo : context.logos) {
        if (in.ConsumeBool()) logo = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
    }
    // The text in a buffer of its own size, so that a read past it is caught.
    const std::vector<uint8_t> text = in.ConsumeRemainingBytes<uint8_t>();
    const auto owned = std::make_unique<uint8_t[]>(text.size());
    std::copy(text.begin(), text.end(), owned.get());

    // Kept between runs: two fresh 64 KB buffers a run would cost more than the translation.
    static WorkBuffer validated;
    static WorkBuffer printed;
    validated.Clear();
    printed.Clear();
    const PrinterSettings before = context.settings;
    const int32_t result =
        TranslateEscapes(owned.get(), text.size(), context, TranslateMode::kValidate, validated);
    if (result != OPOS_SUCCESS && result != OPOS_E_ILLEGAL && result != OPOS_E_FAILURE) std::abort();
    if (context.settings.characterSize != before.characterSize ||
        context.settings.printMode != before.printMode) {
        std::abort();
    }
    if (TranslateEscapes(owned.get(), text.size(), context, TranslateMode::kPrint, printed) != OPOS_SUCCESS) {
        std::abort();
    }
    if (printed.Size() > kWorkBufferSize) std::abort();
    // Validation that met nothing unsupported walked the whole text as printing does.
    if (result != OPOS_E_FAILURE &&
        (printed.Size() != validated.Size() ||
         !std::equal(printed.Data(), printed.Data() + printed.Size(), validated.Data()))) {
        std::abort();
    }
    return 0;
}
