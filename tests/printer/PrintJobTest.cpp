/*
 * Checks the passes that turn station text into printer packets, the requests built from those
 * packets, and one job sent through the protocol engine to a simulated printer. Small helpers
 * build line, raw and command packets. Other helpers render a PacketList as hex, as shapes or as
 * station halves, so that each table case compares one string. Most tables run through
 * ExpectCases, which applies one pass to a copy of each case list and also checks each framed
 * packet's length byte, check byte and 251-byte data limit. Submit chains the passes in the order
 * a thermal text job uses them.
 */
#include "services/printer/core/PrintJob.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "tests/printer/EngineTestSupport.h"
#include "tests/printer/PrinterSimulator.h"

namespace {

using namespace printer;
using Packet = std::vector<uint8_t>;

// Two uppercase hex digits; the three-byte buffer holds them and the terminating NUL.
std::string Hex(uint8_t b) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    // The " | " separator goes only between items, so a single item has none and an empty list
    // gives "".
    for (const std::string& item : items) out += (out.empty() ? "" : " | ") + item;
    return out;
}

// Every byte of every packet: "06 21 81 02 41 0A 00 | 03 00 B0 00".
std::string AsHex(const PacketList& list) {
    std::vector<std::string> items;
    for (const Packet& p : list) {
        std::string hex;
        for (const uint8_t b : p) hex += Hex(b) + " ";
        // Drops the space after the last byte; an empty packet renders as an empty item.
        if (!hex.empty()) hex.pop_back();
        items.push_back(hex);
    }
    return Joined(items);
}

// Commands 0x81 to 0x86 carry print data; Shapes, ExpectWellFormed and Stations treat only these
// as lines.
bool IsPrintCommand(uint8_t command) { return command >= 0x81 && command <= 0x86; }

// Packets by shape: a line packet as "command flags bytes-after-byte-3" ("81 15 200"), a command as
// "B0" or "A1(05)", a raw packet as "raw".
std::string Shapes(const PacketList& list) {
    std::vector<std::string> items;
    for (const Packet& p : list) {
        // An empty packet or one whose first byte is 0 counts as raw, since framed packets start
        // with their nonzero length.
        if (p.empty() || p[0] == 0) {
            items.push_back("raw");
        } else if (IsPrintCommand(p[2])) {
            // p[0] counts the bytes after it, so p[0] - 4 is the data length: for "06 21 81 02 41
            // 0A 00" it is 6 - 4 = 2.
            items.push_back(Hex(p[2]) + " " + Hex(p[1]) + " " + std::to_string(p[0] - 4));
        } else {
            // A length of 4 leaves one argument byte after the command, shown in brackets: "04 00
            // A1 05 00" renders as "A1(05)".
            items.push_back(Hex(p[2]) + (p[0] == 4 ? "(" + Hex(p[3]) + ")" : ""));
        }
    }
    return Joined(items);
}

// Each packet within the printer's limits, its reserved check byte in place.
void ExpectWellFormed(const PacketList& list, const std::string& what) {
    for (const Packet& p : list) {
        if (!p.empty() && p[0] == 0) continue;  // raw
        // ASSERT returns only from this helper, so the remaining cases of the caller still run
        // after a too-short packet.
        ASSERT_GE(p.size(), 4u) << what;
        // The length byte must equal the number of bytes after it, and the last byte stays 0 for
        // the check byte.
        EXPECT_EQ(p.size(), p[0] + size_t{1}) << what << ": " << AsHex({p});
        EXPECT_EQ(p.back(), 0) << what << ": " << AsHex({p});
        if (IsPrintCommand(p[2])) {
            // 251 data bytes is the ceiling every pass is tested against.
            EXPECT_LE(p[0] - 4, 251) << what;
        }
    }
}

Packet Line(uint8_t command, const std::string& data, uint8_t flags) {
    Packet p = MakeDataPacket(command, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // Overwrites the flags byte that MakeDataPacket set, so each case states its flags directly.
    p[1] = flags;
    return p;
}

// A line of size data bytes: fill bytes, then the CR or LF the flags announce.
Packet Sized(size_t size, uint8_t flags, uint8_t command = cmd::kPrintReceipt, char fill = 'A') {
    std::string data(size, fill);
    // The ending replaces the last fill byte, so the data stays exactly size bytes long; an own
    // line feed wins when both flags are set.
    if (flags & jobflag::kOwnLineFeed) data.back() = '\n';
    else if (flags & jobflag::kEndsWithCr) data.back() = '\r';
    return Line(command, data, flags);
}

PacketList Repeat(size_t count, const Packet& p) { return PacketList(count, p); }

PacketList List(std::initializer_list<Packet> packets) { return PacketList(packets); }

Packet Raw(std::initializer_list<uint8_t> bytes) { return Packet(bytes); }

// One cut command built once and shared by the tables; in hex it is "03 00 B0 00".
const Packet kCut = MakeCommand(cmd::kCut);

// A table row: a name for failure messages, the input list, and the expected rendering.
struct ListCase {
    const char* what;
    PacketList list;
    std::string expected;  // as render shows the list after the operation
};

template <size_t N, typename Operation>
void ExpectCases(const ListCase (&cases)[N], Operation operation, std::string (*render)(const PacketList&)) {
    for (const ListCase& c : cases) {
        // Works on a copy so the case table stays as written.
        PacketList list = c.list;
        operation(list);
        EXPECT_EQ(render(list), c.expected) << c.what;
        // Every pass must also leave well-formed packets, whatever the rendering shows.
        ExpectWellFormed(list, c.what);
    }
}

TEST(PrintJob, MergeLinesPacksRunsOfLines) {
    // Per these rows, a run merges lines of one command while the data stays within 251 bytes and
    // the line count in the flags' low nibble stays within 5: seven 40-byte lines give 200 bytes
    // with count 5, then 80 bytes with count 2.
    const Packet line10 = Sized(10, 0x11);
    const ListCase shapes[] = {
        {"7 lines of 40 bytes", Repeat(7, Sized(40, 0x11)), "81 15 200 | 81 12 80"},
        {"6 lines of 50 bytes", Repeat(6, Sized(50, 0x11)), "81 15 250 | 81 11 50"},
        {"2 lines of 130 bytes stay apart", Repeat(2, Sized(130, 0x11)), "81 11 130 | 81 11 130"},
        {"251 bytes merge", List({Sized(200, 0x11), Sized(51, 0x11)}), "81 12 251"},
        {"a cut ends the run", List({line10, kCut, line10}), "81 11 10 | B0 | 81 11 10"},
        {"a bit-image line ends the run", List({line10, Raw({0, 0x81, 1, 2}), line10}), "81 11 10 | raw | 81 11 10"},
        {"a raw packet starts no run", List({Raw({0, 0x81, 1, 2}), line10, line10}), "raw | 81 12 20"},
        {"another station's line ends the run", List({line10, Sized(10, 0x11, cmd::kPrintJournal), line10}),
         "81 11 10 | 82 11 10 | 81 11 10"},
        {"line counts above 5 stay apart", List({Sized(10, 0x13), Sized(10, 0x13)}), "81 13 10 | 81 13 10"},
        {"the first failing line starts the next run", List({Sized(200, 0x11), Sized(60, 0x11), line10}),
         "81 11 200 | 81 12 70"},
    };
    // Commands, raw packets and lines of another command break a run, and a line that does not fit
    // starts the next run: 200 + 60 exceeds 251, so 200 stays alone and 60 + 10 merge to 70.
    ExpectCases(shapes, [](PacketList& list) { MergeLines(list, cmd::kPrintReceipt); }, Shapes);

    // The ending follows the last line; double height accumulates.
    PacketList list = List({Line(0x81, "A\r", 0x51), Line(0x81, "B\n", 0x21)});
    // "A\r" and "B\n" join as "41 0D 42 0A" under flags 0x62, which carry a count of 2.
    MergeLines(list, cmd::kPrintReceipt);
    EXPECT_EQ(AsHex(list), "08 62 81 04 41 0D 42 0A 00");
}

TEST(PrintJob, TrailingLineFeedEndsTheLastLine) {
    // Only the last line of the given command changes: its final CR becomes LF or a LF is
    // appended, and its flags become 0x2n, as 0x11 turns into 0x21 and 0x12 into 0x22.
    const ListCase cases[] = {
        {"a final CR becomes the LF", List({Line(0x81, "A\r", 0x11)}), "06 21 81 02 41 0A 00"},
        {"a line without ending gets the LF", List({Line(0x81, "A", 0x01)}), "06 21 81 02 41 0A 00"},
        {"a line with its own LF keeps it", List({Line(0x81, "A\n", 0x21)}), "06 21 81 02 41 0A 00"},
        {"the last line, not the cut after it", List({Line(0x81, "A\r", 0x11), kCut}),
         "06 21 81 02 41 0A 00 | 03 00 B0 00"},
        {"only the last line", List({Line(0x81, "A\r", 0x11), Line(0x81, "B\r", 0x11)}),
         "06 11 81 02 41 0D 00 | 06 21 81 02 42 0A 00"},
        {"no line of the command", List({Line(0x82, "A\r", 0x11)}), "06 11 82 02 41 0D 00"},
        {"after merging", List({Line(0x81, "A\rB\r", 0x12)}), "08 22 81 04 41 0D 42 0A 00"},
    };
    ExpectCases(cases, [](PacketList& list) { AddTrailingLineFeed(list, cmd::kPrintReceipt); }, AsHex);

    // A 251-byte line without an ending has no room for the LF, so the LF goes in a one-byte
    // packet with flags 0x20; a CR ending is replaced in place.
    const ListCase full[] = {
        {"a full line takes its LF in a packet of its own", List({Sized(251, 0x01)}), "81 01 251 | 81 20 1"},
        {"a full line's CR becomes the LF in place", List({Sized(251, 0x11)}), "81 21 251"},
    };
    ExpectCases(full, [](PacketList& list) { AddTrailingLineFeed(list, cmd::kPrintReceipt); }, Shapes);
}

TEST(PrintJob, FillerStandsForAnEmptyJob) {
    const struct {
        const char* what;
        PrinterModel model;
        std::string expected;
    } cases[] = {
        {"thermal", {kKindThermal, kVariantThermal}, "03 00 F0 00"},
        {"Asian thermal", {kKindThermal, kVariantAsianThermal}, "03 00 F0 00"},
        {"BrelDot", {kKindDotImpact, kVariantBrelDot}, "03 00 E8 00"},
        {"AsianDot", {kKindDotImpact, kVariantAsianDot}, "03 00 F0 00"},
    };
    // An empty list gets a single command packet whose command depends on the model; a list that
    // already holds a packet is left as it was.
    for (const auto& c : cases) {
        PacketList empty;
        AddFillerIfEmpty(empty, c.model);
        EXPECT_EQ(AsHex(empty), c.expected) << c.what;
        PacketList one = List({kCut});
        AddFillerIfEmpty(one, c.model);
        EXPECT_EQ(AsHex(one), "03 00 B0 00") << c.what;
    }
}

TEST(PrintJob, CarriageReturnBeforeDoubleHeightLines) {
    // Data ESC 'B' ESC LF under flags 0x61; the CR put in front raises the count, so the flags
    // become 0x62.
    const Packet tall = Line(0x81, "\x1b" "B\x1b\n", 0x61);
    // After a line of the same command ending in LF, CR, CR LF or nothing, the two join with a
    // single CR between them. After a command, another station's line or another double-height
    // line, the tall line gets its own leading CR.
    const ListCase bytes[] = {
        {"first line: a CR in front", List({tall}), "09 62 81 05 0D 1B 42 1B 0A 00"},
        {"after a line ended by LF: joined, the LF now a CR", List({Line(0x81, "A\n", 0x21), tall}),
         "0A 62 81 06 41 0D 1B 42 1B 0A 00"},
        {"after a line ended by CR", List({Line(0x81, "A\r", 0x11), tall}), "0A 62 81 06 41 0D 1B 42 1B 0A 00"},
        {"after a CR LF line, kept as its LF", List({Line(0x81, "A\n", 0x31), tall}),
         "0A 62 81 06 41 0D 1B 42 1B 0A 00"},
        {"after a line without ending", List({Line(0x81, "A", 0x01), tall}), "0A 62 81 06 41 0D 1B 42 1B 0A 00"},
        {"after a double-height line", List({tall, tall}),
         "09 62 81 05 0D 1B 42 1B 0A 00 | 09 62 81 05 0D 1B 42 1B 0A 00"},
        {"after a command", List({kCut, tall}), "03 00 B0 00 | 09 62 81 05 0D 1B 42 1B 0A 00"},
        {"after another station's line", List({Line(0x82, "A\n", 0x21), tall}),
         "06 21 82 02 41 0A 00 | 09 62 81 05 0D 1B 42 1B 0A 00"},
        {"plain lines stay as they are", List({Line(0x81, "A\n", 0x21)}), "06 21 81 02 41 0A 00"},
    };
    ExpectCases(bytes, [](PacketList& list) { PrefixDoubleHeightLines(list, cmd::kPrintReceipt); }, AsHex);

    // 200 + 1 + 60 exceeds 251, so the tall line takes its CR alone as 61 bytes. 125 + 126 = 251
    // joins because the LF turns into the CR. A line without an ending needs one more byte (252),
    // so those two stay apart. A full tall line gets its CR in a one-byte packet before it.
    const ListCase limits[] = {
        {"too long to join", List({Sized(200, 0x21), Sized(60, 0x61)}), "81 21 200 | 81 62 61"},
        {"joined at 251", List({Sized(125, 0x21), Sized(126, 0x61)}), "81 62 251"},
        {"the CR a line without ending needs counts", List({Sized(125, 0x01), Sized(126, 0x61)}),
         "81 01 125 | 81 62 127"},
        {"a full double-height line gets its CR in a packet before it", List({Sized(251, 0x61)}),
         "81 11 1 | 81 61 251"},
    };
    ExpectCases(limits, [](PacketList& list) { PrefixDoubleHeightLines(list, cmd::kPrintReceipt); }, Shapes);
}

TEST(PrintJob, JoinFlaggedRows) {
    // Flags 0x91 mark the flagged row and 0x11 the plain one; both rows end in CR.
    const Packet flagged = Line(0x81, "\x1d" "A\x1d\r", 0x91);
    const Packet plain = Line(0x81, "\x1d" "B\x1d\r", 0x11);
    // A flagged row absorbs the next plain row of the same command under count 2 (0x92).
    // Otherwise, before another flagged row, at the end or before a command, it gets a CR appended
    // instead.
    const ListCase bytes[] = {
        {"a flagged row takes the next", List({flagged, plain}), "0C 92 81 08 1D 41 1D 0D 1D 42 1D 0D 00"},
        {"a flagged row before a flagged row gets a CR", List({flagged, flagged, plain}),
         "09 92 81 05 1D 41 1D 0D 0D 00 | 0C 92 81 08 1D 41 1D 0D 1D 42 1D 0D 00"},
        {"the last row flagged", List({plain, flagged}), "08 11 81 04 1D 42 1D 0D 00 | 09 92 81 05 1D 41 1D 0D 0D 00"},
        {"a command in between", List({flagged, kCut, plain}),
         "09 92 81 05 1D 41 1D 0D 0D 00 | 03 00 B0 00 | 08 11 81 04 1D 42 1D 0D 00"},
    };
    ExpectCases(bytes, [](PacketList& list) { JoinFlaggedRows(list, cmd::kPrintReceipt); }, AsHex);

    // 151 + 100 = 251 joins. With 200 + 100 both rows stay exactly as they were. A full 251-byte
    // flagged row takes its CR in a one-byte packet after it.
    const ListCase limits[] = {
        {"joined at 251", List({Sized(151, 0x91), Sized(100, 0x11)}), "81 92 251"},
        {"rows too long for one packet stay two", List({Sized(200, 0x91), Sized(100, 0x11)}), "81 91 200 | 81 11 100"},
        {"a full flagged row gets its CR in a packet after it", List({Sized(251, 0x91)}), "81 91 251 | 81 11 1"},
    };
    ExpectCases(limits, [](PacketList& list) { JoinFlaggedRows(list, cmd::kPrintReceipt); }, Shapes);
}

// A ten-character receipt with bold and cut used by the text tests; all other fields keep the
// StationText defaults.
StationText JobReceipt() {
    StationText s;
    s.station = kStationReceipt;
    s.lineChars = 10;
    s.fontTypeCount = 2;
    s.boldCapable = s.papercut = true;
    s.linesToPaperCut = 5;
    s.feedSpacing = 24;
    return s;
}

SidewaysMatrix Matrix(const StationText& s, const std::string& text, int32_t lines, int32_t chars) {
    // Starts from the station's default font, passed as a local variable.
    int32_t font = s.defaultFont;
    return BuildSidewaysMatrix(s, reinterpret_cast<const uint8_t*>(text.data()), text.size(), font, lines, chars);
}

TEST(PrintJob, SidewaysRowsPerColumnPair) {
    StationText slip = JobReceipt();
    slip.station = kStationSlip;
    const struct {
        const char* what;
        StationText station;
        SidewaysMatrix matrix;
        std::string expected;
    } cases[] = {
        {"two rows, one pair", JobReceipt(), Matrix(JobReceipt(), "AB\nCD", 2, 4), "0B 11 81 07 1D 41 42 43 44 1D 0D 00"},
        {"two pairs", JobReceipt(), Matrix(JobReceipt(), "ABC", 1, 4),
         "09 11 81 05 1D 41 42 1D 0D 00 | 09 11 81 05 1D 43 20 1D 0D 00"},
        {"an odd row length leaves a space", JobReceipt(), Matrix(JobReceipt(), "ABC", 1, 3),
         "09 11 81 05 1D 41 42 1D 0D 00 | 09 11 81 05 1D 43 20 1D 0D 00"},
        {"double width flags the row", JobReceipt(), Matrix(JobReceipt(), "\x1b|2C" "A", 1, 4),
         "0B 91 81 07 1D 0F 41 20 0F 1D 0D 00"},
        {"modes change between rows", JobReceipt(), Matrix(JobReceipt(), "A\n\x1b|bC" "B", 2, 2),
         "0D 11 81 09 1D 41 20 1E 42 20 1E 1D 0D 00"},
        {"the slip's command", slip, Matrix(slip, "AB", 1, 2), "09 11 84 05 1D 41 42 1D 0D 00"},
        {"nothing laid out", JobReceipt(), Matrix(JobReceipt(), "", 2, 4), ""},
    };
    // One packet per column pair holds that pair from each row in order, between 1D and 1D 0D.
    // Rows "AB" and "CD" of width 4 give one packet 41 42 43 44, while "ABC" gives AB and then C
    // padded with a space. Double width wraps the pair in 0F, a mode change inserts 1E, and the
    // slip uses command 84.
    for (const auto& c : cases) {
        PacketList list;
        EXPECT_EQ(BuildSidewaysRows(c.station, c.matrix, list), 0) << c.what;
        EXPECT_EQ(AsHex(list), c.expected) << c.what;
    }

    // 124 rows fill a packet to the byte; 125 are more than the printer takes.
    std::string rows;
    // 124 rows of "AB" need 1 + 124 × 2 + 2 = 251 data bytes. 125 rows need 253, so the call
    // returns 111 and the list keeps only the cut it had.
    for (int i = 0; i < 125; ++i) rows += "AB\n";
    PacketList list = List({kCut});
    EXPECT_EQ(BuildSidewaysRows(JobReceipt(), Matrix(JobReceipt(), rows, 124, 2), list), 0);
    EXPECT_EQ(Shapes(list), "B0 | 81 11 251");
    ExpectWellFormed(list, "124 rows");
    list = List({kCut});
    EXPECT_EQ(BuildSidewaysRows(JobReceipt(), Matrix(JobReceipt(), rows, 125, 2), list), 111);
    EXPECT_EQ(Shapes(list), "B0");
}

// Two-station packets as "83[R|J]", single-station ones as "81[R]", long data by its size.
std::string Stations(const PacketList& list) {
    // Each half is a count byte followed by that many bytes; a count above 8 is shown as "#count"
    // instead of the data.
    const auto half = [](const Packet& p, size_t at) {
        const size_t n = p[at];
        return n > 8 ? "#" + std::to_string(n) : std::string(p.begin() + at + 1, p.begin() + at + 1 + n);
    };
    std::vector<std::string> items;
    for (const Packet& p : list) {
        if (p.empty() || p[0] == 0) {
            items.push_back("raw");
        } else if (IsPrintCommand(p[2])) {
            std::string item = Hex(p[2]) + "[" + half(p, 3);
            // The second count sits after the header, the first count and its data (index 4 +
            // p[3]), and is read only if bytes remain before the check byte.
            const size_t second = 4 + p[3];
            if (second + 1 < p.size()) item += "|" + half(p, second);
            items.push_back(item + "]");
        } else {
            items.push_back(Hex(p[2]) + (p[0] == 4 ? "(" + Hex(p[3]) + ")" : ""));
        }
    }
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

// Flags 0, since these passes look at stations rather than line counts.
Packet Two(const std::string& data, uint8_t command = cmd::kPrintRecJrn) { return Line(command, data, 0); }
Packet Feed(uint8_t command, uint8_t lines) { return MakeCommandArg(command, lines); }

TEST(PrintJob, DuplicateStationData) {
    // Duplicating repeats the data, each copy with its own count. Two copies of 125 bytes take 1 +
    // 125 + 1 + 125 = 252 bytes, a length byte of 255 and still 251 under the limit check. Two
    // copies of 126 do not fit, so the line splits into single-station 81 and 82 packets.
    const ListCase cases[] = {
        {"both stations print the line", List({Two("AB")}), "83[AB|AB]"},
        {"other packets stay", List({Feed(0xA3, 2), Line(0x81, "AB", 0), Two("C")}), "A3(02) 81[AB] 83[C|C]"},
        {"125 bytes fit twice", List({Two(std::string(125, 'A'))}), "83[#125|#125]"},
        {"126 bytes go as two packets", List({Two(std::string(126, 'A'))}), "81[#126] 82[#126]"},
    };
    ExpectCases(cases, [](PacketList& list) { DuplicateStationData(list, cmd::kPrintRecJrn); }, Stations);
    PacketList list = List({Two("AB")});
    DuplicateStationData(list, cmd::kPrintRecJrn);
    EXPECT_EQ(AsHex(list), "09 00 83 02 41 42 02 41 42 00");

    // For the journal-slip command, the split gives 84 before 82.
    PacketList slip = List({Two(std::string(200, 'S'), cmd::kPrintJrnSlp)});
    DuplicateStationData(slip, cmd::kPrintJrnSlp);
    EXPECT_EQ(Stations(slip), "84[#200] 82[#200]");
}

TEST(PrintJob, CombineStationLists) {
    const std::string long130(130, 'L');
    const struct {
        const char* what;
        uint8_t command;
        PacketList station, journal;
        std::string expected;
    } cases[] = {
        {"lines pair up", 0x83, List({Two("R1"), Two("R2")}), List({Two("J1"), Two("J2")}), "83[R1|J1] 83[R2|J2]"},
        {"the receipt's extra line", 0x83, List({Two("R1"), Two("R2")}), List({Two("J1")}), "83[R1|J1] 81[R2]"},
        {"the journal's extra line", 0x83, List({Two("R1")}), List({Two("J1"), Two("J2")}), "83[R1|J1] 82[J2]"},
        {"one feed serves both", 0x83, List({Feed(0xA3, 2)}), List({Feed(0xA3, 3)}), "A3(02)"},
        {"a line against a feed", 0x83, List({Two("R1")}), List({Feed(0xA3, 1)}), "81[R1] A2(01)"},
        {"a feed against a line", 0x83, List({Feed(0xA3, 1)}), List({Two("J1")}), "82[J1] A1(01)"},
        {"the journal's own command first", 0x83, List({Two("R1")}), List({Feed(0xA2, 2), Two("J1")}),
         "A2(02) 83[R1|J1]"},
        {"the receipt's own command first", 0x83, List({kCut, Two("R1")}), List({Two("J1")}), "B0 83[R1|J1]"},
        {"a receipt feed against the two-station feed", 0x83, List({Feed(0xA1, 3)}), List({Feed(0xA3, 3)}), "A3(03)"},
        {"an empty journal half", 0x83, List({Two("R1"), Feed(0xA3, 1)}), PacketList{}, "81[R1] A1(01)"},
        {"an empty receipt half", 0x83, PacketList{}, List({Two("J1"), Feed(0xA3, 2)}), "82[J1] A2(02)"},
        {"raw lines pair with nothing", 0x83, List({Raw({0, 0x81, 1})}), List({Raw({0, 0x82, 1})}), "raw raw"},
        {"halves too long for one packet", 0x83, List({Two(long130)}), List({Two(long130)}), "81[#130] 82[#130]"},
        {"halves one byte over a packet", 0x83, List({Two(std::string(125, 'R'))}),
         List({Two(std::string(126, 'J'))}), "81[#125] 82[#126]"},
        {"halves that fill a packet", 0x83, List({Two(std::string(125, 'R'))}), List({Two(std::string(125, 'J'))}),
         "83[#125|#125]"},
        {"slip and journal", 0x86, List({Two("S1", 0x86), Two("S2", 0x86)}), List({Two("J1", 0x86)}),
         "86[S1|J1] 84[S2]"},
        {"slip feed against a journal line", 0x86, List({Feed(0xA6, 1)}), List({Two("J1", 0x86)}), "82[J1] A4(01)"},
    };
    // Lines pair in order into the two-station command, and leftovers become single-station lines.
    // Commands of one station alone go ahead of the pairing, and a feed against a line becomes the
    // other station's own feed. Raw packets pair with nothing. The journal list always ends empty,
    // its packets moved into station.
    for (const auto& c : cases) {
        PacketList station = c.station;
        PacketList journal = c.journal;
        CombineStationLists(station, journal, c.command);
        EXPECT_EQ(Stations(station), c.expected) << c.what;
        EXPECT_TRUE(journal.empty()) << c.what;
        ExpectWellFormed(station, c.what);
    }
    PacketList station = List({Two("R")});
    PacketList journal = List({Two("JJ")});
    CombineStationLists(station, journal, cmd::kPrintRecJrn);
    // "R" and "JJ" combine as count 01 with 52, then count 02 with 4A 4A, after command 83.
    EXPECT_EQ(AsHex(station), "08 00 83 01 52 02 4A 4A 00");
}

TEST(PrintJob, AppendCommandPackets) {
    const struct {
        const char* what;
        std::optional<uint8_t> argument;
        int32_t count;
        size_t packets;
    } cases[] = {
        {"three feeds", std::nullopt, 3, 3}, {"one with argument", 5, 1, 1}, {"none", std::nullopt, 0, 0},
        {"negative", std::nullopt, -4, 0},   {"at most 255", std::nullopt, 100000, 255},
    };
    // Count is clamped: negative gives no packets and 100000 gives 255. Only the first packet is
    // compared, with or without argument 5.
    for (const auto& c : cases) {
        PacketList list;
        AppendCommandPackets(list, cmd::kFeedReceipt, c.argument, c.count);
        ASSERT_EQ(list.size(), c.packets) << c.what;
        if (!list.empty()) {
            EXPECT_EQ(list.front(), c.argument ? MakeCommandArg(0xA1, 5) : MakeCommand(0xA1)) << c.what;
        }
    }
}

// The submit path of a thermal text job: lines, closing line feed, merging, filler.
TextJob Submit(const StationText& s, const std::string& text) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.empty() ? 1 : text.size()]);
    std::copy(text.begin(), text.end(), bytes.get());
    int32_t font = s.defaultFont;
    TextJob job = BuildThermalTextJob(s, bytes.get(), text.size(), font);
    // A failed build returns at once, without running the later passes.
    if (job.result != 0) return job;
    // The trailing line feed comes before merging, and the filler comes last, so only a job with
    // no packets at all gets it.
    AddTrailingLineFeed(job.packets, s.PrintCommand());
    MergeLines(job.packets, s.PrintCommand());
    AddFillerIfEmpty(job.packets, s.model);
    return job;
}

TEST(PrintJob, ReceiptTextToPackets) {
    StationText wrap = JobReceipt();
    wrap.lineChars = 4;
    wrap.wrapRound = true;
    StationText journal = JobReceipt();
    journal.station = kStationJournal;
    const struct {
        const char* what;
        StationText station;
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain lines", JobReceipt(), "AB\nCD\n", "0A 22 81 06 41 42 0A 43 44 0A 00"},
        {"a centred line", JobReceipt(), "\x1b|cA" "AB\n", "0B 21 81 07 20 20 20 20 41 42 0A 00"},
        {"a right-aligned line ended by CR", JobReceipt(), "\x1b|rA" "ABC\r",
         "0F 21 81 0B 20 20 20 20 20 20 20 41 42 43 0A 00"},
        {"a double-height line after a plain one", JobReceipt(), "A\n\x1b|3C" "B\n", "0A 62 81 06 41 0D 1B 42 1B 0A 00"},
        {"a double-height first line", JobReceipt(), "\x1b|3C" "A\n", "09 62 81 05 0D 1B 41 1B 0A 00"},
        {"feed and cut", JobReceipt(), "A\n\x1b|fP", "06 21 81 02 41 0A 00 | 04 00 A1 05 00 | 03 00 B0 00"},
        {"a long line wraps", wrap, "ABCDEF", "0C 22 81 08 41 42 43 44 0D 45 46 0A 00"},
        {"text without line end", JobReceipt(), "AB", "07 21 81 03 41 42 0A 00"},
        {"six lines go as five and one", JobReceipt(), "1\n2\n3\n4\n5\n6\n",
         "0E 25 81 0A 31 0A 32 0A 33 0A 34 0A 35 0A 00 | 06 21 81 02 36 0A 00"},
        {"the journal's command", journal, "A\n", "06 21 82 02 41 0A 00"},
        {"no text: the filler", JobReceipt(), "", "03 00 F0 00"},
    };
    // With lineChars 10, centring "AB" adds (10 - 2) / 2 = 4 spaces and right alignment of "ABC"
    // adds 7. A width of 4 wraps "ABCDEF" as ABCD, CR, EF, LF. Empty text yields only the filler.
    for (const auto& c : cases) {
        const TextJob job = Submit(c.station, c.text);
        EXPECT_EQ(job.result, 0) << c.what;
        EXPECT_EQ(AsHex(job.packets), c.expected) << c.what;
    }
}

TEST(PrintJob, TextLinesWithinThePacketLimit) {
    StationText wide = JobReceipt();
    wide.lineChars = 300;
    // 251 bytes are a full line; the CR that ends it does not fit.
    EXPECT_EQ(Submit(wide, std::string(251, 'A')).result, 106);
    EXPECT_TRUE(Submit(wide, std::string(251, 'A')).packets.empty());
    // 250 bytes plus the closing LF make exactly 251.
    EXPECT_EQ(Submit(wide, std::string(250, 'A')).result, 0);

    // Centring pads with what is left of the packet.
    const TextJob centred = Submit(wide, "\x1b|cA" + std::string(220, 'A') + "\n");
    ASSERT_EQ(centred.result, 0);
    // 220 characters and the LF leave 251 - 220 - 1 = 30 bytes, all of them padding in front; byte
    // 4 is the first data byte.
    EXPECT_EQ(Shapes(centred.packets), "81 21 251");
    EXPECT_EQ(std::string(centred.packets[0].begin() + 4, centred.packets[0].begin() + 34), std::string(30, ' '));
    EXPECT_EQ(centred.packets[0][34], 'A');
}

TEST(PrintJob, RequestsOfAJob) {
    JobTarget target;
    target.station = kStationReceipt;
    target.outputId = 7;
    target.type = rtype::kAsync;
    target.job = 9;
    target.lineWidth = 4;
    // With lineWidth 4, raw image lines are fitted to 2 + 4 bytes: three columns gain a 0 and six
    // are cut to four. The raw packet of zeros becomes an empty marker.
    PacketList list = List({Line(0x81, "A\n", 0x62), Raw({0, 0x81, 1, 2, 3}), Raw({0, 0x81, 1, 2, 3, 4, 5, 6}),
                            Raw({0, 0, 0, 0}), kCut});
    // JobRequests consumes the list, which is left empty.
    const std::vector<Request> requests = JobRequests(std::move(list), target);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(requests.size(), 5u);
    const std::vector<Packet> packets = {
        {6, 0, 0x81, 2, 'A', '\n', 0},  // the flags gone, the check byte reserved
        {0, 0x81, 1, 2, 3, 0},          // a short image line completed with blank columns
        {0, 0x81, 1, 2, 3, 4},          // a long one cut to the line width
        {},                             // a marker
        {3, 0, 0xB0, 0},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        EXPECT_EQ(r.packet, packets[i]) << i;
        EXPECT_EQ(r.station, kStationReceipt) << i;
        EXPECT_EQ(r.outputId, 7) << i;
        EXPECT_EQ(r.type, rtype::kAsync) << i;
        EXPECT_EQ(r.job, 9u) << i;
        // Only the final request is marked last.
        EXPECT_EQ(r.last, i + 1 == requests.size()) << i;
        EXPECT_EQ(r.retryMarker, 0u) << i;
    }
    EXPECT_EQ(FormOf(requests[0].packet), PacketForm::kFramed);
    EXPECT_EQ(FormOf(requests[1].packet), PacketForm::kRaw);
    EXPECT_EQ(FormOf(requests[3].packet), PacketForm::kMarker);
    // An empty list yields no requests at all.
    EXPECT_TRUE(JobRequests(PacketList{}, target).empty());

    const struct {
        int32_t width;
        size_t length;
    } widths[] = {{576, 578}, {300, 402}, {0, 2}, {-5, 2}, {1 << 30, 4098}};
    // Nonpositive widths give 2, and a width of 1 << 30 gives 4098.
    for (const auto& w : widths) EXPECT_EQ(RawRequestLength(w.width), w.length) << w.width;
}

// A command 0xD0 packet whose first data byte v drives the retry marking, followed by "xyz".
Packet Image(uint8_t v) { return Line(0xD0, std::string(1, static_cast<char>(v)) + "xyz", 0); }

TEST(PrintJob, RetryMarkersOfDoubleByteImages) {
    constexpr uint32_t kKeep = kRetryKeep, kEnd = kRetryGroupEnd;
    const Packet other = Line(0x81, "A\n", 0x21);
    const struct {
        const char* what;
        PacketList list;
        bool dbcs;
        char type;
        std::vector<uint32_t> markers;
    } cases[] = {
        {"a group stays on what follows", List({Image(0x41), other, Image(0x22)}), true, 'A',
         {kKeep | 1, kKeep | 1, kKeep | 2}},
        {"group 3 ends it", List({Image(0x41), Image(0x43), other}), true, 'A', {kKeep | 1, kKeep | kEnd | 3, 0}},
        {"group 3 alone", List({other, Image(0x63), other}), true, 'A', {0, kKeep | kEnd | 3, 0}},
        {"bit 0x10 opens none", List({Image(0x51), other}), true, 'A', {0, 0}},
        {"kinds 0x00, 0xA0 and 0xE0 open none", List({Image(0x01), Image(0xA1), Image(0xE1)}), true, 'A', {0, 0, 0}},
        {"kind 0xC0 opens one", List({Image(0xC4)}), true, 'A', {kKeep | 4}},
        {"not in DbcsMode", List({Image(0x41)}), false, 'A', {0}},
        {"not asynchronous", List({Image(0x41)}), true, 'S', {0}},
        {"transaction output", List({Image(0x41)}), true, 'T', {0}},
    };
    // With DbcsMode on and type 'A', an image opens a group: kKeep plus the low nibble of v,
    // repeated on the packets after it until another image changes it. Group 3 adds
    // kRetryGroupEnd, and what follows gets 0. Type 'S' or 'T', or DbcsMode off, leaves every
    // marker 0.
    for (const auto& c : cases) {
        JobTarget target;
        target.dbcsMode = c.dbcs;
        target.type = c.type;
        const std::vector<Request> requests = JobRequests(PacketList(c.list), target);
        std::vector<uint32_t> markers;
        for (const Request& r : requests) markers.push_back(r.retryMarker);
        EXPECT_EQ(markers, c.markers) << c.what;
    }
}


// A synchronous receipt through the protocol engine to the simulated printer: every packet framed
// with its check byte and sequence number, the printed data as assembled, one job result.
TEST(PrintJob, EngineSendsAssembledJob) {
    platform::ManualClock clock;
    ResultSink events;
    DecoderConfig config;
    config.recEmptySensor = config.coverSensor = true;
    ProtocolEngine engine(EngineConfig{config, 12000}, clock, events);
    printersim::PrinterSimulator printer(printersim::Kind::kThermal);

    // A centred bold heading, twelve item lines, a double-height total, then feed and cut, laid
    // out at 20 characters.
    std::string text = "\x1b|cA\x1b|bCSHOP\n\x1b|N";
    for (int i = 0; i < 12; ++i) text += "ITEM      1.00\n";
    text += "\x1b|3CTOTAL\n\x1b|fP";
    StationText s = JobReceipt();
    s.lineChars = 20;
    TextJob job = Submit(s, text);
    ASSERT_EQ(job.result, 0);
    std::vector<Packet> printed;
    // Keeps each packet from byte 3 up to before the check byte, the part the engine must deliver
    // unchanged.
    for (const Packet& p : job.packets) printed.emplace_back(p.begin() + 3, p.end() - 1);

    JobTarget target;
    target.station = kStationReceipt;
    target.type = rtype::kSync;
    target.job = engine.NewJob();
    // Every request is queued in list order under the one job id from NewJob.
    for (Request& r : JobRequests(std::move(job.packets), target)) engine.Queue(std::move(r));
    // Up to 50 rounds, stopping once a job result arrives. Each round hands every pending write to
    // the simulator and confirms it, feeds back the printer's answers, polls, then moves the
    // manual clock 10 ticks.
    for (int pass = 0; pass < 50 && events.jobs.empty(); ++pass) {
        while (auto bytes = engine.NextWrite()) {
            printer.OnWrite(bytes->data(), bytes->size(), clock.TickCount());
            engine.WriteDone(WriteResult::kDone);
        }
        const std::vector<uint8_t> answers = printer.TakeOutput(clock.TickCount());
        engine.OnBytes(answers.data(), answers.size());
        engine.Poll();
        clock.Advance(10);
    }
    ASSERT_EQ(events.jobs.size(), 1u);
    EXPECT_EQ(events.jobs[0].resultCode, 0);
    EXPECT_EQ(printer.checkErrors(), 0);
    EXPECT_EQ(printer.sequenceErrors(), 0);
    // The single fP in the text yields one cut.
    EXPECT_EQ(printer.cuts(), 1);
    ASSERT_EQ(printer.received().size(), printed.size());
    for (size_t i = 0; i < printed.size(); ++i) {
        const Packet& wire = printer.received()[i].bytes;
        // The second wire byte carries a sequence number counting 0 to 15 and wrapping, so packet
        // 16 is back at 0.
        EXPECT_EQ(wire[1], i & 0x0F);
        EXPECT_EQ(Packet(wire.begin() + 3, wire.end() - 1), printed[i]) << i;
    }
}

}  // namespace
