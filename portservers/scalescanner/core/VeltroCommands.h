// The records the port server sends to the scale and scanner unit on its own, the check of a
// scanner setting an application passes in, and the scanner settings the line remembers so that it
// can send them again after the scanner is enabled or the unit re-initialised.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltro {

// The longest record the line writes; its reader discards anything longer (or shorter than 2).
constexpr size_t kMaxSendChars = 125;
constexpr size_t kMinSendChars = 2;

// Whether the line's reader writes a queued record: its length is 2..125 and its unit 0..2.
bool IsSendable(size_t length, int32_t unit);

enum class Command {
    kScannerDisable,  // "06" CR
    kScannerEnable,   // "01" CR
    kReinitialise,    // "f" CR
    kIdentify,        // "00" CR
};

// The record of a command. May throw std::bad_alloc.
std::vector<uint8_t> BuildCommand(Command command);

// A scanner setting's byte count as an application gives it: 0 when 1 <= count <= min(textLength,
// 125), else 106. The setting is never cut, padded or wrapped.
int32_t CheckSettingCount(int64_t count, size_t textLength);

// The record of a setting: a copy of its first min(count, 125) bytes. May throw std::bad_alloc.
std::vector<uint8_t> BuildSetting(const uint8_t* text, size_t count);

// The scanner settings the unit has taken: per setting A..D a selector (third character 'p',
// exactly 6 bytes, the fourth character the letter) and a data text (third character '`', more
// than 6 bytes) stored under the selection last made.
class ScannerSettings {
  public:
    static constexpr int32_t kSettingCount = 4;
    static constexpr size_t kSelectorBytes = 6;

    // Remembers a setting the unit acknowledged (or that waits for the next enable). A selector with
    // a letter other than A..D leaves no selection, so data texts are not remembered until the next
    // valid selector. Other texts are ignored. May throw std::bad_alloc.
    void Remember(const uint8_t* text, size_t count);

    // 1..4 for A..D; 0 while no valid selection is made. 1 at first.
    int32_t Selection() const { return selection_; }
    // Setting n (1..4); empty while not known.
    const std::vector<uint8_t>& Selector(int32_t n) const;
    const std::vector<uint8_t>& Data(int32_t n) const;

    // The records to send again, in order: for A, B, C, D whose selector and data are both known,
    // the selector and then the data. May throw std::bad_alloc.
    std::vector<std::vector<uint8_t>> Replay() const;

  private:
    std::array<std::vector<uint8_t>, kSettingCount> selectors_;
    std::array<std::vector<uint8_t>, kSettingCount> data_;
    int32_t selection_ = 1;
};

}  // namespace veltro
