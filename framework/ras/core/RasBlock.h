// The statistics block one device shares between every process that has it open: 432 bytes,
// little-endian 32-bit fields, fixed byte for byte because other processes (and other builds of
// the libraries) read and write the same mapping. Another process may have written anything into
// it, so every read is bounded: the counter count never exceeds 32 and the file name never runs
// past its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CRasBlock {
  public:
    static constexpr size_t kSize = 432;
    static constexpr size_t kOpenCountOffset = 0;
    static constexpr size_t kLevelOffset = 4;
    static constexpr size_t kModeOffset = 8;
    static constexpr size_t kVerboseLimitOffset = 12;
    static constexpr size_t kCounterCountOffset = 16;
    static constexpr size_t kUserWordOffset = 20;
    static constexpr size_t kFileNameOffset = 32;
    static constexpr size_t kFileNameSize = 272;
    static constexpr size_t kMaxFileNameLength = kFileNameSize - 1;  // room for the terminator
    static constexpr size_t kCountersOffset = 304;
    static constexpr int32_t kMaxCounters = 32;

    // Statistics modes.
    static constexpr int32_t kModeOff = 0;
    static constexpr int32_t kModeMemory = 1;
    static constexpr int32_t kModeFile = 2;
    static constexpr int32_t kModeRunTimeFile = 3;  // file named at run time, not in the profile

    // data: kSize bytes, owned by the caller (a mapped view or a private copy).
    explicit CRasBlock(uint8_t* data) : data_(data) {}

    void Clear();

    int32_t OpenCount() const { return Read(kOpenCountOffset); }
    void SetOpenCount(int32_t value) { Write(kOpenCountOffset, value); }
    // Below 0 reads as 0 (off).
    int32_t Level() const;
    void SetLevel(int32_t value) { Write(kLevelOffset, value); }
    // Anything but 0 to 3 reads as 0 (off).
    int32_t Mode() const;
    void SetMode(int32_t value) { Write(kModeOffset, value); }
    // Below 1 reads as 1.
    int32_t VerboseLimit() const;
    void SetVerboseLimit(int32_t value) { Write(kVerboseLimitOffset, value); }
    // Clamped to 0..32.
    int32_t CounterCount() const;
    void SetCounterCount(int32_t value) { Write(kCounterCountOffset, value); }
    int32_t UserWord() const { return Read(kUserWordOffset); }
    void SetUserWord(int32_t value) { Write(kUserWordOffset, value); }

    // Up to the first zero byte, at most kMaxFileNameLength bytes.
    std::string FileName() const;
    // false (and nothing changes) when the name is longer than kMaxFileNameLength; the rest of the
    // field is zero-filled.
    bool SetFileName(std::string_view name);

    // index 0..31; others read as 0 and are not written.
    uint32_t Counter(int32_t index) const;
    void SetCounter(int32_t index, uint32_t value);

  private:
    int32_t Read(size_t offset) const;
    void Write(size_t offset, int32_t value);
    uint32_t ReadUnsigned(size_t offset) const;
    void WriteUnsigned(size_t offset, uint32_t value);

    uint8_t* data_;
};
