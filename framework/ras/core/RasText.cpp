/*
 * Converts the statistics settings' profile texts to and from numbers, builds and parses the
 * fixed-width counter report, and classifies and resolves statistics file names. Case is ignored
 * with an ASCII-only lowering that does not depend on the C locale, and only space and tab count
 * as blanks. The parsers accept only well-formed input and otherwise give off, 0 or
 * OPOS_E_ILLEGAL; ParseCounterReport writes its output only after every line has passed.
 */
#include "framework/ras/core/RasText.h"

#include <cstdio>
#include <cstring>

#include "framework/core/ResultCodes.h"
#include "framework/ras/core/RasBlock.h"

namespace ras {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A profile text up to its first zero byte, trimmed.
std::string_view ProfileWord(const std::string& text) {
    // The C-string view stops at the first zero byte, so "File", a zero byte and "xyz" reads as
    // "File".
    return Trim(std::string_view(text.c_str()));
}

// Decimal digits only, at least one, within int32 range.
std::optional<int32_t> ParseDecimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // The check after each digit catches overflow before it can wrap: "2147483648" is refused,
        // while leading zeros pass, so "007" gives 7.
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t ParseEventLogText(const std::optional<std::string>& text, int32_t verboseLimit) {
    if (!text) return 0;
    const std::string_view word = ProfileWord(*text);
    if (EqualsNoCase(word, "Disable")) return 0;
    if (EqualsNoCase(word, "Enable")) return 1;
    constexpr std::string_view kVerbose = "Verbose";
    // "Verbose" alone is too short and gives 0; at least one character must follow it.
    if (word.size() <= kVerbose.size() || !EqualsNoCase(word.substr(0, kVerbose.size()), kVerbose)) return 0;
    const std::optional<int32_t> n = ParseDecimal(word.substr(kVerbose.size()));
    // With limit 3, "verbose2" gives level 3 and "Verbose4" gives 0; "Verbose 2" gives 0 because
    // only the ends were trimmed and the inner blank is not a digit.
    if (!n || *n < 1 || *n > verboseLimit) return 0;
    // The limit comes from the profile and may be the largest long: the level saturates there.
    return *n < INT32_MAX ? *n + 1 : INT32_MAX;
}

std::string EventLogText(int32_t level) {
    if (level <= 0) return "Disable";
    if (level == 1) return "Enable";
    // Level 3 gives "Verbose2", the text ParseEventLogText turns back into 3.
    return "Verbose" + std::to_string(level - 1);
}

int32_t ParseStatisticsText(const std::optional<std::string>& text) {
    if (!text) return CRasBlock::kModeOff;
    const std::string_view word = ProfileWord(*text);
    if (EqualsNoCase(word, "Memory")) return CRasBlock::kModeMemory;
    if (EqualsNoCase(word, "File")) return CRasBlock::kModeFile;
    return CRasBlock::kModeOff;
}

std::string StatisticsText(int32_t mode) {
    switch (mode) {
        case CRasBlock::kModeMemory:
            return "Memory";
        case CRasBlock::kModeFile:
        case CRasBlock::kModeRunTimeFile:
            return "File";
        default:
            return "Disable";
    }
}

std::string BuildCounterReport(const std::vector<std::string>& names, const uint32_t* counters,
                               size_t count) {
    std::string report;
    report.reserve(count * kReportLineLength);
    for (size_t i = 0; i < count && i < names.size(); ++i) {
        // Names are exactly 28 characters (Open checks them); pad or cut anyway so a line is 40 bytes.
        std::string name = names[i].substr(0, kCounterNameLength);
        name.resize(kCounterNameLength, ' ');
        char value[16];
        // The largest value, 4294967295, has exactly 10 digits, so each line stays 28 + 10 + 2 =
        // 40 bytes.
        std::snprintf(value, sizeof value, "%10lu", static_cast<unsigned long>(counters[i]));
        report += name;
        report += value;
        report += "\r\n";
    }
    return report;
}

int32_t CheckCounterValue(const char* field, size_t length, uint32_t* value) {
    size_t i = 0;
    while (i < length && field[i] == ' ') ++i;
    // An all-blank field has no digit and is refused.
    if (i == length) return OPOS_E_ILLEGAL;
    uint64_t number = 0;
    for (; i < length; ++i) {
        if (field[i] < '0' || field[i] > '9') return OPOS_E_ILLEGAL;
        number = number * 10 + static_cast<uint64_t>(field[i] - '0');
        // Values are built in 64 bits and checked after each digit, so "4294967296" is refused.
        if (number > UINT32_MAX) return OPOS_E_ILLEGAL;
    }
    *value = static_cast<uint32_t>(number);
    return OPOS_SUCCESS;
}

int32_t ParseCounterReport(const char* text, size_t length, const std::vector<std::string>& names,
                           uint32_t* counters) {
    const size_t count = names.size();
    // A length that is not a whole number of lines is refused, e.g. 81 bytes.
    if (length == 0 || length % kReportLineLength != 0 || count == 0) return OPOS_E_ILLEGAL;

    // Working on a copy is what leaves the caller's counters untouched when a later line fails.
    std::vector<uint32_t> copy(counters, counters + count);
    size_t next = 0;  // where the name search starts
    for (size_t offset = 0; offset < length; offset += kReportLineLength) {
        const char* line = text + offset;
        // The length check guarantees that bytes 38 and 39 of each line lie inside the text.
        if (line[38] != '\r' || line[39] != '\n') return OPOS_E_ILLEGAL;
        const std::string_view lineName(line, kCounterNameLength);
        size_t found = count;
        for (size_t step = 0; step < count; ++step) {
            // With 3 names and a previous match at 2, the search runs 0, 1, 2; a report in name
            // order matches each line on the first try, and a counter named twice takes the later
            // value.
            const size_t index = (next + step) % count;
            if (EqualsNoCase(lineName, names[index])) {
                found = index;
                break;
            }
        }
        if (found == count) return OPOS_E_ILLEGAL;
        uint32_t value = 0;
        if (CheckCounterValue(line + kCounterNameLength, 10, &value) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
        copy[found] = value;
        next = found + 1;
    }
    std::memcpy(counters, copy.data(), count * sizeof(uint32_t));
    return OPOS_SUCCESS;
}

int32_t GetPathKind(std::string_view name) {
    // An empty name also gives npos here, so name[0] is only read for non-empty names; "\" and ":"
    // give -1.
    if (name.find_first_not_of(":\\") == std::string_view::npos) return -1;
    if (name[0] == '\\') return 1;
    const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    // "C:a.log" also counts as absolute, though it has no separator after the colon.
    if (name.size() >= 2 && letter && name[1] == ':') return 1;
    return 0;
}

std::optional<std::string> MakeStatFilePath(std::string_view name, std::string_view deviceName,
                                            std::string_view moduleDirectory, size_t maxLength) {
    std::string path;
    switch (GetPathKind(name)) {
        case 1:
            path = std::string(name);
            break;
        case 0:
            path = std::string(moduleDirectory) + std::string(name);
            break;
        default:
            path = std::string(moduleDirectory) + "RAS" + std::string(deviceName) + ".LOG";
            break;
    }
    // A result that is too long is refused rather than shortened.
    if (path.empty() || path.size() > maxLength) return std::nullopt;
    return path;
}

}  // namespace ras
