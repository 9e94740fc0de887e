// The saved-field layout of a control: what is written reads back, an older (shorter) stream gives
// up its missing fields, and a damaged one is caught before any byte past its end is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/PersistedFields.h"

namespace {

using platform::PersistedFieldReader;
using platform::PersistedFieldWriter;
using Result = PersistedFieldReader::Result;

std::vector<uint8_t> Saved() {
    PersistedFieldWriter writer;
    writer.PutNumber(0x10000);
    writer.PutNumber(-2);
    writer.PutText(u"Kassen\u00e4 \u30ec\u30b8");
    writer.PutText(u"");
    return writer.Bytes();
}

TEST(PersistedFieldsTest, WhatIsWrittenReadsBackInOrder) {
    const std::vector<uint8_t> bytes = Saved();
    PersistedFieldReader reader(bytes.data(), bytes.size());
    int32_t version = 0, number = 0;
    std::u16string text = u"x", empty = u"x";
    EXPECT_EQ(reader.GetNumber(version), Result::kRead);
    EXPECT_EQ(reader.GetNumber(number), Result::kRead);
    EXPECT_EQ(reader.GetText(text), Result::kRead);
    EXPECT_EQ(reader.GetText(empty), Result::kRead);
    EXPECT_EQ(version, 0x10000);
    EXPECT_EQ(number, -2);
    EXPECT_EQ(text, u"Kassen\u00e4 \u30ec\u30b8");
    EXPECT_EQ(empty, u"");
    EXPECT_EQ(reader.GetNumber(number), Result::kEnd);
    EXPECT_FALSE(reader.Damaged());
}

TEST(PersistedFieldsTest, ByteLayoutIsLittleEndianTagged) {
    PersistedFieldWriter writer;
    writer.PutNumber(0x01020304);
    writer.PutText(u"A");
    EXPECT_EQ(writer.Bytes(), (std::vector<uint8_t>{'L', 4, 3, 2, 1, 'T', 1, 0, 0, 0, 'A', 0}));
}

// Every cut of a saved stream, and streams whose fields lie about their kind or length: the
// reader never reads past the end, and says whether the fields ran out or were damaged.
TEST(PersistedFieldsTest, CutOrLyingStreamsAreCaught) {
    const std::vector<uint8_t> whole = Saved();
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // A copy of exactly `cut` bytes, so that ASan sees any read beyond it.
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
        PersistedFieldReader reader(bytes.data(), bytes.size());
        int32_t number = 7;
        std::u16string text;
        reader.GetNumber(number);
        reader.GetNumber(number);
        reader.GetText(text);
        reader.GetText(text);
        const bool atFieldBoundary = cut == 0 || cut == 5 || cut == 10 || cut == 10 + 5 + 2 * 10;
        EXPECT_EQ(reader.Damaged(), !atFieldBoundary) << "cut " << cut;
    }

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool readNumber;  // else text
    };
    const Case cases[] = {
        {"text where a number is read", {'T', 0, 0, 0, 0}, true},
        {"number where a text is read", {'L', 1, 0, 0, 0}, false},
        {"unknown tag", {'X', 1, 0, 0, 0}, true},
        {"text count past the end", {'T', 2, 0, 0, 0, 'a', 0}, false},
        {"text count near 2^32", {'T', 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, false},
        {"text count of 2^31", {'T', 0, 0, 0, 0x80, 'a', 0}, false},
    };
    for (const Case& c : cases) {
        PersistedFieldReader reader(c.bytes.data(), c.bytes.size());
        int32_t number = 7;
        std::u16string text = u"kept";
        const Result result = c.readNumber ? reader.GetNumber(number) : reader.GetText(text);
        EXPECT_EQ(result, Result::kDamaged) << c.name;
        EXPECT_EQ(number, 7) << c.name;
        EXPECT_EQ(text, u"kept") << c.name;
        EXPECT_EQ(reader.GetNumber(number), Result::kDamaged) << c.name << ": stays damaged";
    }
}

}  // namespace
