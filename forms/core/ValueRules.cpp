#include "forms/core/ValueRules.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace forms {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number at the start of a text, in the one grammar both readers share.
struct ScannedNumber {
    bool found = false;  // at least one digit
    size_t end = 0;      // where reading stopped
    double value = 0.0;
};

// Reads sign, digits, fraction and exponent from `text`. With `skipBlanks` blanks are skipped
// anywhere in the number, as the leading-number rule does.
ScannedNumber ScanNumber(std::string_view text, bool skipBlanks) {
    std::string clean;  // the number without blanks, in the C locale's form for strtod
    size_t at = 0;
    auto skip = [&] {
        while (skipBlanks && at < text.size() && IsBlank(text[at])) ++at;
    };
    auto digits = [&] {
        size_t count = 0;
        for (skip(); at < text.size() && IsDigit(text[at]); skip()) {
            clean += text[at++];
            ++count;
        }
        return count;
    };
    ScannedNumber result;
    skip();
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) clean += text[at++];
    size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        clean += text[at++];
        mantissa += digits();
    }
    if (mantissa == 0) return result;
    result.found = true;
    result.end = at;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E' || text[at] == 'd' || text[at] == 'D')) {
        // An exponent counts only with digits after it; otherwise reading stops before the letter.
        const size_t letter = at;
        const size_t kept = clean.size();
        clean += 'e';
        ++at;
        skip();
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) clean += text[at++];
        if (digits() == 0) {
            clean.resize(kept);
            at = letter;
        }
        result.end = at;
    }
    result.value = std::strtod(clean.c_str(), nullptr);
    return result;
}

}  // namespace

std::string DecimalText(int64_t value) {
    return std::to_string(value);
}

std::string BoolText(bool value) {
    return value ? "True" : "False";
}

std::string BoolNumberText(bool value) {
    return value ? "-1" : "0";
}

double LeadingNumber(std::string_view text) {
    const ScannedNumber number = ScanNumber(text, true);
    return number.found ? number.value : 0.0;
}

std::optional<int32_t> WholeNumberAnswer(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) ++first;
    size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) --last;
    const std::string_view trimmed = text.substr(first, last - first);
    const ScannedNumber number = ScanNumber(trimmed, false);
    if (!number.found || number.end != trimmed.size()) return std::nullopt;
    const double rounded = std::nearbyint(number.value);  // half to even in the default mode
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<int32_t>(rounded);
}

std::optional<int16_t> LoopRounds(std::string_view statusText) {
    if (statusText.empty()) return 2;
    const double rounded = std::nearbyint(LeadingNumber(statusText));
    if (!(rounded >= std::numeric_limits<int16_t>::min() && rounded <= std::numeric_limits<int16_t>::max())) {
        return std::nullopt;
    }
    return static_cast<int16_t>(rounded);
}

std::string NotANumberText(std::string_view answer) {
    return "Not a whole number: " + std::string(answer);
}

std::string LoopCountOutOfRangeText(std::string_view statusText) {
    return "Loop count out of range (at most 32767): " + std::string(statusText);
}

}  // namespace forms
