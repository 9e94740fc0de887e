// The dump file byte for byte against a fixture made from the file layout, the ring order after a
// wrap, and a failed write reported as a failed save.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trace/core/LittleEndian.h"
#include "trace/core/TraceDump.h"

namespace tracewriter {
namespace {

class MemorySink final : public DumpSink {
  public:
    // failAt: index of the write that fails (and everything after it is refused), or -1.
    explicit MemorySink(int failAt = -1) : failAt_(failAt) {}
    bool Write(const uint8_t* data, size_t length) override {
        const int index = writes_++;
        if (failAt_ >= 0 && index >= failAt_) return false;
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    int Writes() const { return writes_; }
    std::vector<uint8_t> bytes;

  private:
    int failAt_;
    int writes_ = 0;
};

void Append32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The file as its layout describes it, computed from the area's bytes with slot = (start + k) mod N.
std::vector<uint8_t> ExpectedDump(const std::vector<uint8_t>& area, const TraceGeometry& g) {
    const uint32_t dataLength = 2 + g.entry * (32 + g.maxTraceNum * g.traceLen);
    std::vector<uint8_t> out;
    Append32(out, dataLength + 96);
    out.push_back(0);
    out.push_back(0);
    out.push_back(1);
    Append32(out, 96);
    Append32(out, dataLength);
    out.resize(96, 0);
    out.push_back(static_cast<uint8_t>(g.entry));
    out.push_back(static_cast<uint8_t>(g.entry >> 8));
    for (uint32_t i = 0; i < g.entry; ++i) {
        const uint8_t* record = &area[48 + 32 * i];
        out.insert(out.end(), record, record + 32);
        const bool wrapped = record[29] == 1;
        const uint32_t start = wrapped ? (record[27] | (record[28] << 8)) : 0;
        const size_t ring = 48 + 32 * g.entry + i * g.maxTraceNum * g.traceLen;
        for (uint32_t k = 0; k < g.maxTraceNum; ++k) {
            const uint8_t* slot = &area[ring + ((start + k) % g.maxTraceNum) * g.traceLen];
            out.insert(out.end(), slot, slot + g.traceLen);
        }
    }
    return out;
}

struct DumpFixture {
    explicit DumpFixture(TraceGeometry g = {})
        : bytes(AreaSize(g)), area(TraceArea::Format(bytes.data(), bytes.size(), g, "C:\\TraceWriter.DMP")) {}
    void Trace(uint32_t ring, uint32_t value) {
        uint8_t record[16];
        std::memcpy(record, "Tval", 4);
        StoreLe32(record + 4, value);
        StoreLe32(record + 8, ring);
        StoreLe32(record + 12, ~value);
        area.StoreRecord(ring, area.ReserveSlot(ring), record, sizeof(record));
    }
    std::vector<uint8_t> bytes;
    TraceArea area;
};

TEST(TraceDump, HeaderFields) {
    const auto header = MakeDumpHeader({});
    EXPECT_EQ(DumpDataLength({}), 66050u);
    EXPECT_EQ(LoadLe32(&header[0]), 66146u);
    EXPECT_EQ(LoadLe16(&header[4]), 0u);
    EXPECT_EQ(header[6], 1);
    EXPECT_EQ(LoadLe32(&header[7]), 96u);
    EXPECT_EQ(LoadLe32(&header[11]), 66050u);
    for (size_t i = 15; i < 96; ++i) EXPECT_EQ(header[i], 0) << i;
}

TEST(TraceDump, UnwrittenAreaGivesEmptyRings) {
    DumpFixture f;
    MemorySink sink;
    ASSERT_TRUE(WriteDump(f.area, sink));
    ASSERT_EQ(sink.bytes.size(), 66146u);
    EXPECT_EQ(sink.bytes, ExpectedDump(f.bytes, {}));
}

TEST(TraceDump, RingsInTimeOrderAcrossWrapStates) {
    const TraceGeometry g{8, 128, 24};
    DumpFixture f(g);
    f.area.OpenRing("Open0M");
    f.area.OpenRing("Closed0M");
    f.area.CloseRing(1);
    for (uint32_t v = 0; v < 5; ++v) f.Trace(0, v);         // not wrapped
    for (uint32_t v = 0; v < 128 + 37; ++v) f.Trace(1, v);  // wrapped, next slot 37
    for (uint32_t v = 0; v < 256; ++v) f.Trace(2, v);       // wrapped, next slot 128: one run
    for (uint32_t v = 0; v < 129; ++v) f.Trace(3, v);       // wrapped, next slot 1
    for (uint32_t v = 0; v < 128; ++v) f.Trace(4, v);       // full, not yet wrapped
    // Wrapped with next slot 0: one run from slot 0.
    f.bytes[RecordOffset(5) + kRecordWrapped] = 1;
    f.Trace(6, 1);

    MemorySink sink;
    ASSERT_TRUE(WriteDump(f.area, sink));
    EXPECT_EQ(sink.bytes, ExpectedDump(f.bytes, g));
    // Spot check of the order: ring 1's first slot in the file is the oldest, value 37.
    const size_t ring1 = 96 + 2 + 32 + 128 * 24 + 32;
    EXPECT_EQ(LoadLe32(&sink.bytes[ring1 + 4]), 37u);
}

TEST(TraceDump, NextSlotBeyondTheRingIsBounded) {
    DumpFixture f({8, 128, 16});
    f.bytes[RecordOffset(7) + kRecordWrapped] = 1;
    StoreLe16(&f.bytes[RecordOffset(7) + kRecordNextSlot], 0xFFFF);
    MemorySink sink;
    ASSERT_TRUE(WriteDump(f.area, sink));
    EXPECT_EQ(sink.bytes.size(), 96u + DumpDataLength({8, 128, 16}));
}

TEST(TraceDump, AFailedWriteFailsTheDumpAndStopsIt) {
    DumpFixture f;
    for (uint32_t v = 0; v < 300; ++v) f.Trace(0, v);
    MemorySink all;
    ASSERT_TRUE(WriteDump(f.area, all));
    for (int failAt = 0; failAt < all.Writes(); ++failAt) {
        SCOPED_TRACE(failAt);
        MemorySink sink(failAt);
        EXPECT_FALSE(WriteDump(f.area, sink));
        EXPECT_EQ(sink.Writes(), failAt + 1);
    }
}

}  // namespace
}  // namespace tracewriter
