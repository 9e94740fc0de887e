// The printer's packet protocol without the line: building and framing packets, decoding answers,
// and the protocol engine sending packets and matching the printer's answers.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "services/printer/core/PrintJob.h"
#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/ProtocolEngine.h"
#include "services/printer/core/StatusDecoder.h"
#include "services/printer/core/ThermalLineBuilder.h"

namespace {

using namespace printer;

const std::string kLine = "2 x COFFEE                      7.00\n";  // one receipt line

DecoderConfig Thermal() {
    DecoderConfig config;
    config.recEmptySensor = config.recNearEndSensor = config.coverSensor = true;
    return config;
}

void BM_PrinterDataPacket(benchmark::State& state) {
    const auto* data = reinterpret_cast<const uint8_t*>(kLine.data());
    uint8_t sequence = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> packet = MakeDataPacket(cmd::kPrintReceipt, data, kLine.size());
        FramePacket(packet, sequence);
        sequence = static_cast<uint8_t>((sequence + 1) & 0x0F);
        bytes += packet.size();
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PrinterDataPacket);

// Answers as a busy printer gives them: mostly done, with paper near end coming and going.
void BM_PrinterStatusDecode(benchmark::State& state) {
    StatusDecoder decoder(Thermal());
    RequestView request;
    request.type = 'A';
    request.station = 2;
    request.command = cmd::kPrintReceipt;
    request.framed = true;
    const Answer answers[] = {
        Answer::Make(answer::kDone, 1, 0),         Answer::Make(answer::kDone, 2, 0),
        Answer::Make(answer::kCondition, 3, 0x02), Answer::Make(answer::kDone, 4, 0),
        Answer::Make(answer::kCondition, 5, 0),    Answer::Make(answer::kDone, 6, 0),
    };
    for (auto _ : state) {
        for (const Answer& a : answers) benchmark::DoNotOptimize(decoder.Decode(request, a));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * std::size(answers)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(answers)));
}
BENCHMARK(BM_PrinterStatusDecode);

class CountingEvents final : public EngineEvents {
  public:
    void OnJobCompleted(const JobResult&) override { ++completed; }
    void OnOutputComplete(int32_t) override { ++completed; }
    void OnErrorEvent(int32_t, int32_t, int32_t, int32_t) override { ++errors; }
    void OnStatusUpdate(int32_t) override {}
    void OnLog(const LogEntry&, const Request*, const Answer*) override {}
    void OnStateError() override { ++errors; }
    size_t completed = 0;
    size_t errors = 0;
};

// One asynchronous print job of 16 receipt lines per iteration: queued, written through the
// window, answered "done" packet by packet, and completed.
void BM_PrinterProtocolEngine(benchmark::State& state) {
    platform::ManualClock clock;
    CountingEvents events;
    ProtocolEngine engine(EngineConfig{Thermal(), 12000}, clock, events);
    const auto* data = reinterpret_cast<const uint8_t*>(kLine.data());
    int32_t outputId = 0;
    size_t bytes = 0;
    std::vector<uint8_t> answers;
    for (auto _ : state) {
        const uint64_t job = engine.NewJob();
        ++outputId;
        for (size_t i = 0; i < ProtocolEngine::kWindow; ++i) {
            Request r;
            r.station = 2;
            r.packet = MakeDataPacket(cmd::kPrintReceipt, data, kLine.size());
            r.type = rtype::kAsync;
            r.last = i + 1 == ProtocolEngine::kWindow;
            r.outputId = outputId;
            r.job = job;
            engine.Queue(std::move(r));
        }
        answers.clear();
        while (auto packet = engine.NextWrite()) {
            bytes += packet->size();
            engine.WriteDone(WriteResult::kDone);
            const Answer done = Answer::Make(answer::kDone, (*packet)[1], 0);
            answers.push_back(done.b0);
            answers.push_back(done.b1);
        }
        // The printer answers in bursts of four, as the engine takes them per pass.
        for (size_t at = 0; at < answers.size(); at += 8) {
            engine.OnBytes(answers.data() + at, std::min<size_t>(8, answers.size() - at));
            engine.Poll();
        }
        bytes += answers.size();
    }
    if (events.errors != 0 || events.completed != static_cast<size_t>(outputId)) {
        state.SkipWithError("the engine did not complete every job");
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ProtocolEngine::kWindow));
}
BENCHMARK(BM_PrinterProtocolEngine);


// The thermal print-data interpreter on receipt text with escape sequences: bold and centred
// headers, double-width totals, a feed and a cut, as an application prints a receipt.
class CountingSink final : public printer::ThermalSink {
  public:
    int32_t Line(const printer::ThermalLine& line) override {
        bytes += line.data.size();
        return 0;
    }
    int32_t Command(uint8_t, std::optional<uint8_t>) override { return 0; }
    size_t bytes = 0;
};

std::string ReceiptText() {
    std::string receipt = "\x1b|cA\x1b|bCKORVANE MARKET\n\x1b|cA12 HIGH STREET\n";
    for (int i = 0; i < 20; ++i) receipt += kLine;
    receipt += "\x1b|2CTOTAL          140.00\n\x1b|1C\x1b|3lFTHANK YOU\n\x1b|90P";
    return receipt;
}
constexpr int64_t kReceiptLines = 24;  // printed lines of ReceiptText

printer::StationText ReceiptStation() {
    printer::StationText station;
    station.lineChars = 42;
    station.fontTypeCount = 2;
    station.boldCapable = true;
    station.papercut = true;
    return station;
}

void BM_PrinterThermalInterpreter(benchmark::State& state) {
    const std::string receipt = ReceiptText();
    const printer::StationText station = ReceiptStation();
    const auto* text = reinterpret_cast<const uint8_t*>(receipt.data());
    for (auto _ : state) {
        CountingSink sink;
        int32_t font = 0;
        benchmark::DoNotOptimize(printer::BuildThermalLines(station, text, receipt.size(), font, sink));
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * receipt.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kReceiptLines));
}
BENCHMARK(BM_PrinterThermalInterpreter);

// A synchronous receipt job from text to requests: lines and commands into packets, the closing line
// feed, merging, and the requests for the engine. Items are printed lines, so the time per item is
// the assembly cost of one line.
void BM_PrinterJobAssembly(benchmark::State& state) {
    const std::string receipt = ReceiptText();
    const printer::StationText station = ReceiptStation();
    const auto* text = reinterpret_cast<const uint8_t*>(receipt.data());
    printer::JobTarget target;
    target.station = printer::kStationReceipt;
    size_t requests = 0;
    for (auto _ : state) {
        int32_t font = 0;
        printer::TextJob job = printer::BuildThermalTextJob(station, text, receipt.size(), font);
        printer::AddTrailingLineFeed(job.packets, station.PrintCommand());
        printer::MergeLines(job.packets, station.PrintCommand());
        printer::AddFillerIfEmpty(job.packets, station.model);
        const std::vector<printer::Request> queued = printer::JobRequests(std::move(job.packets), target);
        requests += queued.size();
        benchmark::DoNotOptimize(queued.data());
    }
    if (requests == 0) state.SkipWithError("the job assembled no request");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * receipt.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kReceiptLines));
}
BENCHMARK(BM_PrinterJobAssembly);

}  // namespace
