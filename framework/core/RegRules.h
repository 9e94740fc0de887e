// How a device profile value is typed: what CRegUty's readers answer for a value of a given
// registry type, size and data, and how profile texts become numbers. No registry access here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One profile value as a reader saw it. Only a text or a DWORD carries information; everything else
// (no key, missing value, data size 0, another type, a failed read) gives each reader its default.
// A yes/no switch is a text whose first character says it, or a DWORD whose value does.
class CRegValue {
  public:
    // Registry type codes, as winnt.h numbers them.
    static constexpr uint32_t kTypeString = 1;  // REG_SZ
    static constexpr uint32_t kTypeDword = 4;   // REG_DWORD
    // Larger text values are not read: no profile value comes near it, and it bounds the buffer.
    static constexpr uint32_t kMaxTextSize = 1u << 20;

    // No value: no key open, value missing, or the read failed.
    CRegValue() = default;
    // type and size as the size query reported them; data as the read returned it (a text ends at its
    // first zero byte; a DWORD takes up to four little-endian bytes, more cannot be read into one).
    CRegValue(uint32_t type, uint32_t size, const uint8_t* data, size_t length);

    bool GetBool() const;              // text starting with 'T' or 't', DWORD not 0; default false
    bool GetBoolDefTrue() const;       // the same; default true
    int32_t GetLong() const;           // DWORD, or the text as atol reads it; default 0
    int32_t GetLongDefMinus1() const;  // as GetLong; default -1 (a non-numeric text still gives 0)
    std::optional<std::string> GetString() const;  // the text; nullopt otherwise

  private:
    enum class Kind { None, Dword, Text };
    Kind kind_ = Kind::None;
    uint32_t dword_ = 0;
    std::string text_;
};

// The C library's atol on a terminated text: leading white space, an optional sign, decimal digits;
// 0 when no number starts the text. Out of range results saturate at INT32_MIN / INT32_MAX, as the
// Windows C runtime documents for atol, instead of overflowing.
int32_t ProfileAtol(std::string_view text);

// Adds every run of decimal digits in text (up to its first zero byte) to list, keeping it ascending
// and without duplicates; other characters only separate numbers. The list is not cleared first.
void ParseNumberList(std::string_view text, std::vector<uint32_t>& list);

// first * 1000 + second when the text holds more than two digit runs, else 0 ("1.4.0" gives 1004,
// "1.4" gives 0). Saturates at INT32_MAX.
int32_t ParseVersion(std::string_view text);
