// The user-defined character file of the display tester: fixed 42-byte records of 21 signed 16-bit
// integers, least significant byte first, with no header. Integers 0 to 19 of a record go to the
// display as one DirectIO string; integer 20 is not sent, and a record whose integer 0 is 0 is
// skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace testers::display {

inline constexpr size_t kFontRecordBytes = 42;
inline constexpr size_t kFontRecordValues = 21;
inline constexpr size_t kFontValuesSent = 20;

struct FontRecord {
    std::array<int16_t, kFontRecordValues> values{};

    bool Skipped() const { return values[0] == 0; }
};

// `bytes` holds kFontRecordBytes bytes.
FontRecord DecodeFontRecord(const uint8_t* bytes);

// Integers 0 to 19 in decimal, each followed by "," ("65,1,0,...,").
std::string FontRecordText(const FontRecord& record);

// Reads a font file record by record. A last record that the file cuts short is not a record: its
// bytes are counted, never sent.
class FontFileReader {
  public:
    explicit FontFileReader(std::istream& in) : in_(in) {}

    // The next whole record; nullopt at the end of the file.
    std::optional<FontRecord> Next();
    // The bytes of a last record cut short, once Next has answered nullopt (0: none).
    size_t TruncatedBytes() const { return truncated_; }

  private:
    std::istream& in_;
    size_t truncated_ = 0;
};

// The status line after a file whose last record was cut short.
std::string TruncatedRecordText(size_t bytes);

}  // namespace testers::display
