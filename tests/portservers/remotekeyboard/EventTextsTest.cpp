/*
 * Checks the remote keyboard's event texts: the label for each unit number in English and in the
 * byte strings used for Japanese, the code-page test, the insertion strings a document
 * contributes, and the event log entry written when a back call fails, with its error-class text
 * and raw data.
 */
#include "portservers/remotekeyboard/core/EventTexts.h"

#include <gtest/gtest.h>

namespace rkbd {
namespace {

// Units 5 and 6 share one label, while 0 and 7, outside the known numbers, both give an empty
// string in either language.
TEST(EventTextsTest, UnitLabelsInBothLanguages) {
    struct Case {
        int32_t unit;
        std::string_view english;
        std::string_view japanese;
    };
    const Case cases[] = {
        {1, "POSKeyboard", "POS\x83\x4c\x81\x5b\x83\x7b\x81\x5b\x83\x68"},
        {2, "Keylock", "\x83\x4c\x81\x5b\x83\x8d\x83\x62\x83\x4e"},
        {3, "Magnetic Stripe Reader",
         "\x8e\xa5\x8b\x43\x83\x58\x83\x67\x83\x89\x83\x43\x83\x76\x83\x8a\x81\x5b\x83\x5f"},
        {4, "ToneIndicator", "\x83\x67\x81\x5b\x83\x93\x83\x43\x83\x93\x83\x57\x83\x50\x81\x5b\x83\x5e"},
        {5, "LineDisplay", "\x83\x89\x83\x43\x83\x93\x83\x66\x83\x42\x83\x58\x83\x76\x83\x8c\x83\x43"},
        {6, "LineDisplay", "\x83\x89\x83\x43\x83\x93\x83\x66\x83\x42\x83\x58\x83\x76\x83\x8c\x83\x43"},
        {0, "", ""},
        {7, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnitLabel(c.unit, false), c.english) << c.unit;
        EXPECT_EQ(UnitLabel(c.unit, true), c.japanese) << c.unit;
    }
    EXPECT_TRUE(IsJapaneseCodePage(932));
    EXPECT_FALSE(IsJapaneseCodePage(1252));
}

TEST(EventTextsTest, BackCallFailureEntry) {
    // The second insertion string is the device name and unit 3's English label run together with
    // no separator, as the expected vector shows.
    const std::vector<std::string> document = DocumentInsertionStrings("COM7", "RemoteMSR", 3, false);
    EXPECT_EQ(document, (std::vector<std::string>{"COM7", "RemoteMSRMagnetic Stripe Reader"}));

    struct Case {
        int32_t errorClass;
        int32_t code;
        bool japanese;
        std::string_view text;
        std::vector<uint8_t> raw;
    };
    // Raw data is the code's four bytes low byte first when the code is nonzero, e.g. 0x1234 gives
    // 34 12 00 00; a zero code gives none. Class 9, unknown, leaves the text empty.
    const Case cases[] = {
        {1, static_cast<int32_t>(0x800706BA), false, "OLE Exception", {0xBA, 0x06, 0x07, 0x80}},
        {1, 0, true, "OLE\x97\xe1\x8a\x4f", {}},
        {2, 0x1234, false, "OLE Dispatch Exception", {0x34, 0x12, 0, 0}},
        {2, 0, true, "OLE\x83\x66\x83\x42\x83\x58\x83\x70\x83\x62\x83\x60\x97\xe1\x8a\x4f", {}},
        {3, 0, false, "Memory Exception", {}},
        {3, 0, true, "\x83\x81\x83\x82\x83\x8a\x97\xe1\x8a\x4f", {}},
        {4, 0, false, "MFC Exception", {}},
        {4, 0, true, "MFC\x97\xe1\x8a\x4f", {}},
        {5, 0, false, "Exception", {}},
        {5, 0, true, "\x97\xe1\x8a\x4f", {}},
        {9, 0, false, "", {}},
    };
    for (const Case& c : cases) {
        const EventLogEntry e = BackCallFailureEntry(document, "POData", c.errorClass, c.code, c.japanese);
        EXPECT_EQ(e.eventId, 0xC00003E9u);
        ASSERT_EQ(e.strings.size(), 4u);
        EXPECT_EQ(e.strings[0], "COM7");
        EXPECT_EQ(e.strings[1], "RemoteMSRMagnetic Stripe Reader");
        EXPECT_EQ(e.strings[2], "POData");
        EXPECT_EQ(e.strings[3], c.text) << c.errorClass;
        EXPECT_EQ(e.rawData, c.raw) << c.errorClass;
    }
}

}  // namespace
}  // namespace rkbd
