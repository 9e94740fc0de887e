// The host's bytes as the simulated ESC/POS printer reads them: the first input byte seeds how the
// rest is cut into writes, the second sets the printer's condition once they are in. Fed whole, byte
// by byte and in those writes, the printer prints and acts alike and answers as often; its buffer
// never holds more than its size; and once time has passed it has worked through everything it can
// and is ready again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/framework/FuzzCheck.h"
#include "tests/sim/escpos/EscPosPrinter.h"

namespace {

using escsim::EscPosPrinter;

constexpr uint32_t kStart = 0xFFFFFF00u;  // the printer's times wrap during the run
constexpr size_t kLongestInput = 4000;    // below the buffer's size: nothing is lost

// What the host would see. Of the bytes only their number counts: a real-time answer overtakes the
// commands before it that are still in the buffer, so its place and what it reports (a drawer a
// kick ahead of it opened) depend on the writes. Flow control is left out too (its timing depends on
// the writes; no answer or block of the printer holds 0x11 or 0x13).
struct Seen {
    size_t bytes = 0;
    std::string printed;
    size_t commands = 0, kicks = 0, refused = 0, buffered = 0;
    uint8_t modem = 0;
    bool operator==(const Seen& o) const {
        return bytes == o.bytes && printed == o.printed && commands == o.commands && kicks == o.kicks &&
               refused == o.refused && buffered == o.buffered && modem == o.modem;
    }
};

void Take(EscPosPrinter& printer, uint32_t now, Seen& seen) {
    for (const escsim::LineOutput& out : printer.TakeOutput(now)) {
        for (uint8_t b : out.bytes) {
            if (b != escsim::kXon && b != escsim::kXoff) ++seen.bytes;
        }
    }
    Require(printer.bufferedBytes() <= EscPosPrinter::kDefaultBufferSize, "buffer bounded");
}

Seen Run(const uint8_t* data, size_t size, uint8_t condition, uint32_t seed, int mode) {
    EscPosPrinter printer;
    Seen seen;
    uint32_t now = kStart;
    size_t at = 0;
    while (at < size) {
        size_t chunk = size - at;
        if (mode == 1) chunk = 1;
        if (mode == 2) {
            seed = seed * 1103515245u + 12345u;
            chunk = std::min<size_t>(chunk, (seed >> 16) % 24);  // empty writes happen too
        }
        printer.OnWrite(data + at, chunk, now);
        at += chunk;
        Take(printer, now, seen);
    }
    printer.SetCoverOpen((condition & 0x01) != 0, now);
    printer.SetPaperNearEnd((condition & 0x02) != 0, now);
    printer.SetDrawerOpen(1, (condition & 0x04) != 0, now);
    printer.SetDrawerOpen(2, (condition & 0x08) != 0, now);
    printer.SetRecoverableError((condition & 0x10) != 0, now);
    Take(printer, now, seen);
    // Back to health and time enough for every print delay: what is held goes out.
    printer.SetCoverOpen(false, now);
    printer.SetRecoverableError(false, now);
    printer.SetPaperNearEnd(false, now);
    now += 60u * 60u * 1000u;
    Take(printer, now, seen);
    seen.printed = printer.printed();
    seen.commands = printer.commands().size();
    seen.kicks = printer.kicks().size();
    seen.refused = printer.refused().size();
    seen.buffered = printer.bufferedBytes();
    seen.modem = printer.ModemStatus();
    for (const escsim::DrawerKick& kick : printer.kicks()) {
        Require(kick.drawer == 1 || kick.drawer == 2, "a kick opens drawer 1 or 2");
        Require(kick.bytes.size() == 5, "a kick is ESC p m t1 t2");
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 2 > kLongestInput) return 0;
    const uint32_t seed = data[0];
    const uint8_t condition = data[1];
    data += 2;
    size -= 2;
    const Seen whole = Run(data, size, condition, seed, 0);
    Require(Run(data, size, condition, seed, 1) == whole, "byte by byte reads alike");
    Require(Run(data, size, condition, seed, 2) == whole, "cut into writes reads alike");
    Require(whole.modem == (escsim::kCts | escsim::kDsr), "ready again once the buffer has drained");
    return 0;
}
