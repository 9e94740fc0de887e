/*
 * Keeps a sorted table of 16-bit code mappings and fills it from "0xKEY=VALUE" text, singly or
 * from a file of lines. Each entry packs the key into its low 16 bits and the value into its high
 * 16 bits, sorted by key so that lower_bound can find and insert entries. The parsers call
 * SetCodeMapping for each pair, so a later pair overrides an earlier one for the same key, and a
 * value of 0 removes the key.
 */
#include "services/printer/core/CodeMapping.h"

#include <algorithm>
#include <optional>
#include <string>

#include "framework/core/TextFields.h"

namespace printer {
namespace {

// Text is only read up to the first character outside this set.
constexpr std::string_view kPairCharacters = "0123456789abcdefABCDEFxX+-=,\t ";
constexpr uint32_t kMaxCode = 0xFFFF;
// Shorter decimal texts are taken for slips of the pen, not codes.
constexpr size_t kMinDecimalDigits = 3;

uint16_t KeyOf(uint32_t entry) { return static_cast<uint16_t>(entry & 0xFFFF); }

// The position of the first entry whose code is not below key.
size_t FirstNotBelow(const std::vector<uint32_t>& entries, uint16_t key) {
    const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](uint32_t entry, uint16_t k) { return KeyOf(entry) < k; });
    return static_cast<size_t>(at - entries.begin());
}

std::string_view TrimEnd(std::string_view s) {
    const size_t last = s.find_last_not_of(textfields::kBlanks);
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// A whole text of digits of the base within 16 bits; anything else is no code.
std::optional<uint16_t> ReadCode(std::string_view digits, int base) {
    const std::optional<uint64_t> value = textfields::ReadNumber(digits, base, kMaxCode);
    if (!value) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

struct Pair {
    uint16_t key;
    uint16_t value;
};

std::optional<Pair> ReadPair(std::string_view item) {
    item = textfields::Trim(item);
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos || !textfields::HasHexPrefix(item)) return std::nullopt;
    // The key is everything between "0x" and '=', with trailing blanks removed; a HasHexPrefix
    // item always has '=' at position 2 or later.
    const std::optional<uint16_t> key = ReadCode(TrimEnd(item.substr(2, equals - 2)), 16);
    // Blanks after '=' are no part of the code: read as decimal they would make "= 0x8141" a 0,
    // which removes the entry.
    const std::string_view value = textfields::Trim(item.substr(equals + 1));
    std::optional<uint16_t> code;
    if (textfields::HasHexPrefix(value)) {
        code = ReadCode(value.substr(2), 16);
    } else if (value.size() >= kMinDecimalDigits) {
        code = ReadCode(value, 10);
    }
    if (!key || !code) return std::nullopt;
    return Pair{*key, *code};
}

}  // namespace

void CodeMappingList::SetCodeMapping(uint16_t key, uint16_t value) {
    // Key 0 empties the whole table instead of mapping code 0.
    if (key == 0) {
        entries_.clear();
        return;
    }
    const size_t at = FirstNotBelow(entries_, key);
    // Key 0x8140 with value 0x2020 packs into 0x20208140.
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
    // Codes outside 0..0xFFFF, like absent keys, give -1.
    if (code < 0 || code > static_cast<int32_t>(kMaxCode)) return -1;
    const uint16_t key = static_cast<uint16_t>(code);
    const size_t at = FirstNotBelow(entries_, key);
    if (at == entries_.size() || KeyOf(entries_[at]) != key) return -1;
    return static_cast<int32_t>(entries_[at] >> 16);
}

void CodeMappingList::ParseCodeMappings(std::string_view text) {
    // "0x8140=0x2020;0x8141=0x2121" is read only up to the ';', giving one pair.
    text = text.substr(0, std::min(text.find_first_not_of(kPairCharacters), text.size()));
    while (true) {
        const size_t comma = text.find(',');
        // A pair that cannot be read is skipped; the rest of the list still counts.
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
        // In code page 932 the line is first passed through WidenFullWidthBlanks before trimming.
        const std::string widened = codePage932 ? textfields::WidenFullWidthBlanks(raw) : std::string(raw);
        const std::string_view line = textfields::Trim(widened, textfields::kLineBlanks);
        // Nothing before the first '=' (or no '=' at all) is no pair.
        const size_t equals = line.find('=');
        // Lines starting with '#' are comments; a line passing these checks may still hold several
        // comma-separated pairs.
        if (line.empty() || line[0] == '#' || equals == 0 || equals == std::string_view::npos) continue;
        ParseCodeMappings(line);
    }
}

}  // namespace printer
