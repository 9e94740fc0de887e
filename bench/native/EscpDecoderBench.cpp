// The printer line's status decoder without the port: what an ESC/POS printer sends back while it
// prints (status blocks, some with XOFF inside, print confirmations, answer frames, DLE EOT answers
// and a little noise), in reads of at most 288 bytes as the reader takes them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "portservers/printer/core/EscpStatusDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Counts what the decoder makes happen, keeping nothing.
struct CountingActions final : escp::DecoderActions {
    void SetBusy(bool) override {}
    void ResetNotExist() override {}
    void SetPrinterChanged() override { ++blocks; }
    void SetDrawerStatus(int32_t, bool) override {}
    void PulseDrawerChange(int32_t) override {}
    void Resume() override {}
    void DisarmReadyTimer() override {}
    void SetOnlineConfirmed() override {}
    void WriteAcknowledge() override {}
    void AnswerFrame(const uint8_t* frame, size_t) override {
        benchmark::DoNotOptimize(frame);
        ++frames;
    }
    void StrayByte(uint8_t) override { ++stray; }
    void PowerNotice(int32_t) override {}
    void Drawer2Answer(uint8_t) override { ++answers; }
    void ConfirmationAnswer(uint64_t, bool) override { ++answers; }

    size_t blocks = 0, frames = 0, stray = 0, answers = 0;
};

Bytes PrinterStream(size_t bytes) {
    const std::vector<Bytes> pieces = {
        {0x10, 0x00, 0x00, 0x00},        // online
        {0x14, 0x13, 0x00, 0x00, 0x00},  // drawer open, XOFF inside
        {0x00},                          // a single-byte answer
        {0x37, 0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00},
        {0x5F, 0x50, 0x58, 0x35, 0x32, 0x30, 0x00},  // an identification frame
        {0x18, 0x00, 0x08, 0x00},                    // paper end
        {0x11, 0x13},                                // flow control
        {0x41},                                      // noise
    };
    Bytes stream;
    for (size_t i = 0; stream.size() < bytes; ++i) {
        const Bytes& piece = pieces[i % pieces.size()];
        stream.insert(stream.end(), piece.begin(), piece.end());
    }
    return stream;
}

void BM_EscpStatusDecoder(benchmark::State& state) {
    const Bytes stream = PrinterStream(64 * 1024);
    CountingActions actions;
    for (auto _ : state) {
        escp::StatusDecoder decoder(actions);
        for (size_t at = 0; at < stream.size();) {
            // Every single-byte answer comes to a query the line wrote.
            decoder.Queries().Clear();
            decoder.Queries().Written(escp::AnswerKind::Drawer2, 1, 0, 12000);
            const size_t room =
                decoder.Buffer().PrepareRead(std::min(stream.size() - at, escp::ReceiveBuffer::kCapacity));
            at += decoder.Buffer().Append(stream.data() + at, room);
            benchmark::DoNotOptimize(decoder.Decode());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<int64_t>(actions.blocks + actions.frames));
}
BENCHMARK(BM_EscpStatusDecoder);

}  // namespace
