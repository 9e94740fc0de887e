/*
 * Covers the set of layout slots. Build makes the default table in slot 0 from the key list and
 * makes it current. Load parses layout text into the user slots from the given one onward, Select
 * changes the current table, and SelectDefault goes back to slot 0 and drops the user tables.
 * Reset sizes the slots for a family without making a default table, and Put places a table made
 * elsewhere.
 */
#include "services/wedge/keyboard/core/LayoutSlots.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "services/wedge/keyboard/core/PosKeys.h"

namespace wedge {
namespace {

class LayoutSlotsTest : public ::testing::Test {
  protected:
    // Every test of the fixture starts from a one-row, 256-column default table built from the
    // initial key list, giving 18 slots.
    void SetUp() override {
        ASSERT_EQ(slots.Build(1, 256, 2, shared.keys.data(), shared.keyCount), OPOS_SUCCESS);
    }
    PosKeyboardShared shared = InitialPosKeyboardShared();
    LayoutSlots slots;
};

TEST_F(LayoutSlotsTest, DefaultTableIsCurrentAndNamedNumberSerial) {
    EXPECT_EQ(slots.SlotCount(), 18u);
    EXPECT_EQ(slots.CurrentNumber(), 0);
    ASSERT_NE(slots.Current(), nullptr);
    EXPECT_EQ(slots.Current()->Name(), "NumberSerial");
    // Slots that hold no table, and numbers outside the slots, cannot be selected.
    for (int32_t n : {1, 15, 16, 17, 18, -1}) EXPECT_EQ(slots.Select(n), OPOS_E_ILLEGAL) << n;
}

TEST_F(LayoutSlotsTest, TwoSectionsFillTwoSlotsAndSelectingCopiesCodes) {
    const char text[] =
        "LayoutName=First\n0x0000=3001, 0x0001=3002\n"
        "LayoutName=Second\n0x0006=4007\n"
        "LayoutName=Third\n0x0000=5001\n";
    // Loading from slot 16 puts each section in the next slot. With only 16 and 17 left, the third
    // section is dropped and the load still succeeds.
    EXPECT_EQ(slots.Load(16, text, false), OPOS_SUCCESS);
    ASSERT_NE(slots.Slot(16), nullptr);
    ASSERT_NE(slots.Slot(17), nullptr);
    EXPECT_EQ(slots.Slot(16)->Name(), "First");
    EXPECT_EQ(slots.Slot(17)->Name(), "Second") << "the third section has no slot left";

    ASSERT_EQ(slots.Select(17), OPOS_SUCCESS);
    // In a one-row table, position 0x0006 is entry 6, so copying the selected table's codes gives
    // that entry 4007.
    CopyLayoutCodes(*slots.Current(), shared.keys.data(), shared.keyCount);
    EXPECT_EQ(shared.keys[6].keyCode, 4007) << "the G key";
    EXPECT_EQ(shared.keys[0].keyCode, 2001) << "untouched cells keep their numbering";

    EXPECT_EQ(slots.SelectDefault(), OPOS_SUCCESS);
    EXPECT_EQ(slots.CurrentNumber(), 0);
    EXPECT_EQ(slots.Slot(16), nullptr) << "the user tables go";
    EXPECT_EQ(slots.Select(16), OPOS_E_ILLEGAL);
}

TEST_F(LayoutSlotsTest, LoadOnlyIntoUserSlots) {
    // Here only slots 16 and 17 take a load.
    for (int32_t n : {0, 15, 18, -1}) EXPECT_EQ(slots.Load(n, "0x0000=1", false), OPOS_E_ILLEGAL) << n;
    EXPECT_EQ(slots.Load(17, "LayoutName=Only\n0x0001=9\n", false), OPOS_SUCCESS);
    EXPECT_EQ(slots.Slot(17)->Name(), "Only");
    EXPECT_EQ(slots.Load(17, "# nothing\n", false), OPOS_SUCCESS);
    EXPECT_EQ(slots.Slot(17)->Name(), "Only") << "a file without keys leaves the slot";
}

TEST(LayoutSlots, DefaultTableOfSeveralRowsCoversEveryKeyOfTheTable) {
    PosKeyboardShared shared = InitialPosKeyboardShared();
    shared.keyCount = kDesktopPosKeyCount;
    LayoutSlots slots;
    // 4 rows of 16 columns cover the desktop key list. Entry 49 is 49 / 16 = row 3 and 49 % 16 =
    // column 1, and its code 2050 is 2001 + 49.
    ASSERT_EQ(slots.Build(4, 16, 1, shared.keys.data(), shared.keyCount), OPOS_SUCCESS);
    int32_t key = 0;
    int32_t code = 0;
    // Entry 49 (back quote) is row 3, column 1 of a 16-column table.
    ASSERT_EQ(slots.Current()->GetKey(0x0301, &key, &code, nullptr), OPOS_SUCCESS);
    EXPECT_EQ(key, 0xA9);
    EXPECT_EQ(code, 2050);
}

TEST(LayoutSlots, TablesMadeElsewhereAndLoadedByTheirFamily) {
    LayoutSlots slots;
    // Reset gives 17 slots with none current, so slot 17 is out of range here, and Put refuses it
    // just as it refuses -1.
    slots.Reset(2, 128, 1, RemoteNumbering(13));
    EXPECT_EQ(slots.SlotCount(), 17u);
    EXPECT_EQ(slots.Current(), nullptr);
    auto made = std::make_unique<CKeyLayout>();
    ASSERT_EQ(made->Create(1, 1), OPOS_SUCCESS);
    made->SetName("Made");
    for (int32_t n : {-1, 17}) EXPECT_FALSE(slots.Put(n, nullptr)) << n;
    EXPECT_TRUE(slots.Put(3, std::move(made)));
    ASSERT_EQ(slots.Select(3), OPOS_SUCCESS);
    EXPECT_EQ(slots.Current()->Name(), "Made");

    // A loaded table is Reset's size, numbered by its family, and may use column 127 but not 128.
    EXPECT_EQ(slots.Load(16, "0x007F=1,0x0080=2", false), OPOS_SUCCESS);
    ASSERT_NE(slots.Slot(16), nullptr);
    const CKeyLayout& loaded = *slots.Slot(16);
    EXPECT_EQ(loaded.Rows(), 2);
    EXPECT_EQ(loaded.Columns(), 128);
    // Under remote numbering, cell 0 starts at 2000. 0x0080 is skipped, so cell 128, row 1 column
    // 0, keeps 2000 + 128 = 2128.
    EXPECT_EQ(loaded.Cells()[0], (KeyCell{0, 2000, 0}));
    EXPECT_EQ(loaded.Cells()[127], (KeyCell{0x7F, 1, 0}));
    EXPECT_EQ(loaded.Cells()[128], (KeyCell{0x100, 2128, 0}));
}

}  // namespace
}  // namespace wedge
