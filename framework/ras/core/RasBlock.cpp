/*
 * Reads and writes the shared block's fields through a raw byte pointer, building each 32-bit
 * field byte by byte in little-endian order so the layout does not depend on the host's byte order
 * or alignment. The getters correct values another process may have left: level is floored at 0, a
 * mode outside 0..3 reads as off, the verbose limit is floored at 1 and the counter count is
 * clamped to 0..32. Only counter access checks its index; the other fields sit at fixed offsets.
 */
#include "framework/ras/core/RasBlock.h"

#include <algorithm>
#include <cstring>

void CRasBlock::Clear() {
    std::memset(data_, 0, kSize);
}

int32_t CRasBlock::Level() const {
    return std::max(Read(kLevelOffset), 0);
}

int32_t CRasBlock::Mode() const {
    const int32_t mode = Read(kModeOffset);
    // For example, a stored mode of 7 or -1 reads as 0 (off).
    return mode >= kModeOff && mode <= kModeRunTimeFile ? mode : kModeOff;
}

int32_t CRasBlock::VerboseLimit() const {
    return std::max(Read(kVerboseLimitOffset), 1);
}

int32_t CRasBlock::CounterCount() const {
    return std::clamp(Read(kCounterCountOffset), 0, kMaxCounters);
}

std::string CRasBlock::FileName() const {
    const char* field = reinterpret_cast<const char*>(data_ + kFileNameOffset);
    // The scan stops after 271 bytes even without a zero byte, so a field full of non-zero bytes
    // gives a 271-character name and never reaches the counters at offset 304.
    size_t length = 0;
    while (length < kMaxFileNameLength && field[length] != '\0') ++length;
    return std::string(field, length);
}

bool CRasBlock::SetFileName(std::string_view name) {
    if (name.size() > kMaxFileNameLength) return false;
    // Zeroing all 272 bytes first leaves no tail of a longer previous name, and the last byte
    // always stays zero because the name is at most 271 bytes.
    std::memset(data_ + kFileNameOffset, 0, kFileNameSize);
    std::memcpy(data_ + kFileNameOffset, name.data(), name.size());
    return true;
}

uint32_t CRasBlock::Counter(int32_t index) const {
    if (index < 0 || index >= kMaxCounters) return 0;
    // Index 5 reads offset 304 + 20 = 324; index 31 reads 428 to 431, the last four bytes of the
    // block.
    return ReadUnsigned(kCountersOffset + static_cast<size_t>(index) * 4);
}

void CRasBlock::SetCounter(int32_t index, uint32_t value) {
    if (index < 0 || index >= kMaxCounters) return;
    WriteUnsigned(kCountersOffset + static_cast<size_t>(index) * 4, value);
}

int32_t CRasBlock::Read(size_t offset) const {
    // Values above INT32_MAX come back negative, e.g. 0xFFFFFFFF as -1, which the getters then
    // clamp.
    return static_cast<int32_t>(ReadUnsigned(offset));
}

void CRasBlock::Write(size_t offset, int32_t value) {
    WriteUnsigned(offset, static_cast<uint32_t>(value));
}

uint32_t CRasBlock::ReadUnsigned(size_t offset) const {
    const uint8_t* p = data_ + offset;
    // The bytes 01 02 00 00 give 0x0201, which is 513.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void CRasBlock::WriteUnsigned(size_t offset, uint32_t value) {
    uint8_t* p = data_ + offset;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}
