// Spelling of binary data in OPOS strings, after the BinaryConversion property: each byte as itself,
// as two "nibble" characters ('0' + high four bits, '0' + low four bits), or as three decimal digits.
// Text here is bytes in the ANSI code page; the BSTR side lives in framework/conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CBinaryConversion {
  public:
    static constexpr int32_t kModeNone = 0;
    static constexpr int32_t kModeNibble = 1;
    static constexpr int32_t kModeDecimal = 2;
    // Passed as the mode argument: use the object's own mode.
    static constexpr int32_t kOwnMode = -1;

    CBinaryConversion() = default;
    virtual ~CBinaryConversion() = default;
    CBinaryConversion(const CBinaryConversion&) = default;
    CBinaryConversion& operator=(const CBinaryConversion&) = default;

    int32_t GetMode() const { return mode_; }
    void SetMode(int32_t mode) { mode_ = mode; }

    // The mode a call works in: kOwnMode picks the object's mode; anything but 1 and 2 means none.
    int32_t EffectiveMode(int32_t mode) const;

    // Decodes text (which ends at its first zero byte, as a terminated string does). Nibble and
    // decimal modes stop at the first character outside their set and drop an incomplete last group.
    // No bytes decoded: nullopt.
    std::optional<std::vector<uint8_t>> StringToBytes(std::string_view text, int32_t mode) const;

    // Encodes bytes; empty for a null pointer or no bytes. In mode none the text ends before the
    // first zero byte.
    std::string BytesToString(const uint8_t* bytes, size_t length, int32_t mode) const;

  private:
    int32_t mode_ = kModeNone;
};
