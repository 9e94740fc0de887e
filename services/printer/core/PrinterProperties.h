// The printer's OPOS properties: every numeric and string property by number, and the setters with
// their checks. Setters that change the printer's format talk to it through a SettingsChannel; the
// device enable, FreezeEvents and PowerNotify setters belong to the service object and are only
// routed from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // Common OPOS properties.
    int32_t claimed = 0, deviceEnabled = 0, freezeEvents = 0, outputId = 1, resultCode = 1,
            resultCodeExtended = 0, state = 1, binaryConversion = 0, powerNotify = 0, powerState = 2000,
            capPowerReporting = 1;
    std::string checkHealthText, deviceDescription, deviceName, serviceObjectDescription;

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

constexpr int32_t kServiceObjectVersion = 1003010;

int32_t GetPropertyNumber(const PrinterProperties& p, int32_t index);
// "[Error]" for an index outside the string table.
std::string GetPropertyString(const PrinterProperties& p, int32_t index);

// What a settable property needs before its setter runs.
enum class Precondition {
    kNone,
    kClaimed,         // DeviceEnabled: 103 when not claimed
    kClaimedEnabled,  // 103 not claimed, 105 not enabled
    kDisabled,        // PowerNotify: 106 while enabled
};

struct SetterRow {
    int32_t index;
    const char* name;  // the name the result is stored under
    Precondition precondition;
};
// Null for a number no setter has (SetPropertyNumber answers 106 under "SetPropertyNumber").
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

// Runs the printer's own setters on the properties. DeviceEnabled, FreezeEvents and PowerNotify
// answer kDelegated: the service object runs them.
class PropertySetters {
  public:
    static constexpr int32_t kDelegated = -1;

    PropertySetters(PrinterProperties& properties, SettingsChannel& channel)
        : p_(properties), channel_(channel) {}

    // The whole SetPropertyNumber after the precondition: the setter's result.
    int32_t Set(int32_t index, int32_t value);
    // The precondition check of SetPropertyNumber: 0 to go on, else the result (103, 105, 106).
    int32_t CheckPrecondition(int32_t index) const;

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
