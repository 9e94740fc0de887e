// The printer's own OPOS properties: its numeric and string properties by number, and its setters
// with their checks. The common properties (Claimed, DeviceEnabled, ResultCode, State, PowerNotify,
// the description strings...) and their setters belong to the service-object base; the accessors
// here answer nullopt for them as for any number the printer does not have. Setters that change the
// printer's format talk to it through a SettingsChannel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/service/core/SetterRules.h"
#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/PrinterProfile.h"

namespace printer {

struct StationState {
    StationCaps caps;
    StationMetrics metrics;
    bool empty = false;
    bool nearEnd = false;
};

// Everything the property accessors read and the setters change.
struct PrinterProperties {
    int32_t outputId = 1;  // OutputID: only output classes have one, so the base does not keep it
    DeviceValues device;
    CommonCaps common;
    CharacterSetCaps characterSetCaps;
    StationState jrn, rec, slp;
    bool jrnPresent() const { return device.jrnPresent; }

    int32_t asyncMode = 0, characterSet = 0, coverOpen = 0, errorStation = 0, flagWhenIdle = 0, mapMode = 1,
            errorLevel = 1, rotateSpecial = 1, capTransaction = 1, slipMargin = 0;
    std::string errorString;
    bool narrowFont = false;
    uint8_t printModeFlags = 0;
    bool dbcsMode = false;
};

// What the printer's service traits give the base as ServiceObjectVersion.
constexpr int32_t kServiceObjectVersion = 1003010;

// The value of one of the printer's numbers; nullopt for any other number (a common one included).
std::optional<int32_t> GetPropertyNumber(const PrinterProperties& p, int32_t index);
std::optional<std::string> GetPropertyString(const PrinterProperties& p, int32_t index);

// The row of one of the printer's settable numbers; null for any other number.
const SetterRow* FindSetter(int32_t index);

// The printer side of the format setters.
class SettingsChannel {
  public:
    virtual ~SettingsChannel() = default;
    // The guard: the power gate's answer, 113 while an asynchronous error is pending or another
    // thread holds the settings lock; 0 when taken (End releases it).
    virtual int32_t Begin() = 0;
    virtual void End() = 0;
    // Sends a printer-setting command with one argument and waits for its result.
    virtual int32_t Send(int32_t station, uint8_t command, uint8_t argument) = 0;
    // The packet numbering restarts at 0 (after the national character-set command).
    virtual void RestartSequence() = 0;
    // State idle, enabled and no request queued, sent or held.
    virtual bool IdleAndEmpty() = 0;
    virtual void QueueStatusUpdate(int32_t status) = 0;
};

// Runs the printer's own setters on the properties.
class PropertySetters {
  public:
    PropertySetters(PrinterProperties& properties, SettingsChannel& channel)
        : p_(properties), channel_(channel) {}

    // SetPropertyNumber for the printer's own numbers: its row's precondition under the claim and
    // enable state the caller holds (103, 102 or 105), else the setter's result; nullopt for a
    // number the printer has no setter for.
    std::optional<int32_t> Set(int32_t index, int32_t value, const SetterState& state);

    int32_t SetLineChars(Station station, int32_t value);
    int32_t SetLineHeight(Station station, int32_t value);
    int32_t SetLineSpacing(Station station, int32_t value);
    int32_t SetLetterQuality(Station station, int32_t value);
    int32_t SetSlpLineChars(int32_t value);
    int32_t SetCharacterSet(int32_t value);
    int32_t SetFlagWhenIdle(int32_t value);

  private:
    StationState& Of(Station s) { return s == Station::kJournal ? p_.jrn : p_.rec; }
    bool Present(Station s) const {
        return s == Station::kJournal ? p_.device.jrnPresent : p_.device.recPresent;
    }
    int32_t SendFormat(Station s, const StationMetrics& m);

    PrinterProperties& p_;
    SettingsChannel& channel_;
};

}  // namespace printer
