/*
 * Tests how scanner command bytes are built from DirectIO calls and dual-barcode texts.
 * ParseDualBarcode turns a comma text into a mode prefix from pA to pD followed by U, D and S
 * groups, each code padded to four characters with 'F'. CheckDualBarcode walks such bytes without
 * reading past their end, and ParseCodeList splits one group's codes. ScannerSettings::DirectIO
 * stores the dual barcode, mode letter, J and L flags and stored settings per scanner type and
 * variant, answering 106 on refusal. ConfigurationSteps and IdentificationSteps replay what was
 * stored, and SendWithRetries repeats a send against a clock.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "services/scanner/core/DualBarcode.h"
#include "services/scanner/core/ScannerSettings.h"

namespace scanner {
namespace {

using T = ScannerType;

// Builds command bytes from a readable spelling: text, with the group bytes given apart.
std::vector<uint8_t> Cmd(std::initializer_list<std::string> parts) {
    // Concatenates the parts with no separator, so each group marker can be written as its own
    // part beside the readable code text.
    std::vector<uint8_t> bytes;
    for (const std::string& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}
// Marker bytes as they appear in the expected commands: kEnd closes the prefix and every group,
// and kU, kD and kS open the U, D and S groups.
const std::string kEnd = "\xE4";
const std::string kU = "\x60";
const std::string kD = "\xE2";
const std::string kS = "\xE8";
const std::string kCrText = "\r";

struct DualCase {
    std::string text;
    // With nullopt, ParseDualBarcode must return nullopt, not an empty command.
    std::optional<std::vector<uint8_t>> command;  // nullopt: rejected
};

// Worked example: "T1313,U,49,D,20,21" gives prefix pA, a U group "49FF" and a D group "20FF21FF".
// T138, T813 and T88 give pB, pC and pD, and no prefix gives pA. Letters and prefixes are taken in
// either case. The rejections show at most ten U codes and three S codes, S only after D, and no
// code that begins another code, as 49 and 4912 do.
TEST(ParseDualBarcodeTest, TextsToCommandsOrRejection) {
    const DualCase cases[] = {
        {"T1313,U,49,D,20,21", Cmd({"pA", kEnd, kU, "49FF", kEnd, kD, "20FF21FF", kEnd, kCrText})},
        {"T88,S,1,2,3", Cmd({"pD", kEnd, kS, "1FFF2FFF3FFF", kEnd, kCrText})},
        {"T138,U,1,D,2", Cmd({"pB", kEnd, kU, "1FFF", kEnd, kD, "2FFF", kEnd, kCrText})},
        {"t813,u,1,d,2", Cmd({"pC", kEnd, kU, "1FFF", kEnd, kD, "2FFF", kEnd, kCrText})},
        {"u,1,d,2", Cmd({"pA", kEnd, kU, "1FFF", kEnd, kD, "2FFF", kEnd, kCrText})},
        {"U,1234,D,5,S,6,7",
         Cmd({"pA", kEnd, kU, "1234", kEnd, kD, "5FFF", kEnd, kS, "6FFF7FFF", kEnd, kCrText})},
        {"U,1,2,3,4,5,6,7,8,9,10,D,0",
         Cmd({"pA", kEnd, kU, "1FFF2FFF3FFF4FFF5FFF6FFF7FFF8FFF9FFF10FF", kEnd, kD, "0FFF", kEnd, kCrText})},
        // Rejected.
        {"T88,S,1,2,3,4", std::nullopt},  // a fourth S code
        {"U,49,D,4912", std::nullopt},    // 49 leads 4912
        {"U,4912,D,49", std::nullopt},    // and the reverse
        {"U,1,D,2,", std::nullopt},       // ends with ","
        {"U,1,,D,2", std::nullopt},       // ",,"
        {"U,12345,D,2", std::nullopt},    // five digits
        {"U,1A,D,2", std::nullopt},       // a letter
        {"U,1", std::nullopt},            // no D group
        {"U,1,D", std::nullopt},          // empty D group
        {"D,1,U,2", std::nullopt},        // neither "U," nor "S,"
        {"", std::nullopt},
        {"T88,", std::nullopt},
        {"U,1,2,3,4,5,6,7,8,9,10,11,D,0", std::nullopt},  // eleven U codes
        {"U,1,D,2,S,3,4,5,6", std::nullopt},              // four S codes
        {"U,1,S,2,D,3", std::nullopt},                    // S before D
        {std::string("U,1,D,2\0,3", 10), std::nullopt},   // a zero byte is no digit
    };
    for (const DualCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The comparison is on optionals, so an accepted text that should be rejected fails as
        // well as wrong bytes do.
        EXPECT_EQ(ParseDualBarcode(c.text), c.command);
    }
}

TEST(ParseDualBarcodeTest, RejectsTextsOver256Characters) {
    std::string text = "U,1,D,2";
    // Pads "U,1,D,2" with 249 blanks to exactly 256 characters.
    text.resize(256, ' ');
    // 256 characters pass the length rule (and fail on the blanks); 257 fail on the length.
    EXPECT_FALSE(ParseDualBarcode(text).has_value());
    EXPECT_FALSE(ParseDualBarcode(text + "x").has_value());
}

// Each bad sequence is cut short or holds a wrong byte: empty, a three-character code, a missing
// group end or D group, a foreign byte where kD belongs, or a non-digit inside a code.
TEST(CheckDualBarcodeTest, RefusesMalformedCommandsWithoutReadingPastThem) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        Cmd({"pA", kEnd}),
        Cmd({"pA", kEnd, kU, "1FF"}),                     // code cut short
        Cmd({"pA", kEnd, kU, "1FFF"}),                    // no group end
        Cmd({"pA", kEnd, kU, "1FFF", kEnd}),              // no D group
        Cmd({"pA", kEnd, kU, "1FFF", kEnd, "x"}),         // not the D group byte
        Cmd({"pA", kEnd, kU, "1FFF", kEnd, kD, "2FFF"}),  // D group not ended
        Cmd({"pA", kEnd, kU, "1xFF", kEnd, kD, "2FFF", kEnd}),
    };
    for (const auto& command : bad) {
        EXPECT_FALSE(CheckDualBarcode(command));
    }
    // A complete command needs the trailing CR after the last kEnd.
    EXPECT_TRUE(CheckDualBarcode(Cmd({"pA", kEnd, kU, "1FFF", kEnd, kD, "2FFF", kEnd, kCrText})));
}

// A list must start with a comma, and each code is padded with 'F' to four characters. With an end
// letter it stops before ",D", and without that ",D" the list is refused. With no letter it runs
// to the end of the text. An empty code such as ",," is refused.
TEST(ParseCodeListTest, CutsAtTheEndLetter) {
    EXPECT_EQ(ParseCodeList(",49,D,1", 'D'), (std::vector<std::string>{"49FF"}));
    EXPECT_EQ(ParseCodeList(",1,22,333,4444"), (std::vector<std::string>{"1FFF", "22FF", "333F", "4444"}));
    EXPECT_FALSE(ParseCodeList(",49", 'D').has_value());  // no end letter: must end with ","
    EXPECT_FALSE(ParseCodeList("49,").has_value());
    EXPECT_FALSE(ParseCodeList(",").has_value());
    EXPECT_FALSE(ParseCodeList("").has_value());
    EXPECT_FALSE(ParseCodeList(",,D", 'D').has_value());
}

class DirectIOTest : public testing::Test {
  protected:
    // Reorders the arguments into DirectIO's order, defaulting to variant 0 and empty text.
    ScannerSettings::Outcome Run(ScannerType type, int32_t command, int32_t data,
                                 const std::string& text = "", int32_t variant = 0) {
        return settings.DirectIO(type, variant, command, data, text);
    }
    // One command byte followed by kCr, the shape of every mode, flag and stored-setting command
    // here.
    static std::vector<uint8_t> Pair(uint8_t byte) { return {byte, kCr}; }

    ScannerSettings settings;
};

// Command 1 stores a dual barcode only for kKvTabletop and kKvOem. Each other type gets 106,
// stores nothing and queues no send. A fresh ScannerSettings per type keeps one type's stored
// command from affecting the next.
TEST_F(DirectIOTest, DualBarcodeOnlyOnTypes2And3) {
    for (ScannerType type : kAllScannerTypes) {
        SCOPED_TRACE(static_cast<int>(type));
        ScannerSettings fresh;
        const auto outcome = fresh.DirectIO(type, 0, 1, 0, "U,1,D,2");
        const bool takes = type == T::kKvTabletop || type == T::kKvOem;
        EXPECT_EQ(outcome.result, takes ? 0 : 106);
        EXPECT_EQ(fresh.DualBarcode().has_value(), takes);
        ASSERT_EQ(outcome.send.size(), takes ? 1u : 0u);
        if (takes) {
            EXPECT_TRUE(outcome.send[0].withRetries);
        }
    }
}

// The refused text breaks the rule that no code may begin another, and the earlier command stays
// as it was.
TEST_F(DirectIOTest, RejectedDualTextKeepsTheStoredCommand) {
    ASSERT_EQ(Run(T::kKvTabletop, 1, 0, "U,1,D,2").result, 0);
    const auto stored = settings.DualBarcode();
    EXPECT_EQ(Run(T::kKvTabletop, 1, 0, "U,49,D,4912").result, 106);
    EXPECT_EQ(settings.DualBarcode(), stored);
}

// Command 2 maps data 1 to 5 onto the letters A, I, M, N and O. Variant 1 refuses 5 but takes 4,
// and data outside 1 to 5 is refused, leaving SubCommand empty.
TEST_F(DirectIOTest, ScannerModes) {
    const struct {
        int32_t data;
        int32_t variant;
        int32_t result;
        char letter;
    } cases[] = {{1, 0, 0, 'A'}, {2, 0, 0, 'I'}, {3, 0, 0, 'M'}, {4, 0, 0, 'N'}, {5, 0, 0, 'O'},
                 {5, 1, 106, 0}, {4, 1, 0, 'N'}, {6, 0, 106, 0}, {0, 0, 106, 0}, {-1, 0, 106, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        ScannerSettings fresh;
        const auto outcome = fresh.DirectIO(T::kKvTabletop, c.variant, 2, c.data, "");
        EXPECT_EQ(outcome.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(fresh.SubCommand(), Pair(static_cast<uint8_t>(c.letter)));
            ASSERT_EQ(outcome.send.size(), 1u);
            EXPECT_EQ(outcome.send[0].bytes, Pair(static_cast<uint8_t>(c.letter)));
        } else {
            EXPECT_FALSE(fresh.SubCommand().has_value());
        }
    }
    // kKvHandheld refuses command 2 whatever the data.
    EXPECT_EQ(Run(T::kKvHandheld, 2, 3).result, 106);
}

// Command 3 appends the data's low byte as a pair, sent at once with no pause and no retries. The
// 33rd is refused and the 32 already stored stay.
TEST_F(DirectIOTest, StoredSettingsUpToThirtyTwoPairs) {
    for (int i = 1; i <= 32; ++i) {
        const auto outcome = Run(T::kKvHandheld, 3, i);
        ASSERT_EQ(outcome.result, 0) << i;
        EXPECT_EQ(outcome.send, (std::vector<CommandStep>{{Pair(static_cast<uint8_t>(i)), 0, false}}));
    }
    EXPECT_EQ(Run(T::kKvHandheld, 3, 33).result, 106);
    EXPECT_EQ(settings.StoredSettings().size(), 32u);
    EXPECT_EQ(settings.StoredSettings().back(), Pair(32));

    // Data -1 empties the stored list, and 0x141 stores only its low byte 0x41.
    EXPECT_EQ(Run(T::kKvHandheld, 3, -1).result, 0);
    EXPECT_TRUE(settings.StoredSettings().empty());
    EXPECT_EQ(Run(T::kKvHandheld, 3, 0x141).result, 0);  // the low byte
    EXPECT_EQ(settings.StoredSettings().back(), Pair(0x41));
}

// A zero byte used to end the stored text, silently cutting off every later setting: refused.
TEST_F(DirectIOTest, StoredSettingOfZeroIsRefusedAndLaterSettingsStillGo) {
    ASSERT_EQ(Run(T::kKvHandheld, 3, 'a').result, 0);
    EXPECT_EQ(Run(T::kKvHandheld, 3, 0).result, 106);
    // 0x100 is refused like 0 because only its low byte counts, and that byte is zero.
    EXPECT_EQ(Run(T::kKvHandheld, 3, 0x100).result, 106);
    ASSERT_EQ(Run(T::kKvHandheld, 3, 'b').result, 0);
    // kKvHandheld with no dual barcode, mode or flags, so the steps hold only the two stored
    // settings.
    const auto steps = settings.ConfigurationSteps(0);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].bytes, Pair('a'));
    EXPECT_EQ(steps[1].bytes, Pair('b'));
}

// Command 4 sets the J flag and sends 'J', and command 5 does the same for 'L', on any type.
// Variant 1 refuses with 106 and leaves the flag unset.
TEST_F(DirectIOTest, JAndLFlagsOnEveryTypeButNotVariant1) {
    EXPECT_EQ(Run(T::kKvHandheld, 4, 0, "", 1).result, 106);
    EXPECT_FALSE(settings.JFlag());
    EXPECT_EQ(Run(T::kSeiMulti, 4, 0).send, (std::vector<CommandStep>{{Pair('J'), 0, false}}));
    EXPECT_TRUE(settings.JFlag());
    EXPECT_EQ(Run(T::kBrelHand, 5, 0).send, (std::vector<CommandStep>{{Pair('L'), 0, false}}));
    EXPECT_TRUE(settings.LFlag());
}

// Commands 110 and 115 still answer 106 from DirectIO, while IsStatisticsCommand reports 110 for
// kKvHandheld and 115 for kKvTabletop, but not 116 for kKvTabletop or 111 for kKvOem.
TEST_F(DirectIOTest, OtherCommandsAnswer106) {
    for (int32_t command : {0, 6, 110, 115, -1, 1000}) {
        EXPECT_EQ(Run(T::kKvOem, command, 1).result, 106) << command;
    }
    EXPECT_TRUE(IsStatisticsCommand(T::kKvHandheld, 110));
    EXPECT_TRUE(IsStatisticsCommand(T::kKvTabletop, 115));
    EXPECT_FALSE(IsStatisticsCommand(T::kKvTabletop, 116));
    EXPECT_FALSE(IsStatisticsCommand(T::kKvOem, 111));
}

// Data 3 selects mode 'M'. The steps keep a fixed order: the dual barcode first with no pause and
// with retries, then mode, J, L and stored settings, each with a pause value of 20.
TEST_F(DirectIOTest, ClaimSendsTheConfigurationInOrder) {
    Run(T::kKvTabletop, 1, 0, "U,1,D,2");
    Run(T::kKvTabletop, 2, 3);
    Run(T::kKvTabletop, 4, 0);
    Run(T::kKvTabletop, 5, 0);
    Run(T::kKvTabletop, 3, 'x');
    const std::vector<CommandStep> expected = {
        {*settings.DualBarcode(), 0, true},
        {Pair('M'), 20, false},
        {Pair('J'), 20, false},
        {Pair('L'), 20, false},
        {Pair('x'), 20, false},
    };
    EXPECT_EQ(settings.ConfigurationSteps(0), expected);
    // Variant 1 takes no "J" or "L".
    const auto limited = settings.ConfigurationSteps(1);
    // Variant 1 drops J and L, leaving dual barcode, mode and the stored setting.
    ASSERT_EQ(limited.size(), 3u);
    EXPECT_EQ(limited[2].bytes, Pair('x'));
}

TEST_F(DirectIOTest, IdentificationStepsByType) {
    Run(T::kKvTabletop, 1, 0, "U,1,D,2");
    Run(T::kKvTabletop, 4, 0);
    Run(T::kKvTabletop, 3, 'x');
    const std::vector<uint8_t> dual = *settings.DualBarcode();

    // For kKvTabletop, 'f' comes first, then the stored configuration, and because enabled is
    // true, 0xB6 then 0x88. No mode was set, so none appears.
    EXPECT_EQ(IdentificationSteps(T::kKvTabletop, settings, 0, true),
              (std::vector<CommandStep>{{Pair('f'), 0, false},
                                        {dual, 20, true},
                                        {Pair('J'), 20, false},
                                        {Pair('x'), 20, false},
                                        {Pair(0xB6), 20, false},
                                        {Pair(0x88), 20, false}}));
    // The settings were stored through kKvTabletop calls, yet kKvHandheld replays J and 'x' from
    // the same object, and no dual barcode.
    EXPECT_EQ(IdentificationSteps(T::kKvHandheld, settings, 0, false),
              (std::vector<CommandStep>{{Pair('J'), 20, false}, {Pair('x'), 20, false}}));
    EXPECT_EQ(IdentificationSteps(T::kBrelTabletop, settings, 0, false),
              (std::vector<CommandStep>{{Pair('j'), 0, false}}));
    EXPECT_EQ(IdentificationSteps(T::kBrelHand, settings, 0, true),
              (std::vector<CommandStep>{{Pair(0xB6), 20, false}, {Pair('R'), 20, false}}));
    EXPECT_EQ(IdentificationSteps(T::kSeiMulti, settings, 0, true),
              (std::vector<CommandStep>{{Pair(0xB6), 20, false}}));
}

// The manual clock starts 256 ticks before the 32-bit tick count wraps, so elapsed time must be
// measured across the wrap. Sends taking 1000 ticks are retried, and the third, taking 999, ends
// the loop with true.
TEST(SendWithRetriesTest, StopsAtTheFirstQuickSendAndGivesUpAfterEight) {
    platform::ManualClock clock(0xFFFFFF00u);  // across the wrap of the tick count
    int sends = 0;
    EXPECT_TRUE(SendWithRetries(clock, [&] {
        ++sends;
        clock.Advance(sends < 3 ? 1000 : 999);
    }));
    EXPECT_EQ(sends, 3);

    sends = 0;
    // Every send taking 1500 ticks, the loop stops after eight sends and reports false.
    EXPECT_FALSE(SendWithRetries(clock, [&] {
        ++sends;
        clock.Advance(1500);
    }));
    EXPECT_EQ(sends, 8);
}

}  // namespace
}  // namespace scanner
