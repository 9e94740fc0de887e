// The maintenance counters a thermal printer keeps in its own memory (paper feed, receipt head
// lines, journal head lines, receipt cuts, power-on time), as the statistics block mirrors them at
// indexes 15..19: the counter answer's bytes, and the write and clear packets that hand changed
// values back to the printer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace printer {

constexpr int32_t kFirstPrinterCounter = 15;  // the block index of the first printer-kept counter
constexpr size_t kPrinterCounters = 5;        // indexes 15..19; the last (power-on time) is read only
constexpr size_t kWritableCounters = 4;       // indexes 15..18
constexpr uint32_t kCounterMax = 0xFFFFFF;    // counters are 24 bits wide and saturate
constexpr size_t kJournalCounter = 2;         // index 17: the journal head's lines
constexpr uint8_t kCounterRead = 0x01;        // argument of the read form of the counter command

using PrinterCounterValues = std::array<uint32_t, kPrinterCounters>;
using WritableCounterValues = std::array<uint32_t, kWritableCounters>;

// The bits of the writable counters (bit i for index 15 + i); without a journal its counter is
// never written.
uint32_t WritableCounterBits(bool journal);

// The five counters of a counter answer: detail bit 0 announces them as 15 bytes (three per counter,
// big-endian), in front of 16 more bytes that bit 1 announces. Nothing when they did not all come.
// Without a journal its counter reads 0.
std::optional<PrinterCounterValues> ParseCounterAnswer(uint8_t detail, const std::vector<uint8_t>& bytes,
                                                       bool journal);

// What writing four counter values to the printer takes: the write packet with every value, a
// value of 0 sent as 1 and then cleared by the clear packet, whose argument is the mask of the
// zeroed counters times four. Either may be absent.
struct CounterWrite {
    std::vector<uint8_t> writePacket;         // framed, without sequence and check byte; empty: none
    std::optional<uint8_t> clearArgument;     // the clear form's argument
};
CounterWrite PlanCounterWrite(const WritableCounterValues& values, bool journal);

// The changed bits after the application set counters through the statistics commands: those
// already pending, and each writable counter whose value differs from the printer's base value.
uint32_t ChangedCounterBits(uint32_t pending, const WritableCounterValues& values,
                            const WritableCounterValues& base, bool journal);

}  // namespace printer
