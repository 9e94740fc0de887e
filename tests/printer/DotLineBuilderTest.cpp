/*
 * Tests the dot-impact text path. BuildDotTextJob and BuildTwoStationJob turn text with escape
 * sequences into printer packets, and Render flattens those packets into one compact string so
 * each case can compare against a single expected line. ExpectWellFormedDots then checks the
 * framing of every packet. Stations come from Dot and its variants, which each case copies and
 * adjusts. Asian stations send every line through a TextRasterizer, here a FakeRasterizer whose
 * recorded text, width and advance are checked alongside the image packets. The DotCharacters
 * tests cover the DBCS table parser, the embedded tables and the single-byte code mapping.
 */
#include "services/printer/core/DotLineBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "services/printer/core/DotCharacters.h"
#include "services/printer/core/PrinterPacket.h"

namespace {

using namespace printer;
using Packet = std::vector<uint8_t>;

// Formats as two upper-case hex digits; the three-byte buffer holds both digits and the
// terminator, so 0x0B becomes "0B".
std::string HexByte(uint8_t b) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

// Joins count bytes starting at index from, separated by single spaces; the caller must keep from
// + count within p.
std::string HexRun(const Packet& p, size_t from, size_t count) {
    std::string out;
    // The separator goes only between items, because out is still empty before the first byte.
    for (size_t i = from; i < from + count; ++i) out += (out.empty() ? "" : " ") + HexByte(p[i]);
    return out;
}

// Packets as "81[41 42]" (a two-station line "83[41|41]"), an image packet as "D0[20 02 +200]" (part
// byte, rows, column count), commands as "A1" or "A8(01)".
std::string Render(const PacketList& list) {
    // Picks a form from p[0], the length byte, and p[2], the command byte; the printed parts of
    // each packet are joined with " | ".
    std::string out;
    for (const Packet& p : list) {
        std::string item;
        // A packet that is empty or has a zero length byte is shown only as "raw".
        if (p.empty() || p[0] == 0) {
            item = "raw";
        } else if (p[0] == 3) {
            item = HexByte(p[2]);
        } else if (p[2] == kImageCommand) {
            // For an image packet, bytes 4 and 5 are the part byte and the rows, and p[3] counts
            // those two bytes plus the columns, so a p[3] of 202 shows as "+200".
            item = "D0[" + HexRun(p, 4, 2) + " +" + std::to_string(p[3] - 2) + "]";
        } else if (p[2] >= cmd::kPrintReceipt && p[2] <= cmd::kPrintJrnSlp) {
            item = HexByte(p[2]) + "[" + HexRun(p, 4, p[3]);
            // Index of a possible second length byte. In "83[41 42|41 42]", p[3] is 2, so second
            // is 6, p[6] is 2 and the second run is p[7..8]. While second is below p[0], the byte
            // there is data and not the check byte.
            const size_t second = 4u + p[3];
            if (second < p[0]) item += "|" + HexRun(p, second + 1, p[second]);
            item += "]";
        } else {
            // Any other command carries one argument byte in p[3], shown in parentheses.
            item = HexByte(p[2]) + "(" + HexByte(p[3]) + ")";
        }
        out += (out.empty() ? "" : " | ") + item;
    }
    return out;
}

// Every packet framed as the assembler keeps it: N + 1 bytes, the reserved check byte last, at most
// kMaxPacketData data bytes.
void ExpectWellFormedDots(const PacketList& list, const std::string& what) {
    for (const Packet& p : list) {
        // ASSERT ends the helper early, so the checks below never index a packet shorter than four
        // bytes.
        ASSERT_GE(p.size(), 4u) << what;
        // The length byte counts every byte except itself.
        EXPECT_EQ(p.size(), p[0] + size_t{1}) << what;
        EXPECT_EQ(p.back(), 0) << what;
        EXPECT_EQ(p[1], 0) << what;  // dot-impact lines carry no assembly flags
        // Past flags, command, data length and check byte, p[0] - 4 bytes of data remain, and
        // there must be no more than kMaxPacketData of them.
        if (p[0] > 4) {
            EXPECT_LE(p[0] - 4u, kMaxPacketData) << what;
        }
    }
}

// Builds a ten-column dot-impact station with bold, a paper cutter six lines below the print head,
// character set 1252, feed spacing 24 and a line width of 400 dots; only the receipt can print
// bitmaps. The tests copy the result and change single fields.
StationText Dot(int32_t variant, int32_t station = kStationReceipt) {
    StationText s;
    s.station = station;
    s.model = PrinterModel{kKindDotImpact, variant};
    s.lineChars = 10;
    s.boldCapable = true;
    s.bitmapCapable = station == kStationReceipt;
    s.papercut = true;
    s.linesToPaperCut = 6;
    s.characterSet = 1252;
    s.feedSpacing = 24;
    s.lineWidth = 400;
    return s;
}

StationText Brel(int32_t station = kStationReceipt) { return Dot(kVariantBrelDot, station); }

StationText Japanese() {
    StationText s = Dot(kVariantJapaneseDot);
    s.characterSet = 932;
    return s;
}

StationText Hangul() {
    StationText s = Dot(kVariantHangulDot);
    s.characterSet = 949;
    return s;
}

// The text is copied into a buffer of exactly its size, so that a read past its end is caught.
TextJob PrintDots(const StationText& s, const std::string& text, const TextRasterizer& rasterizer = {}) {
    // Empty text still gets a one-byte buffer, but the size passed on stays 0.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.empty() ? 1 : text.size()]);
    std::copy(text.begin(), text.end(), bytes.get());
    return BuildDotTextJob(s, bytes.get(), text.size(), rasterizer);
}

// The stations value is passed through unchanged; the cases use 3 or 0x8003 for journal with
// receipt and 5 for journal with slip.
TextJob PrintTwo(int32_t stations, const StationText& journal, const StationText& other, const std::string& text1,
                 const std::string& text2, const TextRasterizer& rasterizer = {}) {
    // The rasterizer reads the strings' own storage, so both strings must outlive the call.
    return BuildTwoStationJob(stations, journal, other, reinterpret_cast<const uint8_t*>(text1.data()), text1.size(),
                              reinterpret_cast<const uint8_t*>(text2.data()), text2.size(), rasterizer);
}

std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// packets holds the Render output the case expects.
struct Case {
    const char* what;
    StationText station;
    std::string text;
    std::string packets;
};

// Each case must succeed with result 0, render exactly as expected and pass the framing checks.
void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const TextJob job = PrintDots(c.station, c.text);
        EXPECT_EQ(job.result, 0) << c.what;
        EXPECT_EQ(Render(job.packets), c.packets) << c.what;
        ExpectWellFormedDots(job.packets, c.what);
    }
}

TEST(DotLineBuilder, LinesFeedsAndCharacters) {
    StationText oem = Brel();
    // Character set 437 selects a different single-byte table for the upper half.
    oem.characterSet = 437;
    StationText noTable = Brel();
    // A Brel station under 932 has no table, so every upper-half byte prints as a space
    // ("81[20]").
    noTable.characterSet = 932;
    StationText ascii = Brel();
    ascii.characterSet = kCharacterSetAscii;
    StationText narrow = Brel();
    narrow.lineChars = 4;
    StationText wrapping = narrow;
    // With wrapRound, text past the line width feeds and continues; without it, the rest of the
    // line is dropped.
    wrapping.wrapRound = true;
    StationText three = wrapping;
    // With three columns, a double-width character starting in column 3 has no room and moves to
    // the next line.
    three.lineChars = 3;
    StationText logo = Brel();
    logo.topLogo = "LOGO\n";
    // The bottom logo holds its own sequence, to show that logo text is not expanded again.
    logo.bottomLogo = "\x1b|bL";
    // In these strings the receipt prints with 81 and feeds with A1, and the journal prints with
    // 82 and feeds with A2.
    ExpectCases({
        {"a line, then its feed", Brel(), "AB\n", "81[41 42] | A1"},
        {"a journal line ending in LF", Brel(kStationJournal), "AB\n", "82[41 42] | A2"},
        {"CR ends a line without a feed", Brel(), "AB\rCD", "81[41 42] | 81[43 44]"},
        {"CR LF is one line and one feed", Brel(), "AB\r\n", "81[41 42] | A1"},
        {"empty lines only feed", Brel(), "\n\n", "A1 | A1"},
        {"e acute under 1252", Brel(), "\xE9", "81[17]"},
        {"e acute double width", Brel(), "\x1b|2C\xE9", "81[97]"},
        {"0x18 and 0x81 under 437", oem, "\x18\x81", "81[00 1E]"},
        {"the upper half under other sets", noTable, "\xE9", "81[20]"},
        {"without wrap the rest is cut off", narrow, "ABCDEF\nG", "81[41 42 43 44] | A1 | 81[47]"},
        {"wrap feeds and goes on", wrapping, "ABCDEF\n", "81[41 42 43 44] | A1 | 81[45 46] | A1"},
        {"a double-width character that does not fit", three, "\x1b|2C" "AB", "81[C1] | A1 | 81[C2]"},
        {"NUL ends the text", Brel(), std::string("A\0B", 3), "81[41]"},
        {"unknown sequence prints", Brel(), "\x1b|5C", "81[1B 7C 35 43]"},
        {"CharacterSet 101 prints sequences", ascii, "\x1b|cA" "A", "81[1B 7C 63 41 41]"},
        {"no effect on the stream", Brel(), "\x1b|2fT\x1b|iC\x1b|rC\x1b|rvC\x1b|2sC\x1b|2uC\x1b|2vC" "A", "81[41]"},
        {"width 3 counts as 2, N back to 1", Brel(), "\x1b|3hC" "A\x1b|N" "B", "81[C1 42]"},
        {"logo at the start", logo, "\x1b|tL" "A", "81[4C 4F 47 4F] | A1 | 81[41]"},
        {"logo in a line ends the line first", logo, "A\x1b|tL" "B", "81[41] | 81[4C 4F 47 4F] | A1 | 81[42]"},
        {"a logo inside a logo is not followed", logo, "\x1b|bL" "A", "81[41]"},
    });
}

TEST(DotLineBuilder, Commands) {
    StationText noCutter = Brel();
    noCutter.papercut = false;
    StationText noSpacing = Brel();
    // With no feed spacing, a unit feed produces no packets.
    noSpacing.feedSpacing = 0;
    StationText japaneseReceipt = Japanese();
    // A JapaneseDot under 1252: bitmaps produce nothing and stamp-and-cut becomes the single
    // command A8.
    japaneseReceipt.characterSet = 1252;
    StationText fewLines = Brel();
    // With six lines to the cutter, stamp-and-cut feeds twice before the stamp; with three, it
    // feeds none.
    fewLines.linesToPaperCut = 3;
    StationText lowest = Brel();
    // The lowest line count must still produce no feeds for both the stamp cut and the feed cut,
    // instead of a huge count.
    lowest.linesToPaperCut = INT32_MIN;
    // A unit feed of 100 at spacing 24 rounds 4.17 up to 5 feeds, and a feed cut sends
    // linesToPaperCut feeds (6) before B0.
    ExpectCases({
        {"line feeds", Brel(), "A\x1b|3lF", "81[41] | A1 | A1 | A1"},
        {"line feed of 0 is one", Brel(kStationJournal), "\x1b|0lF", "A2"},
        {"unit feed rounds up", Brel(), "\x1b|100uF", "A1 | A1 | A1 | A1 | A1"},
        {"unit feed without spacing", noSpacing, "\x1b|100uF", ""},
        {"reverse feed at most two", Brel(), "A\x1b|3rF", "81[41] | B9 | B9"},
        {"reverse feed on the journal", Brel(kStationJournal), "\x1b|1rF", "BA"},
        {"reverse feed on the slip", Brel(kStationSlip), "\x1b|3rF", ""},
        {"bitmap 1", Brel(), "A\x1b|1B", "81[41] | C1"},
        {"bitmap 2", Brel(), "\x1b|2B", ""},
        {"bitmap on the journal", Brel(kStationJournal), "\x1b|1B", ""},
        {"bitmap on a JapaneseDot", japaneseReceipt, "\x1b|1B", ""},
        {"stamp logo", Brel(), "\x1b|sL", "C1"},
        {"stamp logo on the journal", Brel(kStationJournal), "\x1b|sL", ""},
        {"cut", Brel(), "A\x1b|P", "81[41] | B0"},
        {"feed and cut", Brel(), "\x1b|fP", "A1 | A1 | A1 | A1 | A1 | A1 | B0"},
        {"stamp and cut", Brel(), "\x1b|sP", "A1 | A1 | C1 | B0"},
        {"stamp and cut on a JapaneseDot", japaneseReceipt, "\x1b|sP", "A8"},
        {"stamp and cut with fewer lines than the stamp", fewLines, "\x1b|sP", "C1 | B0"},
        {"stamp and cut with the lowest line count", lowest, "\x1b|sP\x1b|fP", "C1 | B0 | B0"},
        {"cuts without a cutter", noCutter, "\x1b|P\x1b|fP\x1b|sP", ""},
        {"cuts on the journal", Brel(kStationJournal), "\x1b|P\x1b|fP\x1b|sP", ""},
    });
}

TEST(DotLineBuilder, BoldOverprintAndPadding) {
    StationText journal = Brel(kStationJournal);
    // Without bold on the station, a bold line prints once, with no overprint pass.
    journal.boldCapable = false;
    StationText slip = Brel(kStationSlip);
    // A slip margin of 3 puts three spaces before every slip line.
    slip.slipMargin = 3;
    StationText wide = Brel();
    // 300 columns let padding grow past what one packet can carry.
    wide.lineChars = 300;
    // Bold prints the line twice, and the second pass puts spaces over non-bold characters. "A"
    // bold "BC" then "D" gives 41 42 43 44, then 20 42 43 20. Centring "AB" in 10 columns pads (10
    // - 2) / 2 = 4 spaces, and right alignment pads 8. In the last case, right-aligning 250
    // characters in 300 columns keeps only one space, which makes 251 data bytes, the longest line
    // LinesOverThePacketLimit accepts.
    ExpectCases({
        {"a bold word", Brel(), "A\x1b|bC" "BC\x1b|N" "D", "81[41 42 43 44] | 81[20 42 43 20]"},
        {"bold double width", Brel(), "\x1b|bC\x1b|2C" "A\x1b|N" "B", "81[C1 42] | 81[C1 20]"},
        {"double width without bold", Brel(), "\x1b|bC" "A\x1b|N\x1b|2C" "B", "81[41 C2] | 81[41 A0]"},
        {"bold carries over to the next line", Brel(), "\x1b|bC" "A\nB", "81[41] | 81[41] | A1 | 81[42] | 81[42]"},
        {"no bold on the station", journal, "\x1b|bC" "A", "82[41]"},
        {"centred", Brel(), "\x1b|cA" "AB", "81[20 20 20 20 41 42]"},
        {"right-aligned", Brel(), "\x1b|rA" "AB", "81[20 20 20 20 20 20 20 20 41 42]"},
        {"a full line has no padding", Brel(), "\x1b|rA" "ABCDEFGHIJ", "81[41 42 43 44 45 46 47 48 49 4A]"},
        {"alignment back to as printed", Brel(), "\x1b|rA\x1b|N" "AB", "81[41 42]"},
        {"bold centred", Brel(), "\x1b|cA\x1b|bC" "AB", "81[20 20 20 20 41 42] | 81[20 20 20 20 41 42]"},
        {"slip margin", slip, "AB", "84[20 20 20 41 42]"},
        {"slip margin and centring", slip, "\x1b|cA" "AB", "84[20 20 20 20 20 20 20 41 42]"},
        {"padding within the packet", wide, "\x1b|rA" + std::string(250, 'A'), "81[20 " + HexRun(Packet(250, 'A'), 0, 250) + "]"},
    });
}

TEST(DotLineBuilder, JapaneseDotCharacterSets) {
    StationText wide = Japanese();
    // 40 columns, so a double-width pair followed by a double-width A fits on one line.
    wide.lineChars = 40;
    StationText otherSet = Japanese();
    otherSet.characterSet = 1252;
    StationText mapped = Japanese();
    // Maps only 0x889F, to a key that is in the table; -1 means no mapping, and the byte pair is
    // looked up as it stands.
    mapped.codeMapping = [](int32_t code) { return code == 0x889F ? 0x829F : -1; };
    StationText three = Japanese();
    // With three columns, a second two-column pair starting in column 3 has no room.
    three.lineChars = 3;
    StationText threeWrapping = three;
    threeWrapping.wrapRound = true;
    // Each run of codes from one table set is enclosed by that SET byte on both sides. For
    // example, 82A2 is BF in set 0F and 82A8 is 89 in set 0B, which gives "0F BF 0F 0B 89 0B".
    // Single bytes outside the table use set 0B.
    ExpectCases({
        {"gk then A", Japanese(), "gkA", "81[0F FA FC 0F 0B 41 0B]"},
        {"m and the bar", Japanese(), "m|", "81[0F FB 01 0F]"},
        {"lower case prints upper case", Japanese(), "ab", "81[0B 41 42 0B]"},
        {"spaces", Japanese(), "`{\x80\xFD", "81[0B 20 20 20 20 0B]"},
        {"kana under 932", Japanese(), "\xB1", "81[0B B1 0B]"},
        {"upper half under another set", otherSet, "\xB1\x82\x9F", "81[0B 20 20 20 0B]"},
        {"one-column entry", Japanese(), "\x81\x60", "81[0F FF 0F]"},
        {"two-column entry", Japanese(), "\x82\x9F", "81[0E 66 0E]"},
        {"two entries of two sets", Japanese(), "\x82\xA2\x82\xA8", "81[0F BF 0F 0B 89 0B]"},
        {"a pair not in the table", Japanese(), "\x88\x9F" "A", "81[0B 20 20 41 0B]"},
        {"the code mapping list", mapped, "\x88\x9F", "81[0E 66 0E]"},
        {"a lead byte at the end", Japanese(), "A\x82", "81[0B 41 0B]"},
        {"double width", Japanese(), "\x1b|2C" "A", "81[0B 09 41 09 0B]"},
        {"width changes in one set", Japanese(), "A\x1b|2C" "B", "81[0B 41 0B 0B 09 42 09 0B]"},
        {"double-width pair", wide, "\x1b|2C\x82\x9F" "A", "81[0E 09 66 09 0E 0B 09 41 09 0B]"},
        {"a pair that does not fit", three, "\x82\x9F\x82\x9F", "81[0E 66 0E]"},
        {"a pair that wraps", threeWrapping, "\x82\x9F\x82\x9F", "81[0E 66 0E] | A1 | 81[0E 66 0E]"},
        {"bold in another set", Japanese(), "A\x1b|bC" "g", "81[0B 41 0B 0F FA 0F] | 81[0B 20 0B 0F FA 0F]"},
        {"bold off alone", Japanese(), "\x1b|bC" "g\x1b|N" "g", "81[0F FA FA 0F] | 81[0F FA 0F 0B 20 0B]"},
        {"bold two-column entry", Japanese(), "\x1b|bC\x82\x9F", "81[0E 66 0E] | 81[0E 66 0E]"},
        {"spaces per column under a pair", Japanese(), "\x82\x9F\x1b|bC" "A",
         "81[0E 66 0E 0B 41 0B] | 81[0B 20 20 41 0B]"},
        {"padding between marks", Japanese(), "\x1b|cA" "AB", "81[0B 20 20 20 20 0B 0B 41 42 0B]"},
        {"no marks without padding", Japanese(), "\x1b|cA" "ABCDEFGHIJ",
         "81[0B 41 42 43 44 45 46 47 48 49 4A 0B]"},
        {"overprint padding without marks", Japanese(), "\x1b|rA\x1b|bC" "A",
         "81[0B 20 20 20 20 20 20 20 20 20 0B 0B 41 0B] | 81[20 20 20 20 20 20 20 20 20 0B 41 0B]"},
    });
}

TEST(DotLineBuilder, HangulDotCharacterSets) {
    StationText otherSet = Hangul();
    otherSet.characterSet = 1252;
    // Table entries: A1A3 is 62 in 0B (one column), B0F6 is 90 in 0B (two columns) and E0E0 is 2F
    // in 0E. A pair missing from the table prints one space per byte.
    ExpectCases({
        {"one-column entry", Hangul(), "\xA1\xA3", "81[0B 62 0B]"},
        {"two-column entry", Hangul(), "\xB0\xF6", "81[0B 90 0B]"},
        {"entry of set 0x0E", Hangul(), "\xE0\xE0", "81[0E 2F 0E]"},
        {"a pair not in the table, then a character", Hangul(), "\xB0\xA1" "A", "81[0B 20 20 41 0B]"},
        {"single bytes", Hangul(), "gkm|x`{", "81[0B 6A 6C 6B 64 58 20 20 0B]"},
        {"upper half under another set", otherSet, "\xB0\xF6", "81[0B 20 20 0B]"},
        {"a high byte at the end", Hangul(), "A\xB0", "81[0B 41 B0 0B]"},
    });
}

TEST(DotLineBuilder, LinesOverThePacketLimit) {
    const struct {
        const char* what;
        StationText station;
        std::string text;
        int32_t result;
    } cases[] = {
        {"251 bytes", Brel(), std::string(251, 'A'), 0},
        {"252 bytes", Brel(), std::string(252, 'A'), 106},
        {"249 codes and two shift codes", Japanese(), std::string(249, 'A'), 0},
        {"the end-of-line code over the limit", Japanese(), std::string(250, 'A'), 106},
        // Each two-column code is one data byte but two spaces of overprint.
        {"the overprint over the limit", Japanese(), "\x1b|bC" "A\x1b|N" + Repeat("\x82\x9F", 125), 106},
        {"the overprint within the limit", Japanese(), "\x1b|bC" "A\x1b|N" + Repeat("\x82\x9F", 124), 0},
        {"an overprint without bold is not counted", Japanese(), Repeat("\x82\x9F", 200), 0},
        {"cut off text is not counted", Brel(), std::string(400, 'A'), 0},
    };
    for (const auto& c : cases) {
        StationText s = c.station;
        // Lines are 1000 columns, so only the packet limit can fail; the cut-off case uses 40
        // columns instead, so 360 of its 400 bytes are dropped before they are counted.
        s.lineChars = c.what == std::string("cut off text is not counted") ? 40 : 1000;
        // The "X" line comes first, so a failure must also discard packets already built; 313
        // checks that the list is empty. Counted worked: 251 bytes of A pass and 252 fail with
        // 106. In the Japanese cases, 249 codes plus two set bytes make 251.
        const TextJob job = PrintDots(s, "X\n" + c.text + "\n");
        EXPECT_EQ(job.result, c.result) << c.what;
        if (job.result != 0) {
            EXPECT_TRUE(job.packets.empty()) << c.what;
        }
        ExpectWellFormedDots(job.packets, c.what);
    }
}

// Draws the dots it is given, and notes what it was asked to draw.
class FakeRasterizer {
  public:
    // Each entry sets one dot, as a bit in the raster the lambda returns.
    std::vector<std::pair<int32_t, int32_t>> dots;  // row, column
    // The value the lambda returns; a nonzero value makes the job fail with 111.
    int32_t answer = 0;
    size_t bitsSize = SIZE_MAX;  // SIZE_MAX: the full raster
    // The bytes of every line drawn, in call order.
    std::vector<std::string> texts;
    // advance and width keep the values of the most recent call.
    int32_t advance = 0, width = 0;

    // The lambda captures this, so the FakeRasterizer must outlive every job that uses it.
    TextRasterizer Function() {
        return [this](const uint8_t* text, size_t size, int32_t adv, int32_t w, std::vector<uint8_t>& bits) {
            texts.emplace_back(text, text + size);
            advance = adv;
            width = w;
            // The raster is kRasterRows rows of w / 8 bytes, most significant bit first. With w =
            // 400, dot (8, 399) sets 0x80 >> 7 = 0x01 in byte 8 * 50 + 49 = 449.
            bits.assign(static_cast<size_t>(kRasterRows * w / 8), 0);
            for (const auto& [row, column] : dots) {
                bits[static_cast<size_t>(row * w / 8 + column / 8)] |= static_cast<uint8_t>(0x80 >> (column % 8));
            }
            // The resize runs after drawing, so the builder sees a buffer of the wrong length.
            if (bitsSize != SIZE_MAX) bits.resize(bitsSize);
            return answer;
        };
    }
};

// A raster station: Kanji capability and DBCS mode, with its character set chosen by the caller.
StationText Asian(int32_t characterSet = 932, int32_t station = kStationReceipt) {
    StationText s = Dot(kVariantAsianDot, station);
    s.characterSet = characterSet;
    s.capCharacterSet = kCapCharacterSetKanji;
    s.dbcsMode = true;
    return s;
}

// The column bytes of an image packet.
std::vector<uint8_t> Columns(const Packet& p) { return std::vector<uint8_t>(p.begin() + 6, p.begin() + p[0]); }

TEST(DotLineBuilder, RasterLinePackets) {
    FakeRasterizer raster;
    raster.dots = {{0, 0}, {0, 1}, {7, 2}, {8, 399}};
    TextJob job = PrintDots(Asian(), "A\n", raster.Function());
    ASSERT_EQ(job.result, 0);
    // Each text line becomes two bands, each sent as two image packets and followed by a feed,
    // with part bytes counting 20 to 23. A width of 400 dots gives 200 columns per packet.
    EXPECT_EQ(Render(job.packets), "D0[20 02 +200] | D0[21 02 +200] | A1 | D0[22 02 +200] | D0[23 02 +200] | A1");
    ExpectWellFormedDots(job.packets, "raster line");
    EXPECT_EQ(raster.advance, kRasterAdvance);
    EXPECT_EQ(raster.width, 400);
    // Band 0: rows 0..7, the top row in bit 0; column 1 loses the dot column 0 fired.
    EXPECT_EQ(Columns(job.packets[0])[0], 0x01);
    EXPECT_EQ(Columns(job.packets[0])[1], 0x00);
    EXPECT_EQ(Columns(job.packets[0])[2], 0x80);
    EXPECT_EQ(Columns(job.packets[4]).back(), 0x01);  // row 8, the last column of band 1

    // Every dot of three columns: FF FF FF prints as FF 00 FF.
    raster.dots.clear();
    // Every row of the first three columns is set.
    for (int32_t row = 0; row < kRasterRows; ++row) {
        for (int32_t column = 0; column < 3; ++column) raster.dots.emplace_back(row, column);
    }
    job = PrintDots(Asian(), "A", raster.Function());
    // Packets: band 0 in parts 0 and 1, the feed, band 1 in parts 2 and 3.
    EXPECT_EQ(HexRun(Columns(job.packets[0]), 0, 4), "FF 00 FF 00");
    EXPECT_EQ(HexRun(Columns(job.packets[1]), 0, 4), "00 00 00 00");
    EXPECT_EQ(HexRun(Columns(job.packets[3]), 0, 4), "FF 00 FF 00");
    EXPECT_EQ(HexRun(Columns(job.packets[4]), 0, 4), "00 00 00 00");
}

TEST(DotLineBuilder, RasterLineText) {
    FakeRasterizer raster;
    StationText korean = Asian(949);
    StationText chinese = Asian(936);
    StationText noKanji = Asian();
    // Without the Kanji capability, the pair is handed to the rasterizer unchanged.
    noKanji.capCharacterSet = 0;
    StationText mapped = Asian();
    mapped.codeMapping = [](int32_t code) { return code == 0x889F ? 0x8A40 : -1; };
    const struct {
        const char* what;
        StationText station;
        std::string text;
        std::vector<std::string> drawn;
    } cases[] = {
        {"a Shift JIS pair", Asian(), "A\x88\x9F", {"A\x88\x9F"}},
        {"an invalid trail", Asian(), "\x88\x7F", {"\x81\x40"}},
        {"mapped", mapped, "\x88\x9F", {"\x8A\x40"}},
        {"without Kanji single bytes", noKanji, "\x88\x9F", {"\x88\x9F"}},
        {"double width adds blanks", Asian(), "\x1b|2C" "A\x88\x9F", {"A \x88\x9F  "}},
        {"a pair of 949", korean, "\xB0\xA1", {"\xB0\xA1"}},
        {"an invalid trail of 936", chinese, "\xB0\x41" "B", {"\xA1\xA1" "B"}},
        {"0xFF is a single byte", chinese, "\xFF\xB0", {"\xFF"}},
        {"one line each", Asian(), "AB\rC\nD", {"AB", "C", "D"}},
    };
    for (const auto& c : cases) {
        raster.texts.clear();
        const TextJob job = PrintDots(c.station, c.text, raster.Function());
        EXPECT_EQ(job.result, 0) << c.what;
        EXPECT_EQ(raster.texts, c.drawn) << c.what;
    }
}

TEST(DotLineBuilder, RasterLineWidening) {
    // A dot in column 1 of a double-width cell lands in columns 2 and 4 of the widened cell; a
    // double-byte cell of 20 dots widens to 40.
    FakeRasterizer raster;
    raster.dots = {{0, 1}, {1, 19}};
    StationText s = Asian();
    s.lineChars = 40;
    // 40 columns leave room for the widened pair.
    TextJob job = PrintDots(s, "\x1b|2C\x88\x9F", raster.Function());
    ASSERT_EQ(job.result, 0);
    std::vector<uint8_t> band = Columns(job.packets[0]);
    EXPECT_EQ(HexRun(band, 0, 6), "00 00 01 00 01 00");
    EXPECT_EQ(HexRun(band, 36, 4), "00 00 02 00");
    // Column 19 of the widened band is empty, so the cell is stretched, not copied.
    EXPECT_EQ(HexRun(band, 18, 4), "00 00 00 00");

    // A double-width A takes its blank cell; B, as printed, starts after both.
    raster.dots = {{0, 1}, {0, 21}};
    job = PrintDots(s, "\x1b|2C" "A\x1b|N" "B", raster.Function());
    band = Columns(job.packets[0]);
    EXPECT_EQ(HexRun(band, 0, 6), "00 00 01 00 01 00");
    EXPECT_EQ(HexRun(band, 19, 4), "00 00 01 00");
}

TEST(DotLineBuilder, RasterLinePlacement) {
    FakeRasterizer raster;
    raster.dots = {{0, 0}};
    StationText slip = Asian(932, kStationSlip);
    // Characters are 10 columns wide in the band, so a margin of 2 starts at column 20, centring
    // "AB" in 10 pads 4 characters (column 40) and right alignment pads 8 (column 80).
    slip.slipMargin = 2;
    const struct {
        const char* what;
        StationText station;
        std::string text;
        size_t column;
        // The part byte follows the station: 20 receipt, 40 journal, 80 slip; TwoStationRasterJobs
        // shows 60 = 40 | 20 and C0 = 40 | 80.
        std::string partByte;
    } cases[] = {
        {"as printed", Asian(), "AB", 0, "20"},
        {"centred", Asian(), "\x1b|cA" "AB", 40, "20"},
        {"right-aligned", Asian(), "\x1b|rA" "AB", 80, "20"},
        {"the slip with its margin", slip, "AB", 20, "80"},
        {"the journal", Asian(932, kStationJournal), "AB", 0, "40"},
    };
    for (const auto& c : cases) {
        const TextJob job = PrintDots(c.station, c.text, raster.Function());
        ASSERT_EQ(job.result, 0) << c.what;
        const std::vector<uint8_t> band = Columns(job.packets[0]);
        EXPECT_EQ(band[c.column], 0x01) << c.what;
        // Exactly one 0x01 byte, so the dot is placed once.
        EXPECT_EQ(std::count(band.begin(), band.end(), 0x01), 1) << c.what;
        EXPECT_EQ(HexByte(job.packets[0][4]), c.partByte) << c.what;
    }
}

TEST(DotLineBuilder, RasterLineWidths) {
    FakeRasterizer raster;
    const struct {
        const char* what;
        int32_t lineWidth;
        int32_t drawn;
        int32_t columns;
    } cases[] = {
        {"300 dots are drawn 400 wide", 300, 400, 150},
        {"an odd width", 301, 304, 150},
        {"the widest one packet carries", 498, 512, 249},
        // Half of 1000 dots would not fit the image packet's one-byte lengths; cut to what fits.
        {"wider than a packet carries", 1000, 512, 249},
        {"far wider", 0x7FFFFFFF, 512, 249},
    };
    for (const auto& c : cases) {
        StationText s = Asian();
        s.lineWidth = c.lineWidth;
        const TextJob job = PrintDots(s, "A", raster.Function());
        ASSERT_EQ(job.result, 0) << c.what;
        EXPECT_EQ(raster.width, c.drawn) << c.what;
        // "A" with no LF still gives two bands of two parts each plus one feed between them.
        ASSERT_EQ(job.packets.size(), 5u) << c.what;
        EXPECT_EQ(job.packets[0][3], c.columns + 2) << c.what;
        EXPECT_EQ(job.packets[0][0], c.columns + 6) << c.what;
        ExpectWellFormedDots(job.packets, c.what);
    }
}

TEST(DotLineBuilder, RasterLineFailures) {
    FakeRasterizer failing;
    failing.answer = 1;
    FakeRasterizer shortBits;
    // Ten bytes cannot hold the raster, so the line fails with 111.
    shortBits.bitsSize = 10;
    FakeRasterizer fine;
    StationText narrow = Asian();
    // One dot gives zero columns in each half, which fails with 111.
    narrow.lineWidth = 1;
    StationText wide = Asian();
    wide.lineChars = 1000;
    const struct {
        const char* what;
        StationText station;
        std::string text;
        TextRasterizer rasterizer;
        int32_t result;
    } cases[] = {
        {"no rasterizer", Asian(), "A\nB", TextRasterizer{}, 111},
        {"the drawing fails", Asian(), "A\nB", failing.Function(), 111},
        {"fewer bits than the raster", Asian(), "A", shortBits.Function(), 111},
        {"a line width below 2 dots", narrow, "A", fine.Function(), 111},
        {"a line of 252 bytes", wide, std::string(252, 'A'), fine.Function(), 106},
        {"no line, nothing drawn", Asian(), "\n", TextRasterizer{}, 0},
    };
    for (const auto& c : cases) {
        const TextJob job = PrintDots(c.station, c.text, c.rasterizer);
        EXPECT_EQ(job.result, c.result) << c.what;
        if (c.result != 0) {
            EXPECT_TRUE(job.packets.empty()) << c.what;
        }
    }
}

TEST(DotLineBuilder, TwoStationJobs) {
    StationText journal = Brel(kStationJournal);
    StationText receipt = Brel();
    StationText slip = Brel(kStationSlip);
    StationText marginSlip = slip;
    marginSlip.slipMargin = 2;
    StationText narrowJournal = journal;
    narrowJournal.lineChars = 3;
    StationText plainJournal = journal;
    plainJournal.boldCapable = false;
    const struct {
        const char* what;
        int32_t stations;
        StationText journal, other;
        std::string text1, text2;
        std::string packets;
    } cases[] = {
        {"one text on both from one packet", 3, journal, receipt, "AB\n", "", "83[41 42|41 42] | A3"},
        {"0x8003 alike", 0x8003, journal, receipt, "AB\n", "", "83[41 42|41 42] | A3"},
        {"bold on both", 3, journal, receipt, "\x1b|bC" "A", "", "83[41|41] | 83[41|41]"},
        {"bold needs both stations", 3, plainJournal, receipt, "\x1b|bC" "A", "", "83[41|41]"},
        {"the narrower line", 3, narrowJournal, receipt, "ABCDE", "", "83[41 42 43|41 42 43]"},
        {"receipt-only sequences do nothing", 3, journal, receipt, "A\x1b|P", "", "83[41|41]"},
        {"journal and slip", 5, journal, slip, "AB\n", "", "86[41 42|41 42] | A6"},
        {"two texts, line by line", 3, journal, receipt, "R1\nR2\n", "J1\n",
         "83[52 31|4A 31] | A3 | 81[52 32] | A1"},
        {"the journal's longer text", 3, journal, receipt, "R1", "J1\nJ2", "83[52 31|4A 31] | A2 | 82[4A 32]"},
        {"the receipt's cut stays with the receipt", 3, journal, receipt, "R1\x1b|P", "J1",
         "83[52 31|4A 31] | B0"},
        {"a slip with a margin prints one text as two halves", 5, journal, marginSlip, "A\n", "",
         "86[20 20 41|41] | A6"},
        {"the slip's margin in its half", 5, journal, marginSlip, "S\n", "J\n", "86[20 20 53|4A] | A6"},
    };
    for (const auto& c : cases) {
        const TextJob job = PrintTwo(c.stations, c.journal, c.other, c.text1, c.text2);
        EXPECT_EQ(job.result, 0) << c.what;
        EXPECT_EQ(Render(job.packets), c.packets) << c.what;
        ExpectWellFormedDots(job.packets, c.what);
    }
    // Each of these station values is rejected with 106.
    for (const int32_t stations : {0, 1, 2, 4, 6, 0x8006, 7}) {
        EXPECT_EQ(PrintTwo(stations, journal, receipt, "A", "").result, 106) << stations;
    }
    StationText wide = receipt;
    wide.lineChars = 1000;
    StationText wideJournal = journal;
    wideJournal.lineChars = 1000;
    // The 300-byte journal text is over the packet limit, so the whole job fails and no packets
    // are kept.
    const TextJob tooLong = PrintTwo(3, wideJournal, wide, "A", std::string(300, 'J'));
    EXPECT_EQ(tooLong.result, 106);
    EXPECT_TRUE(tooLong.packets.empty());
}

TEST(DotLineBuilder, TwoStationRasterJobs) {
    FakeRasterizer raster;
    StationText journal = Asian(932, kStationJournal);
    journal.lineWidth = 300;
    const StationText receipt = Asian();
    // The journal's 300 dots give 150 columns in both halves, and the feed is the two-station A3.
    TextJob job = PrintTwo(3, journal, receipt, "A\n", "", raster.Function());
    ASSERT_EQ(job.result, 0);
    // The journal's line width, both stations in the part byte, the two-station feed.
    EXPECT_EQ(Render(job.packets),
              "D0[60 02 +150] | D0[61 02 +150] | A3 | D0[62 02 +150] | D0[63 02 +150] | A3");
    job = PrintTwo(5, journal, Asian(932, kStationSlip), "A", "", raster.Function());
    EXPECT_EQ(HexByte(job.packets[0][4]), "C0");
    // Two different texts cannot share one raster line, so the job fails with 106.
    EXPECT_EQ(PrintTwo(3, journal, receipt, "A", "B", raster.Function()).result, 106);
}

TEST(DotCharacters, TableText) {
    // Each entry is KEY CODE SET COLUMNS in hex, separated by spaces or tabs. Text after # is
    // ignored, as are blank lines and CR before LF.
    const std::string text =
        "# a comment\n"
        "\n"
        "82a8 89 0b 2   # lower case, a comment behind\r\n"
        "\t8160\tFF\t0F\t1\n"
        "829F 66 0E 2#close comment";
    DbcsTableError error;
    const std::optional<DbcsTable> table = DbcsTable::Parse(text, error);
    ASSERT_TRUE(table) << error.line << ": " << error.reason;
    // Entries() is sorted by key, not kept in file order.
    const std::vector<DbcsEntry> sorted = {{0x8160, 0xFF, 0x0F, 1}, {0x829F, 0x66, 0x0E, 2}, {0x82A8, 0x89, 0x0B, 2}};
    EXPECT_EQ(table->Entries(), sorted);
    EXPECT_EQ(table->FindDbcsEntry(0x829F), sorted[1]);
    EXPECT_EQ(table->FindDbcsEntry(0x8160), sorted[0]);
    EXPECT_EQ(table->FindDbcsEntry(0x82A8), sorted[2]);
    // Keys right next to entries, and both ends of the range, must not be found.
    for (const uint16_t missing : {0x0000, 0x815F, 0x8161, 0x82A9, 0xFFFF}) {
        EXPECT_FALSE(table->FindDbcsEntry(missing)) << missing;
    }
    ASSERT_TRUE(DbcsTable::Parse("", error));
    EXPECT_TRUE(DbcsTable::Parse("# nothing\n\n", error)->Entries().empty());
}

TEST(DotCharacters, TableFormatErrors) {
    const struct {
        std::string text;
        size_t line;
        std::string reason;
    } cases[] = {
        {"8160 FF 0F", 1, "an entry has four fields: KEY CODE SET COLUMNS"},
        {"8160 FF 0F 1 2", 1, "an entry has four fields: KEY CODE SET COLUMNS"},
        {"# table\n816 FF 0F 1", 2, "KEY is not four hex digits"},
        {"81600 FF 0F 1", 1, "KEY is not four hex digits"},
        {"816G FF 0F 1", 1, "KEY is not four hex digits"},
        {"8160 F 0F 1", 1, "CODE is not two hex digits"},
        {"8160 -1 0F 1", 1, "CODE is not two hex digits"},
        {"8160 FF 0C 1", 1, "SET is not 0B, 0E or 0F"},
        {"8160 FF B 1", 1, "SET is not 0B, 0E or 0F"},
        {"8160 FF 0F 3", 1, "COLUMNS is not 1 or 2"},
        {"8160 FF 0F 01", 1, "COLUMNS is not 1 or 2"},
        {"8160 FF 0F 1\n\n8160 00 0B 2", 3, "KEY is on line 1 already"},
        {std::string("8160 FF 0F 1\0", 13), 1, "COLUMNS is not 1 or 2"},
    };
    for (const auto& c : cases) {
        DbcsTableError error;
        EXPECT_FALSE(DbcsTable::Parse(c.text, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.reason, c.reason) << c.text;
    }
}

TEST(DotCharacters, EmbeddedTables) {
    DbcsTableError error;
    const std::optional<DbcsTable> japanese = DbcsTable::Parse(JapaneseDotTableText(), error);
    ASSERT_TRUE(japanese) << error.line << ": " << error.reason;
    const std::optional<DbcsTable> hangul = DbcsTable::Parse(HangulDotTableText(), error);
    ASSERT_TRUE(hangul) << error.line << ": " << error.reason;
    // Exactly the entries the printers are known to have; the rest is for the integrator to add.
    EXPECT_EQ(japanese->Entries(), (std::vector<DbcsEntry>{
                                       {0x8160, 0xFF, 0x0F, 1},
                                       {0x829F, 0x66, 0x0E, 2},
                                       {0x82A2, 0xBF, 0x0F, 2},
                                       {0x82A8, 0x89, 0x0B, 2},
                                   }));
    EXPECT_EQ(hangul->Entries(), (std::vector<DbcsEntry>{
                                     {0xA1A3, 0x62, 0x0B, 1},
                                     {0xB0F6, 0x90, 0x0B, 2},
                                     {0xE0E0, 0x2F, 0x0E, 2},
                                 }));
    EXPECT_EQ(JapaneseDotTable().Entries(), japanese->Entries());
    EXPECT_EQ(HangulDotTable().Entries(), hangul->Entries());
}

TEST(DotCharacters, SingleByteCodes) {
    const struct {
        int32_t characterSet;
        uint8_t byte;
        uint8_t code;
    } cases[] = {
        {437, 0x18, 0x00}, {850, 0x18, 0x00}, {1252, 0x18, 0x18}, {437, 0x41, 0x41},  {437, 0x80, 0x08},
        {437, 0x9B, 0x20}, {850, 0x9B, 0x1F}, {437, 0xAF, 0x01},  {850, 0xCF, 0x04},  {437, 0xCF, 0x20},
        {437, 0xE1, 0x11}, {850, 0xEF, 0x10}, {1252, 0x80, 0x20}, {1252, 0xA3, 0x03}, {1252, 0xDF, 0x11},
        {1252, 0xE9, 0x17}, {1252, 0xFC, 0x1E}, {999, 0xE9, 0x17}, {932, 0xE9, 0x20},  {0, 0xFF, 0x20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DotSingleByteCode(c.byte, c.characterSet), c.code)
            << c.characterSet << " " << HexByte(c.byte);
    }
}

}  // namespace
