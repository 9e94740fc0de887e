/*
 * Tests the Veltro record layer in two parts. ParseRecord takes one record with its CR stripped,
 * classifies it by its leading characters and fills a VeltroRecord with unit, code and data, and
 * for acknowledgements an ack character. SplitTwoLabels then cuts a two-label record into its
 * halves by offset. RecordReader collects bytes across reads and passes each CR-terminated record
 * to a callback. It drops and counts records that are too long, and when its buffer fills without
 * a CR it sheds the oldest bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portservers/scalescanner/core/VeltroRecord.h"
#include "tests/portservers/scalescanner/RecordText.h"

namespace veltro {
namespace {

// Thirteen- and eight-digit bodies that the cases combine with F and FF prefixes into single and
// paired labels.
const std::string k13 = "4901234567894";
const std::string k8 = "49012347";

// One expected ParseRecord outcome: record is the input without CR, data is what record.data must
// hold afterwards, and ack is the expected ackCharacter, which defaults to 0.
struct ParseCase {
    const char* name;
    std::string record;  // without CR
    RecordKind kind;
    int32_t unit;
    int32_t code;
    std::string data;  // as delivered
    uint8_t ack = 0;
};

TEST(ParseRecord, ClassifiesByFirstCharacter) {
    const std::string digits26 = k13 + k13;
    const std::string digits16 = k8 + k8;
    // Note the rewriting cases: C followed by 26 digits comes back as two F-prefixed EAN-13
    // labels, and C with 16 digits as two FF-prefixed EAN-8 labels, while 21 digits fit neither
    // and stay whole with kCodeNone. Scale answers get their CR back in data under unit 2.
    // Identifications pass only at 9 to 14 characters.
    const std::vector<ParseCase> cases = {
        {"UPC-A", "A012345678905", RecordKind::kLabel, 1, kCodeUpcA, "A012345678905"},
        {"UPC-E", "E01234565", RecordKind::kLabel, 1, kCodeUpcE, "E01234565"},
        {"EAN-8", "FF" + k8, RecordKind::kLabel, 1, kCodeEan8, "FF" + k8},
        {"EAN-13", "F" + k13, RecordKind::kLabel, 1, kCodeEan13, "F" + k13},
        {"UPC-D", "D1234", RecordKind::kLabel, 1, kCodeUpcD, "D1234"},
        {"Code 39 L", "L*ABC*", RecordKind::kLabel, 1, kCodeCode39, "L*ABC*"},
        {"Code 39 M", "MABC", RecordKind::kLabel, 1, kCodeCode39, "MABC"},
        {"Codabar N", "NA123A", RecordKind::kLabel, 1, kCodeCodabar, "NA123A"},
        {"Codabar S", "S123", RecordKind::kLabel, 1, kCodeCodabar, "S123"},
        {"ITF P", "P1234", RecordKind::kLabel, 1, kCodeInterleaved2of5, "P1234"},
        {"ITF T", "T1234", RecordKind::kLabel, 1, kCodeInterleaved2of5, "T1234"},
        {"Code 128", "Qabc", RecordKind::kLabel, 1, kCodeCode128, "Qabc"},
        {"two EAN-13", "F" + k13 + "F" + k13, RecordKind::kLabel, 1, kCodeEan13Ean13, "F" + k13 + "F" + k13},
        {"EAN-13 + EAN-8", "F" + k13 + "FF" + k8, RecordKind::kLabel, 1, kCodeEan13Ean8,
         "F" + k13 + "FF" + k8},
        {"EAN-8 + EAN-13", "FF" + k8 + "F" + k13, RecordKind::kLabel, 1, kCodeEan8Ean13,
         "FF" + k8 + "F" + k13},
        {"two EAN-8", "FF" + k8 + "FF" + k8, RecordKind::kLabel, 1, kCodeEan8Ean8, "FF" + k8 + "FF" + k8},
        // A second prefix one character short of its label: position 16 lies past the record.
        {"EAN-13 + lone F", "F" + k13 + "F", RecordKind::kLabel, 1, kCodeEan13Ean13, "F" + k13 + "F"},
        {"F not at 15", "F" + k13 + "X" + k8, RecordKind::kLabel, 1, kCodeEan13, "F" + k13 + "X" + k8},
        {"C + 26 digits", "C" + digits26, RecordKind::kLabel, 1, kCodeEan13Ean13, "F" + k13 + "F" + k13},
        {"C + 16 digits", "C" + digits16, RecordKind::kLabel, 1, kCodeEan8Ean8, "FF" + k8 + "FF" + k8},
        {"C + 21 is whole", "C" + digits16 + "12345", RecordKind::kLabel, 1, kCodeNone,
         "C" + digits16 + "12345"},
        {"scale answer", "1234567", RecordKind::kScaleAnswer, 2, kCodeNone, "1234567\r"},
        {"scale answer 2 chars", "1X", RecordKind::kScaleAnswer, 2, kCodeNone, "1X\r"},
        {"ack", "00", RecordKind::kAcknowledgement, 0, kCodeNone, "", 0},
        {"negative ack", "001", RecordKind::kAcknowledgement, 0, kCodeNone, "", '1'},
        {"ack with 0", "000", RecordKind::kAcknowledgement, 0, kCodeNone, "", '0'},
        {"4 chars of 0", "0000", RecordKind::kDropped, 0, kCodeNone, ""},
        {"01 from the unit", "01", RecordKind::kDropped, 0, kCodeNone, ""},
        {"identification 9", "[T2906E5-", RecordKind::kIdentification, 0, kCodeNone, "[T2906E5-"},
        {"identification lower 11", "[t2906e5-ab", RecordKind::kIdentification, 0, kCodeNone, "[t2906e5-ab"},
        {"identification 14", "[T2906E5-ABCDE", RecordKind::kIdentification, 0, kCodeNone, "[T2906E5-ABCDE"},
        {"identification 15", "[T2906E5-ABCDEF", RecordKind::kDropped, 0, kCodeNone, ""},
        {"identification 8", "[T2906E5", RecordKind::kDropped, 0, kCodeNone, ""},
        {"other identification", "[T2906E6-AB", RecordKind::kDropped, 0, kCodeNone, ""},
        {"unknown B", "B1234", RecordKind::kDropped, 0, kCodeNone, ""},
        {"lower-case label prefix", "a012345678905", RecordKind::kDropped, 0, kCodeNone, ""},
        {"one character", "A", RecordKind::kDropped, 0, kCodeNone, ""},
        {"nothing", "", RecordKind::kDropped, 0, kCodeNone, ""},
    };
    // One record is reused across all cases, so every parse, dropped ones included, must reset
    // unit and code, which the expectations check as 0 and kCodeNone.
    VeltroRecord record;
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes chars = B(c.record);
        const Classification got = ParseRecord(chars.data(), chars.size(), &record);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(record.unit, c.unit);
        EXPECT_EQ(record.code, c.code);
        // Data is compared only for kinds that deliver it; after a dropped record or an
        // acknowledgement its content is not checked.
        if (c.kind != RecordKind::kDropped && c.kind != RecordKind::kAcknowledgement) {
            EXPECT_EQ(S(record.data), c.data);
        }
        EXPECT_EQ(got.ackCharacter, c.ack);
    }
}

TEST(ParseRecord, ScaleAnswerOfTheLongestRecordKeepsItsLength) {
    // 254 characters and the CR put back: 255, not wrapped to 0.
    const Bytes chars(kMaxRecordChars, '1');
    VeltroRecord record;
    ASSERT_EQ(ParseRecord(chars.data(), chars.size(), &record).kind, RecordKind::kScaleAnswer);
    EXPECT_EQ(record.Length(), 255u);
    // The restored CR must sit last, after the 254 digits.
    EXPECT_EQ(record.data.back(), kCr);
}

// Expected text and code of each half that SplitTwoLabels returns for one input record.
struct SplitCase {
    std::string record;
    std::string first;
    int32_t firstCode;
    std::string second;
    int32_t secondCode;
};

TEST(SplitTwoLabels, CutsWhereTheSecondPrefixStands) {
    // The last case shows that the cut follows the prefix position and not a full second label:
    // "F"+k13+"F" splits into a whole EAN-13 and a one-character second part "F".
    const std::vector<SplitCase> cases = {
        {"C" + k13 + k13, "F" + k13, kCodeEan13, "F" + k13, kCodeEan13},
        {"F" + k13 + "FF" + k8, "F" + k13, kCodeEan13, "FF" + k8, kCodeEan8},
        {"FF" + k8 + "F" + k13, "FF" + k8, kCodeEan8, "F" + k13, kCodeEan13},
        {"C" + k8 + k8, "FF" + k8, kCodeEan8, "FF" + k8, kCodeEan8},
        {"F" + k13 + "F", "F" + k13, kCodeEan13, "F", kCodeEan13},
    };
    VeltroRecord record;
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.record);
        const Bytes chars = B(c.record);
        ParseRecord(chars.data(), chars.size(), &record);
        // The split is only defined for two-label codes, so the case stops here if parsing chose
        // another code.
        ASSERT_TRUE(IsTwoLabelCode(record.code));
        const auto parts = SplitTwoLabels(record);
        // Offsets index record.data as ParseRecord left it, so the C cases are cut in the
        // rewritten F/FF form and not in the input.
        EXPECT_EQ(S(Bytes(record.data.begin() + parts[0].offset,
                          record.data.begin() + parts[0].offset + parts[0].length)),
                  c.first);
        EXPECT_EQ(parts[0].code, c.firstCode);
        EXPECT_EQ(S(Bytes(record.data.begin() + parts[1].offset,
                          record.data.begin() + parts[1].offset + parts[1].length)),
                  c.second);
        EXPECT_EQ(parts[1].code, c.secondCode);
    }
}

// --- the receive buffer

class RecordReaderTest : public ::testing::Test {
  protected:
    // Each complete record reaches the callback without its CR and is copied into records, which
    // keeps growing across Feed calls.
    void Feed(const std::string& text) {
        const Bytes bytes = B(text);
        reader.Receive(bytes.data(), bytes.size(),
                       [this](const uint8_t* chars, size_t n) { records.emplace_back(chars, chars + n); });
    }
    // Returns every record collected so far, not only those from the last Feed.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Bytes& r : records) texts.push_back(S(r));
        return texts;
    }

    RecordReader reader;
    std::vector<Bytes> records;
};

TEST_F(RecordReaderTest, CutsAtCarriageReturnsAndKeepsTheRest) {
    // Yields "A123" and "1.5kg"; the empty record and the one-character "X" produce nothing, and
    // "Qab" waits for its CR.
    Feed("A123\r1.5kg\r\rX\rQab");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"A123", "1.5kg"}));  // lone CR and "X" ignored
    // The three bytes of "Qab" stay buffered until the next Feed completes them.
    EXPECT_EQ(reader.Size(), 3u);
    Feed("c\r");
    EXPECT_EQ(Texts().back(), "Qabc");
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_EQ(reader.DroppedRecords(), 0u);
}

TEST_F(RecordReaderTest, RecordSplitOverReadsIsWhole) {
    // One byte per Receive call: the partial record must survive across calls.
    for (char c : std::string("F4901234567894\r")) Feed(std::string(1, c));
    EXPECT_EQ(Texts(), std::vector<std::string>{"F4901234567894"});
}

TEST_F(RecordReaderTest, RecordOverTheLimitIsDroppedWholeAndCounted) {
    // Exactly kMaxRecordChars characters is still within the limit and is delivered intact.
    Feed(std::string(kMaxRecordChars, 'A') + "\r");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size(), kMaxRecordChars);

    // Both the kMaxRecordChars+1 ones and the 300 Qs exceed the limit; each is discarded up to its
    // own CR and counted, and "A1" after them is delivered.
    Feed(std::string(kMaxRecordChars + 1, '1') + "\r" + std::string(300, 'Q') + "\rA1\r");
    EXPECT_EQ(Texts().size(), 2u);
    EXPECT_EQ(Texts().back(), "A1");  // neither a 255-character scale answer nor a cut label
    EXPECT_EQ(reader.DroppedRecords(), 2u);
}

TEST_F(RecordReaderTest, FullBufferWithoutCarriageReturnDropsItsOldestBytes) {
    // A unit that never sends CR: the buffer stays within its capacity and keeps reading.
    for (int i = 0; i < 40; ++i) {
        // 40 feeds of 100 bytes give 4000 bytes with no CR, far beyond the buffer.
        Feed(std::string(100, 'A'));
        ASSERT_LE(reader.Size(), RecordReader::kCapacity);
    }
    EXPECT_GT(reader.DroppedBytes(), 0u);
    EXPECT_GT(reader.ReadSpace(), 0u);
    // What is left of the endless record goes with its CR; the next record is intact.
    Feed("tail\rA0123\r");
    // "tail" closes the record whose start was shed, so it is dropped (DroppedRecords 1) rather
    // than delivered as a fragment.
    EXPECT_EQ(Texts(), std::vector<std::string>{"A0123"});
    EXPECT_EQ(reader.DroppedRecords(), 1u);
}

TEST_F(RecordReaderTest, AppendTakesAtMostTheFreeSpace) {
    const Bytes big(600, 'A');
    // Append copies only up to the free space and returns the count taken, so 600 bytes fill the
    // buffer to exactly kCapacity.
    EXPECT_EQ(reader.Append(big.data(), big.size()), RecordReader::kCapacity);
    EXPECT_EQ(reader.Append(big.data(), 1), 0u);
    // Full: the next read gets room by losing the oldest chunk, never more than one read's worth.
    EXPECT_EQ(reader.ReadSpace(), RecordReader::kReadChunk);
    EXPECT_EQ(reader.Size(), RecordReader::kCapacity - RecordReader::kReadChunk);
    EXPECT_EQ(reader.DroppedBytes(), RecordReader::kReadChunk);

    // After the loss the reader treats its data as the rest of a cut record; Clear must reset
    // that, or "A12" would be dropped as a remainder.
    reader.Clear();
    EXPECT_EQ(reader.Size(), 0u);
    Feed("A12\r");
    EXPECT_EQ(Texts(), std::vector<std::string>{"A12"});  // Clear forgot the lost start
}

}  // namespace
}  // namespace veltro
