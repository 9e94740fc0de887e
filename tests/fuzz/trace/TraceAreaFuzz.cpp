// The shared trace area as another process may leave it. A header, formatted and then damaged or
// made of any bytes, is attached only when it describes an area that fits; the attached view keeps
// its geometry while other processes overwrite any byte of the area between operations; ring
// opens, closes, slot reservations and stores stay inside the area and do what they say; and a
// dump, which may fail at any write, writes exactly the header, the ring count and every ring's
// record and slots, each slot run inside its own ring.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/framework/FuzzCheck.h"
#include "trace/core/LittleEndian.h"
#include "trace/core/TraceArea.h"
#include "trace/core/TraceDump.h"

namespace tracewriter {
namespace {

// A block of exactly `size` bytes, so ASan sees any access beyond it. calloc leaves large blocks
// untouched until used, so a big area costs little when most of it is never read.
class AreaBytes {
  public:
    explicit AreaBytes(size_t size) : size_(size), bytes_(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1))) {}
    ~AreaBytes() { std::free(bytes_); }
    AreaBytes(const AreaBytes&) = delete;
    AreaBytes& operator=(const AreaBytes&) = delete;
    uint8_t* Data() const { return bytes_; }
    size_t Size() const { return size_; }

  private:
    size_t size_;
    uint8_t* bytes_;
};

// Checks every write of a dump against the area's layout, and fails the write the input chose.
class CheckingSink final : public DumpSink {
  public:
    CheckingSink(const TraceArea& area, size_t failAt) : area_(area), failAt_(failAt) {}

    bool Write(const uint8_t* data, size_t length) override {
        Require(!failed_, "nothing is written after a failed write");
        if (writes_ == 0) {
            const auto header = MakeDumpHeader(area_.Geometry());
            Require(length == header.size() && std::memcmp(data, header.data(), length) == 0, "the dump starts with its header");
        }
        ++writes_;
        total_ += length;
        const TraceGeometry& g = area_.Geometry();
        const uint8_t* base = area_.Base();
        const uintptr_t at = reinterpret_cast<uintptr_t>(data);
        const uintptr_t rings = reinterpret_cast<uintptr_t>(base) + RingOffset(g, 0);
        const uintptr_t end = reinterpret_cast<uintptr_t>(base) + AreaSize(g);
        if (at >= reinterpret_cast<uintptr_t>(base) && at < end) {
            // Straight from the area: slots of one ring, never past it.
            Require(at >= rings, "only slots are written straight from the area");
            const size_t ringSize = size_t{g.maxTraceNum} * g.traceLen;
            const size_t ring = (at - rings) / ringSize;
            Require(ring < g.entry && (at - rings) % ringSize + length <= ringSize, "a slot run stays in its ring");
            Require(ring + 1 >= nextRing_ && ring <= nextRing_, "rings are written in order");
            if (ring == nextRing_) {
                ringBytes_.push_back(0);
                ++nextRing_;
            }
            ringBytes_[ring] += length;
        }
        if (writes_ == failAt_) failed_ = true;
        return !failed_;
    }

    bool Failed() const { return failed_; }
    size_t Total() const { return total_; }
    const std::vector<size_t>& RingBytes() const { return ringBytes_; }

  private:
    const TraceArea& area_;
    size_t failAt_;
    size_t writes_ = 0;
    size_t total_ = 0;
    bool failed_ = false;
    size_t nextRing_ = 0;
    std::vector<size_t> ringBytes_;
};

void CheckAttached(const TraceArea& area, size_t size) {
    const TraceGeometry& g = area.Geometry();
    Require(ClampEntry(g.entry) == g.entry && ClampMaxTraceNum(g.maxTraceNum) == g.maxTraceNum &&
                ClampTraceLen(g.traceLen) == g.traceLen,
            "an attached geometry is one the creator can make");
    Require(AreaSize(g) <= size, "an attached area fits its mapping");
    Require(area.DumpFile().size() <= kDumpFileFieldSize && area.DumpFile().find('\0') == std::string::npos,
            "the dump file stops at its zero or its field");
}

class AreaRun {
  public:
    AreaRun(FuzzedDataProvider& input, TraceArea area, const AreaBytes& bytes) : input_(input), area_(area), bytes_(bytes) {}

    void Step() {
        switch (input_.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                Overwrite();
                break;
            case 1:
                Open();
                break;
            case 2:
                area_.CloseRing(input_.ConsumeIntegralInRange<int32_t>(-1, static_cast<int32_t>(area_.Geometry().entry)));
                break;
            case 3:
            case 4:
                Store();
                break;
            default:
                Dump();
                break;
        }
    }

  private:
    // Another process writes anywhere in the area, the header included.
    void Overwrite() {
        const size_t offset = input_.ConsumeIntegralInRange<size_t>(0, bytes_.Size() - 1);
        const std::vector<uint8_t> data = input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(1, 40));
        if (!data.empty()) std::memcpy(bytes_.Data() + offset, data.data(), std::min(data.size(), bytes_.Size() - offset));
    }

    void Open() {
        const std::string text = input_.ConsumeRandomLengthString(20);
        const std::unique_ptr<char[]> name = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(name.get(), text.c_str(), text.size() + 1);
        const int32_t index = area_.OpenRing(name.get());
        if (text.empty() || text[0] == '\0') {
            Require(index == kNoRingFree, "an empty name gets no ring");
            return;
        }
        Require(index == kNoRingFree || index == kNameOpenAlready || area_.IsRing(index), "an open answers a ring or a refusal");
        if (!area_.IsRing(index)) return;
        const uint8_t* record = area_.Base() + RecordOffset(static_cast<uint32_t>(index));
        const size_t length = strnlen(name.get(), kRingNameSize);
        Require(record[kRecordInUse] != 0 && std::memcmp(record + kRecordName, name.get(), length) == 0 &&
                    (length == kRingNameSize || record[kRecordName + length] == 0),
                "the ring carries the name and is in use");
        Require(area_.OpenRing(name.get()) == kNameOpenAlready, "a name open already is refused");
    }

    void Store() {
        const TraceGeometry& g = area_.Geometry();
        const uint32_t index = input_.ConsumeIntegralInRange<uint32_t>(0, g.entry - 1);
        const uint32_t slot = area_.ReserveSlot(index);
        const uint8_t* record = area_.Base() + RecordOffset(index);
        Require(slot < g.maxTraceNum && LoadLe16(record + kRecordNextSlot) == slot + 1, "a reserved slot is in the ring");
        const std::vector<uint8_t> data = input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(0, 80));
        area_.StoreRecord(index, slot, data.data(), data.size());
        const uint8_t* place = area_.Base() + RingOffset(g, index) + size_t{slot} * g.traceLen;
        const size_t kept = std::min<size_t>(data.size(), g.traceLen);
        Require(kept == 0 || std::memcmp(place, data.data(), kept) == 0, "a slot holds the record's first bytes");
        for (size_t i = kept; i < g.traceLen; ++i) Require(place[i] == 0, "then zeros");
    }

    void Dump() {
        const TraceGeometry& g = area_.Geometry();
        const size_t writes = 2 + 2 * size_t{g.entry} + 2 * size_t{g.entry};
        CheckingSink sink(area_, input_.ConsumeIntegralInRange<size_t>(0, writes));
        const bool written = WriteDump(area_, sink);
        Require(written == !sink.Failed(), "a dump answers whether every write succeeded");
        if (!written) return;
        Require(sink.Total() == kDumpHeaderSize + DumpDataLength(g), "the dump is the length its header says");
        Require(sink.RingBytes().size() == g.entry, "every ring is dumped");
        for (const size_t ring : sink.RingBytes())
            Require(ring == size_t{g.maxTraceNum} * g.traceLen, "each ring's slots are dumped once");
    }

    FuzzedDataProvider& input_;
    TraceArea area_;
    const AreaBytes& bytes_;
};

TraceGeometry ReadGeometry(FuzzedDataProvider& input) {
    TraceGeometry g;
    g.entry = input.ConsumeIntegralInRange<uint32_t>(kMinEntry, kMaxEntry);
    g.maxTraceNum = input.ConsumeIntegralInRange<uint32_t>(kMinTraceNum, kMaxTraceNum);
    g.traceLen = input.ConsumeIntegralInRange<uint32_t>(kMinTraceLen, kMaxTraceLen);
    return g;
}

}  // namespace
}  // namespace tracewriter

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tracewriter;
    FuzzedDataProvider input(data, size);
    std::optional<AreaBytes> bytes;
    std::optional<TraceArea> area;
    if (input.ConsumeBool()) {
        // Any header bytes, in a mapping of any size.
        const std::vector<uint8_t> header = input.ConsumeBytes<uint8_t>(kHeaderSize);
        bytes.emplace(input.ConsumeIntegralInRange<size_t>(0, AreaSize({kMaxEntry, kMaxTraceNum, kMaxTraceLen}) + 64));
        if (!header.empty()) std::memcpy(bytes->Data(), header.data(), std::min(header.size(), bytes->Size()));
        area = TraceArea::Attach(bytes->Data(), bytes->Size());
    } else {
        // A formatted area whose header another process damaged, attached with a mapping size near
        // the area's own.
        const TraceGeometry g = ReadGeometry(input);
        const std::string dumpFile = input.ConsumeRandomLengthString(40);
        const size_t areaSize = AreaSize(g);
        bytes.emplace(areaSize + 64);
        const TraceArea created = TraceArea::Format(bytes->Data(), bytes->Size(), g, dumpFile);
        const size_t damages = input.ConsumeIntegralInRange<size_t>(0, 3);
        for (size_t i = 0; i < damages; ++i) {
            bytes->Data()[input.ConsumeIntegralInRange<size_t>(0, kHeaderSize - 1)] = input.ConsumeIntegral<uint8_t>();
        }
        const size_t mapped = areaSize - 64 + input.ConsumeIntegralInRange<size_t>(0, 128);
        area = TraceArea::Attach(bytes->Data(), mapped);
        if (damages == 0) {
            Require(area.has_value() == (mapped >= areaSize), "an undamaged area attaches when it fits");
            if (area) {
                Require(area->Geometry() == g, "the attached geometry is the creator's");
                Require(area->DumpFile() == created.DumpFile().substr(0, created.DumpFile().find('\0')),
                        "the attached dump file is the creator's");
            }
        }
        if (area) CheckAttached(*area, mapped);
    }
    if (!area) return 0;
    CheckAttached(*area, bytes->Size());
    AreaRun run(input, *area, *bytes);
    while (input.remaining_bytes() > 0) run.Step();
    return 0;
}
