/*
 * Checks the counter helpers against byte layouts built here: answers of five 3-byte big-endian
 * counters, write packets of four, and the bit sets that mark counters to clear or resend. The
 * third counter belongs to the journal, and the journal flag drops it from parsing, writing,
 * clearing and change bits.
 */
#include "services/printer/core/PrinterCounters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace printer;
using Bytes = std::vector<uint8_t>;

// Each value becomes three bytes, high byte first; bits above 24 are dropped.
Bytes Triples(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) {
        b.push_back(static_cast<uint8_t>(v >> 16));
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

TEST(PrinterCountersTest, TheAnswerCarriesFiveBigEndianCounters) {
    Bytes bytes = Triples({1200, 340, 77, 15, 0xFFFFFF});
    bytes.resize(bytes.size() + 16, 0xAA);  // the extra block bit 1 announces, read and dropped
    EXPECT_EQ(ParseCounterAnswer(0x03, bytes, true), (PrinterCounterValues{1200, 340, 77, 15, 0xFFFFFF}));
    // Without a journal its counter reads 0.
    EXPECT_EQ(ParseCounterAnswer(0x01, bytes, false), (PrinterCounterValues{1200, 340, 0, 15, 0xFFFFFF}));
    // Too few bytes came, or the answer announces no counters.
    EXPECT_EQ(ParseCounterAnswer(0x01, Bytes(14, 0), true), std::nullopt);
    // Flags 0x02 lack bit 0x01, so no counters are read even with enough bytes; the 14 bytes
    // before are one short of the 15 five counters need.
    EXPECT_EQ(ParseCounterAnswer(0x02, bytes, true), std::nullopt);
}

TEST(PrinterCountersTest, WritesAndClearsAsThePrinterTakesThem) {
    struct Case {
        const char* name;
        WritableCounterValues values;
        bool journal;
        Bytes writeData;  // empty: no write packet
        std::optional<uint8_t> clear;
    } cases[] = {
        {"plain values", {1, 2, 3, 4}, true, Triples({1, 2, 3, 4}), std::nullopt},
        {"saturated", {0x1000000, 2, 3, 4}, true, Triples({0xFFFFFF, 2, 3, 4}), std::nullopt},
        {"cut counter to zero", {10, 20, 30, 0}, true, Triples({10, 20, 30, 1}), 0x20},
        {"no journal: its counter 0, not cleared", {10, 20, 99, 40}, false, Triples({10, 20, 0, 40}), std::nullopt},
        {"all zero: only the clear", {0, 0, 0, 0}, true, {}, 0x3C},
        {"all zero without a journal", {0, 0, 5, 0}, false, {}, 0x2C},
    };
    // Values above 0xFFFFFF are written as 0xFFFFFF. A zero counter is written as 1 and named in
    // the clear argument, so {10, 20, 30, 0} clears with 0x20. All zeros build no write packet.
    // Without a journal, its value is written as 0 and left out of the clear, 0x3C becoming 0x2C.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CounterWrite plan = PlanCounterWrite(c.values, c.journal);
        if (c.writeData.empty()) {
            EXPECT_TRUE(plan.writePacket.empty());
        } else {
            // Length 16 covers the three header bytes after it, 12 counter bytes and the check
            // byte.
            Bytes expected = {16, 0, 0xE8, 0x40};
            expected.insert(expected.end(), c.writeData.begin(), c.writeData.end());
            expected.push_back(0);
            EXPECT_EQ(plan.writePacket, expected);
        }
        EXPECT_EQ(plan.clearArgument, c.clear);
    }
}

TEST(PrinterCountersTest, ChangedBitsFollowTheValuesAgainstThePrinters) {
    const WritableCounterValues base = {10, 20, 30, 40};
    EXPECT_EQ(ChangedCounterBits(0, base, base, true), 0u);
    // Bit i follows counter i: counters 1 and 3 differ here, giving 0x02 | 0x08 = 0x0A.
    EXPECT_EQ(ChangedCounterBits(0, {10, 21, 30, 0}, base, true), 0x0Au);
    EXPECT_EQ(ChangedCounterBits(0x01, base, base, true), 0x01u);         // still pending from before
    // Pending bits persist; without a journal, bit 0x04 is masked even though that value changed,
    // so 0x0F becomes 0x0B.
    EXPECT_EQ(ChangedCounterBits(0x0F, {10, 20, 0, 40}, base, false), 0x0Bu);  // no journal counter
    EXPECT_EQ(WritableCounterBits(false), 0x0Bu);
}

}  // namespace
