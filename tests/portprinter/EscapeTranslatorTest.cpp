// The port printer's translation of application text to ESC/POS: each sequence's bytes, what prints
// as text, what vanishes, the double-byte characters, and ValidateData's answers for the same text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/EscapeTranslator.h"

namespace portprinter {
namespace {

// Every sequence in these tests starts with ESC '|', so Esc("cA") gives the four bytes 0x1B '|'
// 'c' 'A'. The caller adds the number, modifier and final letters.
std::string Esc(const std::string& rest) {
    return "\x1b|" + rest;
}

// Runs TranslateEscapes over the string's raw bytes into a fresh WorkBuffer and returns what was
// written. The context is taken by reference so a test can read the settings the call left behind.
// The return code is stored only when a result pointer is given.
Bytes Translate(const std::string& text, TranslationContext& context,
                TranslateMode mode = TranslateMode::kPrint, int32_t* result = nullptr) {
    WorkBuffer out;
    const int32_t r =
        TranslateEscapes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), context, mode, out);
    if (result != nullptr) *result = r;
    return out.ToBytes();
}

// Overload for cases that need no settings: a default context lives only for this call.
Bytes Translate(const std::string& text) {
    TranslationContext context;
    return Translate(text, context);
}

// Takes the context by value, so validation works on a copy and the caller's context is never
// touched. The translated bytes are thrown away and only the kValidate return code is kept.
int32_t Validate(const std::string& text, TranslationContext context = {}) {
    int32_t result = -1;
    Translate(text, context, TranslateMode::kValidate, &result);
    return result;
}

// Copies characters byte for byte, so expected output can be written as plain text.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The first argument is taken by value and extended, so literal byte lists can be joined without
// changing either input.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row: the input text, the bytes it prints, and the code the same text gets from validation.
struct SequenceCase {
    const char* name;
    std::string text;
    Bytes printed;
    int32_t validated;
};

TEST(EscapeTranslatorTest, EachSequencePrintsItsBytesAndValidatesAsItsLimitsSay) {
    // Worked values for GS !: the high nibble is width minus one and the low nibble is height
    // minus one. So 3h gives 0x20, 9h is held at 0x70, 0h gives 0x00, 8v gives 0x07 and 20v is
    // held at 0x07. Out-of-range numbers still print their limited value but validate as
    // OPOS_E_ILLEGAL. The 90fP row feeds linesToPaperCut (5) lines before the cut. Unknown or
    // truncated sequences are copied out with their ESC '|' intact. A NUL ends the input even when
    // bytes follow it.
    const SequenceCase cases[] = {
        {"centre", Esc("cA") + "Hello", Cat({0x1B, 0x61, 0x01}, Text("Hello")), OPOS_SUCCESS},
        {"right", Esc("rA"), {0x1B, 0x61, 0x02}, OPOS_SUCCESS},
        {"normal size", Esc("1C"), {0x1D, 0x21, 0x00}, OPOS_SUCCESS},
        {"double width", Esc("2C"), {0x1D, 0x21, 0x10}, OPOS_SUCCESS},
        {"double height", Esc("3C"), {0x1D, 0x21, 0x01}, OPOS_SUCCESS},
        {"double both", Esc("4C"), {0x1D, 0x21, 0x11}, OPOS_SUCCESS},
        {"size 5 is text", Esc("5C"), {0x1B, 0x7C, '5', 'C'}, OPOS_SUCCESS},
        {"size without number is text", Esc("C"), {0x1B, 0x7C, 'C'}, OPOS_SUCCESS},
        {"bold", Esc("bC"), {0x1B, 0x45, 0x01}, OPOS_SUCCESS},
        {"horizontal 3", Esc("3hC"), {0x1D, 0x21, 0x20}, OPOS_SUCCESS},
        {"horizontal 9 limited", Esc("9hC"), {0x1D, 0x21, 0x70}, OPOS_E_ILLEGAL},
        {"horizontal 0 becomes 1", Esc("0hC"), {0x1D, 0x21, 0x00}, OPOS_SUCCESS},
        {"vertical 8", Esc("8vC"), {0x1D, 0x21, 0x07}, OPOS_SUCCESS},
        {"vertical 20 limited", Esc("20vC"), {0x1D, 0x21, 0x07}, OPOS_E_ILLEGAL},
        {"reverse video", Esc("rvC"), {0x1D, 0x42, 0x01}, OPOS_SUCCESS},
        {"underline 1", Esc("uC"), {0x1B, 0x2D, 0x01, 0x1C, 0x2D, 0x01}, OPOS_SUCCESS},
        {"underline 3 limited", Esc("3uC"), {0x1B, 0x2D, 0x02, 0x1C, 0x2D, 0x02}, OPOS_E_ILLEGAL},
        {"feed lines", Esc("4lF"), {0x1B, 0x64, 0x04}, OPOS_SUCCESS},
        {"feed 300 lines limited", Esc("300lF"), {0x1B, 0x64, 0xFF}, OPOS_E_ILLEGAL},
        {"feed dots", Esc("10uF"), {0x1B, 0x4A, 20}, OPOS_SUCCESS},
        {"feed too many dots", Esc("200uF"), {0x1B, 0x4A, 254}, OPOS_E_ILLEGAL},
        {"cut 90", Esc("90P"), {0x1D, 0x56, 0x01}, OPOS_SUCCESS},
        {"cut 100 still cuts", Esc("100P"), {0x1D, 0x56, 0x01}, OPOS_E_ILLEGAL},
        {"cut without number", Esc("P"), {0x1D, 0x56, 0x01}, OPOS_E_ILLEGAL},
        {"feed and cut", Esc("90fP"), {0x1B, 0x64, 0x05, 0x1D, 0x56, 0x01}, OPOS_SUCCESS},
        {"normal on the small model",
         Esc("N"),
         {0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00, 0x1D, 0x42, 0x00, 0x1C, 0x21, 0x00},
         OPOS_SUCCESS},
        {"top logo missing", Esc("tL") + "x", Text("x"), OPOS_E_ILLEGAL},
        {"unknown letter is text", Esc("zZ"), {0x1B, 0x7C, 'z', 'Z'}, OPOS_SUCCESS},
        {"cut modifier unknown is text", Esc("xP"), {0x1B, 0x7C, 'x', 'P'}, OPOS_SUCCESS},
        {"sequence cut off by the end", Esc("12"), {0x1B, 0x7C, '1', '2'}, OPOS_SUCCESS},
        {"modifier cut off by the end", Esc("u"), {0x1B, 0x7C, 'u'}, OPOS_SUCCESS},
        {"lone ESC",
         "\x1b"
         "A",
         {0x1B, 'A'},
         OPOS_SUCCESS},
        {"CR alone", "AB\rCD", Text("AB\nCD"), OPOS_SUCCESS},
        {"CR LF", "AB\r\nCD", Text("AB\nCD"), OPOS_SUCCESS},
        {"CR last", "AB\r", Text("AB\n"), OPOS_SUCCESS},
        {"zero ends the data",
         std::string("AB\0"
                     "CD",
                     5),
         Text("AB"), OPOS_SUCCESS},
    };
    // Each row gets its own contexts, so no size or mode state leaks from one row into the next.
    for (const SequenceCase& c : cases) {
        // Names the row in any failure message, since the loop body is shared.
        SCOPED_TRACE(c.name);
        TranslationContext context;
        // Needed by the feed-and-cut row, whose feed count comes from this value.
        context.linesToPaperCut = 5;
        // The feed-in-units rows are scaled by this MapMode; with it, 10uF prints a count of 20.
        context.mapMode = 1;
        EXPECT_EQ(Translate(c.text, context), c.printed);
        // The validation context is built afresh by the lambda and sets only linesToPaperCut. Its
        // mapMode stays at the default.
        EXPECT_EQ(Validate(c.text,
                           [] {
                               TranslationContext v;
                               v.linesToPaperCut = 5;
                               return v;
                           }()),
                  c.validated);
    }
}

// Each unsupported sequence is dropped from the print while the text after it survives. "rC" is in
// the list because no second-colour capability is set here.
TEST(EscapeTranslatorTest, UnsupportedSequencesVanishWhenPrintedAndStopValidationWith111) {
    const std::string unsupported[] = {Esc("iC"), Esc("2sC"), Esc("rC"), Esc("3rF"), Esc("sL"),
                                       Esc("sP"), Esc("fT"),  Esc("1B"), Esc("3B"),  Esc("T")};
    for (const std::string& sequence : unsupported) {
        // substr(2) drops the ESC '|' prefix, so the trace shows only the sequence body.
        SCOPED_TRACE(sequence.substr(2));
        EXPECT_EQ(Translate(sequence + "text"), Text("text"));
        // The unsupported answer wins over an earlier out-of-range number.
        EXPECT_EQ(Validate(Esc("3uC") + sequence + "text"), OPOS_E_FAILURE);
    }
}

// With capRec2Color set, the colour sequence prints GS ( N and "rC" validates as success. Without
// the flag, the same "rC" is one of the unsupported sequences above.
TEST(EscapeTranslatorTest, SecondColourNeedsTheCapability) {
    TranslationContext context;
    context.capRec2Color = true;
    EXPECT_EQ(Translate(Esc("7rC"), context), (Bytes{0x1D, 0x28, 0x4E, 0x02, 0x00, 0x30, 0x32}));
    EXPECT_EQ(Validate(Esc("rC"), context), OPOS_SUCCESS);
}

// Validation runs first on the same context, to show it leaves characterSize and printMode at
// zero. Only then does printing change them.
TEST(EscapeTranslatorTest, PrintingKeepsTheSizeAndModeStateAndValidationChangesNothing) {
    TranslationContext context;
    const std::string text = Esc("3hC") + Esc("2vC") + Esc("bC") + Esc("uC");
    int32_t result = -1;
    Translate(text, context, TranslateMode::kValidate, &result);
    EXPECT_EQ(context.settings.characterSize, 0x00);
    EXPECT_EQ(context.settings.printMode, 0x00);
    // The vertical scale keeps the horizontal one: GS ! carries both.
    EXPECT_EQ(Translate(text, context), (Bytes{0x1D, 0x21, 0x20, 0x1D, 0x21, 0x21, 0x1B, 0x45, 0x01, 0x1B,
                                               0x2D, 0x01, 0x1C, 0x2D, 0x01}));
    // 0x21 is width 3 (0x20) combined with height 2 (0x01), matching the last GS ! printed.
    EXPECT_EQ(context.settings.characterSize, 0x21);
    // The bold and underline flags are recorded in printMode as 0x88, even though they were
    // printed as ESC E and ESC - / FS -.
    EXPECT_EQ(context.settings.printMode, 0x88);
    // Normal resets them.
    Translate(Esc("N"), context);
    // Only characterSize is checked after Normal. printMode is left unasserted.
    EXPECT_EQ(context.settings.characterSize, 0x00);
}

// On the large model the same Normal sequence expands to 29 bytes, against 12 on the small model
// in the table above.
TEST(EscapeTranslatorTest, NormalOnTheLargeModelIsItsLongerTemplate) {
    TranslationContext context;
    context.settings.px620 = true;
    EXPECT_EQ(Translate(Esc("N"), context).size(), 29u);
}

// In sideways mode, alignment, both cut forms and the stored bitmap produce nothing. The text and
// the later GS ! size command still come out.
TEST(EscapeTranslatorTest, SidewaysTextDropsAlignmentBitmapsAndCuts) {
    TranslationContext context;
    context.sideways = true;
    // The bitmap is stored and would print outside sideways mode, so its absence here comes from
    // the sideways rule.
    context.bitmaps[0] = {true, true, 8};
    EXPECT_EQ(
        Translate(Esc("cA") + Esc("rA") + Esc("P") + Esc("90fP") + Esc("1B") + "x" + Esc("2C"), context),
        (Bytes{'x', 0x1D, 0x21, 0x10}));
}

// Logo bytes go out verbatim, even when they contain ESC '|' or a zero byte. They are not parsed
// as sequences.
TEST(EscapeTranslatorTest, LogosAreCopiedUnchanged) {
    TranslationContext context;
    context.logos[0] = Bytes{0x01, 0x1B, 0x7C, 0x00};
    context.logos[1] = Bytes{0x02};
    EXPECT_EQ(Translate(Esc("tL") + Esc("bL"), context), (Bytes{0x01, 0x1B, 0x7C, 0x00, 0x02}));
    EXPECT_EQ(Validate(Esc("tL") + Esc("bL"), context), OPOS_SUCCESS);
    // A logo stored empty prints nothing and is no fault.
    context.logos[0] = Bytes{};
    EXPECT_EQ(Translate(Esc("tL") + "x", context), Text("x"));
}

// first and second are the two stored bitmap slots. number is the n in ESC|nB.
struct BitmapCase {
    const char* name;
    bool px620;
    int32_t station;
    StoredBitmap first;
    StoredBitmap second;
    int32_t number;
    Bytes printed;
};

// The third StoredBitmap field is the ESC $ position, low byte first: 0x0102 gives 0x02 0x01. The
// second flag picks the mode byte, 0x30 when set and 0x33 when clear. The small model counts only
// the stored images, so slot 2 with slot 1 empty prints as image 1. The large model keeps '2' and
// uses a different byte for station 1.
TEST(EscapeTranslatorTest, StoredBitmapsArePositionedAndPrintedByTheModelsCommand) {
    const BitmapCase cases[] = {
        {"small model, first, full",
         false,
         2,
         {true, true, 0x0102},
         {},
         1,
         {0x1B, 0x24, 0x02, 0x01, 0x1C, 0x70, 0x01, 0x30}},
        {"small model, second, half",
         false,
         2,
         {true, true, 0},
         {true, false, 16},
         2,
         {0x1B, 0x24, 0x10, 0x00, 0x1C, 0x70, 0x02, 0x33}},
        {"small model, second alone is image 1",
         false,
         2,
         {},
         {true, true, 0},
         2,
         {0x1B, 0x24, 0x00, 0x00, 0x1C, 0x70, 0x01, 0x30}},
        {"large model, receipt",
         true,
         2,
         {true, true, 4},
         {},
         1,
         {0x1B, 0x24, 0x04, 0x00, 0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, 0x4C, '1', 1, 1}},
        {"large model, other station, half",
         true,
         1,
         {},
         {true, false, 0},
         2,
         {0x1B, 0x24, 0x00, 0x00, 0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, 0x4A, '2', 2, 2}},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        TranslationContext context;
        context.settings.px620 = c.px620;
        context.station = c.station;
        // Both slots are replaced for every row, so an empty {} slot really means "not stored".
        context.bitmaps = {c.first, c.second};
        EXPECT_EQ(Translate(Esc(std::to_string(c.number) + "B"), context), c.printed);
    }
}

// model is matched as text, so the region suffix affects the replacement chosen.
struct DoubleByteCase {
    const char* name;
    int32_t characterSet;
    std::string model;
    Bytes text;
    Bytes printed;
};

// A pair whose trail byte is invalid is replaced as a whole, and the trail byte is dropped: 0x82
// 0x20 'A' gives 0x81 0x40 'A'. A lone lead byte at the end gets the same replacement. A lead
// before ESC swallows the ESC, so the 0x7C 'N' that follows is plain text. On _CHINA and _KOREA
// models a 932 pair becomes a single 0x20, and 949 uses 0xA1 0xA1.
TEST(EscapeTranslatorTest, DoubleByteCharactersPassWholeOrBecomeTheFullWidthSpace) {
    const DoubleByteCase cases[] = {
        {"932 valid pair", 932, "PX520", {0x82, 0xA0}, {0x82, 0xA0}},
        {"932 broken pair", 932, "PX520", {0x82, 0x20, 'A'}, {0x81, 0x40, 'A'}},
        {"932 lead last", 932, "PX520", {'A', 0x82}, {'A', 0x81, 0x40}},
        {"932 trail that looks like a lead", 932, "PX520", {0x82, 0x82, 0x41}, {0x82, 0x82, 0x41}},
        {"932 pair eats an ESC", 932, "PX520", {0x82, 0x1B, 0x7C, 'N'}, {0x81, 0x40, 0x7C, 'N'}},
        {"932 on a Chinese model", 932, "PX520_CHINA", {0x82, 0xA0, 'A'}, {0x20, 'A'}},
        {"932 on a Korean model", 932, "PX620_KOREA", {0x82, 0x20}, {0x20}},
        {"936 valid pair", 936, "PX520", {0xB0, 0xA1}, {0xB0, 0xA1}},
        {"949 broken pair", 949, "PX520", {0xB0, 0x41}, {0xA1, 0xA1}},
        {"936 on a Chinese model passes", 936, "PX520_CHINA", {0xB0, 0xA1}, {0xB0, 0xA1}},
        {"single-byte set", 437, "PX520", {0x82, 0x20}, {0x82, 0x20}},
        {"874 has no lead bytes", 874, "PX520", {0xA1, 0xA1}, {0xA1, 0xA1}},
    };
    for (const DoubleByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TranslationContext context;
        context.settings.characterSet = c.characterSet;
        context.model = c.model;
        EXPECT_EQ(Translate(std::string(c.text.begin(), c.text.end()), context), c.printed);
    }
}

// With MapMode 4, 125 units print the same count of 20 that 10 units give under MapMode 1 in the
// table above.
TEST(EscapeTranslatorTest, AFeedInUnitsFollowsTheMapMode) {
    TranslationContext context;
    context.mapMode = 4;  // hundredths of a millimetre: 12.5 to a dot
    EXPECT_EQ(Translate(Esc("125uF"), context), (Bytes{0x1B, 0x4A, 20}));
}

// The text is two bytes short of the buffer. The 3-byte bold command is dropped whole rather than
// cut, and the next two letters still fill the last two bytes.
TEST(EscapeTranslatorTest, OutputBeyondTheWorkBufferIsCutWholeAndTheTranslationGoesOn) {
    TranslationContext context;
    std::string text(kWorkBufferSize - 2, 'x');
    text += Esc("bC") + "yz";  // the three bytes of bold do not fit; the two letters do
    const Bytes out = Translate(text, context);
    ASSERT_EQ(out.size(), kWorkBufferSize);
    EXPECT_EQ(out[kWorkBufferSize - 3], 'x');
    EXPECT_EQ(out[kWorkBufferSize - 2], 'y');
    EXPECT_EQ(out[kWorkBufferSize - 1], 'z');
}

// The service refuses text that does not fit whole rather than print a part of it.
TEST(EscapeTranslatorTest, TheWorkBufferTellsWhetherAnythingWasLeftOut) {
    // The lengths sit one below, at, and one above the buffer size. Only the last one must set the
    // overflow flag, and TranslateEscapes returns 0 in all three.
    for (const size_t length : {kWorkBufferSize - 1, kWorkBufferSize, kWorkBufferSize + 1}) {
        TranslationContext context;
        const std::string text(length, 'x');
        auto buffer = std::make_unique<WorkBuffer>();
        EXPECT_EQ(TranslateEscapes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), context,
                                   TranslateMode::kPrint, *buffer),
                  0);
        EXPECT_EQ(buffer->Overflowed(), length > kWorkBufferSize) << length;
        // Clear must also reset the overflow flag, or a reused buffer would report overflow for
        // the next text.
        buffer->Clear();
        EXPECT_FALSE(buffer->Overflowed());
    }
}

}  // namespace
}  // namespace portprinter
