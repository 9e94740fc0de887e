// The testers' value rules: how values are shown, how numbers are read from texts, the loop test's
// round count with its 16-bit bound; and the program table's titles, blanks included.
#include <gtest/gtest.h>

#include <string>

#include "forms/core/TesterTables.h"
#include "forms/core/ValueRules.h"

namespace {

// Booleans show as words or as the numbers -1 and 0. DecimalText is checked at both ends of the
// 32-bit range, where the lowest value is written as -2147483647 - 1 because 2147483648 does not
// fit an int literal.
TEST(ValueRulesTest, ValuesAreShownAsTheFormsToolPrintsThem) {
    EXPECT_EQ(forms::BoolText(true), "True");
    EXPECT_EQ(forms::BoolText(false), "False");
    EXPECT_EQ(forms::BoolNumberText(true), "-1");
    EXPECT_EQ(forms::BoolNumberText(false), "0");
    EXPECT_EQ(forms::DecimalText(0), "0");
    EXPECT_EQ(forms::DecimalText(-101), "-101");
    EXPECT_EQ(forms::DecimalText(2147483647), "2147483647");
    EXPECT_EQ(forms::DecimalText(-2147483647 - 1), "-2147483648");
}

// LeadingNumber reads a number from the start of the text, after leading blanks and tabs, and
// gives 0 when no number starts there. "1D2" shows that D is taken as an exponent letter, and
// "--3" shows that only one sign is accepted.
TEST(ValueRulesTest, LeadingNumberReadsOnlyTheStartOfTheText) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"", 0},
        {"3", 3},
        {"  3 rounds", 3},
        {"\t-12abc", -12},
        {"+7", 7},
        {"1 000", 1000},  // blanks inside the number are skipped
        {"2.5", 2.5},
        {".5", 0.5},
        {"-.5x", -0.5},
        {"1e3", 1000},
        {"1D2", 100},
        {"4e", 4},  // an exponent letter without digits ends the number before it
        {"4e+", 4},
        {"5E-1", 0.5},
        {"Close Printer OK", 0},
        {"OPEN OK, Count=2", 0},
        {"-", 0},
        {".", 0},
        {"--3", 0},
        {"-1", -1},
        {"101", 101},
    };
    // The streamed text names the failing case, quoted so that leading blanks stay visible.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(forms::LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

// Unlike LeadingNumber, WholeNumberAnswer needs the whole text to be one number. Blanks around it
// are allowed, but trailing words ("10 ms") or a blank inside ("1 0") give no answer, as do values
// that round outside the int32 range.
TEST(ValueRulesTest, WholeNumberAnswersMustBeNumbersWithin32Bits) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // For example, "2.5" rounds to 2 and "3.5" to 4, while "2.51" lies above the half and goes to
    // 3.
    const Case cases[] = {
        {"0", 0},
        {"1000", 1000},
        {" 250 ", 250},
        {"-1", -1},
        {"2.5", 2},  // half to even, as the forms tool rounds
        {"3.5", 4},
        {"2.51", 3},
        {"1e3", 1000},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"1e10", std::nullopt},
        {"1e999", std::nullopt},
        {"abc", std::nullopt},
        {"10 ms", std::nullopt},
        {"1 0", std::nullopt},
        {"-", std::nullopt},
        {" ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(forms::WholeNumberAnswer(c.text), c.value) << '"' << c.text << '"';
}

// Only an empty status gives the default of 2 rounds. Any other text gives its leading number, so
// a lone blank or a status message gives 0, and the rounded value must fit int16_t.
TEST(ValueRulesTest, LoopRoundsFollowTheCountRuleAndRefuseWhatExceeds16Bits) {
    struct Case {
        const char* status;
        std::optional<int16_t> rounds;
    };
    // "32767.4" rounds down and stays in range, but "32767.5" rounds to 32768 and is refused, as
    // is "-32769"; "-32768" is the lowest value accepted.
    const Case cases[] = {
        {"", 2},
        {"3", 3},
        {"3 rounds please", 3},
        {"Close Printer OK", 0},  // a status message left from an earlier action runs no round
        {"OPEN OK, Count=2", 0},
        {" ", 0},
        {"-1", -1},
        {"2.5", 2},
        {"3.5", 4},
        {"32767", 32767},
        {"32767.4", 32767},
        {"32767.5", std::nullopt},
        {"32768", std::nullopt},
        {"100000", std::nullopt},
        {"-32768", -32768},
        {"-32769", std::nullopt},
        {"1e9", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(forms::LoopRounds(c.status), c.rounds) << '"' << c.status << '"';
}

// Titles are compared exactly, so the leading and trailing blanks and the doubled blank before
// "Tester" in one title are all part of the check. The window name is a C string, so it is
// compared with EXPECT_STREQ.
TEST(TesterTablesTest, WindowTitlesAreSpelledWithTheirBlanks) {
    struct Case {
        const char* program;
        const char* window;
        std::string title;
    };
    const Case cases[] = {
        {"DisplayCommonTester", "frmMain", "KV OPOS CCO VFD Tester"},
        {"MsrCommonTester", "frmMain", "KV OPOS CCO MSR Tester"},
        {"DrawerCommonTester", "frmMain", " KV OPOS CCO CashDrawer Tester        "},
        {"PowerTester", "frmMain", std::string(47, ' ') + "KV Power Management Tester"},
        {"PrinterCommonTester", "Mainform", std::string(47, ' ') + "KV OPOS CCO POSPrinter Tester"},
        {"KeylockCommonTester", "frmMain", std::string(39, ' ') + "KV OPOS CCO Keylock  Tester"},
        {"KeyboardCommonTester", "frmMain", " KV OPOS CCO POSKBD Tester        "},
        {"ScannerCommonTester", "ScannerTester", "KV OPOS CCO Scanner Tester"},
        {"ToneCommonTester", "Tone", "Quon OPOS CCO ToneIndicator Tester"},
        {"ScaleCommonTester", "frmScale", "Korvane Q440 Veltrony CCO Scale Tester"},
    };
    // Programs() must hold exactly the ten programs listed, so a program added to the table also
    // needs a case here.
    EXPECT_EQ(forms::Programs().size(), std::size(cases));
    for (const Case& c : cases) {
        const forms::ProgramEntry* entry = forms::FindProgram(c.program);
        // ASSERT ends this test before entry is dereferenced when the name is not found.
        ASSERT_NE(entry, nullptr) << c.program;
        EXPECT_EQ(entry->title, c.title) << c.program;
        EXPECT_STREQ(entry->window, c.window) << c.program;
    }
    // An unknown name gives nullptr rather than an entry.
    EXPECT_EQ(forms::FindProgram("NoSuchTester"), nullptr);
}

// The value table holds eight testers. Each must name a program that FindProgram knows, with at
// least one hosted object and a non-empty device word.
TEST(TesterTablesTest, EveryTesterOfTheValueTableIsAProgramWithHostedObjects) {
    EXPECT_EQ(forms::TesterValueTable().size(), 8u);
    for (const forms::TesterValues& values : forms::TesterValueTable()) {
        const forms::ProgramEntry* entry = forms::FindProgram(values.program);
        ASSERT_NE(entry, nullptr) << values.program;
        EXPECT_FALSE(entry->hosted.empty()) << values.program;
        EXPECT_NE(std::string(entry->deviceWord), "") << values.program;
    }
}

}  // namespace
