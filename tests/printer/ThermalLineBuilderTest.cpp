/*
 * Checks BuildThermalLines, which parses escape-coded text for one thermal station described by a
 * StationText and hands the result to a ThermalSink as lines (bytes and line state) and as
 * separate commands with an optional argument. A recording sink renders both into one trace
 * string, so each case compares the whole output in order. The cases cover mode codes, wrapping,
 * feeds, bitmaps, cuts, multi-byte character sets, the line length limit, logos, the font carried
 * through its reference argument, code mapping and a failing sink. A last group checks FeedSpacing
 * and UnitFeedLines directly.
 */
#include "services/printer/core/ThermalLineBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace printer;

// Keeps what the builder hands on, and renders it as "41 42 0A | A1(05) | B0" for the tables.
class RecordingSink final : public ThermalSink {
  public:
    // Every line as handed on, for the tests that inspect line state rather than bytes.
    std::vector<ThermalLine> lines;
    std::string trace;
    // Returned from each Line call; a nonzero value lets a test make the sink fail.
    int32_t lineAnswer = 0;

    // Records the structured line and its hex bytes. A line with no data still adds an empty item
    // to the trace.
    int32_t Line(const ThermalLine& line) override {
        lines.push_back(line);
        std::string hex;
        for (const uint8_t b : line.data) hex += Hex(b) + " ";
        if (!hex.empty()) hex.pop_back();
        Add(hex);
        return lineAnswer;
    }
    // Always accepts. An argument is shown in hex in parentheses, so command 0xA1 with 3 is
    // "A1(03)".
    int32_t Command(uint8_t command, std::optional<uint8_t> argument) override {
        Add(Hex(command) + (argument ? "(" + Hex(*argument) + ")" : ""));
        return 0;
    }

  private:
    // Three bytes hold the two hex digits and the terminating NUL.
    static std::string Hex(uint8_t b) {
        char s[3];
        std::snprintf(s, sizeof s, "%02X", b);
        return s;
    }
    // The separator goes only between items, so an empty trace means that nothing was handed on.
    void Add(const std::string& item) { trace += (trace.empty() ? "" : " | ") + item; }
};

// The feed spacing of 24 drives unit feeds: "\x1b|100uF" asks for 100 units, and 100/24 rounds up
// to 5, giving A1(05). linesToPaperCut 5 produces the A1(05) before B0 in "feed and cut".
StationText Receipt() {
    StationText s;
    s.station = kStationReceipt;
    s.lineChars = 42;
    s.fontTypeCount = 3;
    s.boldCapable = s.bitmapCapable = s.papercut = true;
    s.bitmapShift = true;
    s.defaultStamp = 2;
    s.linesToPaperCut = 5;
    s.feedSpacing = 24;
    return s;
}

// Without bold, bitmap or cut capability, those sequences produce no output on this station.
StationText Journal() {
    StationText s = Receipt();
    s.station = kStationJournal;
    s.boldCapable = s.bitmapCapable = s.papercut = false;
    return s;
}

// Only 932 also gets the Kanji capability; the other sets keep capCharacterSet at 0.
StationText WithCharacterSet(int32_t characterSet) {
    StationText s = Receipt();
    s.characterSet = characterSet;
    s.capCharacterSet = characterSet == 932 ? kCapCharacterSetKanji : 0;
    return s;
}

// The font is held here because the builder updates it through its argument. Print returns the
// struct through unique_ptr, so the sink and the font stay where they were during the call.
struct Printed {
    int32_t result = 0;
    RecordingSink sink;
    int32_t font = 0;
};

// The text is copied into a buffer of exactly its size, so that a read past its end is caught.
std::unique_ptr<Printed> Print(const StationText& s, const std::string& text, int32_t font = 0) {
    auto run = std::make_unique<Printed>();
    run->font = font;
    // Empty text still gets a one-byte allocation, but a length of 0 is passed.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.empty() ? 1 : text.size()]);
    std::copy(text.begin(), text.end(), bytes.get());
    run->result = BuildThermalLines(s, bytes.get(), text.size(), run->font, run->sink);
    return run;
}

struct StreamCase {
    const char* what;
    StationText station;
    std::string text;
    std::string stream;
};

// Variants made by changing a single field: 4 columns for cutting off and wrapping, no feed
// spacing so unit feeds are ignored, and default font 1 so that ESC|0fT selects it.
TEST(ThermalLineBuilder, DataStream) {
    StationText narrow = Receipt();
    narrow.lineChars = 4;
    StationText wrapping = narrow;
    wrapping.wrapRound = true;
    StationText noSpacing = Receipt();
    noSpacing.feedSpacing = 0;
    StationText fontOne = Receipt();
    fontOne.defaultFont = 1;
    const StreamCase cases[] = {
        {"double width mid-line", Receipt(), "AB\x1b|2C" "CD\n", "41 42 0F 43 44 0F 0A"},
        {"bold at line start waits for a character", Receipt(), "\x1b|bC" "AB\n", "1E 41 42 1E 0A"},
        {"bold without the capability", Journal(), "\x1b|bC" "AB\n", "41 42 0A"},
        {"CR LF is one LF", Receipt(), "AB\r\n", "41 42 0A"},
        {"CR then text is two lines", Receipt(), "AB\rCD\n", "41 42 0D | 43 44 0A"},
        {"modes close once at a second CR", Receipt(), "\x1b|2C" "A\r\r\n", "0F 41 0F 0D 0A"},
        {"double height and width", Receipt(), "\x1b|4C" "A\n", "1B 0F 41 0F 1B 0A"},
        {"ESC|3C on the journal changes nothing", Journal(), "\x1b|3C" "A\n", "41 0A"},
        {"normal closes what is open", Receipt(), "\x1b|bC\x1b|4C" "A\x1b|N" "B\n", "1E 1B 0F 41 1E 0F 1B 42 0A"},
        {"font change between non-default fonts", Receipt(), "A\x1b|2fT" "B\x1b|3fT" "C\n", "41 1E 42 43 1E 0A"},
        {"font 0 is the default font", fontOne, "A\x1b|1fT" "B\x1b|0fT" "C\n", "1E 41 42 1E 43 0A"},
        {"font out of range ignored", Receipt(), "\x1b|4fT" "A\n", "41 0A"},
        {"width 3 counts as 2", Receipt(), "\x1b|3hC" "A\n", "0F 41 0F 0A"},
        {"height on the journal ignored", Journal(), "\x1b|2vC" "A\n", "41 0A"},
        {"without wrap the rest is cut off", narrow, "ABCDEF\nG\n", "41 42 43 44 0A | 47 0A"},
        {"wrap continues on the next line", wrapping, "ABCDEF\n", "41 42 43 44 | 45 46 0A"},
        {"double width does not fit", wrapping, "\x1b|2C" "ABC\n", "0F 41 42 0F | 0F 43 0F 0A"},
        {"line feed", Receipt(), "A\x1b|3lF" "B", "41 | A1(03) | 42"},
        {"line feed clamped", Journal(), "\x1b|0lF\x1b|300lF", "A2(01) | A2(FF)"},
        {"unit feed rounds up", Receipt(), "\x1b|100uF", "A1(05)"},
        {"unit feed without spacing ignored", noSpacing, "A\x1b|100uF" "B\n", "41 42 0A"},
        {"bitmap shifted", Receipt(), "A\x1b|1B", "41 | C1(00)"},
        {"bitmap out of range", Receipt(), "\x1b|7B\x1b|0B", ""},
        {"bitmap on the journal", Journal(), "\x1b|1B", ""},
        {"stamp logo", Receipt(), "\x1b|sL", "C1(01)"},
        {"cut 100 cuts as 90", Receipt(), "\x1b|100P\x1b|90P", "B0 | B0"},
        {"feed and cut", Receipt(), "A\n\x1b|90fP", "41 0A | A1(05) | B0"},
        {"stamp and cut", Receipt(), "\x1b|sP", "A8(01)"},
        {"cut on the journal", Journal(), "\x1b|P\x1b|fP\x1b|sP\x1b|sL", ""},
        {"no effect on the stream", Receipt(), "\x1b|iC\x1b|rC\x1b|rvC\x1b|2sC\x1b|2uC\x1b|1rF" "A", "41"},
        {"unknown sequence prints", Receipt(), "\x1b|5C", "1B 7C 35 43"},
        {"sequence after CR flushes first", Receipt(), "A\r\x1b|N" "B", "41 0D | 42"},
        {"NUL ends the text", Receipt(), std::string("A\0B", 3), "41"},
        {"Shift JIS to JIS", WithCharacterSet(932), "\x82\xA0" "A\n", "0E 24 22 0E 41 0A"},
        {"Shift JIS bad trail", WithCharacterSet(932), "\x82\x7F\n", "0E 21 21 0E 7F 0A"},
        {"Shift JIS row below 0x9F", WithCharacterSet(932), "\x88\x9F\x88\x80\x88\x40\n",
         "0E 30 21 2F 60 2F 21 0E 0A"},
        {"Shift JIS lead at the end", WithCharacterSet(932), "A\x82", "41"},
        {"Shift JIS without Kanji capability", [] { StationText s = WithCharacterSet(932); s.capCharacterSet = 0; return s; }(),
         "\x82\xA0", "82 A0"},
        {"Chinese pair", WithCharacterSet(936), "\xB0\xA1" "A", "B0 A1 41"},
        {"Korean lead bytes", WithCharacterSet(949), "\xC9\xA1\xFE\xA1\xC9\xFF", "AD A1 AE A1 C9 FF"},
        {"Thai cells", WithCharacterSet(874), "\xA1\xA2\xA3" "A\xA4\xA5\xA6\n", "07 A1 A2 A3 07 41 07 A4 A5 A6 07 0A"},
        {"Thai cell cut short by the end", WithCharacterSet(874), "A\xA1\xA2", "41"},
        {"Thai lead at the end", WithCharacterSet(874), "A\xA1", "41"},
    };
    // Every case must return 0, including those whose sequences are ignored or print as text.
    for (const StreamCase& c : cases) {
        const auto run = Print(c.station, c.text);
        EXPECT_EQ(run->result, 0) << c.what;
        EXPECT_EQ(run->sink.trace, c.stream) << c.what;
    }
}

// In the first line, "AB" takes 2 columns and the double-width "CD" takes 4, giving 6.
TEST(ThermalLineBuilder, LineStateForTheAssembler) {
    const auto run = Print(Receipt(), "AB\x1b|2C" "CD\n\x1b|cA\x1b|2vC" "E\r" "F\x1b|N" "G\n");
    ASSERT_EQ(run->sink.lines.size(), 3u);
    const ThermalLine& first = run->sink.lines[0];
    EXPECT_EQ(first.columns, 6);
    EXPECT_TRUE(first.content && first.lf && !first.cr && !first.doubleHeight);
    EXPECT_EQ(first.alignment, Alignment::kAsPrinted);
    const ThermalLine& second = run->sink.lines[1];
    EXPECT_TRUE(second.cr && !second.lf && second.doubleHeight);
    EXPECT_EQ(second.alignment, Alignment::kCentred);
    EXPECT_EQ(second.columns, 2);
    // ESC|N on the third line: the alignment it ends with is the one the line is padded by.
    EXPECT_EQ(run->sink.lines[2].alignment, Alignment::kAsPrinted);
}

// Without wrap, the 8 extra characters are dropped: 42 characters plus LF make 43 bytes. With
// wrap, they split into 42 and 8 columns.
TEST(ThermalLineBuilder, FiftyCharactersOnFortyTwoColumns) {
    const std::string text(50, 'x');
    StationText s = Receipt();
    auto run = Print(s, text + "\n");
    ASSERT_EQ(run->sink.lines.size(), 1u);
    EXPECT_EQ(run->sink.lines[0].data.size(), 43u);
    s.wrapRound = true;
    run = Print(s, text + "\n");
    ASSERT_EQ(run->sink.lines.size(), 2u);
    EXPECT_EQ(run->sink.lines[0].columns, 42);
    EXPECT_EQ(run->sink.lines[1].columns, 8);
}

// The limit is 251 bytes of line data. With double width open, 249 characters plus the closing 0F,
// the opening 0F and the LF come to 252 and fail with 106; 248 characters give exactly 251.
TEST(ThermalLineBuilder, OverlongLineIs106) {
    StationText s = Receipt();
    s.lineChars = 1000;
    EXPECT_EQ(Print(s, std::string(251, 'x'))->result, 0);
    EXPECT_EQ(Print(s, std::string(252, 'x'))->result, 106);
    // The codes that close a full line and its line end count too: no line over the limit is handed on.
    const auto closing = Print(s, "\x1b|2C" + std::string(249, 'x') + "\n");
    EXPECT_EQ(closing->result, 106);
    EXPECT_TRUE(closing->sink.lines.empty());
    EXPECT_EQ(Print(s, "\x1b|2C" + std::string(248, 'x') + "\n")->sink.lines.at(0).data.size(), 251u);
    // Mode codes take no columns but count as data.
    std::string toggles = "A";
    for (int i = 0; i < 130; ++i) toggles += "\x1b|2C\x1b|1C";
    EXPECT_EQ(Print(Receipt(), toggles)->result, 106);
}

// With wrapping on and no double-width character fitting in 0, 1 or -5 columns, the builder must
// still finish, giving two lines and result 0.
TEST(ThermalLineBuilder, WrapEndsWhenNoCharacterFitsALine) {
    StationText s = Receipt();
    s.wrapRound = true;
    for (const int32_t lineChars : {0, 1, -5}) {
        s.lineChars = lineChars;
        const auto run = Print(s, "\x1b|2C" "AB");
        EXPECT_EQ(run->result, 0) << lineChars;
        EXPECT_EQ(run->sink.lines.size(), 2u) << lineChars;
    }
}

// The main text's bold closes before the top logo (1E 41 1E) and reopens after it (1E 43). The
// logo's double width does not leak out. ESC|tL and ESC|bL inside a logo are ignored, so only the
// main text's closing ESC|bL prints the bottom logo "42 0A".
TEST(ThermalLineBuilder, LogoPrintsInItsOwnContextAndCannotRecurse) {
    StationText s = Receipt();
    s.topLogo = "\x1b|2C" "L\n\x1b|tL\x1b|bL";
    s.bottomLogo = "\x1b|tL" "B\n";
    const auto run = Print(s, "\x1b|bC" "A\x1b|tL" "C\n\x1b|bL");
    EXPECT_EQ(run->result, 0);
    EXPECT_EQ(run->sink.trace, "1E 41 1E | 0F 4C 0F 0A | 1E 43 1E 0A | 42 0A");
}

// ESC|3fT leaves font 2 in the caller's variable. Passing 2 in makes the text print inside the 1E
// pair used for a non-default font.
TEST(ThermalLineBuilder, FontCarriesOutOfTheCall) {
    const auto run = Print(Receipt(), "\x1b|3fT" "A", 0);
    EXPECT_EQ(run->font, 2);
    EXPECT_EQ(Print(Receipt(), "A", 2)->sink.trace, "1E 41 1E");
}

// The mapping swaps 0x82A0 for 0x88A0, which prints as 30 22; returning -1 keeps 0x82A1 as it is,
// which prints as 24 23.
TEST(ThermalLineBuilder, CodeMappingReplacesTheRow) {
    StationText s = WithCharacterSet(932);
    s.codeMapping = [](int32_t code) { return code == 0x82A0 ? 0x88A0 : -1; };
    EXPECT_EQ(Print(s, "\x82\xA0\x82\xA1")->sink.trace, "0E 30 22 24 23 0E");
}

// The first line is answered with 111, so the builder stops there, returns 111 and never hands on
// the second line.
TEST(ThermalLineBuilder, SinkErrorEndsTheText) {
    StationText s = Receipt();
    auto run = std::make_unique<Printed>();
    run->sink.lineAnswer = 111;
    const std::string text = "A\nB\n";
    // Called directly instead of through Print, because the sink's answer must be set before the
    // call.
    run->result = BuildThermalLines(s, reinterpret_cast<const uint8_t*>(text.data()), text.size(), run->font,
                                    run->sink);
    EXPECT_EQ(run->result, 111);
    EXPECT_EQ(run->sink.lines.size(), 1u);
}

}  // namespace

namespace {

// Behaviour 1001 takes the height and 1002 the spacing. A combined journal and receipt request
// takes the receipt's value, and a slip request gives 4.
TEST(UnitFeed, SpacingByStationAndVersionBehavior) {
    // {station, version behaviour, expected}: journal height 20, spacing 4; receipt height 24, spacing 30
    const int32_t cases[][3] = {
        {kStationJournal, 1001, 20}, {kStationJournal, 1002, 4},  {kStationReceipt, 1001, 24},
        {kStationReceipt, 1002, 30}, {kStationJournal | kStationReceipt, 1002, 30}, {kStationSlip, 1002, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(FeedSpacing(c[0], c[1], 20, 4, 24, 30), c[2]) << c[0] << " " << c[1];
}

// The units are divided by the spacing and rounded up: 48/24 gives 2 and 49/24 gives 3. The count
// is capped at 255, and a spacing of 0 or below gives no value.
TEST(UnitFeed, LinesRoundUpAndStopAt255) {
    EXPECT_EQ(UnitFeedLines(48, 1, kKindThermal, 24), 2);
    EXPECT_EQ(UnitFeedLines(49, 1, kKindThermal, 24), 3);
    EXPECT_EQ(UnitFeedLines(-7, 1, kKindThermal, 24), 1);  // below 1 counts as 1
    EXPECT_EQ(UnitFeedLines(INT32_MAX, 1, kKindThermal, 1), 255);
    EXPECT_EQ(UnitFeedLines(100, 1, kKindThermal, 0), std::nullopt);
    EXPECT_EQ(UnitFeedLines(100, 1, kKindThermal, -3), std::nullopt);
}

}  // namespace
