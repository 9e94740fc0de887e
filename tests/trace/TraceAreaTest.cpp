// The shared area over a plain buffer: layout, attach checks, the three open passes, closing, slot
// reservation with wrap-around and record storage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "trace/core/LittleEndian.h"
#include "trace/core/TraceArea.h"

namespace tracewriter {
namespace {

// A formatted area in a buffer of exactly its size, so ASan sees any access beyond it.
class AreaFixture {
  public:
    // The buffer is prefilled with 0xCD, so bytes that Format leaves alone can be told apart from
    // the ones it writes.
    explicit AreaFixture(TraceGeometry geometry = {}, const std::string& dumpFile = "C:\\TraceWriter.DMP")
        : bytes_(AreaSize(geometry), 0xCD),
          area_(TraceArea::Format(bytes_.data(), bytes_.size(), geometry, dumpFile)) {}

    TraceArea& Area() { return area_; }
    std::vector<uint8_t>& Bytes() { return bytes_; }
    // Directory records follow the 48-byte header at 32 bytes each, so record i starts at 48 + 32
    // * i.
    const uint8_t* Record(uint32_t i) const { return bytes_.data() + RecordOffset(i); }
    // The read stops at the name field size, so a full 16-character name with no terminator still
    // ends inside its field.
    std::string Name(uint32_t i) const {
        const char* name = reinterpret_cast<const char*>(Record(i) + kRecordName);
        return std::string(name, strnlen(name, kRingNameSize));
    }
    bool InUse(uint32_t i) const { return Record(i)[kRecordInUse] != 0; }
    uint16_t NextSlot(uint32_t i) const { return LoadLe16(Record(i) + kRecordNextSlot); }
    bool Wrapped(uint32_t i) const { return Record(i)[kRecordWrapped] != 0; }
    // A slot's address is its ring's offset plus slot * traceLen. The geometry is taken from the
    // area, not from the fixture's argument.
    const uint8_t* Slot(uint32_t ring, uint32_t slot) const {
        return bytes_.data() + RingOffset(area_.Geometry(), ring) + slot * area_.Geometry().traceLen;
    }
    // The two steps a writer takes: reserve the ring's next slot, then copy the record into it.
    void Trace(uint32_t ring, const void* data, size_t length) {
        area_.StoreRecord(ring, area_.ReserveSlot(ring), static_cast<const uint8_t*>(data), length);
    }

  private:
    // bytes_ must stay declared before area_. Members are built in declaration order, and Format
    // in the initializer needs bytes_ to exist already.
    std::vector<uint8_t> bytes_;
    TraceArea area_;
};

TEST(TraceAreaLayout, DefaultGeometry) {
    const TraceGeometry defaults;
    // 48 header bytes + 16 rings * (32-byte record + 256 * 16 slot bytes) = 48 + 16 * 4128 =
    // 66096.
    EXPECT_EQ(AreaSize(defaults), 66096u);
    // Ring data begins after the header and all 16 records, at 48 + 16 * 32 = 560. Ring 1 is one
    // ring of 4096 bytes later, at 4656.
    EXPECT_EQ(RingOffset(defaults, 0), 560u);
    EXPECT_EQ(RingOffset(defaults, 1), 4656u);
    EXPECT_EQ(RecordOffset(3), 48u + 96u);
}

TEST(TraceAreaLayout, FormatWritesHeaderAndDirectory) {
    AreaFixture f({8, 128, 20}, "D:\\x.dmp");
    const std::vector<uint8_t>& b = f.Bytes();
    // 8 * (128 * 20 + 32) + 48 = 20784 bytes, exactly what Format was given.
    ASSERT_EQ(b.size(), 8u * (128 * 20 + 32) + 48);
    EXPECT_EQ(std::memcmp(b.data(), "DS", 2), 0);
    // The three geometry values are stored as 32-bit little-endian numbers at offsets 2, 6 and 10.
    // The 32-byte path field then occupies offsets 14 to 45.
    EXPECT_EQ(LoadLe32(&b[2]), 8u);
    EXPECT_EQ(LoadLe32(&b[6]), 128u);
    EXPECT_EQ(LoadLe32(&b[10]), 20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[14])), "D:\\x.dmp");
    EXPECT_EQ(b[14 + 8], 0);
    EXPECT_EQ(b[45], 0);
    // A second, 16-bit copy of the ring count sits at offset 46, just before the first record.
    EXPECT_EQ(LoadLe16(&b[46]), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* r = f.Record(i);
        EXPECT_EQ(std::memcmp(r, "FLSV", 4), 0);
        EXPECT_EQ(f.Name(i), "");
        // The ring size is 128 * 20 = 2560. The 32-bit ring offset at 23 grows by that much per
        // ring, starting at 48 + 32 * 8 = 304.
        EXPECT_EQ(LoadLe16(r + 20), 128u * 20);
        EXPECT_EQ(r[22], 0);
        EXPECT_EQ(LoadLe32(r + 23), 48u + 32 * 8 + i * 128 * 20);
        EXPECT_EQ(LoadLe16(r + 27), 0u);
        EXPECT_EQ(r[29], 0);
        EXPECT_EQ(LoadLe16(r + 30), 0u);
    }
    // Every slot starts zero even though the buffer did not.
    EXPECT_EQ(b.back(), 0);
}

TEST(TraceAreaLayout, RingSizeFieldKeepsLow16Bits) {
    AreaFixture f({8, 1024, 64});
    // 1024 * 64 = 65536 = 0x10000, whose low 16 bits are all zero.
    EXPECT_EQ(LoadLe16(f.Record(0) + kRecordRingSize), 0u);
}

TEST(TraceAreaAttach, TakesTheCreatorsGeometryAndPath) {
    AreaFixture f({10, 300, 32}, "E:\\t.dmp");
    // The size passed is 100 bytes more than the area needs and is still accepted. The geometry
    // and path come from the header, not from the defaults.
    const auto attached = TraceArea::Attach(f.Bytes().data(), f.Bytes().size() + 100);
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->Geometry(), (TraceGeometry{10, 300, 32}));
    EXPECT_EQ(attached->DumpFile(), "E:\\t.dmp");
}

TEST(TraceAreaAttach, RefusesWhatIsNoValidArea) {
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;  // bytes written
        size_t sizeCut;
    };
    // The ranges these cases cross are 8 to 128 rings, 128 to 1024 slots and at most 64 bytes per
    // slot. The last case, 17 rings, would need more bytes than a buffer sized for 16.
    const Case cases[] = {
        {"signature", 0, 'X', 1, 0},
        {"entry below range", 2, 7, 4, 0},
        {"entry above range", 2, 129, 4, 0},
        {"slots below range", 6, 127, 4, 0},
        {"slots above range", 6, 1025, 4, 0},
        {"slot size above range", 10, 65, 4, 0},
        {"16-bit entry differs", 46, 9, 2, 0},
        {"mapping smaller than the area", 0, 'D', 1, 1},
        {"entry that needs more bytes", 2, 17, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AreaFixture f;
        uint8_t* at = f.Bytes().data() + c.offset;
        // width sets how many bytes are overwritten at offset: 1, 2 or 4.
        if (c.width == 1) at[0] = static_cast<uint8_t>(c.value);
        if (c.width == 2) StoreLe16(at, static_cast<uint16_t>(c.value));
        if (c.width == 4) StoreLe32(at, c.value);
        // For a changed ring count, the 16-bit copy at 46 is made to match. The refusal then has
        // to come from the range or the size, not from the two copies disagreeing.
        if (c.offset == 2) StoreLe16(f.Bytes().data() + 46, static_cast<uint16_t>(c.value));
        // A sizeCut of 1 hands Attach a mapping one byte shorter than the formatted area.
        EXPECT_FALSE(TraceArea::Attach(f.Bytes().data(), f.Bytes().size() - c.sizeCut));
    }
    std::vector<uint8_t> tiny(10, 0);
    // Ten bytes do not even hold the header.
    EXPECT_FALSE(TraceArea::Attach(tiny.data(), tiny.size()));
}

TEST(TraceAreaAttach, UnterminatedDumpPathIsBounded) {
    AreaFixture f;
    // Fills the whole 32-byte path field with no terminator anywhere in it.
    std::memset(f.Bytes().data() + kHeaderDumpFile, 'p', kDumpFileFieldSize);
    const auto attached = TraceArea::Attach(f.Bytes().data(), f.Bytes().size());
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->DumpFile(), std::string(32, 'p'));
}

TEST(TraceAreaOpen, NamesAreGivenOpenedAgainAndRefused) {
    AreaFixture f;
    TraceArea& area = f.Area();
    // The first name gets the first free ring, and the same name is refused while it is in use.
    // After CloseRing the in-use byte clears but the name stays, and reopening that name returns
    // the same index.
    EXPECT_EQ(area.OpenRing("Keylock0M"), 0);
    EXPECT_EQ(area.OpenRing("Keylock0M"), kNameOpenAlready);
    EXPECT_EQ(area.OpenRing("Keylock1M"), 1);
    EXPECT_TRUE(f.InUse(0));
    EXPECT_EQ(f.Name(1), "Keylock1M");

    area.CloseRing(0);
    EXPECT_FALSE(f.InUse(0));
    EXPECT_EQ(f.Name(0), "Keylock0M");
    EXPECT_EQ(area.OpenRing("Keylock0M"), 0);
}

TEST(TraceAreaOpen, ReopenedChannelContinuesItsRing) {
    AreaFixture f;
    const int32_t ring = f.Area().OpenRing("Scanner0M");
    const uint8_t a[4] = {'A', 'A', 'A', 'A'};
    f.Trace(ring, a, 4);
    f.Trace(ring, a, 4);
    f.Area().CloseRing(ring);
    // Reopening does not reset the next slot: the two earlier records sit in slots 0 and 1, so the
    // new record lands in slot 2.
    ASSERT_EQ(f.Area().OpenRing("Scanner0M"), ring);
    const uint8_t b[4] = {'B', 'B', 'B', 'B'};
    f.Trace(ring, b, 4);
    EXPECT_EQ(f.Slot(ring, 1)[0], 'A');
    EXPECT_EQ(f.Slot(ring, 2)[0], 'B');
    EXPECT_EQ(f.NextSlot(ring), 3);
}

TEST(TraceAreaOpen, SixteenCharactersAreSignificant) {
    AreaFixture f;
    // Only the first 16 characters of the 19-character name are stored.
    ASSERT_EQ(f.Area().OpenRing("ABCDEFGHIJKLMNOPqrs"), 0);
    EXPECT_EQ(std::memcmp(f.Record(0) + kRecordName, "ABCDEFGHIJKLMNOP", 16), 0);
    EXPECT_EQ(f.Record(0)[kRecordRingSize], static_cast<uint8_t>(256 * 16));  // no terminator spills over
    // A name that matches in its first 16 characters counts as the same, still open, channel.
    EXPECT_EQ(f.Area().OpenRing("ABCDEFGHIJKLMNOPxyz"), kNameOpenAlready);
    // This 15-character name differs from the stored 16 at the last character, so it gets ring 1.
    EXPECT_EQ(f.Area().OpenRing("ABCDEFGHIJKLMNO"), 1);
}

TEST(TraceAreaOpen, EmptyOrNullNameIsRefused) {
    AreaFixture f;
    // Both are refused with kNoRingFree and leave ring 0 unclaimed.
    EXPECT_EQ(f.Area().OpenRing(""), kNoRingFree);
    EXPECT_EQ(f.Area().OpenRing(nullptr), kNoRingFree);
    EXPECT_FALSE(f.InUse(0));
    // The first unnamed ring is still free for a real name.
    EXPECT_EQ(f.Area().OpenRing("Msr0M"), 0);
}

TEST(TraceAreaOpen, FullDirectoryThenReuseOfAClosedRing) {
    AreaFixture f({8, 128, 16});
    TraceArea& area = f.Area();
    // Fills all 8 rings of this geometry, in index order.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(area.OpenRing(("Dev" + std::to_string(i) + "M").c_str()), i);
    EXPECT_EQ(area.OpenRing("Other0M"), kNoRingFree);

    const uint8_t old[4] = {'O', 'L', 'D', '!'};
    // After ring 5 is closed, the next new name reuses it. Its next slot carries on from the
    // former channel's single record.
    f.Trace(5, old, 4);
    area.CloseRing(5);
    EXPECT_EQ(area.OpenRing("Other0M"), 5);
    EXPECT_EQ(f.Name(5), "Other0M");
    // The former channel's record stays until overwritten.
    EXPECT_EQ(std::memcmp(f.Slot(5, 0), old, 4), 0);
    EXPECT_EQ(f.NextSlot(5), 1);
}

TEST(TraceAreaOpen, CloseOfABadIndexDoesNothing) {
    AreaFixture f;
    ASSERT_EQ(f.Area().OpenRing("A0M"), 0);
    // -1 and 16, one past the last of the default 16 rings, are both ignored.
    f.Area().CloseRing(-1);
    f.Area().CloseRing(16);
    EXPECT_TRUE(f.InUse(0));
}

TEST(TraceAreaSlots, WrapsAfterTheLastSlot) {
    AreaFixture f({8, 128, 16});
    uint32_t record = 0;
    // 128 records fill slots 0 to 127. The next slot reaches 128, the ring length, because the
    // wrap only happens on the following reservation.
    for (; record < 128; ++record) f.Trace(2, &record, sizeof(record));
    EXPECT_EQ(f.NextSlot(2), 128);
    EXPECT_FALSE(f.Wrapped(2));

    // The 129th record (value 128) goes to slot 0 and sets the wrapped flag. Slot 1 still holds
    // record 1.
    f.Trace(2, &record, sizeof(record));
    EXPECT_TRUE(f.Wrapped(2));
    EXPECT_EQ(f.NextSlot(2), 1);
    EXPECT_EQ(LoadLe32(f.Slot(2, 0)), 128u);
    EXPECT_EQ(LoadLe32(f.Slot(2, 1)), 1u);
    // Wrapped stays set for good.
    for (int i = 0; i < 10; ++i) f.Trace(2, &record, sizeof(record));
    EXPECT_TRUE(f.Wrapped(2));
}

TEST(TraceAreaSlots, RecordsAreCutOrZeroFilledToTheSlot) {
    AreaFixture f({8, 128, 16});
    std::vector<uint8_t> longRecord(40, 0xAB);
    // The 40-byte record is cut to 16 bytes in slot 0, the 3-byte record is zero-filled in slot 1,
    // and a length of 0 leaves slot 2 all zero.
    f.Trace(0, longRecord.data(), longRecord.size());
    const uint8_t shortRecord[3] = {1, 2, 3};
    f.Trace(0, shortRecord, 3);
    f.Trace(0, longRecord.data(), 0);

    EXPECT_EQ(std::vector<uint8_t>(f.Slot(0, 0), f.Slot(0, 0) + 16), std::vector<uint8_t>(16, 0xAB));
    EXPECT_EQ(f.Slot(0, 1)[16], 0);  // the next slot is untouched
    const std::vector<uint8_t> expected{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(f.Slot(0, 1), f.Slot(0, 1) + 16), expected);
    EXPECT_EQ(std::vector<uint8_t>(f.Slot(0, 2), f.Slot(0, 2) + 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(f.NextSlot(0), 3);
}

// Writers on one ring take their slots at once, with no lock of their own: each slot goes to one of
// them at a time, the other rings and the record's other bytes stay as they were, and the ring wraps
// as under one writer.
TEST(TraceAreaSlots, WritersAtOnceEachTakeASlotOfTheirOwn) {
    struct Case {
        const char* name;
        uint32_t writers, each, slots;
        uint32_t nextSlot;
        bool wrapped;
    };
    // 4 * 200 = 800 takes fit in 1024 slots: next slot 800, no wrap. 4 * 256 = 1024 takes on 256
    // slots go round four times, ending at next slot 256 with the wrapped flag set.
    const Case cases[] = {
        {"within the ring", 4, 200, 1024, 800, false},
        {"wrapping four times", 4, 256, 256, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaFixture f({8, c.slots, 16});
        std::vector<uint8_t> before(f.Record(3), f.Record(3) + kRecordSize);
        std::vector<std::vector<uint32_t>> taken(c.writers);
        std::vector<std::thread> writers;
        for (uint32_t w = 0; w < c.writers; ++w) {
            // Each thread records the slots it reserved on ring 3, so the counts can be checked
            // after all threads are joined.
            writers.emplace_back([&, w] {
                for (uint32_t i = 0; i < c.each; ++i) taken[w].push_back(f.Area().ReserveSlot(3));
            });
        }
        for (std::thread& writer : writers) writer.join();

        std::vector<uint32_t> takes(c.slots, 0);
        for (const std::vector<uint32_t>& slots : taken) {
            for (const uint32_t slot : slots) ++takes[slot];
        }
        // Slot by slot in order, round after round: as many takes of each as one writer would make.
        const uint32_t total = c.writers * c.each;
        // Each slot gets total / slots takes, plus one for the first total % slots slots. For
        // example, 800 takes on 1024 slots give one take each to slots 0 to 799 and none to the
        // rest.
        std::vector<uint32_t> expected(c.slots, total / c.slots);
        for (uint32_t slot = 0; slot < total % c.slots; ++slot) ++expected[slot];
        EXPECT_EQ(takes, expected);
        EXPECT_EQ(f.NextSlot(3), c.nextSlot);
        EXPECT_EQ(f.Wrapped(3), c.wrapped);
        std::vector<uint8_t> after(f.Record(3), f.Record(3) + kRecordSize);
        // Only the two next-slot bytes and the wrapped byte may change. Copying them back from
        // before makes the rest of the record directly comparable.
        for (size_t field : {kRecordNextSlot, kRecordNextSlot + 1, kRecordWrapped})
            after[field] = before[field];
        EXPECT_EQ(after, before) << "a byte beside the next slot and the wrapped flag changed";
        EXPECT_EQ(f.NextSlot(2), 0) << "another ring";
    }
}

TEST(TraceAreaSlots, NextSlotBeyondTheRingFromAnotherProcessWraps) {
    AreaFixture f;
    // 0xFFFF in ring 15's next slot lies far past its 256 slots. The reservation wraps: the record
    // goes to slot 0, the next slot becomes 1, and the wrapped flag is set.
    StoreLe16(f.Bytes().data() + RecordOffset(15) + kRecordNextSlot, 0xFFFF);
    const uint8_t data[4] = {9, 9, 9, 9};
    f.Trace(15, data, 4);  // the last ring: a slot past its end would leave the buffer
    EXPECT_EQ(f.Slot(15, 0)[0], 9);
    EXPECT_EQ(f.NextSlot(15), 1);
    EXPECT_TRUE(f.Wrapped(15));
}

}  // namespace
}  // namespace tracewriter
