// The remote POS keyboard's layout tables: what the port-server thread looks up, and that it may
// do so while the control object's thread replaces and removes tables.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "services/remotekeyboard/core/KeyLayoutTables.h"

namespace {

using remotekeyboard::KeyLayoutTables;

constexpr char kShop[] = "LayoutName=SHOP\n0x0100=49, 0x0101=-1\n";

TEST(KeyLayoutTablesTest, TablesAreSelectedLoadedAndRemoved) {
    KeyLayoutTables tables;
    ASSERT_EQ(tables.Build(7, 17, 16, 13, false), 0);
    EXPECT_EQ(tables.Lookup(0x0100)->code, 2017);
    EXPECT_FALSE(tables.Lookup(0x0711)) << "row 7 of a 7-row table";
    EXPECT_EQ(tables.Current().name, "NumberSerial");

    EXPECT_EQ(tables.Select(1), 0);
    EXPECT_EQ(tables.Lookup(0x0408)->code, 55) << "T410K11's 7 key";
    EXPECT_EQ(tables.Select(15), 106) << "an empty slot";
    EXPECT_EQ(tables.Select(32), 106) << "past the slots";
    EXPECT_EQ(tables.Current().number, 1);

    EXPECT_FALSE(tables.IsUserSlot(15));
    EXPECT_TRUE(tables.IsUserSlot(31));
    EXPECT_FALSE(tables.IsUserSlot(32));
    ASSERT_EQ(tables.Load(16, kShop, false), 0);
    ASSERT_EQ(tables.Select(16), 0);
    EXPECT_EQ(tables.Current().name, "SHOP");
    EXPECT_EQ(tables.Lookup(0x0100)->code, 49);
    EXPECT_EQ(tables.Lookup(0x0101)->extra, -1);

    EXPECT_EQ(tables.SelectDefault(), 0);
    EXPECT_EQ(tables.Current().number, 0);
    EXPECT_EQ(tables.Select(16), 106) << "the user tables went";

    tables.Clear();
    EXPECT_FALSE(tables.Lookup(0));
}

TEST(KeyLayoutTablesTest, TheNativeModelsKeysReportTheirOwnNumbers) {
    KeyLayoutTables tables;
    ASSERT_EQ(tables.Build(1, 93, 16, 128, true), 0);
    EXPECT_EQ(tables.Lookup(0)->code, 0);
    EXPECT_EQ(tables.Lookup(92)->code, 92);
    EXPECT_EQ(tables.Lookup(92)->extra, 0);
    ASSERT_EQ(tables.Build(1, 93, 16, 128, false), 0);
    EXPECT_EQ(tables.Lookup(1)->code, 2000);
}

// The port-server thread looks keys up while the application loads a table into the current slot
// and removes the user tables: every lookup sees a whole table, never one being freed.
TEST(KeyLayoutTablesTest, LookupsRaceTableChangesSafely) {
    KeyLayoutTables tables;
    ASSERT_EQ(tables.Build(7, 17, 16, 13, false), 0);
    ASSERT_EQ(tables.Load(16, kShop, false), 0);
    std::atomic<bool> done{false};
    std::atomic<long> found{0};
    std::thread lookups([&] {
        while (!done) {
            if (const auto cell = tables.Lookup(0x0100)) {
                EXPECT_TRUE(cell->code == 49 || cell->code == 2017) << cell->code;
                ++found;
            }
            (void)tables.Current();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        tables.Load(16, kShop, false);
        tables.Select(16);
        if (i % 3 == 0) tables.SelectDefault();
    }
    done = true;
    lookups.join();
    EXPECT_GT(found.load(), 0);
}

}  // namespace
