// The printer line's status decoder and output queue, fed anything. Whole input: up to the receive
// buffer's capacity, the decoder finds the same blocks, frames, answers and state whether the bytes
// come in one read or cut into reads of any size; beyond it the buffer stays bounded. Then the input
// is read as a script of received bytes, queued records, write completions, clock moves, DLE EOT
// queries, failures and the printer's claim changing hands: forwarded frames are whole frames, the
// state holds only the line's bits, the counts stay in range, and no record is lost (every queued
// record is in the queue, in flight, pending, or routed).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portservers/printer/core/EscpOutputQueue.h"
#include "portservers/printer/core/EscpStatusDecoder.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The union of every state bit the decoder may report; Check masks PrinterState with its
// complement, so any other bit set fails the run.
constexpr uint32_t kKnownState = escp::kStateUnrecoverable | escp::kStateRecoverable | escp::kStateCoverOpen |
                                 escp::kStateReceiptEmpty | escp::kStateReceiptNearEnd | escp::kStateOffline |
                                 escp::kStateFeeding;

// Stands in for both the decoder's callbacks and the queue's I/O, recording what the decoder
// reports so two lines can be compared; decoder is declared before queue so it exists when queue
// is built with a reference to it.
struct Line final : escp::DecoderActions, escp::OutputIo {
    // --- DecoderActions
    void SetBusy(bool on) override { busy = on; }
    // Not recorded, so the split comparison cannot see these calls.
    void ResetNotExist() override {}
    // Counted only; CheckSplitsAgree does not compare it.
    void SetPrinterChanged() override { ++changes; }
    // Each event kind gets its own byte code so the events vector compares order and kind at once:
    // 0x80 with the unit shifted left one and the level in bit 0 here, 0x40 pulses, 0x20 and 0x21,
    // 0x06, 0x10 drawer-2 answers, 0x30 or 0x31 confirmations.
    void SetDrawerStatus(int32_t unit, bool level) override {
        Require(unit == escp::kUnitDrawer1 || unit == escp::kUnitDrawer2, "drawer unit");
        events.push_back(static_cast<uint8_t>(0x80 | unit << 1 | (level ? 1 : 0)));
    }
    void PulseDrawerChange(int32_t unit) override { events.push_back(static_cast<uint8_t>(0x40 | unit)); }
    void Resume() override { events.push_back(0x20); }
    void DisarmReadyTimer() override {}
    void SetOnlineConfirmed() override { events.push_back(0x21); }
    void WriteAcknowledge() override { events.push_back(0x06); }
    // A frame must be 3 bytes up to the receive buffer's capacity, open with 0x37 or 0x5F, close
    // with 0x00 and hold no 0x13 after its first byte.
    void AnswerFrame(const uint8_t* frame, size_t size) override {
        Require(size >= 3 && size <= escp::ReceiveBuffer::kCapacity, "frame length in 3..288");
        Require(frame[0] == 0x37 || frame[0] == 0x5F, "frame starts with 0x37 or 0x5F");
        Require(frame[size - 1] == 0x00, "frame ends with 0x00");
        Require(std::find(frame + 1, frame + size, 0x13) == frame + size, "no XOFF inside a frame");
        frames.emplace_back(frame, frame + size);
    }
    void StrayByte(uint8_t byte) override { stray.push_back(byte); }
    void PowerNotice(int32_t code) override {
        Require(code == escp::kPowerNoticeOff || code == escp::kPowerNoticeOn, "power notice code");
        events.push_back(static_cast<uint8_t>(code));
    }
    // The mask 0xFA leaves only bits 0 and 2 free, so any other bit in the answer fails.
    void Drawer2Answer(uint8_t byte) override {
        Require((byte & 0xFA) == 0, "drawer-2 answer bits");
        events.push_back(static_cast<uint8_t>(0x10 | byte));
    }
    // Passes the answer on to the queue, as the decoder's confirmation must reach the pending list
    // for the queue's counts to move.
    void ConfirmationAnswer(uint64_t tag, bool confirms) override {
        events.push_back(confirms ? 0x30 : 0x31);
        queue.ConfirmationAnswer(tag, confirms);
    }

    // --- OutputIo
    bool PrinterBusy() override { return busy; }
    uint32_t ModemStatus() override { return modem; }
    int32_t WriteRaw(const uint8_t*, size_t) override { return rawResult; }
    // With chunkResult 0 the whole remainder counts as sent in one write; any other result leaves
    // the record untouched and hands that code to the queue.
    int32_t WriteChunk(escp::Request& record) override {
        Require(record.remaining <= record.data.size(), "remaining within the data");
        if (chunkResult == 0) {
            record.sent += record.remaining;
            record.remaining = 0;
        }
        return chunkResult;
    }
    void PurgeOutput() override {}
    void SignalSend() override {}
    // Each routed record is counted here; Check's no-lost sum depends on it.
    void Route(escp::RequestPtr record) override {
        Require(record != nullptr, "a record is routed");
        ++routed;
    }
    // The printer's claim held by client `owner` (-1: nobody).
    bool MayReachPrinter(const escp::Request& record) override {
        // Records for any other unit always pass; printer records pass when nobody holds the claim
        // or the record's client holds it.
        return record.unit != escp::kUnitPrinter || owner < 0 || record.client == owner;
    }

    // Holds the queue's lock, then the pending list's, around the decoder, because its callbacks
    // such as ConfirmationAnswer reach into the queue; the return value is the state bits newly
    // set by these bytes.
    uint32_t Receive(const uint8_t* bytes, size_t size) {
        std::lock_guard<std::recursive_mutex> queueLock(queue.QueueLock());
        std::lock_guard<std::recursive_mutex> pendingLock(queue.PendingLock());
        return decoder.Receive(bytes, size);
    }

    // Run after every read and every script step, so a bound broken only for a moment is still
    // caught.
    void Check() {
        Require(decoder.Buffer().Size() <= escp::ReceiveBuffer::kCapacity, "receive buffer bounded");
        Require((decoder.PrinterState() & ~kKnownState) == 0, "only the line's state bits");
        Require(decoder.AnswersAwaited() >= 0 && decoder.AnswersAwaited() <= 4, "DLE EOT answers 0..4");
        Require(decoder.Queries().Size() <= escp::AnswerQueue::kMaxQueries, "queries bounded");
        Require(queue.PendingConfirmations() >= 0, "pending confirmations not negative");
        Require(static_cast<size_t>(queue.PendingConfirmations()) <= queue.PendingSize(),
                "pending confirmations within the pending list");
        Require(queue.EarlyConfirmations() >= 0 && queue.EarlyConfirmations() <= 1,
                "early confirmations 0..1");
        // queued rises on each QueueRequest and each PollDrawer2 that adds a record and falls by
        // what a cancel removes; routed rises on Route and by the counts RemoveTransaction and
        // TakeSyncRecord report.
        Require(Held() + routed == queued, "no record lost");
    }

    // The record in flight counts as one held record.
    size_t Held() { return queue.QueueSize() + queue.PendingSize() + (queue.HasInFlight() ? 1 : 0); }

    bool busy = false;
    // The line starts with both CTS and DSR up.
    uint32_t modem = escp::kModemCts | escp::kModemDsr;
    int32_t rawResult = 0;
    int32_t chunkResult = 0;
    int32_t owner = -1;
    int changes = 0;
    size_t queued = 0;
    size_t routed = 0;
    Bytes events, stray;
    std::vector<Bytes> frames;
    escp::StatusDecoder decoder{*this};
    escp::OutputQueue queue{*this, decoder};
};

// Bits of mode: 0 confirming model, 1 drawer-1 sense, 2 start a DLE EOT query, 3 and 4 the number
// of queries already written (0 to 3), 5 which tag parity is Drawer2. For mode 0x38 three queries
// are written, tags 1 and 3 as Drawer2 and tag 2 as Confirmation.
void Configure(Line& line, uint8_t mode) {
    line.decoder.SetConfirmingModel((mode & 1) != 0);
    line.decoder.SetDrawer1Sense((mode & 2) != 0);
    if ((mode & 4) != 0) line.decoder.StartDleEotQuery();
    for (uint64_t tag = 1; tag <= (mode >> 3 & 3u); ++tag)
        line.decoder.Queries().Written(
            ((mode >> 5 & 1) != 0) == (tag & 1) ? escp::AnswerKind::Drawer2 : escp::AnswerKind::Confirmation,
            1000 + tag, 0, 12000);
}

// Up to the buffer's capacity nothing is dropped, so the cuts between reads change nothing.
void CheckSplitsAgree(const uint8_t* data, size_t size) {
    // Fewer than two bytes leave no mode and seed.
    if (size < 2) return;
    const uint8_t mode = data[0];
    uint32_t seed = data[1];
    data += 2;
    // Input past the capacity is cut off so that no byte is dropped in either line.
    size = std::min(size - 2, escp::ReceiveBuffer::kCapacity);
    Line whole, split;
    Configure(whole, mode);
    Configure(split, mode);
    const uint32_t wholeBits = whole.Receive(data, size);
    uint32_t splitBits = 0;
    for (size_t at = 0; at < size;) {
        // A linear congruential step picks each read's size from 0 to 7 bytes; a zero size gives
        // an empty read and only moves the seed.
        seed = seed * 1103515245u + 12345u;
        const size_t chunk = std::min<size_t>(size - at, (seed >> 8) % 8);
        // Bits newly set across all reads are OR-ed together to match the single read's result.
        splitBits |= split.Receive(data + at, chunk);
        at += chunk;
        // The split line is checked after every read, not just at the end.
        split.Check();
    }
    whole.Check();
    Require(wholeBits == splitBits, "same newly set bits in any split");
    Require(whole.frames == split.frames, "same frames in any split");
    Require(whole.stray == split.stray, "same stray bytes in any split");
    Require(whole.events == split.events, "same events in any split");
    Require(whole.decoder.StatusBlock() == split.decoder.StatusBlock(), "same status block in any split");
    Require(whole.decoder.PrinterState() == split.decoder.PrinterState(), "same state in any split");
    Require(whole.decoder.Buffer().Size() == split.decoder.Buffer().Size(), "same kept bytes in any split");
}

// The first byte configures the line and the next four start the clock; each later step picks one
// of twelve actions and every step ends with Check.
void RunScript(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Line line;
    Configure(line, input.ConsumeIntegral<uint8_t>());
    uint32_t now = input.ConsumeIntegral<uint32_t>();
    int32_t sequence = 0;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 11)) {
            case 0: {
                const Bytes bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 600));
                const uint32_t newBits = line.Receive(bytes.data(), bytes.size());
                // Optionally fails queued work on the newly set bits as MapNewStateBits maps them.
                if (input.ConsumeBool()) line.queue.FailOnStatus(escp::MapNewStateBits(newBits));
                break;
            }
            case 1: {
                auto record = std::make_unique<escp::Request>();
                record->kind = input.ConsumeBool() ? escp::kKindPrintData : escp::kKindInternal;
                record->unit = input.ConsumeIntegralInRange<int32_t>(0, 4);
                record->client = input.ConsumeIntegralInRange<int32_t>(0, 2);
                record->flags = input.ConsumeIntegral<uint16_t>();
                // Sequences rise by one per record; the latest one is also passed to
                // RemoveTransaction.
                record->sequence = ++sequence;
                record->data = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 16));
                // The whole data is left to send, which keeps WriteChunk's remaining-within-data
                // rule.
                record->remaining = static_cast<uint32_t>(record->data.size());
                ++line.queued;
                line.queue.QueueRequest(std::move(record), input.ConsumeBool());
                break;
            }
            case 2:
                line.queue.SendStep(now);
                break;
            case 3:
                line.queue.WriteCompleted(input.ConsumeBool(), input.ConsumeIntegralInRange<uint32_t>(0, 20),
                                          input.ConsumeBool() ? 996 : 31, now);
                break;
            case 4:
                // The clock only moves forward, by up to 20000 per step, before expiry runs.
                now += input.ConsumeIntegralInRange<uint32_t>(0, 20000);
                line.queue.Expire(now);
                break;
            case 5:
                // Later writes return one of these codes, success among them, until the next step
                // of this kind.
                line.chunkResult = input.PickValueInArray({0, -2, 997, 996, 5});
                line.rawResult = input.PickValueInArray({0, 107, 111});
                break;
            case 6:
                line.busy = input.ConsumeBool();
                // Only the CTS and DSR bits can be set.
                line.modem = input.ConsumeIntegral<uint8_t>() & (escp::kModemCts | escp::kModemDsr);
                line.owner = input.ConsumeIntegralInRange<int32_t>(-1, 2);
                break;
            case 7:
                if (input.ConsumeBool())
                    line.decoder.StartDleEotQuery();
                else
                    line.decoder.AbandonDleEotAnswers();
                break;
            case 8:
                line.queue.FailEverything();
                break;
            case 9: {
                // A true answer means a record was added, so it counts as queued.
                if (line.queue.PollDrawer2(input.ConsumeBool())) ++line.queued;
                break;
            }
            case 10: {
                escp::RequestList target;
                int32_t count = 0;
                const int32_t unit = input.ConsumeIntegralInRange<int32_t>(0, 4);
                const int32_t client = input.ConsumeIntegralInRange<int32_t>(0, 2);
                if (input.ConsumeBool())
                    line.queue.RemoveTransaction(target, input.ConsumeIntegral<uint16_t>(), sequence, 0, unit,
                                                 client, &count);
                else
                    line.queue.TakeSyncRecord(target, 111, 0, unit, client, &count);
                // The reported count may exceed the records handed back; all of it is taken as
                // routed.
                Require(static_cast<size_t>(count) >= target.size(), "count covers the records handed back");
                line.routed += static_cast<size_t>(count);
                break;
            }
            default: {
                // Cancelled records are not routed: deleted, or handed back for their document to
                // report.
                const size_t heldBefore = line.Held();
                const size_t routedBefore = line.routed;
                const int32_t unit = input.ConsumeIntegralInRange<int32_t>(0, 4);
                const int32_t client = input.ConsumeIntegralInRange<int32_t>(0, 2);
                const bool handBack = input.ConsumeBool();
                escp::RequestList cancelled;
                line.queue.CancelOutput(unit, client, handBack ? &cancelled : nullptr);
                Require(line.Held() <= heldBefore, "cancelling adds nothing");
                // Records that left the held set minus any routed during the cancel; for example
                // held 5 to 2 with one routed gives 2 removed.
                const size_t removed = heldBefore - line.Held() - (line.routed - routedBefore);
                Require(!handBack || cancelled.size() == removed, "every cancelled record comes back");
                for (const escp::RequestPtr& record : cancelled) {
                    Require(record != nullptr && record->unit == unit && record->client == client,
                            "only the client's records come back");
                }
                // Removed records leave queued so that Held plus routed still equals queued.
                line.queued -= removed;
                break;
            }
        }
        line.Check();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both checks read the same bytes; the split check takes the first two as mode and seed, the
    // script takes its own fields from the start.
    CheckSplitsAgree(data, size);
    RunScript(data, size);
    return 0;
}
