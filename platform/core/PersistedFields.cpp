/*
 * Encodes control properties as tagged little-endian fields, and decodes them with checks against
 * the bytes left. The writer only appends. The reader advances an offset field by field, and once
 * it marks the data damaged it refuses every later read.
 */
#include "platform/core/PersistedFields.h"

namespace platform {
namespace {

constexpr uint8_t kNumberTag = 'L';
constexpr uint8_t kTextTag = 'T';

}  // namespace

void PersistedFieldWriter::PutU32(uint32_t value) {
    // The low byte goes first: 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
}

void PersistedFieldWriter::PutNumber(int32_t value) {
    bytes_.push_back(kNumberTag);
    PutU32(static_cast<uint32_t>(value));
}

void PersistedFieldWriter::PutText(const std::u16string& text) {
    bytes_.push_back(kTextTag);
    PutU32(static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) {
        bytes_.push_back(static_cast<uint8_t>(unit));
        bytes_.push_back(static_cast<uint8_t>(unit >> 8));
    }
}

uint32_t PersistedFieldReader::U32At(size_t offset) const {
    uint32_t value = 0;
    // The value is built from the highest byte down, so 04 03 02 01 reads back as 0x01020304.
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes_[offset + static_cast<size_t>(i)];
    return value;
}

// Checks that a field with `tag` and at least `payload` bytes follows.
PersistedFieldReader::Result PersistedFieldReader::Begin(uint8_t tag, size_t payload) {
    if (damaged_) return Result::kDamaged;
    if (offset_ == size_) return Result::kEnd;
    // Subtracting 1 cannot wrap, because offset_ is below size_ here.
    if (bytes_[offset_] != tag || size_ - offset_ - 1 < payload) {
        damaged_ = true;
        return Result::kDamaged;
    }
    return Result::kRead;
}

PersistedFieldReader::Result PersistedFieldReader::GetNumber(int32_t& value) {
    const Result result = Begin(kNumberTag, 4);
    if (result != Result::kRead) return result;
    value = static_cast<int32_t>(U32At(offset_ + 1));
    offset_ += 5;
    return Result::kRead;
}

PersistedFieldReader::Result PersistedFieldReader::GetText(std::u16string& text) {
    const Result result = Begin(kTextTag, 4);
    if (result != Result::kRead) return result;
    const size_t units = U32At(offset_ + 1);
    const size_t left = size_ - offset_ - 5;
    // Comparing against half the bytes left avoids any multiplication that could overflow. With 8
    // bytes left, at most 4 units fit.
    if (units > left / 2) {
        damaged_ = true;
        return Result::kDamaged;
    }
    const uint8_t* unit = bytes_ + offset_ + 5;
    std::u16string read(units, u'\0');
    for (size_t i = 0; i < units; ++i) {
        read[i] = static_cast<char16_t>(unit[2 * i] | (unit[2 * i + 1] << 8));
    }
    text = std::move(read);
    // A field of T, a count of 2, then 41 00 42 00 yields u"AB" and moves the offset on by 9.
    offset_ += 5 + 2 * units;
    return Result::kRead;
}

}  // namespace platform
