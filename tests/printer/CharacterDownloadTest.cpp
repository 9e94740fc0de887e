/*
 * Checks that character download files for thermal and dot-impact printers are validated, split
 * into packets and turned into engine requests. Helpers build synthetic files: thermal ones have a
 * 16-byte header and fixed-size records, dot ones a 512-byte header, a length word and 56
 * character patterns. Each test loads a file through LoadCharacterFile, then either passes the
 * result to BuildCharacterPackets or asks BuildCharacterClear for blank characters. It then
 * inspects packet layout, command bytes and which records survive. The last test runs the packets
 * through JobRequests and FramePacket.
 */
#include "services/printer/core/CharacterDownload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "services/printer/core/PrinterPacket.h"

namespace {

using namespace printer;
using Bytes = std::vector<uint8_t>;

// In the cases, the Asian thermal model accepts only 24-dot files, and its user rows are 0xAD and
// 0xAE rather than 0x29 and 0x2A.
const PrinterModel kThermalPrinter{kKindThermal, kVariantThermal};
const PrinterModel kAsianThermal{kKindThermal, kVariantAsianThermal};
const PrinterModel kJapaneseDot{kKindDotImpact, kVariantJapaneseDot};

// The two address bytes that open every thermal record.
struct Cell {
    uint8_t row;
    uint8_t cell;
};

// A thermal file of the cells, each record's pattern filled with its index + 1.
Bytes ThermalFile(uint8_t dots, const std::vector<Cell>& cells) {
    // Each record is two address bytes plus its pattern: 72 pattern bytes for 24 dots, 32 for 16.
    const size_t recordSize = dots == 24 ? 74 : 34;
    // Header layout: bytes 0 and 1 hold the little-endian file length, byte 2 the record count,
    // and bytes 3 and 4 the dot size twice; the rest of the 16 bytes stays zero.
    Bytes f(16, 0);
    f[2] = static_cast<uint8_t>(cells.size());
    f[3] = f[4] = dots;
    for (size_t i = 0; i < cells.size(); ++i) {
        f.push_back(cells[i].row);
        f.push_back(cells[i].cell);
        // Filling with i + 1 lets a test tell which record a packet carries from its last byte;
        // the value wraps past 255.
        f.insert(f.end(), recordSize - 2, static_cast<uint8_t>(i + 1));
    }
    // The length is written only after all records are in: two 24-dot records give 16 + 2 × 74 =
    // 164.
    f[0] = static_cast<uint8_t>(f.size());
    f[1] = static_cast<uint8_t>(f.size() >> 8);
    return f;
}

std::vector<Cell> UserCells(size_t count) {
    std::vector<Cell> cells;
    // Consecutive cells 0x21, 0x22 and onward, all in row 0x29.
    for (size_t i = 0; i < count; ++i) cells.push_back({0x29, static_cast<uint8_t>(0x21 + i)});
    return cells;
}

// A dot-impact file of the length; character k's bytes are k + 1.
Bytes DotFile(size_t length) {
    // Only a length of 2530 selects the 36-byte form; any other length gets the 30-byte form's
    // leading bytes and character size.
    const bool full = length == 2530;
    Bytes f(length, 0);
    const Bytes magic = full ? Bytes{0x4D, 0x5A, 0xE2, 0x01, 0x05} : Bytes{0x4D, 0x5A, 0x92, 0x00, 0x05};
    std::copy(magic.begin(), magic.end(), f.begin());
    // The length word at bytes 512 and 513 counts the data after itself: 2530 - 514 = 2016 = 56 ×
    // 36, and 2194 - 514 = 1680 = 56 × 30.
    const size_t data = length - 512;
    f[512] = static_cast<uint8_t>(data - 2);
    f[513] = static_cast<uint8_t>((data - 2) >> 8);
    const size_t size = full ? 36 : 30;
    for (size_t k = 0; k < 56; ++k) std::fill_n(f.begin() + 514 + k * size, size, static_cast<uint8_t>(k + 1));
    return f;
}

CharacterFile Load(PrinterModel model, Bytes bytes) {
    const size_t length = bytes.size();
    // Passes the vector's own size as the declared length, so the declared and delivered lengths
    // agree.
    return LoadCharacterFile(model, length, std::move(bytes));
}

// The assembly layout: N + 1 bytes, within the data limit, the check byte reserved.
void ExpectAssemblyLayout(const Bytes& p) {
    // The leading byte counts every byte after itself, so five bytes give p[0] = 4; byte 1 and the
    // final byte must be zero.
    ASSERT_GE(p.size(), 5u);
    EXPECT_EQ(p.size(), p[0] + 1u);
    EXPECT_LE(p[0] - 4u, kMaxPacketData);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p.back(), 0);
}

// The row and cell of each record of a thermal packet.
std::vector<std::pair<uint8_t, uint8_t>> RecordsOf(const Bytes& p, size_t recordSize) {
    std::vector<std::pair<uint8_t, uint8_t>> cells;
    // Records start at byte 5 and are read only while a whole record plus at least one trailing
    // byte fits, which excludes the check byte; only the first two bytes of each record are kept.
    for (size_t at = 5; at + recordSize < p.size(); at += recordSize) cells.emplace_back(p[at], p[at + 1]);
    return cells;
}

TEST(CharacterDownloadTest, MalformedThermalFilesAreRefused) {
    struct Case {
        const char* name;
        PrinterModel model;
        Bytes file;
        int32_t result;
    };
    // Each malformed copy starts from a valid file and breaks one thing; the test expects 207 for
    // every such fault.
    Bytes wrongLength = ThermalFile(24, UserCells(2));
    // Flipping the low bit makes the length field differ from the real length by one.
    wrongLength[0] ^= 1;
    Bytes countTooBig = ThermalFile(24, UserCells(2));
    // Claims three records where only two are present.
    countTooBig[2] = 3;
    Bytes countZero = ThermalFile(24, UserCells(2));
    countZero[2] = 0;
    Bytes sizesDiffer = ThermalFile(24, UserCells(2));
    // Header bytes 3 and 4 must agree.
    sizesDiffer[4] = 16;
    Bytes oddSize = ThermalFile(16, UserCells(2));
    // 20 is neither of the two dot sizes.
    oddSize[3] = oddSize[4] = 20;
    Bytes tooShort = ThermalFile(16, UserCells(1));
    // Drops the last pattern byte but updates the length field, so only the incomplete record
    // betrays it.
    tooShort.pop_back();
    tooShort[0] = static_cast<uint8_t>(tooShort.size());
    Bytes sixteenFor24 = ThermalFile(16, UserCells(4));  // a 24-dot header would need more records
    // Four 16-dot records are 4 × 34 = 136 bytes, while 24 dots would need 4 × 74 = 296.
    sixteenFor24[3] = sixteenFor24[4] = 24;
    const Case cases[] = {
        {"24 dots", kThermalPrinter, ThermalFile(24, UserCells(2)), 0},
        {"16 dots", kThermalPrinter, ThermalFile(16, UserCells(1)), 0},
        {"largest", kThermalPrinter, ThermalFile(24, UserCells(188)), 0},
        {"wrong length field", kThermalPrinter, wrongLength, 207},
        {"count too big for the file", kThermalPrinter, countTooBig, 207},
        {"no characters", kThermalPrinter, countZero, 207},
        {"dot sizes differ", kThermalPrinter, sizesDiffer, 207},
        {"unknown dot size", kThermalPrinter, oddSize, 207},
        {"shorter than any file", kThermalPrinter, tooShort, 207},
        {"records too short for the size", kThermalPrinter, sixteenFor24, 207},
        {"16 dots on AsianThermal", kAsianThermal, ThermalFile(16, UserCells(1)), 207},
        {"24 dots on AsianThermal", kAsianThermal, ThermalFile(24, UserCells(1)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CharacterFile f = Load(c.model, c.file);
        EXPECT_EQ(f.result, c.result);
        // A refusal must leave the bytes empty, and a success must keep them.
        EXPECT_EQ(f.bytes.empty(), c.result != 0);
    }
    // More than 188 characters do not fit the count byte's range nor the longest file.
    Bytes tooLong = ThermalFile(24, UserCells(188));
    // One byte past 188 full records: 16 + 188 × 74 + 1 = 13929 bytes, while the length field
    // still says 13928.
    tooLong.push_back(0);
    EXPECT_EQ(LoadCharacterFile(kThermalPrinter, tooLong.size(), tooLong).result, 207);
}

TEST(CharacterDownloadTest, FewerBytesThanTheFileLengthAreAReadError) {
    const Bytes thermal = ThermalFile(24, UserCells(2));
    // The test expects 111 when fewer bytes arrive than the declared length.
    EXPECT_EQ(
        LoadCharacterFile(kThermalPrinter, thermal.size(), Bytes(thermal.begin(), thermal.end() - 1)).result,
        111);
    // The length is judged first: a reader need not read an over-long file at all.
    EXPECT_EQ(LoadCharacterFile(kThermalPrinter, 1u << 30, Bytes{}).result, 207);
    EXPECT_EQ(LoadCharacterFile(kJapaneseDot, 1u << 30, Bytes{}).result, 207);

    const Bytes dot = DotFile(2530);
    // 513 bytes cut the length word at bytes 512 and 513.
    EXPECT_EQ(LoadCharacterFile(kJapaneseDot, dot.size(), Bytes(dot.begin(), dot.begin() + 513)).result, 111);
    EXPECT_EQ(LoadCharacterFile(kJapaneseDot, dot.size(), Bytes(dot.begin(), dot.end() - 1)).result, 111);
    Bytes badMagic(dot.begin(), dot.begin() + 514);
    badMagic[0] = 0;
    // Though still short of 2530 bytes, a wrong first byte yields 207, not 111.
    EXPECT_EQ(LoadCharacterFile(kJapaneseDot, dot.size(), badMagic).result, 207);

    // Bytes beyond the length are not the file's.
    Bytes longer = thermal;
    longer.resize(longer.size() + 100, 0xEE);
    const CharacterFile f = LoadCharacterFile(kThermalPrinter, thermal.size(), longer);
    EXPECT_EQ(f.result, 0);
    // Only the declared length is kept; the 100 filler bytes are dropped.
    EXPECT_EQ(f.bytes, thermal);
}

TEST(CharacterDownloadTest, MalformedDotFilesAreRefused) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t result;
        CharacterForm form;
    };
    Bytes otherMagic = DotFile(2530);
    // Gives a 2530-byte file the 2194-byte form's bytes 2 and 3.
    otherMagic[2] = 0x92;
    otherMagic[3] = 0x00;
    Bytes badWord = DotFile(2194);
    // Flipping bit 1 of the word's low byte makes it disagree with 2194 - 514 = 1680.
    badWord[512] ^= 2;
    Bytes longer = DotFile(2530);
    // 2531 bytes matches neither known length.
    longer.push_back(0);
    const Case cases[] = {
        {"2530 bytes", DotFile(2530), 0, CharacterForm::kDot36},
        {"2194 bytes", DotFile(2194), 0, CharacterForm::kDot30},
        {"magic of the other form", otherMagic, 207, CharacterForm::kNone},
        {"wrong data length word", badWord, 207, CharacterForm::kNone},
        {"wrong length", longer, 207, CharacterForm::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CharacterFile f = Load(kJapaneseDot, c.file);
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(f.form, c.form);
        if (c.result == 0) {
            // The loaded bytes start at the length word, with the 512-byte header dropped.
            EXPECT_EQ(f.bytes, Bytes(c.file.begin() + 512, c.file.end()));
        }
    }
}

// Thermal packets carry three 74-byte records (222 bytes) or seven 34-byte records (238 bytes), so
// ten records split 3 + 3 + 3 + 1 and 7 + 3. Every packet but the last has 0xC2 in byte 2, and the
// last has 0xC4.
TEST(CharacterDownloadTest, ThermalRecordsGoThreeOrSevenAPacketTheLastEndingTheDownload) {
    struct Case {
        uint8_t dots;
        size_t recordSize;
        uint8_t sizeByte;
        std::vector<size_t> perPacket;
    };
    const Case cases[] = {{24, 74, 0x24, {3, 3, 3, 1}}, {16, 34, 0x16, {7, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dots);
        const std::vector<Cell> cells = UserCells(10);
        PacketList list;
        BuildCharacterPackets(Load(kThermalPrinter, ThermalFile(c.dots, cells)), kThermalPrinter, list);
        ASSERT_EQ(list.size(), c.perPacket.size());
        size_t next = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const Bytes& p = list[i];
            ExpectAssemblyLayout(p);
            EXPECT_EQ(p[2], i + 1 == list.size() ? 0xC4 : 0xC2);
            EXPECT_EQ(p[3], c.sizeByte);
            EXPECT_EQ(p[4], c.perPacket[i] * c.recordSize);
            // The length byte is the record bytes plus five: bytes 1 to 4 and the check byte.
            EXPECT_EQ(p[0], p[4] + 5);
            for (size_t r = 0; r < c.perPacket[i]; ++r, ++next) {
                const uint8_t* record = &p[5 + r * c.recordSize];
                // Record byte 1 is the cell, and cells keep their file order across packets.
                EXPECT_EQ(record[1], cells[next].cell);
                EXPECT_EQ(record[c.recordSize - 1], next + 1);  // the pattern went along whole
            }
        }
    }
}

// In these cases, a record stays when its row is one of the model's two user rows or its cell is
// one of its 94 user cells. For the Asian model these are rows 0xAD and 0xAE with cells 0xA1 to
// 0xFE, so 0x29/0x21 is dropped there. When nothing survives, no packet is built.
TEST(CharacterDownloadTest, EveryRecordOutsideTheUserRowsIsLeftOut) {
    struct Case {
        const char* name;
        PrinterModel model;
        std::vector<Cell> cells;
        std::vector<std::vector<std::pair<uint8_t, uint8_t>>> packets;
    };
    const Case cases[] = {
        {"runs of bad records",
         kThermalPrinter,
         {{0x29, 0x21}, {0x30, 0x10}, {0x00, 0x00}, {0xFF, 0x7F}, {0x2A, 0x7E}, {0x50, 0x80}, {0x29, 0x22}},
         {{{0x29, 0x21}, {0x2A, 0x7E}, {0x29, 0x22}}}},
        {"a user row or a user cell is enough",
         kThermalPrinter,
         {{0x29, 0x10}, {0x50, 0x30}},
         {{{0x29, 0x10}, {0x50, 0x30}}}},
        {"bad records at the end leave no empty packet",
         kThermalPrinter,
         {{0x29, 0x21}, {0x29, 0x22}, {0x29, 0x23}, {0x00, 0x00}, {0x01, 0x01}},
         {{{0x29, 0x21}, {0x29, 0x22}, {0x29, 0x23}}}},
        {"bad records only", kThermalPrinter, {{0x00, 0x00}, {0x28, 0x7F}, {0x2B, 0x20}}, {}},
        {"AsianThermal rows",
         kAsianThermal,
         {{0x29, 0x21}, {0xAD, 0xA1}, {0x00, 0x00}, {0xAE, 0xFE}, {0xAF, 0xFF}},
         {{{0xAD, 0xA1}, {0xAE, 0xFE}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketList list;
        BuildCharacterPackets(Load(c.model, ThermalFile(24, c.cells)), c.model, list);
        ASSERT_EQ(list.size(), c.packets.size());
        for (size_t i = 0; i < list.size(); ++i) {
            ExpectAssemblyLayout(list[i]);
            EXPECT_EQ(list[i][2], i + 1 == list.size() ? 0xC4 : 0xC2);
            EXPECT_EQ(RecordsOf(list[i], 74), c.packets[i]);
        }
    }
}

// 56 characters at six a packet fill nine packets and leave two for a tenth. Every slot is 36
// bytes, even for the 30-byte form, whose last three columns stay zero. The length byte adds four
// for bytes 1 to 3 and the check byte.
TEST(CharacterDownloadTest, DotCharactersGoSixAPacketWithoutAdjacentDots) {
    for (size_t length : {2530u, 2194u}) {
        SCOPED_TRACE(length);
        const size_t size = length == 2530 ? 36 : 30;
        PacketList list;
        BuildCharacterPackets(Load(kJapaneseDot, DotFile(length)), kJapaneseDot, list);
        ASSERT_EQ(list.size(), 10u);
        for (size_t i = 0; i < 10; ++i) {
            const Bytes& p = list[i];
            ExpectAssemblyLayout(p);
            const size_t characters = i < 9 ? 6 : 2;
            EXPECT_EQ(p[0], characters * 36 + 4);
            EXPECT_EQ(p[2], 0xE8);
            EXPECT_EQ(p[3], characters * 36);
            for (size_t j = 0; j < characters; ++j) {
                const uint8_t v = static_cast<uint8_t>(i * 6 + j + 1);
                const uint8_t* slot = &p[4 + j * 36];
                // Equal columns one after another: every other column loses all its dots.
                for (size_t col = 0; col < 18; ++col) {
                    // Every column of character k holds k + 1 in both bytes, so the filter clears
                    // each odd column and keeps each even one; columns past the form's size must
                    // be zero.
                    const uint8_t expected = col * 2 < size && col % 2 == 0 ? v : 0;
                    EXPECT_EQ(slot[col * 2], expected) << "character " << j << " column " << col;
                    EXPECT_EQ(slot[col * 2 + 1], expected) << "character " << j << " column " << col;
                }
            }
        }
    }
}

TEST(CharacterDownloadTest, AdjacentColumnFilterWorksOnTheFilteredColumnBefore) {
    Bytes file = DotFile(2530);
    // Character 0: columns 0xFFFF, 0x0F0F, 0xFFFF, 0x00F0: the second loses everything, so the third
    // keeps everything, and the fourth loses what the third keeps.
    const uint16_t columns[] = {0xFFFF, 0x0F0F, 0xFFFF, 0x00F0, 0x8001, 0x0003};
    // Blanks character 0, then writes six little-endian columns into it.
    std::fill_n(file.begin() + 514, 36, 0);
    for (size_t k = 0; k < 6; ++k) {
        file[514 + k * 2] = static_cast<uint8_t>(columns[k]);
        file[515 + k * 2] = static_cast<uint8_t>(columns[k] >> 8);
    }
    PacketList list;
    BuildCharacterPackets(Load(kJapaneseDot, file), kJapaneseDot, list);
    ASSERT_FALSE(list.empty());
    // 0x0003 follows the kept 0x8001 and loses the shared bit 0, leaving 0x0002.
    const uint16_t expected[] = {0xFFFF, 0x0000, 0xFFFF, 0x0000, 0x8001, 0x0002};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(list[0][4 + k * 2] | (list[0][5 + k * 2] << 8), expected[k]) << "column " << k;
    }
}

TEST(CharacterDownloadTest, ClearingSendsBlankCharactersForEveryUserCell) {
    struct Case {
        const char* name;
        PrinterModel model;
        int32_t which;
        size_t packets;
        std::vector<size_t> lastPackets;  // those with 0xC4
    };
    // Each dot size clears two rows of 94 cells: 64 packets for 24 dots and 28 for 16. With both,
    // the 24-dot run comes first, and each run ends with its own 0xC4 packet, at indices 63 and
    // 91.
    const Case cases[] = {
        {"24 dots", kThermalPrinter, 1, 64, {63}},
        {"16 dots", kThermalPrinter, 2, 28, {27}},
        {"both", kThermalPrinter, 3, 92, {63, 91}},
        {"AsianThermal 24 dots", kAsianThermal, 1, 64, {63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketList list;
        ASSERT_EQ(BuildCharacterClear(c.model, c.which, list), 0);
        ASSERT_EQ(list.size(), c.packets);
        std::vector<size_t> last;
        std::vector<std::pair<uint8_t, uint8_t>> cells24, cells16;
        size_t packets24 = 0, packets16 = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const Bytes& p = list[i];
            ExpectAssemblyLayout(p);
            if (p[2] == 0xC4) last.push_back(i);
            const bool dots24 = p[3] == 0x24;
            const size_t recordSize = dots24 ? 74 : 34;
            // Each row: 31 packets of 3 and one of 1, or 13 of 7 and one of 3.
            const size_t inRow = dots24 ? packets24++ % 32 : packets16++ % 14;
            const size_t records = dots24 ? (inRow == 31 ? 1 : 3) : (inRow == 13 ? 3 : 7);
            EXPECT_EQ(p[4], records * recordSize);
            for (const auto& cell : RecordsOf(p, recordSize)) (dots24 ? cells24 : cells16).push_back(cell);
            for (size_t r = 0; r < records; ++r) {
                const uint8_t* pattern = &p[5 + r * recordSize + 2];
                // All pattern bytes after the two address bytes must be zero.
                EXPECT_EQ(std::count(pattern, pattern + recordSize - 2, 0), static_cast<long>(recordSize - 2));
            }
        }
        EXPECT_EQ(last, c.lastPackets);
        // The expected cells are rows R and R + 1, each with cells C through C + 93, in that
        // order.
        const uint8_t row = c.model.variant == kVariantAsianThermal ? 0xAD : 0x29;
        const uint8_t cell = c.model.variant == kVariantAsianThermal ? 0xA1 : 0x21;
        std::vector<std::pair<uint8_t, uint8_t>> userCells;
        for (uint8_t r : {row, static_cast<uint8_t>(row + 1)}) {
            for (size_t k = 0; k < 94; ++k) userCells.emplace_back(r, static_cast<uint8_t>(cell + k));
        }
        EXPECT_EQ(cells24, c.which & 1 ? userCells : decltype(userCells){});
        EXPECT_EQ(cells16, c.which & 2 ? userCells : decltype(userCells){});
    }
}

TEST(CharacterDownloadTest, DotClearIsTheDownloadWithBlankCharacters) {
    // For dot-impact, every valid selector yields the same ten packets: 216 = 6 × 36 data bytes,
    // then 72 = 2 × 36. All data bytes and the check byte are zero.
    for (int32_t which : {1, 2, 3}) {
        PacketList list;
        ASSERT_EQ(BuildCharacterClear(kJapaneseDot, which, list), 0);
        ASSERT_EQ(list.size(), 10u);
        for (size_t i = 0; i < 10; ++i) {
            ExpectAssemblyLayout(list[i]);
            EXPECT_EQ(list[i][2], 0xE8);
            EXPECT_EQ(list[i][3], i < 9 ? 216 : 72);
            EXPECT_EQ(std::count(list[i].begin() + 4, list[i].end(), 0), list[i][3] + 1);
        }
    }
    // Both models refuse 0, 4 and -1 with 106 and add nothing to the list.
    for (int32_t which : {0, 4, -1}) {
        PacketList list;
        EXPECT_EQ(BuildCharacterClear(kThermalPrinter, which, list), 106);
        EXPECT_EQ(BuildCharacterClear(kJapaneseDot, which, list), 106);
        EXPECT_TRUE(list.empty());
    }
}

TEST(CharacterDownloadTest, PacketsBecomeRequestsTheEngineFrames) {
    PacketList list;
    // Four records make two packets (3 + 1). After JobRequests with a default target, each request
    // must be framed, FramePacket with 5 must succeed, and the check byte over the whole packet
    // must come to zero. The final request must carry 0xC4 and its last flag.
    BuildCharacterPackets(Load(kThermalPrinter, ThermalFile(24, UserCells(4))), kThermalPrinter, list);
    const std::vector<Request> requests = JobRequests(std::move(list), JobTarget{});
    ASSERT_EQ(requests.size(), 2u);
    for (Request r : requests) {
        EXPECT_EQ(FormOf(r.packet), PacketForm::kFramed);
        ASSERT_TRUE(FramePacket(r.packet, 5));
        EXPECT_EQ(CheckByte(r.packet.data(), r.packet.size()), 0);
    }
    EXPECT_EQ(CommandOf(requests.back().packet), 0xC4);
    EXPECT_TRUE(requests.back().last);
}

}  // namespace
