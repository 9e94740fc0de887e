// The power gate under any sequence of power states and clock moves (from any start of the wrapping
// tick count), against time kept in 64 bits: the line is closed while the power fails and until
// kReturnWindow after it came back; each return restarts the line once; the power is reported lost
// and back online alternately, once each.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/core/Clock.h"
#include "services/printer/core/PowerGate.h"

namespace {

using printer::PowerGate;

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    platform::ManualClock clock(in.ConsumeIntegral<uint32_t>());
    PowerGate gate(clock);

    uint64_t now = 0;  // the clock's time, never wrapping
    bool lineUp = true;
    bool returning = false;
    uint64_t returnStart = 0;
    bool online = true;  // as last reported
    while (in.remaining_bytes() > 0) {
        // The owner looks at least once per pass; a pause past 2^31 ms would hide a tick-count wrap.
        const uint32_t pause = in.ConsumeBool()
                                   ? in.ConsumeIntegralInRange<uint32_t>(0, 2 * PowerGate::kReturnWindow)
                                   : in.ConsumeIntegralInRange<uint32_t>(0, 1u << 31);
        clock.Advance(pause);
        now += pause;
        const bool failed = in.ConsumeBool();

        const PowerGate::Verdict v = gate.Check(failed);
        Require(v.tick == clock.TickCount());
        if (failed) {
            Require(v.result == 107 && v.resetSequence && !v.restartLine && v.lineLost == lineUp);
            Require((v.change == PowerGate::Change::kLost) == online);
            Require(v.change != PowerGate::Change::kOnline);
            online = lineUp = returning = false;
        } else if (!lineUp) {
            Require(v.result == 107 && v.resetSequence && v.restartLine && !v.lineLost);
            Require(v.change == PowerGate::Change::kNone);
            lineUp = returning = true;
            returnStart = now;
        } else {
            Require(!v.restartLine && !v.lineLost);
            const bool closed = returning && now - returnStart < PowerGate::kReturnWindow;
            Require(v.result == (closed ? 107 : 0) && v.resetSequence == returning);
            const bool backOnline = returning && !closed && !online;
            Require((v.change == PowerGate::Change::kOnline) == backOnline);
            Require(v.change != PowerGate::Change::kLost);
            if (returning && !closed) {
                returning = false;
                online = true;
            }
        }
        Require(gate.LineUp() == lineUp && gate.Returning() == returning);
    }
    return 0;
}
