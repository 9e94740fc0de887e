// The remote keyboard line's reader without the port: the unit's frames as it sends them at a till
// (keys, touches, keylock turns, MSR tracks, answers, a little line noise), in reads of at most 288
// bytes, cut into frames; then the same through the line core's dispatcher to the documents.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/Clock.h"
#include "portservers/remotekeyboard/core/RKbdLineCore.h"
#include "portservers/remotekeyboard/core/RKbdReceiver.h"
#include "tests/portservers/remotekeyboard/FakeLineIo.h"
#include "tests/portservers/remotekeyboard/UnitFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rkbd::UnitFrame;

// The eight entries are appended in order, repeating, until the stream holds at least `bytes`
// bytes; the last entry is always whole, so the stream can overrun `bytes` by up to one entry's
// length.
Bytes TillStream(size_t bytes) {
    const std::vector<Bytes> frames = {
        UnitFrame(rkbd::kKeyboard, 0, 0, {0x03, 0x04, 0x00}),
        UnitFrame(rkbd::kKeyboard, 0, 0, {0x03, 0x04, 0x00, 0x05, 0x01, 0x00}),
        UnitFrame(rkbd::kMainDisplay, 0, 0, {0x80, 0x10, 0x20, 0x30, 0x40}),
        UnitFrame(rkbd::kKeylock, 0, 0, {0x02}),
        UnitFrame(rkbd::kMsr, 0, 0, {0x01, 0x00, 0x03, 0x21, 0x22, 0x23}),
        UnitFrame(rkbd::kMsr, 0, 0, Bytes(40, 0x15)),
        UnitFrame(rkbd::kUnit, 0x21, 0),
        {0x00, 0xFF, 0x02, 0x75},  // noise
    };
    Bytes stream;
    for (size_t i = 0; stream.size() < bytes; ++i) {
        const Bytes& frame = frames[i % frames.size()];
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// Counts the frames the receiver cuts from the stream when it is fed in reads of kReadChunk bytes,
// with a shorter last read.
void BM_RKbdFrameReader(benchmark::State& state) {
    const Bytes stream = TillStream(64 * 1024);
    size_t frames = 0;
    for (auto _ : state) {
        // A fresh receiver each iteration, so a partial frame left at the end of one pass never
        // joins the next.
        rkbd::Receiver receiver;
        for (size_t at = 0; at < stream.size(); at += rkbd::Receiver::kReadChunk) {
            const size_t take = std::min(rkbd::Receiver::kReadChunk, stream.size() - at);
            receiver.Receive(stream.data() + at, take, [&](const uint8_t*, size_t) { ++frames; });
        }
    }
    // frames accumulates over every iteration, so items processed equals the total frames
    // delivered.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_RKbdFrameReader);

// A document's input queue: one copy per frame, as the documents keep them.
struct CopyingSink final : portline::InputSink {
    // Copies each frame, as a document queue would, and always reports it taken.
    bool Deliver(const uint8_t* frame, size_t size) override {
        Bytes copy(frame, frame + size);
        benchmark::DoNotOptimize(copy.data());
        ++frames;
        return true;
    }
    size_t frames = 0;
};

// Everything before the timed loop sets the core up: modem status with CTS, CTS on, two frames
// received, then three clients added and enabled.
void BM_RKbdLineReceive(benchmark::State& state) {
    const Bytes stream = TillStream(64 * 1024);
    platform::ManualClock clock;
    rkbd::FakeLineIo io;
    rkbd::RKbdLineCore core(io, clock);
    core.SetModemStatus(rkbd::kModemCts);
    core.HandleCtsOn();
    for (const Bytes& frame : {UnitFrame(0, 0, 0), UnitFrame(0, 1, 0, {16, 0, 1, 1, 5, 0xFF})}) {
        core.Receive(frame.data(), frame.size());
    }
    CopyingSink keyboard, keylock, msr;
    // AddClient writes each client's id into id, which SetDeviceEnabled then uses; only keyboard,
    // keylock and MSR frames have a sink here.
    for (auto [device, sink] :
         {std::pair{rkbd::kKeyboard, &keyboard}, {rkbd::kKeylock, &keylock}, {rkbd::kMsr, &msr}}) {
        int32_t id = 0;
        core.AddClient(device, &id, sink);
        core.SetDeviceEnabled(id, true);
    }
    // The same core takes the stream again on each iteration; nothing is reset between passes.
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += rkbd::Receiver::kReadChunk) {
            core.Receive(stream.data() + at, std::min(rkbd::Receiver::kReadChunk, stream.size() - at));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    // The sum of the three sinks' counts is totalled over all iterations.
    state.SetItemsProcessed(static_cast<int64_t>(keyboard.frames + keylock.frames + msr.frames));
}
BENCHMARK(BM_RKbdLineReceive);

}  // namespace
