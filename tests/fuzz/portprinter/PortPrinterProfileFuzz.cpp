// The port printer's profile and DirectIO text: any device key and "Receipt" subkey, read as
// OpenService and the first enable read them, and any DirectIO 5 text. Whatever the values, the
// line height and spacing stay within what the printer's commands carry and no division fails.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/portprinter/core/EscPosCommands.h"
#include "services/portprinter/core/PortPrinterProfile.h"
#include "services/portprinter/core/ReceiptLines.h"
#include "tests/fuzz/printer/FuzzProfileKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portprinter;
    FuzzedDataProvider in(data, size);
    const std::string hex = in.ConsumeRandomLengthString(64);
    if (const std::optional<Bytes> bytes = ParseHexText(hex)) {
        if (bytes->empty() || bytes->size() > hex.size() / 2) std::abort();
    }

    printerfuzz::FuzzProfileKey device(in);
    printerfuzz::FuzzProfileKey receipt(in);
    const PortPrinterProfile profile = ReadPortPrinterProfile(device, receipt);
    const ReceiptModel model = ReceiptModelOf(profile);
    ReceiptLines lines = ReadReceiptLineSettings(receipt, model);
    if (lines.lineHeight < 1 || lines.lineSpacing < 1 || lines.lineSpacing > kMaxLineSpacing) std::abort();

    // The setters' path: a spacing in any MapMode, then the figures that divide by it.
    const int32_t mapMode = in.ConsumeIntegralInRange<int32_t>(1, 4);
    const int32_t asked = in.ConsumeIntegral<int32_t>();
    lines.lineSpacing = LimitLineSpacing(MapModeToDots(asked, mapMode), lines.lineHeight);
    if (lines.lineSpacing < 1 || lines.lineSpacing > kMaxLineSpacing) std::abort();
    (void)DotsToMapMode(lines.lineSpacing, mapMode);
    if (const std::optional<LineCharsChoice> choice = ChooseLineChars(model.lineCharsList, asked)) {
        ApplyFontOfPosition(choice->position, lines);
        lines.lineChars = choice->value;
    }
    UpdateSidewaysChars(lines, model);
    UpdateSpacingFigures(lines, model);
    if (lines.linesToPaperCut < 1) std::abort();

    PrinterSettings settings;
    settings.px620 = profile.px620;
    settings.fontIndex = lines.fontIndex;
    settings.characterSet = DefaultCharacterSet(profile.characterSets, in.ConsumeIntegral<uint32_t>());
    settings.lineSpacing = lines.lineSpacing;
    const Bytes init = InitialisationBytes(settings);
    if (init.size() < 3 || init[0] != 0x1B) std::abort();
    return 0;
}
