/*
 * Builds the records the unit commands send, checks a setting's byte count, and keeps the scanner
 * settings for later replay. ScannerSettings holds a current selection: a selector record ('p' at
 * index 2, letter at index 3) picks slot letter - 'A' + 1 and stores the selector there, and a
 * following data record ('`' at index 2) fills the same slot. Replay returns each complete
 * selector and data pair in slot order.
 */
#include "portservers/scalescanner/core/VeltroCommands.h"

#include <algorithm>

#include "framework/core/ResultCodes.h"
#include "portservers/scalescanner/core/VeltroRecord.h"

namespace veltro {

namespace {

constexpr size_t kSelectorAt = 2;  // the character that tells a selector from a data text
constexpr uint8_t kSelectorMark = 'p';
constexpr uint8_t kDataMark = '`';
constexpr size_t kLetterAt = 3;

const std::vector<uint8_t>& Empty() {
    static const std::vector<uint8_t> empty;
    return empty;
}

}  // namespace

// The length must lie within kMinSendChars..kMaxSendChars, and the unit within
// kUnitLine..kUnitCount - 1.
bool IsSendable(size_t length, int32_t unit) {
    return length >= kMinSendChars && length <= kMaxSendChars && unit >= kUnitLine && unit < kUnitCount;
}

std::vector<uint8_t> BuildCommand(Command command) {
    switch (command) {
        case Command::kScannerDisable:
            return {'0', '6', kCr};
        case Command::kScannerEnable:
            return {'0', '1', kCr};
        case Command::kReinitialise:
            return {'f', kCr};
        case Command::kIdentify:
            return {'0', '0', kCr};
    }
    // Reached only for a value outside the enumerators, giving an empty record.
    return {};
}

int32_t CheckSettingCount(int64_t count, size_t textLength) {
    // The limit is the smaller of the text length and kMaxSendChars: for a 10-byte text a count of
    // 11 is illegal, and so is 0.
    const int64_t limit = static_cast<int64_t>(std::min(textLength, kMaxSendChars));
    return count >= 1 && count <= limit ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

std::vector<uint8_t> BuildSetting(const uint8_t* text, size_t count) {
    // A longer count is cut to kMaxSendChars rather than refused.
    return std::vector<uint8_t>(text, text + std::min(count, kMaxSendChars));
}

void ScannerSettings::Remember(const uint8_t* text, size_t count) {
    // The letter sits at index 3, so records of 3 bytes or fewer are ignored.
    if (count <= kLetterAt) return;
    if (text[kSelectorAt] == kDataMark && count > kSelectorBytes) {
        // With no valid selection (0) the data record is dropped.
        if (selection_ >= 1) data_[static_cast<size_t>(selection_ - 1)].assign(text, text + count);
        return;
    }
    if (text[kSelectorAt] == kSelectorMark && count == kSelectorBytes) {
        const uint8_t letter = text[kLetterAt];
        // For a letter outside the slot range, the selection is cleared so that following data is
        // not stored; 'B' would select slot 2, index 1.
        if (letter < 'A' || letter >= 'A' + kSettingCount) {
            selection_ = 0;
            return;
        }
        selection_ = letter - 'A' + 1;
        selectors_[static_cast<size_t>(selection_ - 1)].assign(text, text + count);
    }
}

const std::vector<uint8_t>& ScannerSettings::Selector(int32_t n) const {
    return n >= 1 && n <= kSettingCount ? selectors_[static_cast<size_t>(n - 1)] : Empty();
}

const std::vector<uint8_t>& ScannerSettings::Data(int32_t n) const {
    return n >= 1 && n <= kSettingCount ? data_[static_cast<size_t>(n - 1)] : Empty();
}

std::vector<std::vector<uint8_t>> ScannerSettings::Replay() const {
    std::vector<std::vector<uint8_t>> records;
    for (size_t i = 0; i < selectors_.size(); ++i) {
        // A slot missing either part is skipped, so a selector is never replayed without its data.
        if (selectors_[i].empty() || data_[i].empty()) continue;
        records.push_back(selectors_[i]);
        records.push_back(data_[i]);
    }
    return records;
}

}  // namespace veltro
