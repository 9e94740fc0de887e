#include "services/wedge/channel/core/TypematicCode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace wedge {
namespace {

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Pairs the keyboard class driver is known to turn into these bytes.
TEST(TypematicCodeTest, PairsOfKnownBytes) {
    struct Row {
        uint8_t byte;
        uint16_t delayMs;
        uint16_t rate;
    };
    const Row rows[] = {
        {0x01, 250, 27},  {0x02, 250, 24},  {0x06, 250, 17},  {0x11, 250, 7},   {0x14, 250, 5},
        {0x1F, 250, 2},   {0x2A, 500, 12},  {0x2F, 500, 8},   {0x40, 750, 28},  {0x61, 1000, 27},
        {0x67, 1000, 16}, {0x69, 1000, 14}, {0x6B, 1000, 11}, {0x7F, 1000, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Hex(row.byte));
        const std::optional<TypematicPair> pair = TypematicPairFor(row.byte);
        ASSERT_TRUE(pair.has_value());
        EXPECT_EQ(pair->delayMs, row.delayMs);
        EXPECT_EQ(pair->rate, row.rate);
    }
}

// Every byte either has a pair that reads back as that byte, or none: bit 7 set, or a rate code
// that no rate gives (28 shares rate 2 with 31, which the mark 7F needs).
TEST(TypematicCodeTest, EveryByteRoundTripsOrHasNoPair) {
    const std::set<unsigned> codesWithoutRate = {14, 16, 19, 21, 22, 24, 25, 27, 28, 29, 30};
    int withPair = 0;
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(Hex(byte));
        const std::optional<TypematicPair> pair = TypematicPairFor(static_cast<uint8_t>(byte));
        const bool sendable = byte <= 0x7F && codesWithoutRate.count(byte & 0x1F) == 0;
        ASSERT_EQ(pair.has_value(), sendable);
        if (!pair) continue;
        ++withPair;
        EXPECT_EQ(TypematicByteFor(*pair), std::optional<uint8_t>(static_cast<uint8_t>(byte)));
    }
    EXPECT_EQ(withPair, 4 * 21);
}

// The decoder accepts exactly the pairs the encoder gives, each for one byte.
TEST(TypematicCodeTest, EveryPairDecodesToOneByteAndBack) {
    std::set<uint8_t> bytes;
    for (uint16_t delay = 0; delay <= 1100; ++delay) {
        for (uint16_t rate = 0; rate <= 40; ++rate) {
            const TypematicPair pair{delay, rate};
            const std::optional<uint8_t> byte = TypematicByteFor(pair);
            if (!byte) continue;
            SCOPED_TRACE(Hex(*byte));
            EXPECT_TRUE(bytes.insert(*byte).second);
            EXPECT_EQ(TypematicPairFor(*byte), std::optional<TypematicPair>(pair));
        }
    }
    EXPECT_EQ(bytes.size(), 4u * 21u);
    EXPECT_FALSE(TypematicByteFor({0xFFFF, 0xFFFF}).has_value());
}

TEST(TypematicCodeTest, RequestsAreTheMarkThenTheCommandOrNothing) {
    const auto requests = TypematicRequests(0x69);
    ASSERT_TRUE(requests.has_value());
    EXPECT_EQ((*requests)[0], (TypematicPair{1000, 2}));
    EXPECT_EQ((*requests)[1], (TypematicPair{1000, 14}));
    for (uint8_t unsendable : {0x6E, 0x1C, 0x80}) {
        EXPECT_FALSE(TypematicRequests(unsendable).has_value()) << Hex(unsendable);
    }
}

TEST(TypematicCodeTest, ControllerWritesTheFourBytesWithTheProfilesPause) {
    EXPECT_EQ(ControllerBytes(0x69), (std::array<uint8_t, 4>{0xF3, 0x7F, 0xF3, 0x69}));

    struct Row {
        int32_t delay;
        bool windows98OrLater;
        uint64_t loops;
    };
    const Row rows[] = {
        {-1, true, 8 * 65536},  // missing on Windows 98
        {-1, false, 0},         // missing on Windows 95: back to back
        {-5, true, 8 * 65536},  {0, true, 0}, {3, false, 3 * 65536},
        {INT32_MAX, true, uint64_t{INT32_MAX} * 65536},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ControllerPauseLoops(row.delay, row.windows98OrLater), row.loops)
            << row.delay << (row.windows98OrLater ? " on 98" : " on 95");
    }
}

}  // namespace
}  // namespace wedge
