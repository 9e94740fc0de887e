// The scale and scanner line's reader without the port: what the unit sends at a checkout (labels
// of the common symbologies, two-label reads, weight answers, acknowledgements, now and then an
// identification and line noise), in reads of at most 124 bytes, cut into records and classified;
// then the same through the line core's delivery to an enabled scanner and scale document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "portservers/scalescanner/core/VeltroLineCore.h"
#include "portservers/scalescanner/core/VeltroRecord.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes CheckoutStream(size_t bytes) {
    const std::vector<std::string> records = {
        "A012345678905\r",
        "F4901234567894\r",
        "FF49012347\r",
        "E01234565\r",
        "Q(01)09501101530003\r",
        "F4901234567894F4901234567894\r",
        "C4901234749012347\r",
        "10012.345\r",  // a weight
        "00\r",
        "L*CODE39*\r",
        "F4901234567894\r",
        "[T2906E5-0102\r",
        "\x7f\r",  // noise
    };
    Bytes stream;
    for (size_t i = 0; stream.size() < bytes; ++i) {
        const std::string& record = records[i % records.size()];
        stream.insert(stream.end(), record.begin(), record.end());
    }
    return stream;
}

void BM_VeltroRecordReader(benchmark::State& state) {
    const Bytes stream = CheckoutStream(64 * 1024);
    size_t records = 0;
    veltro::VeltroRecord record;
    for (auto _ : state) {
        veltro::RecordReader reader;
        reader.Receive(stream.data(), stream.size(), [&](const uint8_t* chars, size_t n) {
            const veltro::Classification c = veltro::ParseRecord(chars, n, &record);
            benchmark::DoNotOptimize(c);
            if (veltro::IsTwoLabelCode(record.code)) benchmark::DoNotOptimize(veltro::SplitTwoLabels(record));
            ++records;
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<int64_t>(records));
}
BENCHMARK(BM_VeltroRecordReader);

struct ReadyLink final : veltro::VeltroLink {
    int32_t QueueFrame(int32_t, std::vector<uint8_t>) override { return OPOS_SUCCESS; }
    bool IsLineBlocked() override { return true; }  // enabling only stores the state
    bool IsPowerFailed() override { return false; }
};

// A document's input queue: one copy per record, as the documents keep them.
struct CopyingSink final : veltro::RecordSink {
    bool Take(const veltro::VeltroRecord& record) override {
        veltro::VeltroRecord copy = record;
        benchmark::DoNotOptimize(copy.data.data());
        ++records;
        return true;
    }
    size_t records = 0;
};

void BM_VeltroLineReceive(benchmark::State& state) {
    const Bytes stream = CheckoutStream(64 * 1024);
    platform::ManualClock clock;
    ReadyLink link;
    veltro::VeltroLineCore core(link, clock);
    CopyingSink scanner, scale;
    int32_t scannerId = 0, scaleId = 0;
    core.AddClient(veltro::kUnitScanner, &scannerId, &scanner);
    core.AddClient(veltro::kUnitScale, &scaleId, &scale);
    core.MarkUnitPresent(veltro::kUnitScanner);
    core.MarkUnitPresent(veltro::kUnitScale);
    core.SetDeviceEnabled(scannerId, true);
    core.SetDeviceEnabled(scaleId, true);
    for (auto _ : state) {
        size_t at = 0;
        while (at < stream.size())
            at += core.Receive(stream.data() + at, std::min(stream.size() - at, core.ReadSpace()));
        core.ClearIdentification();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<int64_t>(scanner.records + scale.records));
}
BENCHMARK(BM_VeltroLineReceive);

}  // namespace
