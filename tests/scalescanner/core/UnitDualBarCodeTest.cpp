#include "services/scalescanner/core/UnitDualBarCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scalesvc {
namespace {

TEST(UnitDualBarCodeTest, AcceptedTextsBecomeTheSelectorAndFieldCommands) {
    const std::string tenU = "U,1,2,3,4,5,6,7,8,9,10";
    const std::string tenD = "D,1111,2222,3333,4444,5555,6666,7777,8888,9999,0000";
    const struct {
        const char* text;
        const char* selector;
        const char* fields;
    } cases[] = {
        {"T138,U,1,22,D,333,4444", "0^pBd\r", "0^`1FFF22FFdb333F4444d\r"},
        {"U,1,D,2", "0^pAd\r", "0^`1FFFdb2FFFd\r"},
        {"T1313,U,12,D,3", "0^pAd\r", "0^`12FFdb3FFFd\r"},
        {"T813,U,1,D,2", "0^pCd\r", "0^`1FFFdb2FFFd\r"},
        {"T88,U,9999,D,0", "0^pDd\r", "0^`9999db0FFFd\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto commands = BuildDualBarCode(c.text);
        ASSERT_TRUE(commands.has_value());
        EXPECT_EQ(commands->selector, c.selector);
        EXPECT_EQ(commands->fields, c.fields);
    }
    // Ten fields on each side, the longest layout.
    const auto most = BuildDualBarCode(tenU + "," + tenD);
    ASSERT_TRUE(most.has_value());
    EXPECT_EQ(most->fields.size(), 3u + 40u + 2u + 40u + 2u);
    EXPECT_EQ(most->fields.substr(0, 11), "0^`1FFF2FFF");
}

TEST(UnitDualBarCodeTest, TextsThatBreakARuleAreRefused) {
    const char* const refused[] = {
        "T88,",                           // nothing after the prefix
        "",                               // nothing at all
        "U,12345,D,1",                    // a field of five digits
        "U,1,,2,D,3",                     // an empty field
        "U,1,D,,3",                       // an empty D field
        "U,1,U,2,D,3",                    // a second U
        "U,1,2,3,4",                      // no D
        "U,1,D,2,D,3",                    // a second D
        "U,1,2,3,4,5,6,7,8,9,10,11,D,1",  // eleven U fields
        "U,1,D,1,2,3,4,5,6,7,8,9,10,11",  // eleven D fields
        "U,D,1,2,3,4",                    // no U field
        "u,1,D,2",                        // lower case
        "U,1,D,2,",                       // ends with a comma
        "U,1,X,D,2",                      // a foreign character
        "t138,U,1,D,2",                   // a prefix in lower case is no prefix
        "1,U,1,D,2",                      // U not first
        "U1,D,2345",                      // no comma after U
        "U,1,D2,3",                       // no comma after D
    };
    for (const char* text : refused) {
        EXPECT_FALSE(BuildDualBarCode(text).has_value()) << text;
    }
}

// What a new port server is given again: the last settings of each mode, mode A first, as the
// unit replays them.
TEST(UnitDualBarCodeTest, RememberedSettingsAreTheLastOfEachModeInModeOrder) {
    DualBarCodeSettings kept;
    EXPECT_TRUE(kept.InModeOrder().empty());
    for (const char* text : {"T88,U,1,D,2", "U,1,D,2", "T138,U,3,D,4", "T1313,U,5,D,6"}) {
        kept.Remember(*BuildDualBarCode(text));
    }
    const std::vector<DualBarCodeCommands> order = kept.InModeOrder();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].selector, "0^pAd\r");
    EXPECT_EQ(order[0].fields, "0^`5FFFdb6FFFd\r") << "the later mode A replaced the first";
    EXPECT_EQ(order[1].selector, "0^pBd\r");
    EXPECT_EQ(order[2].selector, "0^pDd\r");
    kept.Clear();
    EXPECT_TRUE(kept.InModeOrder().empty());
}

TEST(UnitDualBarCodeTest, PeekIntervalOutsideItsRangeIsTheDefault) {
    const struct {
        int32_t given;
        uint32_t used;
    } cases[] = {{0, 100}, {9, 100}, {10, 10}, {1000, 1000}, {1001, 100}, {-5, 100}, {250, 250}};
    for (const auto& c : cases) EXPECT_EQ(ScannerPeekInterval(c.given), c.used) << c.given;
}

}  // namespace
}  // namespace scalesvc
