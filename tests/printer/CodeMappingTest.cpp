/*
 * Tests CodeMappingList, which turns "0xKEY=VALUE" text and files into a list of 16-bit code pairs
 * kept sorted by key, and looks codes up in it. Entries() exposes each pair as one 32-bit number,
 * key in the low half and value in the high half, so the expected vectors are built with the same
 * packing. Parsing, SetCodeMapping and file parsing all change one list. A value of 0 removes a
 * key, and a key of 0 empties the list at the point where it appears. Items that are not well
 * formed are skipped without touching the list.
 */
#include "services/printer/core/CodeMapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace printer;

// Packs a pair as the list compares it: Entry(0x8140, 300) is 0x8140 | 0x012C0000, that is
// 0x012C8140.
uint32_t Entry(uint16_t key, uint16_t value) { return key | (uint32_t{value} << 16); }

TEST(CodeMappingTest, PairsAddInKeyOrderAndLaterPairsRemoveOrEmpty) {
    CodeMappingList list;
    // The text names 0x889F first, yet the entries come out sorted by key, and a decimal value
    // (300) sits beside a hex one.
    list.ParseCodeMappings("0x889F=0x7621, 0x8140=300");
    EXPECT_EQ(list.Entries(), (std::vector<uint32_t>{Entry(0x8140, 300), Entry(0x889F, 0x7621)}));
    EXPECT_EQ(list.LookupCodeMapping(0x889F), 0x7621);
    EXPECT_EQ(list.LookupCodeMapping(0x8140), 300);
    // A code with no entry looks up as -1, not 0, so a value of 0 can never be confused with
    // absence.
    EXPECT_EQ(list.LookupCodeMapping(0x8141), -1);

    list.ParseCodeMappings("0x8140=0x8141,0x9000=12");  // replaced; a two-digit value is ignored
    // The replaced 0x8140 keeps its sorted place in front of 0x889F; nothing was added for 0x9000.
    EXPECT_EQ(list.Entries(), (std::vector<uint32_t>{Entry(0x8140, 0x8141), Entry(0x889F, 0x7621)}));

    // Hex digits match in either case: the lower-case 0x889f removes the entry added as 0x889F,
    // because its value is 0.
    list.ParseCodeMappings("0x889f=0x0");
    EXPECT_EQ(list.Entries(), (std::vector<uint32_t>{Entry(0x8140, 0x8141)}));

    list.ParseCodeMappings("0x9999=0x1111,0x0=0x1,0xA000=0xB000");  // key 0 empties, in order
    // The pair before key 0 is added and then wiped; only the pair after it survives.
    EXPECT_EQ(list.Entries(), (std::vector<uint32_t>{Entry(0xA000, 0xB000)}));
}

TEST(CodeMappingTest, OnlyWellFormedItemsWithinSixteenBitsAreTaken) {
    struct Case {
        const char* text;
        std::vector<uint32_t> entries;
    };
    // Each row is parsed into a fresh list. Together the rows show the rules: keys need a 0x or 0X
    // prefix; values are hex or decimal from 100 to 65535, with leading zeros allowed; both must
    // fit in 16 bits once leading zeros are dropped. Signs, inner spaces and a second '=' reject
    // the item. Stray commas are skipped, and an empty text adds nothing.
    const Case cases[] = {
        {"  0X8140 =  0x8141  ", {Entry(0x8140, 0x8141)}},
        {"0x8140= 0x8141", {Entry(0x8140, 0x8141)}},  // not read as a decimal 0 that would remove
        {"0x8140=0x8141;0x8142=0x8143", {Entry(0x8140, 0x8141)}},  // the text ends at ';'
        {"0x8140=0x8141\n0x8142=0x8143", {Entry(0x8140, 0x8141)}},
        {"8140=0x8141", {}},
        {"0x=0x8141", {}},
        {"0x8140", {}},
        {"0x8140=0x", {}},
        {"0x8140=", {}},
        {"0x8140=99", {}},
        {"0x8140=100", {Entry(0x8140, 100)}},
        {"0x8140=00065535", {Entry(0x8140, 0xFFFF)}},
        {"0x8140=65536", {}},
        {"0x8140=0x10000", {}},
        {"0x18140=0x8141", {}},
        {"0x0000FFFF=0x00001", {Entry(0xFFFF, 1)}},
        {"0x81 40=0x8141", {}},
        {"0x-8140=0x8141", {}},
        {"0x8140=-1000", {}},
        {"0x8140=+1000", {}},
        {"0x8140=0x8141=0x8142", {}},
        {",,0x8140=0x8141,,", {Entry(0x8140, 0x8141)}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Puts the row's text into any failure message, so a failing case can be told apart.
        SCOPED_TRACE(c.text);
        CodeMappingList list;
        list.ParseCodeMappings(c.text);
        EXPECT_EQ(list.Entries(), c.entries);
    }
}

TEST(CodeMappingTest, SettingKeepsOneSortedEntryPerCode) {
    CodeMappingList list;
    // 0x8000 is set twice; the second call replaces its value instead of adding a duplicate, which
    // leaves four entries in key order.
    for (uint16_t key : {0x9000, 0x8000, 0xA000, 0x8800, 0x8000}) list.SetCodeMapping(key, key + 1);
    EXPECT_EQ(list.Entries(), (std::vector<uint32_t>{Entry(0x8000, 0x8001), Entry(0x8800, 0x8801),
                                                     Entry(0x9000, 0x9001), Entry(0xA000, 0xA001)}));
    list.SetCodeMapping(0x8800, 0);
    list.SetCodeMapping(0x8801, 0);  // nothing to remove
    // Only the removal of 0x8800 took effect, so four entries become three.
    EXPECT_EQ(list.Entries().size(), 3u);
    EXPECT_EQ(list.LookupCodeMapping(0x8800), -1);
    EXPECT_EQ(list.LookupCodeMapping(0xA000), 0xA001);
    EXPECT_EQ(list.LookupCodeMapping(0xA001), -1);
    EXPECT_EQ(list.LookupCodeMapping(0x8000 + 0x10000), -1);  // outside 16 bits, no alias
    // A negative code finds nothing either.
    EXPECT_EQ(list.LookupCodeMapping(-1), -1);
    // Setting key 0 empties the whole list whatever value comes with it, so the later lookup of
    // 0x9000 fails.
    list.SetCodeMapping(0, 0x1234);
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_EQ(list.LookupCodeMapping(0x9000), -1);
}

TEST(CodeMappingTest, FileLinesSkipCommentsAndHoldSeveralPairs) {
    // The file mixes a comment line, an empty line and a whitespace-only line with CR LF endings,
    // a line that starts with '=' and yields nothing, a line holding two comma-separated pairs, a
    // padded decimal value and a last line with no line end.
    const std::string file =
        "# user-defined kanji\r\n"
        "\r\n"
        "   \t\r\n"
        "=0x8150=0x8151\r\n"
        "0x8140=0x7621, 0x8141=0x7622\r\n"
        "  0x8142 = 500 \r\n"
        "0x8143\x81\x40=\x81\x40\x30x7623\r\n"  // full-width spaces around '='
        "0x8144=0x7624";                        // no line end at the end of the file
    CodeMappingList shiftJis;
    // The true flag makes the two-byte sequences around the 0x8143 line's '=' count as spaces, so
    // all five pairs are taken.
    shiftJis.ParseCodeMappingFile(file, true);
    EXPECT_EQ(shiftJis.Entries(), (std::vector<uint32_t>{Entry(0x8140, 0x7621), Entry(0x8141, 0x7622),
                                                         Entry(0x8142, 500), Entry(0x8143, 0x7623),
                                                         Entry(0x8144, 0x7624)}));

    // Under another code page the bytes are no spaces and end that line's text before its '='.
    CodeMappingList other;
    other.ParseCodeMappingFile(file, false);
    EXPECT_EQ(other.LookupCodeMapping(0x8143), -1);
    // Every pair except 0x8143 is still taken, four in all.
    EXPECT_EQ(other.Entries().size(), 4u);
}

TEST(CodeMappingTest, FileLinesAddToTheListAndKeyZeroEmptiesIt) {
    CodeMappingList list;
    list.SetCodeMapping(0x8140, 0x7621);
    // Parsing a file adds to the entries already set; it does not start a new list.
    list.ParseCodeMappingFile("0x8141=0x7622\n", false);
    EXPECT_EQ(list.Entries().size(), 2u);
    // Key 0 on the first line wipes both earlier entries, including the one from SetCodeMapping;
    // the next line then adds 0x8142.
    list.ParseCodeMappingFile("0x0=0x1\n0x8142=0x7623\n", false);
    EXPECT_EQ(list.Entries(), (std::vector<uint32_t>{Entry(0x8142, 0x7623)}));
}

}  // namespace
