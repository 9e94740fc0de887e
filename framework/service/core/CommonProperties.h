// The OPOS property numbers and values every device class shares, named once. Device classes and
// their tests use these names, never the bare numbers.
#pragma once

#include <cstdint>

namespace opos {

// Numeric properties (GetPropertyNumber / SetPropertyNumber).
namespace property {
constexpr int32_t kClaimed = 1;
constexpr int32_t kDataEventEnabled = 2;
constexpr int32_t kDeviceEnabled = 3;
constexpr int32_t kFreezeEvents = 4;
constexpr int32_t kOutputId = 5;
constexpr int32_t kResultCode = 6;
constexpr int32_t kResultCodeExtended = 7;
constexpr int32_t kServiceObjectVersion = 8;
constexpr int32_t kState = 9;
constexpr int32_t kAutoDisable = 10;
constexpr int32_t kBinaryConversion = 11;
constexpr int32_t kDataCount = 12;
constexpr int32_t kPowerNotify = 13;
constexpr int32_t kPowerState = 14;
constexpr int32_t kCapPowerReporting = 501;

// String properties (GetPropertyString).
constexpr int32_t kCheckHealthText = 1000001;
constexpr int32_t kDeviceDescription = 1000002;
constexpr int32_t kDeviceName = 1000003;
constexpr int32_t kServiceObjectDescription = 1000004;
}  // namespace property

// GetPropertyString's answer for a number no class knows.
constexpr char kUnknownStringProperty[] = "[Error]";

// The State property.
constexpr int32_t kStateClosed = 1;
constexpr int32_t kStateIdle = 2;
constexpr int32_t kStateBusy = 3;
constexpr int32_t kStateError = 4;

// PowerState and the power status updates.
constexpr int32_t kPowerUnknown = 2000;
constexpr int32_t kPowerOnline = 2001;
constexpr int32_t kPowerOffOffline = 2004;

// CheckHealth levels.
constexpr int32_t kHealthInternal = 1;
constexpr int32_t kHealthExternal = 2;
constexpr int32_t kHealthInteractive = 3;

// DirectIO commands every class hands to its statistics object.
constexpr int32_t kFirstStatisticsCommand = 110;
constexpr int32_t kLastStatisticsCommand = 115;
constexpr bool IsStatisticsCommand(int32_t command) {
    return command >= kFirstStatisticsCommand && command <= kLastStatisticsCommand;
}

}  // namespace opos
