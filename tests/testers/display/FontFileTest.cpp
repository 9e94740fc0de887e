// The user-defined character file: records decoded little-endian and signed, the text sent for
// each, and a last record cut short counted, never decoded.
#include "testers/display/core/FontFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testers::display::FontFileReader;
using testers::display::FontRecord;
using testers::display::kFontRecordBytes;

// A record's bytes from its 21 integers.
std::string RecordBytes(const std::vector<int16_t>& values) {
    // Each of the 21 values is written as two bytes, low byte first, so this helper always returns
    // 42 bytes. The cast to uint16_t keeps a negative value's two's-complement bits, so -1 becomes
    // 0xFF, 0xFF.
    std::string bytes;
    for (size_t i = 0; i < 21; ++i) {
        // Past the end of `values` this writes 0. Entries beyond the 21st are ignored because the
        // loop stops at 21.
        const uint16_t v = static_cast<uint16_t>(i < values.size() ? values[i] : 0);
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    return bytes;
}

// Each case gives up to 21 values; RecordBytes pads the rest with zero, so a two-value case still
// decodes as a full record. The text is values 0 to 19, each followed by a comma. The third case
// puts 12345 at index 20 to show that value is decoded but left out of the text.
TEST(FontFileTest, RecordsAreSignedLittleEndianAndTheirTextEndsAfterValue19) {
    const struct {
        const char* name;
        std::vector<int16_t> values;
        const char* text;
    } cases[] = {
        {"start, count, patterns",
         {65, 1, 1, 2, 3, 4, 5, 6, 7, 8},
         "65,1,1,2,3,4,5,6,7,8,0,0,0,0,0,0,0,0,0,0,"},
        {"negative and extreme values",
         {-1, 32767, -32768, 256},
         "-1,32767,-32768,256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"},
        {"integer 20 is read but not sent",
         {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 12345},
         "7,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,19,"},
    };
    for (const auto& c : cases) {
        const std::string bytes = RecordBytes(c.values);
        const FontRecord record =
            testers::display::DecodeFontRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
        EXPECT_EQ(testers::display::FontRecordText(record), c.text) << c.name;
        // None of these cases starts with 0, and every one is expected to decode as a record that
        // is not skipped.
        EXPECT_FALSE(record.Skipped()) << c.name;
    }
    // A record whose first value is 0 must report Skipped, even though nonzero values (1 and 2)
    // follow it.
    const std::string zero = RecordBytes({0, 1, 2});
    EXPECT_TRUE(testers::display::DecodeFontRecord(reinterpret_cast<const uint8_t*>(zero.data())).Skipped());
}

// Nothing of a partial tail is yielded as a record; its length is reported in TruncatedBytes.
TEST(FontFileTest, TheReaderYieldsWholeRecordsAndCountsACutShortTail) {
    const std::string one = RecordBytes({65, 1});
    const std::string two = RecordBytes({66, 1});
    const struct {
        const char* name;
        std::string file;
        size_t records;
        size_t truncated;
    } cases[] = {
        {"empty", "", 0, 0},
        {"two records", one + two, 2, 0},
        {"tail of 10 bytes", one + two + std::string(10, '\x41'), 2, 10},
        {"one byte short of a record", one + two.substr(0, kFontRecordBytes - 1), 1, kFontRecordBytes - 1},
        {"only a partial record", std::string(5, '\x01'), 0, 5},
    };
    // The tail cases use 10 filler bytes after two whole records, the second record missing only
    // its last byte, and five bytes with no whole record before them.
    for (const auto& c : cases) {
        std::istringstream in(c.file);
        FontFileReader reader(in);
        // Next is called until it returns false, so `records` counts every whole record the reader
        // yields.
        size_t records = 0;
        while (reader.Next()) ++records;
        EXPECT_EQ(records, c.records) << c.name;
        // TruncatedBytes is read only after Next has returned false, once the whole input has been
        // consumed.
        EXPECT_EQ(reader.TruncatedBytes(), c.truncated) << c.name;
    }
}

}  // namespace
