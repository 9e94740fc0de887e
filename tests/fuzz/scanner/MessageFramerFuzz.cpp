// The scanner's byte stream through the message framer and the read thread's tests of each message.
// Fed whole and in reads of sizes the input chooses, the framer gives the same messages and keeps
// the same tail as a byte-at-a-time model; no block or tail outgrows the receive buffer; and every
// message is told apart (scanning time, identification, status) within its own bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/scanner/core/Labels.h"
#include "services/scanner/core/MessageFramer.h"
#include "services/scanner/core/TextRules.h"

namespace {

using scanner::MessageFramer;
using Bytes = std::vector<uint8_t>;

void Require(bool condition) {
    if (!condition) std::abort();
}

// The framing rule one byte at a time: a message ends at an end byte; a message that reaches the
// buffer size without one is dropped.
struct FramerModel {
    explicit FramerModel(uint8_t sentinel) : sentinel(sentinel) {}
    void Take(uint8_t byte) {
        current.push_back(byte);
        if (scanner::IsEndByte(byte, sentinel)) {
            messages.insert(messages.end(), current.begin(), current.end());
            current.clear();
        } else if (current.size() >= MessageFramer::kBufferSize) {
            current.clear();
        }
    }
    uint8_t sentinel;
    Bytes messages;
    Bytes current;
};

// One TakeRead, with what must hold around it.
Bytes CheckedRead(MessageFramer& framer, const uint8_t* data, size_t size) {
    const size_t room = framer.ReadRoom();
    Require(room >= 1 && room <= MessageFramer::kMaxRead);
    Require(room <= MessageFramer::kBufferSize - framer.TailLength());
    const size_t tailBefore = framer.TailLength();
    const Bytes block = framer.TakeRead(data, size);
    Require(block.size() <= tailBefore + size);
    Require(block.empty() || scanner::IsEndByte(block.back(), framer.Sentinel()));
    Require(framer.TailLength() < MessageFramer::kBufferSize);
    return block;
}

// The read thread's tests of one message (the bytes up to and including one end byte).
void CheckMessage(const Bytes& message, uint8_t sentinel) {
    const std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());

    const auto seconds = scanner::ScanningTimeAnswer(message, sentinel);
    Require(seconds.has_value() == (message.size() == 3));
    if (seconds) Require(*seconds == message[0] * 256u + message[1]);

    const auto identification = scanner::IdentifyMessage(message);
    const bool t2906 = scanner::StartsWithIgnoringCase(text, "[T2906");
    Require(identification.has_value() == (t2906 || scanner::StartsWithIgnoringCase(text, "[163Q5")));
    if (identification) {
        const int32_t variant = identification->modelVariant;
        Require(variant >= 0 && variant <= 2);
        Require(variant == 0 || (t2906 && message.size() >= 14 && scanner::ToUpperAscii(text[13]) == ']'));
    }

    const bool status = scanner::IsStatusMessage(message);
    Require(!status || (message.size() <= 6 && message[0] == '['));
    const size_t counters = scanner::StatisticsCounterNames(scanner::ScannerType::kKvTabletop).size();
    for (scanner::ScannerType type : scanner::kAllScannerTypes) {
        const scanner::StatusReport report = scanner::ReadStatusMessage(type, message);
        const bool known = report.extended != 0;
        Require(known || (!report.counter && report.eventId == 0 && !report.resendDualBarcode));
        Require(!known || (type == scanner::ScannerType::kKvTabletop && report.extended >= 320 &&
                           report.extended <= 325 && report.eventId != 0));
        Require(!report.counter || (*report.counter >= 1 && *report.counter < counters));
        Require(report.resendDualBarcode == (report.extended == 325));
    }
}

// The labels of a block: its bytes less the end bytes, none empty, none with an end byte.
void CheckLabels(const Bytes& block, uint8_t sentinel) {
    size_t ends = 0;
    for (uint8_t byte : block) ends += scanner::IsEndByte(byte, sentinel) ? 1 : 0;
    size_t total = 0;
    for (const std::string& label : scanner::CutLabels(block, sentinel)) {
        Require(!label.empty() && label.size() < MessageFramer::kBufferSize);
        for (char c : label) Require(!scanner::IsEndByte(static_cast<uint8_t>(c), sentinel));
        total += label.size();
    }
    Require(total == block.size() - ends);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t sentinel = scanner::EndSentinelFromProfile(input.ConsumeIntegral<uint8_t>());
    const uint8_t chunkSeed = input.ConsumeIntegral<uint8_t>();
    const Bytes stream = input.ConsumeRemainingBytes<uint8_t>();

    FramerModel model(sentinel);
    for (uint8_t byte : stream) model.Take(byte);

    MessageFramer whole(sentinel);
    const Bytes wholeBlocks = CheckedRead(whole, stream.data(), stream.size());

    // Reads from 1 to 250 bytes, more than ReadRoom() at times, their sizes walking with the seed.
    MessageFramer pieces(sentinel);
    Bytes pieceBlocks;
    size_t chunk = 1 + chunkSeed % 250;
    for (size_t at = 0; at < stream.size(); at += chunk, chunk = 1 + (chunk * 7 + chunkSeed) % 250) {
        const size_t n = std::min(chunk, stream.size() - at);
        const Bytes block = CheckedRead(pieces, stream.data() + at, n);
        CheckLabels(block, sentinel);
        pieceBlocks.insert(pieceBlocks.end(), block.begin(), block.end());
    }

    Require(wholeBlocks == model.messages && pieceBlocks == model.messages);
    Require(whole.TailLength() == model.current.size() && pieces.TailLength() == model.current.size());
    CheckLabels(wholeBlocks, sentinel);

    // The read thread's cut: one message per end byte.
    size_t start = 0;
    for (size_t i = 0; i < wholeBlocks.size(); ++i) {
        if (!scanner::IsEndByte(wholeBlocks[i], sentinel)) continue;
        CheckMessage(Bytes(wholeBlocks.begin() + static_cast<std::ptrdiff_t>(start),
                           wholeBlocks.begin() + static_cast<std::ptrdiff_t>(i + 1)),
                     sentinel);
        start = i + 1;
    }
    return 0;
}
