// The port printer's translation of application text to ESC/POS: a receipt with the usual
// sequences, printed and validated, and double-byte text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "services/portprinter/core/EscapeTranslator.h"

namespace {

using namespace portprinter;

// Receipt builds one text per benchmark: a header, forty passes of three lines that mix plain text
// with sequences opened by the two-character prefix in esc, and two closing sequences, so every
// benchmark here translates the same input.
std::string Receipt() {
    const std::string esc = "\x1b|";
    std::string text = esc + "N" + esc + "cA" + esc + "4C" + "KORVANE MARKET\r\n" + esc + "1C";
    for (int i = 0; i < 40; ++i) {
        text += "2 x COFFEE                      7.00\r\n";
        text += esc + "bC" + "TOTAL" + esc + "N" + esc + "rA" + "   14.00\r\n";
        text += esc + "2uC" + "thank you" + esc + "3hC" + esc + "2vC" + "\r\n";
    }
    text += esc + "3lF" + esc + "90fP";
    return text;
}

// The work buffer is allocated once, before the timed loop, and cleared at the start of each
// iteration, so the loop times translation rather than buffer construction; bytes processed count
// input text, not output.
void Run(benchmark::State& state, const std::string& text, TranslationContext context, TranslateMode mode) {
    const auto out = std::make_unique<WorkBuffer>();
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        out->Clear();
        // Both the result and the output data pass through DoNotOptimize so the translation cannot
        // be dropped as unused.
        benchmark::DoNotOptimize(TranslateEscapes(data, text.size(), context, mode, *out));
        benchmark::DoNotOptimize(out->Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_PortPrinterTranslateReceipt(benchmark::State& state) {
    Run(state, Receipt(), TranslationContext{}, TranslateMode::kPrint);
}
BENCHMARK(BM_PortPrinterTranslateReceipt);

// Same text and context as the print benchmark with only the mode changed, so the two differ only
// in the mode's cost.
void BM_PortPrinterValidateReceipt(benchmark::State& state) {
    Run(state, Receipt(), TranslationContext{}, TranslateMode::kValidate);
}
BENCHMARK(BM_PortPrinterValidateReceipt);

void BM_PortPrinterTranslateShiftJis(benchmark::State& state) {
    std::string text;
    // Five hundred copies of one fixed line; its bytes go to the translator unchanged.
    for (int i = 0; i < 500; ++i) text += "\x82\xa0\x82\xa2 ABC \x82\x20\r\n";
    TranslationContext context;
    // Only the character set differs from the default context.
    context.settings.characterSet = 932;
    Run(state, text, context, TranslateMode::kPrint);
}
BENCHMARK(BM_PortPrinterTranslateShiftJis);

}  // namespace
