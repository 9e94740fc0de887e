#include "services/printer/core/CodeMapping.h"

#include <algorithm>
#include <optional>
#include <string>

#include "services/printer/core/StationText.h"

namespace printer {
namespace {

constexpr std::string_view kPairCharacters = "0123456789abcdefABCDEFxX+-=,\t ";
constexpr std::string_view kBlanks = " \t";
// A text line as a file reader hands it on, with the line end and other control blanks.
constexpr std::string_view kLineBlanks = " \t\r\n\v\f";
constexpr uint32_t kMaxCode = 0xFFFF;
// Shorter decimal texts are taken for slips of the pen, not codes.
constexpr size_t kMinDecimalDigits = 3;
constexpr uint8_t kFullWidthLead = 0x81;
constexpr uint8_t kFullWidthTrail = 0x40;

uint16_t KeyOf(uint32_t entry) { return static_cast<uint16_t>(entry & 0xFFFF); }

// The position of the first entry whose code is not below key.
size_t FirstNotBelow(const std::vector<uint32_t>& entries, uint16_t key) {
    const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](uint32_t entry, uint16_t k) { return KeyOf(entry) < k; });
    return static_cast<size_t>(at - entries.begin());
}

std::string_view Trim(std::string_view s, std::string_view blanks) {
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string_view TrimEnd(std::string_view s) {
    const size_t last = s.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

bool StartsWithHexPrefix(std::string_view s) { return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }

int DigitValue(char c, int base) {
    int d = 16;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

// A whole text of digits of the base within 16 bits; anything else is no code.
std::optional<uint16_t> ReadCode(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        const int d = DigitValue(c, base);
        if (d < 0) return std::nullopt;
        value = value * base + d;
        if (value > kMaxCode) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

struct Pair {
    uint16_t key;
    uint16_t value;
};

std::optional<Pair> ReadPair(std::string_view item) {
    item = Trim(item, kBlanks);
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos || !StartsWithHexPrefix(item)) return std::nullopt;
    const std::optional<uint16_t> key = ReadCode(TrimEnd(item.substr(2, equals - 2)), 16);
    // Blanks after '=' are no part of the code: read as decimal they would make "= 0x8141" a 0,
    // which removes the entry.
    const std::string_view value = Trim(item.substr(equals + 1), kBlanks);
    std::optional<uint16_t> code;
    if (StartsWithHexPrefix(value)) {
        code = ReadCode(value.substr(2), 16);
    } else if (value.size() >= kMinDecimalDigits) {
        code = ReadCode(value, 10);
    }
    if (!key || !code) return std::nullopt;
    return Pair{*key, *code};
}

// The line with each full-width space as two spaces; a 0x81 that is the trail byte of a
// double-byte character is left alone.
std::string WidenFullWidthSpaces(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(line[i]);
        if (!IsShiftJisLead(b) || i + 1 == line.size()) {
            out.push_back(line[i]);
        } else if (b == kFullWidthLead && static_cast<uint8_t>(line[i + 1]) == kFullWidthTrail) {
            out.append("  ");
            ++i;
        } else {
            out.append(line.substr(i, 2));
            ++i;
        }
    }
    return out;
}

}  // namespace

void CodeMappingList::SetCodeMapping(uint16_t key, uint16_t value) {
    if (key == 0) {
        entries_.clear();
        return;
    }
    const size_t at = FirstNotBelow(entries_, key);
    const uint32_t entry = key | (uint32_t{value} << 16);
    if (at < entries_.size() && KeyOf(entries_[at]) == key) {
        if (value != 0) {
            entries_[at] = entry;
        } else {
            entries_.erase(entries_.begin() + at);
        }
    } else if (value != 0) {
        entries_.insert(entries_.begin() + at, entry);
    }
}

int32_t CodeMappingList::LookupCodeMapping(int32_t code) const {
    if (code < 0 || code > static_cast<int32_t>(kMaxCode)) return -1;
    const uint16_t key = static_cast<uint16_t>(code);
    const size_t at = FirstNotBelow(entries_, key);
    if (at == entries_.size() || KeyOf(entries_[at]) != key) return -1;
    return static_cast<int32_t>(entries_[at] >> 16);
}

void CodeMappingList::ParseCodeMappings(std::string_view text) {
    text = text.substr(0, std::min(text.find_first_not_of(kPairCharacters), text.size()));
    while (true) {
        const size_t comma = text.find(',');
        if (const std::optional<Pair> pair = ReadPair(text.substr(0, comma))) SetCodeMapping(pair->key, pair->value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

void CodeMappingList::ParseCodeMappingFile(std::string_view contents, bool codePage932) {
    while (!contents.empty()) {
        const size_t end = std::min(contents.find('\n'), contents.size());
        const std::string_view raw = contents.substr(0, end);
        contents.remove_prefix(std::min(end + 1, contents.size()));
        const std::string widened = codePage932 ? WidenFullWidthSpaces(raw) : std::string(raw);
        const std::string_view line = Trim(widened, kLineBlanks);
        // Nothing before the first '=' (or no '=' at all) is no pair.
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == 0 || equals == std::string_view::npos) continue;
        ParseCodeMappings(line);
    }
}

}  // namespace printer
