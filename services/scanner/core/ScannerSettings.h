// What the application configures through DirectIO and the service object sends to the scanner at
// Claim and whenever the scanner announces itself: the dual bar-code command, the scanner mode
// (sub-command), the "J" and "L" commands and the stored two-byte settings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"
#include "services/scanner/core/ScannerProfile.h"

namespace scanner {

// A command to send, after a pause; the dual bar-code command goes with retries.
struct CommandStep {
    Bytes bytes;
    uint32_t pauseBeforeMs = 0;
    bool withRetries = false;

    bool operator==(const CommandStep& o) const {
        return bytes == o.bytes && pauseBeforeMs == o.pauseBeforeMs && withRetries == o.withRetries;
    }
};

constexpr uint32_t kCommandPauseMs = 20;
constexpr size_t kMaxStoredSettings = 32;

// The model variant read from the scanner's identification; variant 1 takes no "J", "L" or mode "O".
constexpr int32_t kModelVariantLimited = 1;

class ScannerSettings {
  public:
    const std::optional<Bytes>& DualBarcode() const { return dualBarcode_; }
    const std::optional<Bytes>& SubCommand() const { return subCommand_; }
    bool JFlag() const { return jFlag_; }
    bool LFlag() const { return lFlag_; }
    // Each stored setting: its byte and CR.
    const std::vector<Bytes>& StoredSettings() const { return stored_; }

    // OpenService forgets the stored settings; the rest lives as long as the object.
    void ClearStoredSettings() { stored_.clear(); }

    // The sequence Claim sends: the dual bar-code command (with retries), then, each after a pause,
    // the sub-command, "J" CR and "L" CR (not to variant 1) and every stored setting.
    std::vector<CommandStep> ConfigurationSteps(int32_t modelVariant) const;

    // What DirectIO 1 to 5 do. `result` is 0 or 106; `send` is what goes to the scanner at once when
    // the device is claimed.
    struct Outcome {
        int32_t result = 106;
        std::vector<CommandStep> send;
    };
    // The statistics commands 110 to 115 of types 1 and 2 are not handled here (see IsStatisticsCommand).
    // `text` is the application's text already turned into bytes by BinaryConversion.
    Outcome DirectIO(ScannerType type, int32_t modelVariant, int32_t command, int32_t data,
                     std::string_view text);

  private:
    Outcome SetDualBarcode(ScannerType type, std::string_view text);
    Outcome SetScannerMode(ScannerType type, int32_t modelVariant, int32_t data);
    Outcome StoreSetting(int32_t data);
    Outcome SetFlag(bool& flag, uint8_t letter, int32_t modelVariant);

    std::optional<Bytes> dualBarcode_;
    std::optional<Bytes> subCommand_;
    bool jFlag_ = false;
    bool lFlag_ = false;
    std::vector<Bytes> stored_;
};

// DirectIO 110 to 115 on the types that keep statistics (1 and 2).
bool IsStatisticsCommand(ScannerType type, int32_t command);

// What the service sends when the scanner announces itself: by type, then, when enabled, the
// pre-enable and enable commands of every family (types 6 to 8 have only the pre-enable command).
std::vector<CommandStep> IdentificationSteps(ScannerType type, const ScannerSettings& settings,
                                             int32_t modelVariant, bool deviceEnabled);

// What DeviceEnabled TRUE sends, by type: type 1 the enable command, then "J" CR (when set) and the
// stored settings; types 2 and 5 the pre-enable and enable commands (type 5 first the start
// command when the scanner has not announced itself); types 3 and 4 the enable command; types 6
// to 8 nothing (type 6 is switched on by DTR and RTS).
std::vector<CommandStep> EnableSteps(ScannerType type, const ScannerSettings& settings, bool ready);
// What DeviceEnabled FALSE sends: the disable command of types 1 to 5. Type 2 then asks for its
// scanning time, which the caller sends itself (it must expect the answer first).
std::vector<CommandStep> DisableSteps(ScannerType type);

// Sends the dual bar-code command up to 8 times, until one send takes less than a second by `clock`.
// False when all eight took a second or more (the caller logs it).
constexpr int kDualBarcodeSendAttempts = 8;
constexpr uint32_t kSlowSendMs = 1000;
bool SendWithRetries(const platform::Clock& clock, const std::function<void()>& send);

}  // namespace scanner
