/*
 * Tests two layers of escape handling and how they combine. ParseEscape splits an ESC '|' sequence
 * into an optional signed number, a run of lower-case letters and an upper-case terminator, and
 * reports how many bytes it used. Recognise then maps a parsed sequence to an Escape kind, or to
 * nothing. ValidateText runs over whole texts and rates each sequence against a StationText's
 * capabilities, and the worst rating is returned. The station builders below derive every variant
 * from one thermal receipt, so each case differs from it only in the fields it sets.
 */
#include "services/printer/core/EscapeSequence.h"
#include "services/printer/core/TextValidator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace printer;

// Copies the characters byte for byte, so the embedded ESC (0x1B) reaches the parser unchanged.
std::vector<uint8_t> BytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// One expected parse: number is -1 whenever hasNumber is false, terminator is 0 when the text ends
// first, and length counts every byte consumed, ESC and '|' included.
struct ParseCase {
    std::string text;
    bool hasNumber;
    int32_t number;
    std::string letters;
    char terminator;
    size_t length;
};

// The cases trace the grammar's edges. In "\x1b|-5lF" the sign is part of the number, so the
// length is 2 + 2 + 1 + 1 = 6. Eleven digits clamp to INT32_MAX or INT32_MIN instead of wrapping.
// Seventeen letters are all consumed (length 2 + 17 + 1 = 20), but only the first 15 are kept. In
// "\x1b|3x1!C" the '1' and '!' after the letters are skipped to reach 'C', which gives a length of
// 7.
TEST(EscapeGrammar, NumberLettersAndTerminator) {
    const ParseCase cases[] = {
        {"\x1b|cA", false, -1, "c", 'A', 4},
        {"\x1b|2CXY", true, 2, "", 'C', 4},
        {"\x1b|-5lF", true, -5, "l", 'F', 6},
        {"\x1b|+7uF", true, 7, "u", 'F', 6},
        {"\x1b|-lF", false, -1, "", 'F', 5},          // a lone sign is skipped, letters must follow the number
        {"\x1b|99999999999lF", true, INT32_MAX, "l", 'F', 15},
        {"\x1b|-99999999999lF", true, INT32_MIN, "l", 'F', 16},
        {"\x1b|rvC", false, -1, "rv", 'C', 5},
        {"\x1b|3x1!C", true, 3, "x", 'C', 7},         // bytes skipped up to the upper-case letter
        {"\x1b|abcdefghijklmnopqC", false, -1, "abcdefghijklmno", 'C', 20},
        {"\x1b|12ab", true, 12, "ab", 0, 6},          // the text ends before a terminator
    };
    for (const ParseCase& c : cases) {
        const std::vector<uint8_t> bytes = BytesOf(c.text);
        // Every case here must parse, so a failed parse stops the case at ASSERT_TRUE and does not
        // dereference an empty optional.
        const std::optional<EscapeSequence> s = ParseEscape(bytes.data(), bytes.size());
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(s->hasNumber, c.hasNumber) << c.text;
        EXPECT_EQ(s->number, c.number) << c.text;
        EXPECT_EQ(std::string(s->Letters()), c.letters) << c.text;
        EXPECT_EQ(s->terminator, c.terminator) << c.text;
        EXPECT_EQ(s->length, c.length) << c.text;
    }
}

// A lone ESC, and an ESC followed by something other than '|', both yield no sequence at all.
TEST(EscapeGrammar, NeedsEscAndBar) {
    const uint8_t bare[] = {0x1B};
    const uint8_t other[] = {0x1B, '!', 'N'};
    EXPECT_FALSE(ParseEscape(bare, sizeof bare));
    EXPECT_FALSE(ParseEscape(other, sizeof other));
}

// Parsing always succeeds here. Acceptance is decided only by Recognise, from the letters, the
// terminator and whether a number is present and in range. For example, 'C' takes a number from 1
// to 4 but rejects 0, 5 and no number, while "cA" is rejected once a number is added.
TEST(EscapeGrammar, AcceptedSequences) {
    const std::pair<std::string, std::optional<Escape>> cases[] = {
        {"\x1b|cA", Escape::kCentre},      {"\x1b|2cA", std::nullopt},
        {"\x1b|rA", Escape::kRightAlign},  {"\x1b|3B", Escape::kBitmap},
        {"\x1b|B", Escape::kBitmap},       {"\x1b|3xB", std::nullopt},
        {"\x1b|1C", Escape::kCharSize},    {"\x1b|4C", Escape::kCharSize},
        {"\x1b|5C", std::nullopt},         {"\x1b|0C", std::nullopt},
        {"\x1b|C", std::nullopt},          {"\x1b|bC", Escape::kBold},
        {"\x1b|1bC", std::nullopt},        {"\x1b|iC", Escape::kItalic},
        {"\x1b|rC", Escape::kRed},         {"\x1b|rvC", Escape::kReverse},
        {"\x1b|7hC", Escape::kHScale},     {"\x1b|sC", Escape::kShading},
        {"\x1b|2uC", Escape::kUnderline},  {"\x1b|-3vC", Escape::kVScale},
        {"\x1b|3lF", Escape::kLineFeed},   {"\x1b|uF", Escape::kUnitFeed},
        {"\x1b|2rF", Escape::kReverseFeed}, {"\x1b|tL", Escape::kTopLogo},
        {"\x1b|bL", Escape::kBottomLogo},  {"\x1b|sL", Escape::kStampLogo},
        {"\x1b|1tL", std::nullopt},        {"\x1b|N", Escape::kNormal},
        {"\x1b|1N", std::nullopt},         {"\x1b|xN", std::nullopt},
        {"\x1b|P", Escape::kCut},          {"\x1b|100P", Escape::kCut},
        {"\x1b|90fP", Escape::kFeedCut},   {"\x1b|sP", Escape::kStampCut},
        {"\x1b|2fT", Escape::kFont},       {"\x1b|2T", std::nullopt},
        {"\x1b|2xyzF", std::nullopt},      {"\x1b|cZ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const std::vector<uint8_t> bytes = BytesOf(text);
        const std::optional<EscapeSequence> s = ParseEscape(bytes.data(), bytes.size());
        // substr(1) drops the ESC byte so the failure message prints readably.
        ASSERT_TRUE(s) << text.substr(1);
        EXPECT_EQ(Recognise(*s), expected) << text.substr(1);
    }
}

// A thermal receipt with a cutter, bold, bitmaps and two fonts.
StationText ThermalReceipt() {
    StationText s;
    s.station = kStationReceipt;
    s.lineChars = 42;
    s.fontTypeCount = 2;
    // The other StationText fields, model included, keep their defaults.
    s.boldCapable = s.bitmapCapable = s.papercut = true;
    s.bitmapShift = true;
    s.feedSpacing = 24;
    return s;
}

// The journal copy drops bold, bitmaps and the cutter, which the journal rows below rely on.
StationText ThermalJournal() {
    StationText s = ThermalReceipt();
    s.station = kStationJournal;
    s.boldCapable = s.bitmapCapable = s.papercut = false;
    return s;
}

// Only the model changes, so dot-impact cases keep the thermal receipt's other capabilities.
StationText DotReceipt(int32_t variant) {
    StationText s = ThermalReceipt();
    s.model = PrinterModel{kKindDotImpact, variant};
    return s;
}

// ValidateText takes raw bytes, so the string's characters are reinterpreted without copying.
int32_t Validate(const StationText& s, const std::string& text) {
    return ValidateText(s, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

struct RatingCase {
    const char* what;
    StationText station;
    std::string text;
    int32_t result;
};

// Each case is validated independently. Within one text, the worst rating wins: in the "worst
// rating wins" row, "3hC" alone gives 106, "iC" gives 111 and "2C" gives 0, so the text rates 111.
// A sequence that Recognise rejects, such as "5C", is rated as plain text. Text after a bare CR is
// rated 111 on the thermal receipt, but not when LF or another sequence follows the CR, and not on
// BrelDot.
TEST(ValidateData, RatesEachSequence) {
    // Three one-field variants of the thermal receipt: receipt printing turned right 90 degrees, a
    // zero feed spacing, and no bitmap shift.
    StationText right90 = ThermalReceipt();
    right90.receiptRight90 = true;
    StationText noSpacing = ThermalReceipt();
    noSpacing.feedSpacing = 0;
    StationText noShift = ThermalReceipt();
    noShift.bitmapShift = false;
    const RatingCase cases[] = {
        {"plain text", ThermalReceipt(), "ABC\nDEF\n", 0},
        {"centre", ThermalReceipt(), "\x1b|cA", 0},
        {"centre sideways", right90, "\x1b|cA", 111},
        {"bitmap 1 shifted", ThermalReceipt(), "\x1b|1B", 0},
        {"bitmap 0 shifted", ThermalReceipt(), "\x1b|0B", 111},
        {"bitmap 0 unshifted", noShift, "\x1b|0B", 0},
        {"bitmap 6 unshifted", noShift, "\x1b|6B", 111},
        {"bitmap sideways", right90, "\x1b|1B", 111},
        {"bitmap on journal", ThermalJournal(), "\x1b|1B", 111},
        {"bitmap BrelDot 1", DotReceipt(kVariantBrelDot), "\x1b|1B", 0},
        {"bitmap BrelDot 2", DotReceipt(kVariantBrelDot), "\x1b|2B", 111},
        {"bitmap JapaneseDot", DotReceipt(kVariantJapaneseDot), "\x1b|1B", 111},
        {"double high receipt", ThermalReceipt(), "\x1b|4C", 0},
        {"double high journal", ThermalJournal(), "\x1b|3C", 111},
        {"double high dot", DotReceipt(kVariantBrelDot), "\x1b|3C", 111},
        {"double wide journal", ThermalJournal(), "\x1b|2C", 0},
        {"bold", ThermalReceipt(), "\x1b|bC", 0},
        {"bold without it", ThermalJournal(), "\x1b|bC", 111},
        {"width 2", ThermalReceipt(), "\x1b|2hC", 0},
        {"width 3", ThermalReceipt(), "\x1b|3hC", 106},
        {"height 3 receipt", ThermalReceipt(), "\x1b|3vC", 106},
        {"height 2 journal", ThermalJournal(), "\x1b|2vC", 111},
        {"height 1 journal", ThermalJournal(), "\x1b|1vC", 0},
        {"italic", ThermalReceipt(), "\x1b|iC", 111},
        {"reverse", ThermalReceipt(), "\x1b|rvC", 111},
        {"underline", ThermalReceipt(), "\x1b|2uC", 111},
        {"feed 255", ThermalReceipt(), "\x1b|255lF", 0},
        {"feed 256", ThermalReceipt(), "\x1b|256lF", 106},
        {"unit feed", ThermalReceipt(), "\x1b|100uF", 106},
        {"unit feed without spacing", noSpacing, "\x1b|100uF", 111},
        {"reverse feed thermal", ThermalReceipt(), "\x1b|1rF", 111},
        {"reverse feed dot 2", DotReceipt(kVariantBrelDot), "\x1b|2rF", 0},
        {"reverse feed dot 3", DotReceipt(kVariantBrelDot), "\x1b|3rF", 106},
        {"empty logo", ThermalReceipt(), "\x1b|tL", 0},
        {"stamp logo", ThermalReceipt(), "\x1b|sL", 0},
        {"stamp logo journal", ThermalJournal(), "\x1b|sL", 111},
        {"stamp logo sideways", right90, "\x1b|sL", 111},
        {"normal", ThermalReceipt(), "\x1b|N", 0},
        {"cut 90", ThermalReceipt(), "\x1b|90P", 0},
        {"cut 100", ThermalReceipt(), "\x1b|100P", 106},
        {"feed cut", ThermalReceipt(), "\x1b|90fP", 0},
        {"stamp cut 50", ThermalReceipt(), "\x1b|50sP", 106},
        {"cut journal", ThermalJournal(), "\x1b|90P", 111},
        {"cut sideways", right90, "\x1b|90P", 111},
        {"font 2 of 2", ThermalReceipt(), "\x1b|2fT", 0},
        {"font 3 of 2", ThermalReceipt(), "\x1b|3fT", 111},
        {"unknown sequence is text", ThermalReceipt(), "\x1b|5C", 0},
        {"worst rating wins", ThermalReceipt(), "\x1b|3hC\x1b|iC\x1b|2C", 111},
        {"text after CR thermal", ThermalReceipt(), "AB\rCD\n", 111},
        {"CR LF", ThermalReceipt(), "AB\r\nCD\n", 0},
        {"sequence after CR", ThermalReceipt(), "AB\r\x1b|N", 0},
        {"text after CR BrelDot", DotReceipt(kVariantBrelDot), "AB\rCD", 0},
    };
    // The case name is streamed into the message so a failing row can be identified.
    for (const RatingCase& c : cases) EXPECT_EQ(Validate(c.station, c.text), c.result) << c.what;
}

// On the AsianDot variant, text after a CR is rated 111 only once dbcsMode is set.
TEST(ValidateData, TextAfterCrOnAsianDotOnlyInDbcsMode) {
    StationText s = DotReceipt(kVariantAsianDot);
    EXPECT_EQ(Validate(s, "AB\rCD"), 0);
    s.dbcsMode = true;
    EXPECT_EQ(Validate(s, "AB\rCD"), 111);
}

// When the text contains "tL", the station's topLogo text is rated in its place. A logo that is
// itself "\x1b|tL" rates 111.
TEST(ValidateData, LogoRatesAsItsText) {
    StationText s = ThermalReceipt();
    const std::pair<std::string, int32_t> cases[] = {
        {"LOGO\n", 0},
        {"\x1b|3hCLOGO\n", 106},
        {"\x1b|iCLOGO\n", 111},
        {"\x1b|tL", 111},  // a logo naming itself is not printed
    };
    for (const auto& [logo, result] : cases) {
        // The same station is reused, and each pass replaces only topLogo.
        s.topLogo = logo;
        EXPECT_EQ(Validate(s, "\x1b|tLX\n"), result) << logo.substr(1);
    }
}

// The same five bytes rate 0 under character set 936 but 111 under 0, because only the former
// makes 0xB0 consume the ESC as part of one character.
TEST(ValidateData, EscapeInsideDoubleByteCharacterIsNotASequence) {
    StationText s = ThermalReceipt();
    s.characterSet = 936;
    // The ESC is the second byte of a character; what follows is text.
    EXPECT_EQ(Validate(s, std::string("\xB0\x1b|iC", 5)), 0);
    s.characterSet = 0;
    EXPECT_EQ(Validate(s, std::string("\xB0\x1b|iC", 5)), 111);
}

}  // namespace
