// The scale's reading of answer lines fed any bytes: the first byte picks the weight unit and how
// the reading runs (a waiting caller or the asynchronous chain), the rest is cut into lines at 0xFF,
// and a line that holds only 0xFE lets the command's deadline pass instead. Whatever comes, nothing
// is read past a line, an answer that completes a command has its command's shape, and the chain
// always has exactly one command in flight until it ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/scalescanner/core/ScaleExchange.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using scalesvc::CommandMode;
using scalesvc::ExchangeOutcome;

constexpr uint32_t kTimeout = 750;

void Check(const ExchangeOutcome& outcome, const scalesvc::ScaleExchange& exchange) {
    using Action = ExchangeOutcome::Action;
    Require(outcome.action == Action::kNone || !exchange.HasPending(),
            "a completed command is no longer pending");
    if (outcome.action == Action::kDataEvent) {
        Require(outcome.weight >= -99999 && outcome.weight <= 999999, "at most six digits");
        Require(outcome.result == 0, "a weight is a success");
    }
    if (outcome.action == Action::kNextCommand) {
        Require(outcome.next == scalesvc::kStatusCommand || outcome.next == scalesvc::kWeightCommand,
                "the chain sends status or weight commands only");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t unit = 1 + data[0] % 4;
    const bool async = (data[0] & 0x10) != 0;
    const char letters[] = {scalesvc::kStatusCommand, scalesvc::kWeightCommand, scalesvc::kZeroCommand};
    scalesvc::ScaleExchange exchange(unit);
    exchange.StartReading(0, (data[0] & 0x20) != 0 ? -1 : 50);
    uint32_t now = 0;
    char letter = letters[(data[0] >> 6) % 3];
    exchange.Sent(
        {async ? scalesvc::kStatusCommand : letter, async ? CommandMode::kAsync : CommandMode::kSync}, now,
        kTimeout);
    size_t start = 1;
    while (start <= size) {
        size_t end = start;
        while (end < size && data[end] != 0xFF) ++end;
        // Exactly the line's bytes, so that ASan sees a read past it.
        const std::vector<uint8_t> line(data + start, data + end);
        now += 10;
        ExchangeOutcome outcome;
        if (line.size() == 1 && line[0] == 0xFE) {
            now += kTimeout + 1;
            outcome = exchange.OnAnswerTimeout(now);
        } else {
            outcome = exchange.OnAnswer(line.data(), line.size(), now);
            if (outcome.action != ExchangeOutcome::Action::kNone) {
                Require(
                    line.size() <= scalesvc::kAnswerSize && line[0] == '1' && line.back() == scalesvc::kCr,
                    "an answer is a scale line");
            }
        }
        Check(outcome, exchange);
        switch (outcome.action) {
            case ExchangeOutcome::Action::kNextCommand:
                exchange.Sent({outcome.next, CommandMode::kAsync}, now, kTimeout);
                break;
            case ExchangeOutcome::Action::kNone:
                break;
            default:
                // The reading ended: the next one starts.
                letter = letters[line.empty() ? 0 : line[0] % 3];
                exchange.Sent({async ? scalesvc::kStatusCommand : letter,
                               async ? CommandMode::kAsync : CommandMode::kSync},
                              now, kTimeout);
                if (!async) {
                    const scalesvc::StatusStep step = exchange.TakeSyncStatus();
                    Require(step.result != 0 || !step.readWeight || step.weight == 0, "one step at a time");
                    (void)exchange.TakeSyncWeight();
                }
                break;
        }
        start = end + 1;
    }
    return 0;
}
