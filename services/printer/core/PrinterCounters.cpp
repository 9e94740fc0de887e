/*
 * Converts between the printer's counter answer and the statistics block's counter values, plans
 * the packets that write four counters back, and works out which counters have changed. Five
 * counters are read as 24-bit big-endian values, and four are written. On a printer without a
 * journal, the journal counter reads as 0, is sent as 0 and is dropped from every bit mask.
 */
#include "services/printer/core/PrinterCounters.h"

#include "services/printer/core/PrinterPacket.h"

namespace printer {
namespace {

constexpr size_t kCounterBytes = 3;
constexpr uint8_t kAnswerHasCounters = 0x01;
constexpr uint8_t kWriteForm = 0x40;
constexpr uint32_t kAllWritable = 0x0F;

}  // namespace

// Without a journal, bit 2 is removed: 0x0F becomes 0x0B.
uint32_t WritableCounterBits(bool journal) {
    return journal ? kAllWritable : kAllWritable & ~(1u << kJournalCounter);
}

std::optional<PrinterCounterValues> ParseCounterAnswer(uint8_t detail, const std::vector<uint8_t>& bytes,
                                                       bool journal) {
    // At least 15 bytes are needed; any bytes after them are ignored.
    if (!(detail & kAnswerHasCounters) || bytes.size() < kPrinterCounters * kCounterBytes) return std::nullopt;
    PrinterCounterValues values{};
    for (size_t i = 0; i < kPrinterCounters; ++i) {
        const uint8_t* b = &bytes[i * kCounterBytes];
        // For example, bytes 0x01 0x02 0x03 give 0x010203.
        values[i] = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
    }
    if (!journal) values[kJournalCounter] = 0;
    return values;
}

CounterWrite PlanCounterWrite(const WritableCounterValues& values, bool journal) {
    uint32_t zeroMask = 0;
    // N is 4 + 4 * 3 = 16; byte 1 stays 0 for the engine's sequence number.
    std::vector<uint8_t> packet = {4 + kWritableCounters * kCounterBytes, 0, cmd::kCounters, kWriteForm};
    for (size_t i = 0; i < kWritableCounters; ++i) {
        // Values above 24 bits saturate at kCounterMax.
        uint32_t v = values[i] > kCounterMax ? kCounterMax : values[i];
        if (i == kJournalCounter && !journal) {
            v = 0;
        } else if (v == 0) {
            // The printer cannot be written a 0: it gets 1 and the counter is cleared after.
            v = 1;
            zeroMask |= 1u << i;
        }
        packet.push_back(static_cast<uint8_t>(v >> 16));
        packet.push_back(static_cast<uint8_t>(v >> 8));
        packet.push_back(static_cast<uint8_t>(v));
    }
    packet.push_back(0);  // the check byte's place
    CounterWrite plan;
    // When every writable counter is 0, the write is skipped and the clear alone does the job. For
    // example, with a journal and all four values at 0, zeroMask is 0x0F, so there is no write
    // packet and the clear argument is 0x3C.
    if (zeroMask != WritableCounterBits(journal)) plan.writePacket = std::move(packet);
    // For example, zeroed counters 0 and 2 give mask 0x05 and argument 0x14.
    if (zeroMask != 0) plan.clearArgument = static_cast<uint8_t>(zeroMask << 2);
    return plan;
}

uint32_t ChangedCounterBits(uint32_t pending, const WritableCounterValues& values,
                            const WritableCounterValues& base, bool journal) {
    // Pending bits above the four writable counters are dropped.
    uint32_t bits = pending & kAllWritable;
    for (size_t i = 0; i < kWritableCounters; ++i) {
        if (values[i] != base[i]) bits |= 1u << i;
    }
    return bits & WritableCounterBits(journal);
}

}  // namespace printer
