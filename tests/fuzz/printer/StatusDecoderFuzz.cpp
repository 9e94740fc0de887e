// The status decoder on any answer bytes, for a printer and profile the input chooses. Each decoded
// answer is consistent (done or a failure with its log entry, a known level and status values),
// the decoder keeps the pair of its class, and the same answer decoded again reports no change: each
// sensor change is reported once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "services/printer/core/StatusDecoder.h"

namespace {

using namespace printer;

// Aborts on a failed check so that libFuzzer reports the input as a crash.
void Require(bool condition) {
    if (!condition) std::abort();
}

const PrinterModel kModels[] = {
    {kKindThermal, kVariantThermal},       {kKindThermal, kVariantAsianThermal},
    {kKindDotImpact, kVariantBrelDot},     {kKindDotImpact, kVariantAsianDot},
    {kKindDotImpact, kVariantJapaneseDot}, {kKindDotImpact, kVariantHangulDot},
};

// Commands the decoder tells apart, and any other byte.
const uint8_t kCommands[] = {0,
                             cmd::kPrintReceipt,
                             cmd::kPrintJournal,
                             cmd::kPrintSlip,
                             cmd::kBarCode,
                             cmd::kFeedReceipt,
                             cmd::kFeedJournal,
                             cmd::kCutStamp,
                             cmd::kCut,
                             cmd::kStoredBitmap,
                             cmd::kReset,
                             cmd::kCounters};

// Each bit of one input byte turns on one sensor or option; for example 0x21 gives a cover sensor
// and a slip station and nothing else. versionBehavior is drawn from 1000 to 1004 inclusive.
DecoderConfig ConfigFrom(FuzzedDataProvider& in) {
    DecoderConfig c;
    c.model = kModels[in.ConsumeIntegralInRange<size_t>(0, std::size(kModels) - 1)];
    const uint8_t sensors = in.ConsumeIntegral<uint8_t>();
    c.coverSensor = sensors & 0x01;
    c.jrnEmptySensor = sensors & 0x02;
    c.jrnNearEndSensor = sensors & 0x04;
    c.recEmptySensor = sensors & 0x08;
    c.recNearEndSensor = sensors & 0x10;
    c.slipStation = sensors & 0x20;
    c.slpEmptySensor = sensors & 0x40;
    c.resultExpand = sensors & 0x80;
    c.versionBehavior = in.ConsumeIntegralInRange<int32_t>(1000, 1004);
    return c;
}

// Half the time the command comes from kCommands, otherwise it is any byte. Only command 0,
// including index 0 of kCommands, makes the request unframed.
RequestView RequestFrom(FuzzedDataProvider& in) {
    static const char kTypes[] = {'S', 'A', 'T', 'I', 'P', 'R', 'N'};
    RequestView r;
    r.type = kTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kTypes) - 1)];
    r.station = in.ConsumeIntegralInRange<int32_t>(0, 4);
    r.command = in.ConsumeBool() ? kCommands[in.ConsumeIntegralInRange<size_t>(0, std::size(kCommands) - 1)]
                                 : in.ConsumeIntegral<uint8_t>();
    r.framed = r.command != 0;
    r.argument = in.ConsumeIntegral<uint8_t>();
    return r;
}

// The status values an answer may report are 11, 12 and 21 to 29.
bool IsStatusValue(int32_t status) {
    return status == 11 || status == 12 || (status >= 21 && status <= 29);
}

// A done answer must carry result 0, extended 0 and level 1. A failure must carry 111 or 114. Its
// last log entry must have that same code, and its extended value must be what the decoder reports
// for that entry's extended value.
void CheckDecoded(const StatusDecoder& decoder, const DecoderConfig& config, Answer a, const Decoded& d) {
    for (const int32_t status : d.statusUpdates) Require(IsStatusValue(status));
    Require(d.errorLevel >= 1 && d.errorLevel <= 3);
    if (d.done) {
        Require(d.resultCode == 0 && d.extended == 0 && d.errorLevel == 1);
    } else {
        Require(d.resultCode == 111 || d.resultCode == 114);
        Require(!d.log.empty() && d.log.back().code == d.resultCode);
        Require(d.extended == decoder.ReportedExtended(d.log.back().extended));
    }
    // Counter data may only come from a done counters answer on a thermal model.
    Require(!d.counterData || (d.done && config.model.IsThermal() && a.Class() == answer::kCounters));
    Require(!d.initialised || a.Class() == answer::kInitialised);
    // The pair of the answer's class is kept for the statistics and DirectIO.
    const Answer kept = a.Class() == answer::kInformation ? decoder.InformationPair()
                        : a.Class() == answer::kCondition ? decoder.ConditionPair()
                        : a.Class() == answer::kCounters  ? a
                                                          : decoder.NormalPair();
    // For a counters answer the kept pair is the answer itself, so only the other three classes
    // are checked against what the decoder stored.
    Require(kept.b0 == a.b0 && kept.b1 == a.b1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const DecoderConfig config = ConfigFrom(in);
    StatusDecoder decoder(config);
    // Every pass makes progress, because RequestFrom's first draw takes one byte while any remain,
    // so the loop ends with the input.
    while (in.remaining_bytes() > 0) {
        const RequestView request = RequestFrom(in);
        // The answer's two bytes, b0 and b1, come straight from the input.
        const Answer a{in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
        const Decoded first = decoder.Decode(request, a);
        CheckDecoded(decoder, config, a, first);
        // The decoder keeps sensor state between calls. The same request and answer a second time
        // must produce no status updates and must repeat the first outcome.
        const Decoded again = decoder.Decode(request, a);
        CheckDecoded(decoder, config, a, again);
        Require(again.statusUpdates.empty());
        Require(again.done == first.done && again.resultCode == first.resultCode &&
                again.extended == first.extended && again.errorLevel == first.errorLevel);
    }
    return 0;
}
