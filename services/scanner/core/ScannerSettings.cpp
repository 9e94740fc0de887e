/*
 * Keeps the configuration set through DirectIO (the dual bar-code command, the scanner mode
 * sub-command, the J and L flags and the stored one-byte settings) and turns it into ordered
 * CommandStep lists. DirectIO records a setting and answers the one step to send now;
 * ConfigurationSteps replays everything recorded. IdentificationSteps, EnableSteps and
 * DisableSteps build the sequence each family gets when it announces itself, is enabled or is
 * disabled. A step holds the bytes, a pause before them and whether they go through
 * SendWithRetries.
 */
#include "services/scanner/core/ScannerSettings.h"

#include "services/scanner/core/DualBarcode.h"

namespace scanner {
namespace {

constexpr int32_t kSuccess = 0;

bool TakesDualBarcode(ScannerType type) {
    return type == ScannerType::kKvTabletop || type == ScannerType::kKvOem;
}

}  // namespace

std::vector<CommandStep> ScannerSettings::ConfigurationSteps(int32_t modelVariant) const {
    std::vector<CommandStep> steps;
    // The dual bar-code command comes first, with no pause and with retries; every later step
    // waits kCommandPauseMs.
    if (dualBarcode_) steps.push_back({*dualBarcode_, 0, true});
    if (subCommand_) steps.push_back({*subCommand_, kCommandPauseMs, false});
    // With the limited model variant, J and L are left out even when the flag is set.
    if (jFlag_ && modelVariant != kModelVariantLimited)
        steps.push_back({Bytes{'J', kCr}, kCommandPauseMs, false});
    if (lFlag_ && modelVariant != kModelVariantLimited)
        steps.push_back({Bytes{'L', kCr}, kCommandPauseMs, false});
    // Stored settings are replayed in the order they were stored.
    for (const Bytes& setting : stored_) steps.push_back({setting, kCommandPauseMs, false});
    return steps;
}

ScannerSettings::Outcome ScannerSettings::DirectIO(ScannerType type, int32_t modelVariant, int32_t command,
                                                   int32_t data, std::string_view text) {
    switch (command) {
        case 1:
            return SetDualBarcode(type, text);
        case 2:
            return SetScannerMode(type, modelVariant, data);
        case 3:
            return StoreSetting(data);
        case 4:
            return SetFlag(jFlag_, 'J', modelVariant);
        case 5:
            return SetFlag(lFlag_, 'L', modelVariant);
        default:
            // An unknown command answers the same default Outcome as a refused setting.
            return Outcome{};
    }
}

ScannerSettings::Outcome ScannerSettings::SetDualBarcode(ScannerType type, std::string_view text) {
    // Only types 2 and 3 take it; a text that does not parse keeps the previous dual bar-code
    // command.
    if (!TakesDualBarcode(type)) return Outcome{};
    auto command = ParseDualBarcode(text);
    if (!command) return Outcome{};
    dualBarcode_ = *command;
    return Outcome{kSuccess, {{*command, 0, true}}};
}

ScannerSettings::Outcome ScannerSettings::SetScannerMode(ScannerType type, int32_t modelVariant,
                                                         int32_t data) {
    // data 1 to 5 picks the letter by position: 3 gives 'M', 5 gives 'O'.
    static const char kModes[] = {'A', 'I', 'M', 'N', 'O'};
    if (!TakesDualBarcode(type) || data < 1 || data > 5) return Outcome{};
    // Mode 5 is refused for the limited model variant.
    if (data == 5 && modelVariant == kModelVariantLimited) return Outcome{};
    subCommand_ = Bytes{static_cast<uint8_t>(kModes[data - 1]), kCr};
    return Outcome{kSuccess, {{*subCommand_, 0, false}}};
}

ScannerSettings::Outcome ScannerSettings::StoreSetting(int32_t data) {
    // -1 empties the whole list instead of adding a setting.
    if (data == -1) {
        stored_.clear();
        return Outcome{kSuccess, {}};
    }
    // A zero byte was the end of the stored text: it and every later setting would silently never
    // be sent. Refuse it.
    const uint8_t byte = static_cast<uint8_t>(static_cast<uint32_t>(data) & 0xFFu);
    // A full list refuses the new setting and keeps the old ones.
    if (byte == 0 || stored_.size() >= kMaxStoredSettings) return Outcome{};
    stored_.push_back(Bytes{byte, kCr});
    return Outcome{kSuccess, {{stored_.back(), 0, false}}};
}

ScannerSettings::Outcome ScannerSettings::SetFlag(bool& flag, uint8_t letter, int32_t modelVariant) {
    // Once set, a flag stays set: no DirectIO command here clears it.
    if (modelVariant == kModelVariantLimited) return Outcome{};
    flag = true;
    return Outcome{kSuccess, {{Bytes{letter, kCr}, 0, false}}};
}

bool IsStatisticsCommand(ScannerType type, int32_t command) {
    // Only types 1 and 2 have statistics commands, numbered 110 to 115.
    return (type == ScannerType::kKvHandheld || type == ScannerType::kKvTabletop) && command >= 110 &&
           command <= 115;
}

std::vector<CommandStep> IdentificationSteps(ScannerType type, const ScannerSettings& settings,
                                             int32_t modelVariant, bool deviceEnabled) {
    const ScannerCommands commands = CommandsFor(type);
    std::vector<CommandStep> steps;
    switch (type) {
        case ScannerType::kKvTabletop: {
            steps.push_back({commands.identificationAnswer, 0, false});
            std::vector<CommandStep> configuration = settings.ConfigurationSteps(modelVariant);
            // The dual bar-code step normally has no pause; here it follows the identification
            // answer, so it is given one.
            if (!configuration.empty() && configuration.front().withRetries) {
                configuration.front().pauseBeforeMs = kCommandPauseMs;
            }
            steps.insert(steps.end(), configuration.begin(), configuration.end());
            break;
        }
        case ScannerType::kKvHandheld:
            // Type 1 replays J and the stored settings, but not L, the sub-command or the dual
            // bar-code command.
            if (settings.JFlag()) steps.push_back({Bytes{'J', kCr}, kCommandPauseMs, false});
            for (const Bytes& setting : settings.StoredSettings()) {
                steps.push_back({setting, kCommandPauseMs, false});
            }
            break;
        case ScannerType::kBrelTabletop:
            steps.push_back({commands.start, 0, false});
            break;
        default:
            break;
    }
    // Every family gets both again while enabled; types 6 to 8 have no enable command to send.
    if (deviceEnabled) {
        // Pre-enable is sent to every family here, even those whose EnableSteps never send it.
        steps.push_back({commands.preEnable, kCommandPauseMs, false});
        if (!commands.enable.empty()) steps.push_back({commands.enable, kCommandPauseMs, false});
    }
    return steps;
}

std::vector<CommandStep> EnableSteps(ScannerType type, const ScannerSettings& settings, bool ready) {
    const ScannerCommands commands = CommandsFor(type);
    std::vector<CommandStep> steps;
    switch (type) {
        case ScannerType::kKvHandheld:
            steps.push_back({commands.enable, 0, false});
            if (settings.JFlag()) steps.push_back({Bytes{'J', kCr}, kCommandPauseMs, false});
            for (const Bytes& setting : settings.StoredSettings()) {
                steps.push_back({setting, kCommandPauseMs, false});
            }
            break;
        case ScannerType::kBrelTabletop:
            // Type 5 gets the start command only when not ready, then falls through to the type 2
            // pre-enable and enable.
            if (!ready) steps.push_back({commands.start, 0, false});
            [[fallthrough]];
        case ScannerType::kKvTabletop:
            steps.push_back({commands.preEnable, kCommandPauseMs, false});
            steps.push_back({commands.enable, kCommandPauseMs, false});
            break;
        case ScannerType::kKvOem:
        case ScannerType::kBrelHand:
            // Types 3 and 4 need only the enable command.
            steps.push_back({commands.enable, 0, false});
            break;
        default:
            break;
    }
    return steps;
}

std::vector<CommandStep> DisableSteps(ScannerType type) {
    // Types 6 to 8 answer no steps.
    if (!EnabledByCommand(type)) return {};
    return {CommandStep{CommandsFor(type).disable, 0, false}};
}

bool SendWithRetries(const platform::Clock& clock, const std::function<void()>& send) {
    for (int attempt = 0; attempt < kDualBarcodeSendAttempts; ++attempt) {
        // A send that takes kSlowSendMs or more counts as failed and is sent again; the first
        // quicker send answers true, and false comes only after every attempt was slow.
        const uint32_t start = clock.TickCount();
        send();
        if (platform::TicksElapsed(start, clock.TickCount()) < kSlowSendMs) return true;
    }
    return false;
}

}  // namespace scanner
