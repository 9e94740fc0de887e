/*
 * Tests how touch-area definition texts are parsed into numbered rectangles, how one area is
 * encoded into a nine-byte record, and how a table keeps defined areas and enables some of them. A
 * text goes through ParseTouchDefinition, whose result and areas, one slot per number, feed
 * TouchAreaTable::Define. The table then gives back records for chosen areas, one at a time or as
 * a hex string. Areas are written and compared in the field order number, Left, Right, Top,
 * Bottom.
 */
#include "services/remotekeyboard/core/TouchAreas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"

namespace remotekeyboard {
namespace {

// Across these cases, a text with at least one valid area succeeds even when other areas are
// skipped, and a text with none is OPOS_E_ILLEGAL. Only a text longer than kMaxTouchDefinitionSize
// is OPOS_E_FAILURE.
TEST(TouchAreas, DefinitionTexts) {
    struct Case {
        const char* name;
        std::string text;
        bool shiftJis;
        int32_t result;
        std::vector<TouchArea> areas;  // the areas that count, in number order
    };
    const Case cases[] = {
        {"one area",
         "AreaNumber=1, Top=0, Bottom=100, Left=0, Right=200",
         false,
         OPOS_SUCCESS,
         {{1, 0, 200, 0, 100}}},
        {"right past the panel",
         "AreaNumber=1, Top=0, Bottom=100, Left=0, Right=4097",
         false,
         OPOS_E_ILLEGAL,
         {}},
        {"panel edges",
         "AreaNumber=8,Left=0,Right=4096,Top=4095,Bottom=4096",
         false,
         OPOS_SUCCESS,
         {{8, 0, 4096, 4095, 4096}}},
        {"lines, comments, any case, hexadecimal",
         "# two areas\r\nareanumber = 2 , LEFT=0x10 # left edge\r\n top=1,bottom=0X20,right=48\n"
         "AreaNumber=3\rLeft=1\rRight=2\rTop=3\rBottom=4\r",
         false,
         OPOS_SUCCESS,
         {{2, 16, 48, 1, 32}, {3, 1, 2, 3, 4}}},
        {"missing key", "AreaNumber=1,Left=0,Right=2,Top=0", false, OPOS_E_ILLEGAL, {}},
        {"numbers outside 1 to 8",
         "AreaNumber=0,Left=0,Right=2,Top=0,Bottom=2\nAreaNumber=9,Left=0,Right=2,Top=0,Bottom=2",
         false,
         OPOS_E_ILLEGAL,
         {}},
        {"empty rectangles",
         "AreaNumber=1,Left=5,Right=5,Top=0,Bottom=2\nAreaNumber=2,Left=0,Right=2,Top=7,Bottom=3",
         false,
         OPOS_E_ILLEGAL,
         {}},
        {"a later area replaces one of its number",
         "AreaNumber=4,Left=0,Right=2,Top=0,Bottom=2\nAreaNumber=4,Left=10,Right=20,Top=30,Bottom=40",
         false,
         OPOS_SUCCESS,
         {{4, 10, 20, 30, 40}}},
        {"a later area that does not count replaces nothing",
         "AreaNumber=4,Left=0,Right=2,Top=0,Bottom=2\nAreaNumber=4,Left=10,Right=5,Top=30,Bottom=40",
         false,
         OPOS_SUCCESS,
         {{4, 0, 2, 0, 2}}},
        {"keys before any area number", "Left=0,Right=2,Top=0,Bottom=2", false, OPOS_E_ILLEGAL, {}},
        {"an unreadable area number still starts an area",
         "AreaNumber=1,Left=0,Right=2,Top=0,Bottom=2\nAreaNumber=one,Left=100,Right=200",
         false,
         OPOS_SUCCESS,
         {{1, 0, 2, 0, 2}}},
        {"a key repeated takes its last value",
         "AreaNumber=1,Left=0,Right=2,Top=0,Bottom=2,Right=9",
         false,
         OPOS_SUCCESS,
         {{1, 0, 9, 0, 2}}},
        {"only the leading run of a value counts",
         "AreaNumber=1,Left=0,Right=20px,Top=0,Bottom=2 dots",
         false,
         OPOS_SUCCESS,
         {{1, 0, 20, 0, 2}}},
        {"malformed values and items",
         "AreaNumber=1,Left=-1,Left,=5,Left=0x,Left=1g,Left=0,Right=2,Top=0,Bottom=2",
         false,
         OPOS_SUCCESS,
         {{1, 0, 2, 0, 2}}},
        {"a value past 31 bits is none",
         "AreaNumber=1,Left=0,Right=99999999999,Top=0,Bottom=2",
         false,
         OPOS_E_ILLEGAL,
         {}},
        {"unknown keys are skipped",
         "AreaNumber=1,Width=5,Left=0,Right=2,Top=0,Bottom=2",
         false,
         OPOS_SUCCESS,
         {{1, 0, 2, 0, 2}}},
        {"full-width blank under Shift JIS",
         "AreaNumber\x81\x40=1,Left=0,Right=2,Top=0,Bottom=\x81\x40"
         "2",
         true,
         OPOS_SUCCESS,
         {{1, 0, 2, 0, 2}}},
        {"full-width blank elsewhere",
         "AreaNumber\x81\x40=1,Left=0,Right=2,Top=0,Bottom=2",
         false,
         OPOS_E_ILLEGAL,
         {}},
        {"empty", "", false, OPOS_E_ILLEGAL, {}},
        {"too long", std::string(kMaxTouchDefinitionSize + 1, ' '), false, OPOS_E_FAILURE, {}},
    };
    for (const Case& c : cases) {
        // definition.areas holds one optional per area number. Only the present ones are
        // collected, so the comparison runs in number order whatever order the text used.
        const TouchDefinition definition = ParseTouchDefinition(c.text, c.shiftJis);
        EXPECT_EQ(definition.result, c.result) << c.name;
        std::vector<TouchArea> areas;
        for (const auto& area : definition.areas) {
            if (area) areas.push_back(*area);
        }
        EXPECT_EQ(areas, c.areas) << c.name;
    }
    // A text of exactly kMaxTouchDefinitionSize blanks is not refused as too long: it parses to no
    // area and so is OPOS_E_ILLEGAL, which shows the size limit is inclusive.
    EXPECT_EQ(ParseTouchDefinition(std::string(kMaxTouchDefinitionSize, ' '), false).result, OPOS_E_ILLEGAL);
}

TEST(TouchAreas, RecordCarriesTheBitAndSevenPlusSixBitsOfEachEdge) {
    struct Case {
        TouchArea area;
        TouchRecord record;
    };
    // Each edge takes two bytes: its low seven bits, then the next six. The first byte is 1 <<
    // (number - 1). For area 8 with Right 4096, Top 129 and Bottom 4095, the bit is 0x80; Right
    // gives 0x00 then 4096 >> 7 = 0x20; Top gives 0x01 and 0x01; Bottom gives 0x7F and 0x1F.
    const Case cases[] = {
        {{1, 0, 1, 2, 3}, {0x01, 0, 0, 1, 0, 2, 0, 3, 0}},
        {{8, 0, 4096, 129, 4095}, {0x80, 0, 0, 0x00, 0x20, 0x01, 0x01, 0x7F, 0x1F}},
        {{3, 127, 128, 200, 300}, {0x04, 0x7F, 0x00, 0x00, 0x01, 0x48, 0x01, 0x2C, 0x02}},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeTouchArea(c.area), c.record) << c.area.number;
}

TEST(TouchAreas, TableKeepsDefinedAreasAndEnablesOnlyThose) {
    TouchAreaTable table;
    // Define returns the bits of the areas it took. A definition that failed, here area 9, takes
    // none, and Enable can only turn on defined areas.
    EXPECT_EQ(table.Define(ParseTouchDefinition("AreaNumber=9,Left=0,Right=1,Top=0,Bottom=1", false)), 0);
    EXPECT_EQ(table.Defined(), 0);
    EXPECT_EQ(table.Enable(0xFF), 0);

    const TouchDefinition first = ParseTouchDefinition(
        "AreaNumber=3,Left=0,Right=1,Top=0,Bottom=1\nAreaNumber=1,Left=0,Right=2,Top=0,Bottom=3", false);
    // The first definition adds areas 3 and 1 (0x04 | 0x01 = 0x05). The second redefines only area
    // 3, so it returns 0x04, and the defined set stays 0x05 with area 3's new edges.
    EXPECT_EQ(table.Define(first), 0x05);
    const TouchDefinition second =
        ParseTouchDefinition("AreaNumber=3,Left=1,Right=4096,Top=0,Bottom=2", false);
    EXPECT_EQ(table.Define(second), 0x04);
    EXPECT_EQ(table.Defined(), 0x05);
    EXPECT_EQ(table.Record(3), EncodeTouchArea({3, 1, 4096, 0, 2}));

    // Enable masks the request by the defined set: 0xF6 & 0x05 = 0x04.
    EXPECT_EQ(table.Enable(0xF6), 0x04);
    EXPECT_EQ(table.Enabled(), 0x04);
    // In area order whatever order the text had; an area not defined adds nothing.
    EXPECT_EQ(table.NibbleCodedRecords(0x07),
              "010000020000000300"    // area 1: bit 0x01, Left 0, Right 2, Top 0, Bottom 3
              "040100002000000200");  // area 3: bit 0x04, Left 1, Right 4096, Top 0, Bottom 2
    EXPECT_EQ(table.NibbleCodedRecords(0x02), "");

    // Clear empties both sets and resets each record to a default-constructed one.
    table.Clear();
    EXPECT_EQ(table.Defined(), 0);
    EXPECT_EQ(table.Enabled(), 0);
    EXPECT_EQ(table.Record(3), TouchRecord{});
}

}  // namespace
}  // namespace remotekeyboard
