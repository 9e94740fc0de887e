// The scanner's profile rules on values the input makes: the ScannerType and Model texts pick a
// known row whatever their case or content, each time-out is the profile's value when non-zero and
// the family's default otherwise, the end sentinel is never 0, and every family's commands and
// counter names keep their fixed shapes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "services/scanner/core/ScannerProfile.h"
#include "services/scanner/core/TextRules.h"

namespace {

using scanner::ScannerType;

void Require(bool condition) {
    if (!condition) std::abort();
}

// Lowercases only A to Z and leaves every other byte, including those above 0x7F, as it is, so the
// length never changes: "Ab1" gives "ab1".
std::string LowerAscii(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

void CheckTexts(const std::optional<std::string>& text) {
    // Any bytes at all, even empty or unreadable text, must still map to one of the rows listed in
    // kAllScannerTypes.
    const ScannerType type = scanner::ScannerTypeFromText(text);
    Require(std::find(std::begin(scanner::kAllScannerTypes), std::end(scanner::kAllScannerTypes), type) !=
            std::end(scanner::kAllScannerTypes));
    const scanner::ModelTexts model = scanner::ModelFromText(text);
    // Text that matches no model still gets a description and a name that are not empty.
    Require(!model.deviceDescription.empty() && !model.deviceName.empty());
    if (!text) {
        // A missing text, unlike an empty one, must fall to the handheld row.
        Require(type == ScannerType::kKvHandheld);
        return;
    }
    // Case never matters.
    for (const std::string& other : {scanner::UpperAscii(*text), LowerAscii(*text)}) {
        // The upper and lower forms must both pick the same row and device name as the text as
        // given.
        Require(scanner::ScannerTypeFromText(other) == type);
        Require(scanner::ModelFromText(other).deviceName == model.deviceName);
    }
}

void CheckTimeouts(ScannerType type, const scanner::SerialTimeouts& given) {
    const scanner::SerialTimeouts defaults = scanner::DefaultTimeouts(type);
    const scanner::SerialTimeouts resolved = scanner::ResolveTimeouts(type, given);
    // A zero field counts as unset and takes the family's default; for example, a given 0 over a
    // default of 50 gives 50, while a given 7 stays 7.
    auto take = [](uint32_t value, uint32_t fallback) { return value != 0 ? value : fallback; };
    Require(resolved.readInterval == take(given.readInterval, defaults.readInterval));
    Require(resolved.readTotalMultiplier == take(given.readTotalMultiplier, defaults.readTotalMultiplier));
    Require(resolved.readTotalConstant == take(given.readTotalConstant, defaults.readTotalConstant));
    Require(resolved.writeTotalMultiplier == take(given.writeTotalMultiplier, defaults.writeTotalMultiplier));
    Require(resolved.writeTotalConstant == take(given.writeTotalConstant, defaults.writeTotalConstant));
}

void CheckFamily(ScannerType type) {
    const scanner::ScannerCommands commands = scanner::CommandsFor(type);
    for (const scanner::Bytes* command :
         {&commands.disable, &commands.enable, &commands.restart, &commands.start,
          &commands.identificationAnswer, &commands.preEnable, &commands.scanningTimeRequest,
          &commands.scanningTimeClear}) {
        // Each command the family lacks is empty; any other is one byte followed by a carriage
        // return.
        Require(command->empty() || (command->size() == 2 && command->back() == 0x0D));
    }
    // A family has an enable command exactly when it is enabled by command.
    Require(commands.enable.empty() == !scanner::EnabledByCommand(type));
    const std::vector<std::string> names = scanner::StatisticsCounterNames(type);
    Require(names.size() <= 6);
    for (const std::string& name : names) Require(name.size() == 28);
    const int32_t power = scanner::CapPowerReporting(type);
    Require(power == 0 || power == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int32_t sentinelValue = input.ConsumeIntegral<int32_t>();
    const uint8_t sentinel = scanner::EndSentinelFromProfile(sentinelValue);
    Require(sentinel != 0);
    // The sentinel is the profile value's low byte, or 0x0D when that byte is zero: 0x1234 gives
    // 0x34, and 0x1200 gives 0x0D.
    Require(sentinel == ((sentinelValue & 0xFF) == 0 ? 0x0D : (sentinelValue & 0xFF)));

    // For each field, a bool picks either zero or any value, so both the fallback and the
    // given-value branch are tried.
    scanner::SerialTimeouts given{};
    for (uint32_t* field : {&given.readInterval, &given.readTotalMultiplier, &given.readTotalConstant,
                            &given.writeTotalMultiplier, &given.writeTotalConstant}) {
        *field = input.ConsumeBool() ? 0 : input.ConsumeIntegral<uint32_t>();
    }
    // The same given timeouts are checked against every family, and each family's fixed shapes are
    // checked once per input.
    for (ScannerType type : scanner::kAllScannerTypes) {
        CheckTimeouts(type, given);
        CheckFamily(type);
    }

    const bool missing = input.ConsumeBool();
    // This must come last, since it takes every byte that is left; the bool for a missing text is
    // read before it.
    const std::string text = input.ConsumeRemainingBytesAsString();
    CheckTexts(missing ? std::nullopt : std::optional<std::string>(text));
    return 0;
}
