// The thermal print-data interpreter, the sideways matrix and ValidateData on any text and any
// station settings: no read past the end of the text, every line within a packet's data, every
// line leaving the in-band modes as it found them, the matrix within its bounds, and a sequence
// that ValidateData calls unsupported changes nothing in what is printed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "services/printer/core/EscapeSequence.h"
#include "services/printer/core/SidewaysMatrix.h"
#include "services/printer/core/TextValidator.h"
#include "services/printer/core/ThermalLineBuilder.h"
#include "tests/fuzz/printer/FuzzStationText.h"

namespace {

using namespace printer;

void Require(bool condition) {
    if (!condition) std::abort();
}

class CollectingSink final : public ThermalSink {
  public:
    std::vector<std::vector<uint8_t>> lines;
    // What the printer is given: the data of the lines one after the other, and each command between
    // them. Where a line is split without a CR or LF does not show.
    std::vector<std::vector<uint8_t>> printed;
    int32_t Line(const ThermalLine& line) override {
        Require(!line.data.empty() && line.data.size() <= kMaxLineData);
        lines.push_back(line.data);
        if (printed.empty() || printed.back()[0] == 0) printed.push_back({1});
        printed.back().insert(printed.back().end(), line.data.begin(), line.data.end());
        return 0;
    }
    int32_t Command(uint8_t command, std::optional<uint8_t> argument) override {
        std::vector<uint8_t> item{0, command};
        if (argument) item.push_back(*argument);
        printed.push_back(item);
        return 0;
    }
};

// Runs the interpreter on a copy of the text in a buffer of exactly its size.
int32_t Print(const StationText& s, const std::string& text, CollectingSink& sink) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.empty() ? 1 : text.size()]);
    std::copy(text.begin(), text.end(), bytes.get());
    int32_t font = s.defaultFont;
    const int32_t result = BuildThermalLines(s, bytes.get(), text.size(), font, sink);
    Require(result == 0 || result == 106);
    Require(font >= 0 && font <= 3);
    return result;
}

// The sideways matrix stays within its bounded size, and every double-width pair is followed by
// its blank pair.
void CheckMatrix(const StationText& s, const std::string& text, int32_t maxLines, int32_t maxChars) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.empty() ? 1 : text.size()]);
    std::copy(text.begin(), text.end(), bytes.get());
    int32_t font = s.defaultFont;
    const SidewaysMatrix m = BuildSidewaysMatrix(s, bytes.get(), text.size(), font, maxLines, maxChars);
    Require(m.lines >= 0 && m.lines <= kMaxSidewaysLines && m.chars >= 0 && m.chars <= kMaxSidewaysChars);
    Require(m.cells.size() == static_cast<size_t>(m.lines) * m.chars && m.flags.size() == m.cells.size());
    Require(m.usedLines <= m.lines && m.widestCells <= m.chars);
    for (int32_t line = 0; line < m.lines; ++line) {
        for (int32_t cell = 0; cell + 1 < m.chars; cell += 2) {
            const uint8_t f = m.Flags(line, cell);
            Require(f <= 0x0F);
            // A double-width single-byte pair is followed by a blank pair.
            if ((f & cellflag::kDoubleWide) && !(f & cellflag::kDoubleByte) && m.Cell(line, cell + 1) != ' ' &&
                cell + 3 < m.chars) {
                Require(m.Cell(line, cell + 2) == ' ' && m.Cell(line, cell + 3) == ' ');
            }
        }
    }
    std::vector<uint8_t> codes;
    AppendModeChanges(m.lines && m.chars ? m.Flags(0, 0) : 0, 0, s.characterSet == 874, codes);
    Require(codes.size() <= 4);
}

// Any text, any logos.
void CheckAnyText(FuzzedDataProvider& in) {
    StationText s = StationFrom(in);
    s.topLogo = in.ConsumeRandomLengthString(24);
    s.bottomLogo = in.ConsumeRandomLengthString(24);
    const int32_t maxLines = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 20) : in.ConsumeIntegral<int32_t>();
    const int32_t maxChars = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 60) : in.ConsumeIntegral<int32_t>();
    const std::string text = in.ConsumeRemainingBytesAsString();
    CollectingSink sink;
    Print(s, text, sink);
    CheckMatrix(s, text, maxLines, maxChars);
    const int32_t valid = ValidateText(s, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    Require(valid == 0 || valid == 106 || valid == 111);
}

// Printable single-byte text and CR/LF only, so that every mode-code byte in the output is one.
std::string PlainText(FuzzedDataProvider& in) {
    std::string t = in.ConsumeRandomLengthString(48);
    for (char& c : t) {
        const auto b = static_cast<uint8_t>(c);
        if (b != '\r' && b != '\n' && (b < 0x20 || b > 0x7E)) c = static_cast<char>(0x20 + b % 0x5F);
    }
    return t;
}

// Text around one sequence: each line closes its modes, and when ValidateData calls the sequence
// unsupported the output is that of the text without it.
void CheckOneSequence(FuzzedDataProvider& in) {
    StationText s = StationFrom(in);
    s.characterSet = 0;
    if (in.ConsumeBool()) s.topLogo = "\x1b|2C" "LOGO\n";
    const std::string prefix = PlainText(in);
    std::string sequence = "\x1b|" + in.ConsumeRandomLengthString(12);
    for (char& c : sequence) {
        if (c == 0) c = ' ';  // NUL ends the text
    }
    const std::string suffix = PlainText(in);

    const std::optional<EscapeSequence> parsed =
        ParseEscape(reinterpret_cast<const uint8_t*>(sequence.data()), sequence.size());
    Require(parsed && parsed->length <= sequence.size());
    const std::optional<Escape> escape = Recognise(*parsed);
    if (!escape) return;
    sequence.resize(parsed->length);

    CollectingSink with;
    if (Print(s, prefix + sequence + suffix, with) != 0) return;
    for (const std::vector<uint8_t>& item : with.lines) {
        int alt = 0, wide = 0, high = 0;
        for (const uint8_t b : item) {
            alt += b == inband::kAltFont;
            wide += b == inband::kDoubleWide;
            high += b == inband::kDoubleHigh;
        }
        Require(alt % 2 == 0 && wide % 2 == 0 && high % 2 == 0);
    }

    if (RateEscape(s, *escape, *parsed) != Rating::kUnsupported) return;
    CollectingSink without;
    if (Print(s, prefix + suffix, without) != 0) return;
    Require(with.printed == without.printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        CheckOneSequence(in);
    } else {
        CheckAnyText(in);
    }
    return 0;
}
