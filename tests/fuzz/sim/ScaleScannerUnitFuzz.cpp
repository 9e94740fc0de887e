// The host's bytes as the simulated scale and scanner unit reads them: the first input byte seeds how
// the rest is cut into writes, the second scripts the unit. Fed whole, byte by byte and in those
// writes, the unit takes, refuses and answers alike; it keeps no more than a record of unparsed
// bytes; every record it takes is printable and within the limit; and it sends only records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/framework/FuzzCheck.h"
#include "tests/sim/scalescanner/ScaleScannerUnit.h"

namespace {

using sssim::ScaleScannerUnit;

constexpr uint32_t kNow = 0xFFFFFFF0u;

struct Seen {
    std::vector<std::string> records;  // text, command and answer of each
    std::vector<sssim::Refusal> refusals;
    std::string sent;
    bool scannerOn = false;
    sssim::ScannerSettings settings;
    bool operator==(const Seen& o) const {
        return records == o.records && refusals == o.refusals && sent == o.sent && scannerOn == o.scannerOn &&
               settings.selectors == o.settings.selectors && settings.data == o.settings.data &&
               settings.selection == o.settings.selection;
    }
};

void Script(ScaleScannerUnit& unit, uint8_t script) {
    if (script & 0x01) unit.SetReinitialiseTime(600);
    if (script & 0x02) unit.SetAck(sssim::HostCommand::kSetting, sssim::Ack::kNegative);
    if (script & 0x04) unit.ScriptAck(sssim::HostCommand::kScannerOn, sssim::Ack::kWithheld);
    if (script & 0x08) unit.Script("13", "1310001");
    if (script & 0x10) unit.Script("zz", "");
    if (script & 0x20) unit.SetScaleAnswer("1Z", "");
}

Seen Run(const uint8_t* data, size_t size, uint8_t script, uint32_t seed, int mode) {
    ScaleScannerUnit unit;
    Script(unit, script);
    Seen seen;
    size_t at = 0;
    while (at < size) {
        size_t chunk = size - at;
        if (mode == 1) chunk = 1;
        if (mode == 2) {
            seed = seed * 1103515245u + 12345u;
            chunk = std::min<size_t>(chunk, (seed >> 16) % 40);  // empty writes happen too
        }
        unit.OnWrite(data + at, chunk, kNow);
        at += chunk;
        Require(unit.unparsedBytes() <= sssim::kLongestHostRecord, "no more than a record kept");
        const std::vector<uint8_t> out = unit.TakeBytes(kNow);
        seen.sent.append(out.begin(), out.end());
    }
    for (const sssim::HostRecord& r : unit.records()) {
        Require(!r.text.empty() && r.text.size() <= sssim::kLongestHostRecord, "a taken record fits");
        for (char c : r.text) Require(c >= 0x20 && c <= 0x7E, "a taken record is printable");
        seen.records.push_back(r.text + '|' + sssim::HostCommandName(r.command) + '|' + r.answer);
    }
    for (const sssim::Refused& r : unit.refused()) {
        Require(!r.bytes.empty(), "a refusal keeps its bytes");
        seen.refusals.push_back(r.reason);
    }
    Require(seen.sent.empty() || seen.sent.back() == '\r', "the unit sends whole records");
    for (char c : seen.sent)
        Require((c >= 0x20 && c <= 0x7E) || c == '\r', "the unit sends printable records");
    seen.scannerOn = unit.ScannerOn();
    seen.settings = unit.settings();
    Require(seen.settings.selection >= 0 && seen.settings.selection < 4, "a selection of A..D");
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 2 > 4000) return 0;
    const uint32_t seed = data[0];
    const uint8_t script = data[1];
    data += 2;
    size -= 2;
    const Seen whole = Run(data, size, script, seed, 0);
    Require(Run(data, size, script, seed, 1) == whole, "byte by byte reads alike");
    Require(Run(data, size, script, seed, 2) == whole, "cut into writes reads alike");
    return 0;
}
