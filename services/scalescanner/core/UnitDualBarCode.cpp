#include "services/scalescanner/core/UnitDualBarCode.h"

#include <cstddef>
#include <vector>

#include "services/scanner/core/DualBarcode.h"
#include "services/scanner/core/TextRules.h"

namespace scalesvc {

namespace {

constexpr size_t kMinFieldText = 7;    // "U,1,D,2"
constexpr size_t kMaxFieldText = 103;  // ten four-digit fields on each side
constexpr size_t kMaxDIndex = 52;      // where 'D' can stand at most, and the room after it
constexpr size_t kMaxAfterD = 51;
constexpr size_t kMaxFields = 10;
constexpr size_t kFieldWidth = 4;

// Checks the field part's layout in one walk; true when it may be built.
bool FieldTextValid(std::string_view t) {
    const size_t n = t.size();
    if (n < kMinFieldText || n > kMaxFieldText || t[0] != 'U' || !scanner::IsDigitAscii(t[n - 1]))
        return false;
    size_t commas = 0, run = 0, us = 0, ds = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = t[i];
        if (scanner::IsDigitAscii(c)) {
            if (++run > kFieldWidth) return false;
        } else if (c == ',') {
            ++commas;
            run = 0;
            // The last character is a digit, so a comma always has a successor.
            if (!scanner::IsDigitAscii(t[i + 1]) && t[i + 1] != 'D') return false;
        } else if (c == 'U') {
            if (++us != 1 || i != 0 || t[1] != ',') return false;
        } else if (c == 'D') {
            // 1 to 10 U fields before it, a comma on each side.
            if (++ds != 1 || commas < 2 || commas > kMaxFields + 1) return false;
            if (t[i - 1] != ',' || t[i + 1] != ',' || i > kMaxDIndex || n - i > kMaxAfterD) return false;
            commas = 0;
        } else {
            return false;
        }
    }
    return us == 1 && ds == 1 && commas >= 1 && commas <= kMaxFields;
}

// The fields between commas of "," f1 "," f2 ..., each written as four characters.
std::string PaddedFields(std::string_view list) {
    std::string out;
    size_t start = 1;  // past the leading comma
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string field(list.substr(start, end - start));
        field.resize(kFieldWidth, 'F');
        out += field;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::optional<DualBarCodeCommands> BuildDualBarCode(std::string_view text) {
    DualBarCodeCommands commands;
    // The unit compares the prefix as given, upper case only.
    const char mode = scanner::TakeCombinationPrefix(text);
    commands.selector = std::string("0^p") + mode + "d\r";
    if (!FieldTextValid(text)) return std::nullopt;
    const size_t d = text.find('D');
    const std::string_view uFields = text.substr(1, d - 2);  // "," u1 ... (without the comma before D)
    const std::string_view dFields = text.substr(d + 1);     // "," d1 ...
    commands.fields = "0^`" + PaddedFields(uFields) + "db" + PaddedFields(dFields) + "d\r";
    return commands;
}

uint32_t ScannerPeekInterval(int32_t profileValue) {
    return profileValue >= 10 && profileValue <= 1000 ? static_cast<uint32_t>(profileValue) : 100u;
}

void DualBarCodeSettings::Remember(const DualBarCodeCommands& commands) {
    // The selector "0^p" mode "d" CR names the mode.
    constexpr size_t kModeAt = 3;
    if (commands.selector.size() <= kModeAt) return;
    const char mode = commands.selector[kModeAt];
    if (mode < 'A' || mode > 'D') return;
    byMode_[static_cast<size_t>(mode - 'A')] = commands;
}

std::vector<DualBarCodeCommands> DualBarCodeSettings::InModeOrder() const {
    std::vector<DualBarCodeCommands> kept;
    for (const std::optional<DualBarCodeCommands>& commands : byMode_) {
        if (commands) kept.push_back(*commands);
    }
    return kept;
}

}  // namespace scalesvc
