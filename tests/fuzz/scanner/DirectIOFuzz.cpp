// The application's DirectIO calls on the scanner settings, in a sequence the input chooses: each
// text is first read back from its BinaryConversion spelling, as the service does. Every call
// answers 0 or 106, a refused call changes nothing and sends nothing, an accepted dual bar-code
// text gives a command laid out as the scanner reads it, which written back as text parses to the
// same command, and everything sent stays bounded.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "services/scanner/core/DualBarcode.h"
#include "services/scanner/core/Labels.h"
#include "services/scanner/core/ScannerSettings.h"

namespace {

using scanner::ScannerSettings;
using scanner::ScannerType;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kGroupEnd = 0xE4;
// "p", selector, group end, the U, D and S groups with their ends at the most, and CR.
constexpr size_t kMaxDualCommand =
    3 + (2 + 4 * scanner::kMaxUCodes) + (2 + 4 * scanner::kMaxDCodes) + (2 + 4 * scanner::kMaxSCodes) + 1;

void Require(bool condition) {
    if (!condition) std::abort();
}

// What a settings object holds, to compare before and after a refused call.
struct Snapshot {
    explicit Snapshot(const ScannerSettings& s)
        : dual(s.DualBarcode()),
          mode(s.SubCommand()),
          j(s.JFlag()),
          l(s.LFlag()),
          stored(s.StoredSettings()) {}
    bool operator==(const Snapshot& o) const {
        return dual == o.dual && mode == o.mode && j == o.j && l == o.l && stored == o.stored;
    }
    std::optional<Bytes> dual, mode;
    bool j, l;
    std::vector<Bytes> stored;
};

// The text a dual bar-code command stands for: codes without their "F" padding, groups by letter.
std::string TextOfCommand(const Bytes& command) {
    static const char* const kPrefixes[] = {"T1313,", "T138,", "T813,", "T88,"};
    Require(command.size() >= 5 && command[0] == 'p' && command[1] >= 'A' && command[1] <= 'D');
    Require(command[2] == kGroupEnd && command.back() == kCr);
    std::string text = kPrefixes[command[1] - 'A'];
    size_t pos = 3;
    bool first = true;
    while (pos + 1 < command.size()) {
        const uint8_t group = command[pos++];
        Require(group == 0x60 || group == 0xE2 || group == 0xE8);
        text += first ? "" : ",";
        text += group == 0x60 ? 'U' : group == 0xE2 ? 'D' : 'S';
        first = false;
        size_t codes = 0;
        while (pos < command.size() && command[pos] != kGroupEnd) {
            Require(command.size() - pos >= 4);
            text += ',';
            for (size_t i = 0; i < 4; ++i) {
                const uint8_t c = command[pos + i];
                Require((c >= '0' && c <= '9') || (c == 'F' && i > 0));
                if (c != 'F') text += static_cast<char>(c);
            }
            pos += 4;
            ++codes;
        }
        Require(codes >= 1 && pos < command.size());
        ++pos;  // the group end
    }
    return text;
}

void CheckDualCommand(const Bytes& command) {
    Require(command.size() <= kMaxDualCommand);
    const auto again = scanner::ParseDualBarcode(TextOfCommand(command));
    Require(again.has_value() && *again == command);
}

void CheckSteps(const std::vector<scanner::CommandStep>& steps) {
    for (const scanner::CommandStep& step : steps) {
        Require(!step.bytes.empty() && step.bytes.size() <= kMaxDualCommand && step.bytes.back() == kCr);
        Require(step.pauseBeforeMs == 0 || step.pauseBeforeMs == scanner::kCommandPauseMs);
    }
}

void CheckSettings(const ScannerSettings& settings) {
    Require(settings.StoredSettings().size() <= scanner::kMaxStoredSettings);
    for (const Bytes& setting : settings.StoredSettings()) {
        Require(setting.size() == 2 && setting[0] != 0 && setting[1] == kCr);
    }
    if (settings.DualBarcode()) CheckDualCommand(*settings.DualBarcode());
    for (int32_t variant = 0; variant <= 2; ++variant) {
        CheckSteps(settings.ConfigurationSteps(variant));
        for (ScannerType type : scanner::kAllScannerTypes) {
            CheckSteps(scanner::IdentificationSteps(type, settings, variant, variant != 0));
        }
    }
    for (ScannerType type : scanner::kAllScannerTypes) {
        CheckSteps(scanner::EnableSteps(type, settings, true));
        CheckSteps(scanner::EnableSteps(type, settings, false));
        CheckSteps(scanner::DisableSteps(type));
    }
}

// Both spellings of BinaryConversion read back as the bytes they spell, and any text reads as
// whole pairs or triples or nothing.
void CheckSpelling(const std::string& text, int32_t conversion) {
    for (int32_t mode : {1, 2}) {
        Require(scanner::UnspellDirectIOText(scanner::SpellScanText(text, mode), mode) == text ||
                text.empty());
    }
    const std::string bytes = scanner::UnspellDirectIOText(text, conversion);
    if (conversion == 1) Require(bytes.size() == (text.size() % 2 == 0 ? text.size() / 2 : 0));
    if (conversion == 2) Require(bytes.size() == (text.size() % 3 == 0 ? text.size() / 3 : 0));
    if (conversion != 1 && conversion != 2) Require(bytes == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    ScannerSettings settings;
    while (input.remaining_bytes() > 0) {
        const auto type = static_cast<ScannerType>(input.ConsumeIntegralInRange<int32_t>(1, 8));
        const int32_t variant = input.ConsumeIntegralInRange<int32_t>(0, 2);
        const int32_t conversion = input.ConsumeIntegralInRange<int32_t>(0, 3);
        const int32_t command = input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(0, 6)
                                                    : input.ConsumeIntegral<int32_t>();
        const int32_t value = input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(-1, 256)
                                                  : input.ConsumeIntegral<int32_t>();
        const std::string text = input.ConsumeRandomLengthString(300);

        CheckSpelling(text, conversion);
        const std::string bytes = scanner::UnspellDirectIOText(text, conversion);
        const Snapshot before(settings);
        const ScannerSettings::Outcome outcome = settings.DirectIO(type, variant, command, value, bytes);
        Require(outcome.result == 0 || outcome.result == 106);
        if (outcome.result != 0) Require(outcome.send.empty() && Snapshot(settings) == before);
        CheckSteps(outcome.send);
        if (outcome.result == 0 && command == 1) {
            Require(settings.DualBarcode() && outcome.send.size() == 1 &&
                    outcome.send[0].bytes == *settings.DualBarcode());
        }
        // The parsers on their own, with the text as it came.
        const auto dual = scanner::ParseDualBarcode(text);
        if (dual) CheckDualCommand(*dual);
        scanner::CheckDualBarcode(Bytes(text.begin(), text.end()));
        for (char endLetter : {'\0', 'D', 'S'}) {
            if (const auto codes = scanner::ParseCodeList(text, endLetter)) {
                for (const std::string& code : *codes) Require(code.size() == 4);
            }
        }
        if (outcome.result == 0) CheckSettings(settings);
    }
    return 0;
}
