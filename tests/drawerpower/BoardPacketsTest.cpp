/*
 * Tests drive the byte assembler that splits a board's serial stream into packets starting with
 * ESC (0x1B), then the mapping from a finished packet to the action its owner takes, and the flag
 * that marks an awaited answer. Bytes reach the assembler through Feed, which appends each
 * completed packet to the caller's vector and keeps a partial packet between calls until Clear.
 * The helpers below build expected packets and replay one stream in any chunk sizes, so each test
 * compares the packets seen against a literal list.
 */
#include "services/drawerpower/core/BoardPackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace drawerpower {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds an expected packet with the first bytes.size() entries filled and length set to match;
// the bytes must fit the packet's array, and the cast to uint8_t needs fewer than 256 of them.
BoardPacket Packet(BoardPacketType type, const Bytes& bytes) {
    BoardPacket packet;
    packet.type = type;
    for (size_t i = 0; i < bytes.size(); ++i) packet.bytes[i] = bytes[i];
    packet.length = static_cast<uint8_t>(bytes.size());
    return packet;
}

// Feeds the stream through one assembler in the given chunk sizes, then passes whatever is left in
// a final call, so the chunks need not cover the stream but must not sum past its size. Example: a
// 9-byte stream with chunks {2, 3} gives calls of 2, 3 and 4 bytes.
std::vector<BoardPacket> FeedInChunks(const Bytes& stream, const std::vector<size_t>& chunks) {
    BoardPacketAssembler assembler;
    std::vector<BoardPacket> out;
    size_t at = 0;
    for (size_t chunk : chunks) {
        assembler.Feed(stream.data() + at, chunk, out);
        at += chunk;
    }
    assembler.Feed(stream.data() + at, stream.size() - at, out);
    return out;
}

// With no chunks, the single trailing Feed call takes the entire stream.
std::vector<BoardPacket> FeedWhole(const Bytes& stream) { return FeedInChunks(stream, {}); }

TEST(BoardPacketAssembler, AssemblesEachPacketType) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<BoardPacket> packets;
    };
    // Firmware answers take four bytes and status six; a register report completes only when a
    // fifth byte arrives, yet that byte is left out of the packet, and types 2 and 4 yield no
    // packet however many bytes follow.
    const Case cases[] = {
        {"firmware answer", {0x1B, 0x00, 0x07, 0x42}, {Packet(BoardPacketType::kFirmwareAnswer, {0x1B, 0x00, 0x07, 0x42})}},
        {"status", {0x1B, 0x01, 0x00, 0x80, 0x00, 0x00},
         {Packet(BoardPacketType::kStatus, {0x1B, 0x01, 0x00, 0x80, 0x00, 0x00})}},
        {"register report needs its fifth byte", {0x1B, 0x03, 0x02, 0x05}, {}},
        {"register report, fifth byte dropped", {0x1B, 0x03, 0x02, 0x05, 0x99},
         {Packet(BoardPacketType::kRegisterReport, {0x1B, 0x03, 0x02, 0x05})}},
        {"type 2 never completes", {0x1B, 0x02, 1, 2, 3, 4, 5, 6, 7}, {}},
        {"type 4 never completes", {0x1B, 0x04, 1, 2, 3, 4}, {}},
        {"status one byte short", {0x1B, 0x01, 0x00, 0x80, 0x00}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FeedWhole(c.stream), c.packets) << c.name;
}

TEST(BoardPacketAssembler, SkipsStrayBytesUpToTheNextEsc) {
    BoardPacketAssembler assembler;
    std::vector<BoardPacket> out;
    const Bytes stream = {0x41, 0x00, 0xFF, 0x1B, 0x01, 0x00, 0x80, 0x00, 0x00};
    // The expected 3 matches the three bytes before the ESC, which are skipped without producing a
    // packet.
    EXPECT_EQ(assembler.Feed(stream.data(), stream.size(), out), 3u);
    EXPECT_EQ(out, (std::vector<BoardPacket>{Packet(BoardPacketType::kStatus, {0x1B, 0x01, 0x00, 0x80, 0x00, 0x00})}));
}

TEST(BoardPacketAssembler, UnknownTypeResetsAndResumesAtTheNextEsc) {
    // 1B 05: the type byte is dropped with the ESC, "ESC ESC" likewise; the packet after them stands.
    const Bytes stream = {0x1B, 0x05, 0x01, 0x1B, 0x1B, 0x1B, 0x00, 0x01, 0x02};
    EXPECT_EQ(FeedWhole(stream), (std::vector<BoardPacket>{Packet(BoardPacketType::kFirmwareAnswer, {0x1B, 0x00, 0x01, 0x02})}));

    // Push shows the per-byte step: an ESC is stored alone, and an unknown type byte discards
    // both, leaving nothing pending.
    BoardPacketAssembler assembler;
    EXPECT_EQ(assembler.Push(0x1B), BoardPacketAssembler::Step::kStored);
    EXPECT_EQ(assembler.Push(0x05), BoardPacketAssembler::Step::kDiscarded);
    EXPECT_EQ(assembler.PendingLength(), 0u);
}

TEST(BoardPacketAssembler, OverLongGarbageStaysBounded) {
    // Types that never complete hold at most a packet's length, then are dropped.
    BoardPacketAssembler assembler;
    std::vector<BoardPacket> out;
    Bytes garbage;
    for (int i = 0; i < 1000; ++i) {
        // Each block opens a type that never completes and follows it with five ESC bytes; 1000
        // blocks give 7000 bytes, and the pending bound is checked after every single one.
        const Bytes block = {0x1B, 0x02, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B};
        garbage.insert(garbage.end(), block.begin(), block.end());
    }
    for (uint8_t byte : garbage) {
        assembler.Feed(&byte, 1, out);
        EXPECT_LE(assembler.PendingLength(), kMaxPacketLength);
    }
    EXPECT_TRUE(out.empty());
    // After the garbage, a well-formed status still comes out whole, so the dropped state
    // swallowed none of its bytes.
    const Bytes status = {0x1B, 0x01, 0x01, 0x02, 0x03, 0x00};
    assembler.Feed(status.data(), status.size(), out);
    EXPECT_EQ(out, (std::vector<BoardPacket>{Packet(BoardPacketType::kStatus, status)}));
}

TEST(BoardPacketAssembler, PartialPacketSurvivesToTheNextRead) {
    BoardPacketAssembler assembler;
    std::vector<BoardPacket> out;
    const Bytes first = {0x1B, 0x01, 0x00};
    const Bytes second = {0x80, 0x00, 0x00};
    assembler.Feed(first.data(), first.size(), out);
    EXPECT_TRUE(out.empty());
    // All three bytes of the unfinished status stay pending across the call boundary.
    EXPECT_EQ(assembler.PendingLength(), 3u);
    assembler.Feed(second.data(), second.size(), out);
    EXPECT_EQ(out, (std::vector<BoardPacket>{Packet(BoardPacketType::kStatus, {0x1B, 0x01, 0x00, 0x80, 0x00, 0x00})}));

    // A take-over starts empty.
    assembler.Feed(first.data(), first.size(), out);
    // Clear throws away the three pending bytes, so 80 00 00 then arrives with no ESC before it
    // and adds no packet; out keeps only the earlier status.
    assembler.Clear();
    assembler.Feed(second.data(), second.size(), out);
    EXPECT_EQ(out.size(), 1u);
}

TEST(BoardPacketAssembler, ChunkingDoesNotChangeThePackets) {
    const Bytes stream = {0x41, 0x1B, 0x00, 0x09, 0x33, 0x1B, 0x01, 0x00, 0x80, 0x00, 0x00, 0x1B, 0x05, 0x1B, 0x03,
                          0x02, 0x05, 0x77, 0x1B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x01, 0x81, 0x01, 0x02,
                          0x04, 0x1B, 0x03, 0x01, 0x00, 0x1B, 0x00, 0x00, 0x10};
    const std::vector<BoardPacket> whole = FeedWhole(stream);
    // The stream mixes stray bytes, each known type and an unknown one; the five packets from one
    // whole Feed are the reference for every split below.
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_EQ(FeedInChunks(stream, std::vector<size_t>(stream.size(), 1)), whole) << "byte by byte";
    // A fixed seed makes the 200 random splits the same on every run.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 200; ++round) {
        std::vector<size_t> chunks;
        for (size_t left = stream.size(); left > 0;) {
            // Each chunk is 1 to 6 bytes, clipped to what is left so the chunks sum exactly to the
            // stream size.
            const size_t chunk = std::min<size_t>(left, 1 + random() % 6);
            chunks.push_back(chunk);
            left -= chunk;
        }
        EXPECT_EQ(FeedInChunks(stream, chunks), whole) << "round " << round;
    }
}

TEST(PacketAction, TellsTheOwnerWhatEachPacketMeans) {
    using Kind = PacketAction::Kind;
    struct Case {
        const char* name;
        BoardPacket packet;
        Kind kind;
        uint8_t value;
    };
    // Firmware answers carry their fourth byte as value; a status is an error when its sixth byte
    // is nonzero; a register report maps to the battery backup setting only for register byte
    // 0x02, with the fourth byte as value, and another register gives kNone.
    const Case cases[] = {
        {"firmware", Packet(BoardPacketType::kFirmwareAnswer, {0x1B, 0x00, 0x01, 0x23}), Kind::kFirmwareByte, 0x23},
        {"status", Packet(BoardPacketType::kStatus, {0x1B, 0x01, 0x10, 0x20, 0x30, 0x00}), Kind::kStatus, 0},
        {"status error", Packet(BoardPacketType::kStatus, {0x1B, 0x01, 0x10, 0x20, 0x30, 0x01}), Kind::kStatusError, 0},
        {"backup register", Packet(BoardPacketType::kRegisterReport, {0x1B, 0x03, 0x02, 0x05}),
         Kind::kBatteryBackupSetting, 0x05},
        {"other register", Packet(BoardPacketType::kRegisterReport, {0x1B, 0x03, 0x01, 0x05}), Kind::kNone, 0},
    };
    for (const Case& c : cases) {
        const PacketAction action = ActionFor(c.packet);
        EXPECT_EQ(action.kind, c.kind) << c.name;
        EXPECT_EQ(action.value, c.value) << c.name;
    }
    // The status action carries the four bytes after ESC and type, here ending in the 0x01 that
    // made it an error.
    const StatusBytes expected{0x10, 0x20, 0x30, 0x01};
    EXPECT_EQ(ActionFor(cases[2].packet).status, expected);
}

TEST(AnswerWait, AnyWholePacketAnswersWhileAwaited) {
    const BoardPacket status = Packet(BoardPacketType::kStatus, {0x1B, 0x01, 0, 0, 0, 0});
    const BoardPacket report = Packet(BoardPacketType::kRegisterReport, {0x1B, 0x03, 0x02, 0x01});
    AnswerWait wait;
    // Before Begin nothing counts as an answer; after it a whole packet of any type does, and
    // Answers leaves the wait open until Clear.
    EXPECT_FALSE(wait.Answers(status));
    wait.Begin();
    EXPECT_TRUE(wait.Answers(status));
    EXPECT_TRUE(wait.Answers(report));
    EXPECT_TRUE(wait.Awaited()) << "the status step takes the flag down, not the owner";
    wait.Clear();
    EXPECT_FALSE(wait.Answers(status));
}

}  // namespace
}  // namespace drawerpower
