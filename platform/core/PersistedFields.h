// The byte layout in which a control saves its properties into a stream: fields one after another,
// in the order the control exchanges them, each a tag byte and its payload (little-endian):
//   'L' number: 4 bytes, signed
//   'T' text:   4 bytes count of UTF-16 units, then the units (2 bytes each)
// A saved stream is untrusted input: the reader checks every tag and length against what is left.
// Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Largest block of saved fields a control loads; a longer one is refused as damaged.
constexpr size_t kMaxPersistedFieldBytes = 64 * 1024;

class PersistedFieldWriter {
  public:
    void PutNumber(int32_t value);
    void PutText(const std::u16string& text);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    void PutU32(uint32_t value);
    std::vector<uint8_t> bytes_;
};

class PersistedFieldReader {
  public:
    enum class Result { kRead, kEnd, kDamaged };

    PersistedFieldReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    // kEnd when no field is left (a stream saved with fewer fields, by an older version); kDamaged
    // when the next field is not of this kind or runs past the end. After kDamaged every further
    // read answers kDamaged and `value` is left as it was.
    Result GetNumber(int32_t& value);
    Result GetText(std::u16string& text);
    bool Damaged() const { return damaged_; }

  private:
    Result Begin(uint8_t tag, size_t payload);
    uint32_t U32At(size_t offset) const;

    const uint8_t* bytes_;
    size_t size_;
    size_t offset_ = 0;
    bool damaged_ = false;
};

}  // namespace platform
