// The statistics texts on any input: profile words give levels and modes in range that their own
// texts give back; a counter report loads all or nothing, and a report built from counters loads
// back to the same counters; a value field is accepted exactly when it holds a number that fits;
// statistics file paths stay within the length asked for.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/ras/core/RasText.h"
#include "tests/fuzz/framework/FuzzCheck.h"
#include "tests/fuzz/framework/RasFuzzInput.h"

namespace {

// The text is absent half the time. A level above 1 comes from Verbose<n> and must satisfy level -
// 1 <= limit, e.g. with limit 5 the level may be 6 but not 7; round trips are required only below
// INT32_MAX.
void CheckProfileWords(FuzzedDataProvider& input) {
    const int32_t limit = EdgyLong(input);
    const std::optional<std::string> text =
        input.ConsumeBool() ? std::nullopt : std::optional<std::string>(ProfileWord(input));
    const int32_t level = ras::ParseEventLogText(text, limit);
    Require(level >= 0, "an event-log level is never negative");
    if (level > 1) {
        Require(level - 1 <= limit, "Verbose<n> stays within the limit");
        if (level < INT32_MAX) {
            Require(ras::ParseEventLogText(ras::EventLogText(level), limit) == level,
                    "a Verbose level's text reads back");
        }
    }
    const int32_t wanted = input.ConsumeIntegralInRange<int32_t>(0, 64);
    // Levels 0 and 1 always round-trip; a higher level round-trips only while a positive limit
    // allows it, e.g. with limit 32, level 33 is checked and level 34 is not.
    if (wanted <= 1 || (limit >= 1 && wanted - 1 <= limit)) {
        Require(ras::ParseEventLogText(ras::EventLogText(wanted), limit) == wanted, "a level's text reads back");
    }

    // The mode is read from the same text as the level and must be 0, 1 or 2, and the text built
    // from it must give the same mode back.
    const int32_t mode = ras::ParseStatisticsText(text);
    Require(mode >= 0 && mode <= 2, "a profile statistics mode is off, memory or file");
    Require(ras::ParseStatisticsText(ras::StatisticsText(mode)) == mode, "a mode's text reads back");
}

void CheckValueField(const std::string& field) {
    // A sentinel that shows whether a refused field still wrote the value.
    uint32_t value = 0xA5A5A5A5u;
    const int32_t result = ras::CheckCounterValue(field.data(), field.size(), &value);
    const size_t start = field.find_first_not_of(' ');
    // The model accepts leading blanks followed by one or more digits up to the end: "  0012"
    // gives 12, while "", all blanks, "12 " and "-1" are refused.
    const bool digits = start != std::string::npos &&
                        field.find_first_not_of("0123456789", start) == std::string::npos;
    uint64_t number = 0;
    bool fits = digits;
    // When there are no digits the loop starts at the end and never runs; otherwise it stops as
    // soon as the number passes UINT32_MAX, so "4294967295" fits and "4294967296" does not.
    for (size_t i = digits ? start : field.size(); i < field.size() && fits; ++i) {
        number = number * 10 + static_cast<uint64_t>(field[i] - '0');
        fits = number <= UINT32_MAX;
    }
    Require(result == (fits ? OPOS_SUCCESS : OPOS_E_ILLEGAL), "a value field is blanks then a number that fits");
    Require(fits ? value == number : value == 0xA5A5A5A5u, "the value is set only when accepted");
}

void CheckReport(FuzzedDataProvider& input) {
    // Zero to four names of the fixed width, each padded with blanks; the zero case must be
    // refused when loaded.
    std::vector<std::string> names(input.ConsumeIntegralInRange<size_t>(0, 4));
    for (std::string& name : names) {
        name = input.ConsumeRandomLengthString(ras::kCounterNameLength);
        name.resize(ras::kCounterNameLength, ' ');
    }
    std::vector<uint32_t> counters(names.size());
    for (uint32_t& counter : counters) counter = input.ConsumeIntegral<uint32_t>();

    const std::string report = ras::BuildCounterReport(names, counters.data(), counters.size());
    Require(report.size() == names.size() * ras::kReportLineLength, "one 40-byte line per counter");
    std::vector<uint32_t> loaded(names.size(), 0);
    const int32_t reloaded = ras::ParseCounterReport(report.data(), report.size(), names, loaded.data());
    Require(names.empty() ? reloaded == OPOS_E_ILLEGAL : (reloaded == OPOS_SUCCESS && loaded == counters),
            "a built report loads back to its counters");

    const std::string text = input.ConsumeRandomLengthString(200);
    // `target` starts as a copy of the counters, so a refusal can be shown to leave every counter
    // unchanged.
    std::vector<uint32_t> target = counters;
    const int32_t parsed = ras::ParseCounterReport(text.data(), text.size(), names, target.data());
    Require(parsed == OPOS_SUCCESS || parsed == OPOS_E_ILLEGAL, "a report loads or is refused");
    if (parsed != OPOS_SUCCESS) Require(target == counters, "a refused report changes no counter");
    if (parsed == OPOS_SUCCESS) {
        Require(!text.empty() && text.size() % ras::kReportLineLength == 0, "a loaded report is whole lines");
        for (size_t at = 0; at < text.size(); at += ras::kReportLineLength) {
            // Each line's 10-byte value field sits right after its name and must pass the same
            // model as a free-standing field.
            CheckValueField(text.substr(at + ras::kCounterNameLength, 10));
        }
    }
    // A field of up to 12 bytes exercises lengths other than 10.
    CheckValueField(input.ConsumeRandomLengthString(12));
}

void CheckPaths(FuzzedDataProvider& input) {
    const std::string name = input.ConsumeRandomLengthString(64);
    const std::string device = input.ConsumeRandomLengthString(32);
    const std::string directory = input.ConsumeRandomLengthString(32);
    const size_t maxLength = input.ConsumeIntegralInRange<size_t>(0, 300);
    // The kind picks the path: 1 uses the name as it is, 0 puts it after the folder, -1 builds the
    // default name in the folder; e.g. folder "C:\" and device "X" give "C:\RASX.LOG", 11
    // characters, which a maxLength of 10 refuses.
    const int32_t kind = ras::GetPathKind(name);
    Require(kind >= -1 && kind <= 1, "a path kind is -1, 0 or 1");
    const std::optional<std::string> path = ras::MakeStatFilePath(name, device, directory, maxLength);
    std::string expected;
    if (kind == 1) expected = name;
    if (kind == 0) expected = directory + name;
    if (kind == -1) expected = directory + "RAS" + device + ".LOG";
    if (expected.empty() || expected.size() > maxLength) {
        Require(!path, "a path that does not fit is refused, not shortened");
    } else {
        Require(path == expected, "the path is the name, or put after the folder, or the default");
    }
}

}  // namespace

// The three checks take their bytes in this fixed order from one stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    CheckProfileWords(input);
    CheckReport(input);
    CheckPaths(input);
    return 0;
}
