// The members every control object of the terminal's device classes starts with: the common
// properties at dispatch identifiers 1 to 13, and Open, Close, the claim pair and CheckHealth. A
// class's table adds its own rows after them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "control/engine/core/MemberTable.h"

namespace control {

// CheckHealthText, Claimed, DeviceEnabled, FreezeEvents, ResultCode, ResultCodeExtended, State,
// ControlObjectDescription, ControlObjectVersion, ServiceObjectDescription, ServiceObjectVersion,
// DeviceDescription, DeviceName: dispatch identifiers 1 to 13 in this order.
std::vector<PropertyRow> CommonPropertyRows();
// The common properties, then `own`.
std::vector<PropertyRow> WithCommonProperties(std::initializer_list<PropertyRow> own);

// Open, Close, `claim` (ClaimDevice or Claim), `release`, CheckHealth at `firstDispid` and the four
// identifiers after it.
std::vector<MethodRow> CommonMethodRows(int32_t firstDispid, const char* claim, const char* release);

// The input devices' (scale, MSR) members after the common properties: AutoDisable, DataCount,
// DataEventEnabled, BinaryConversion, CapPowerReporting, PowerNotify, PowerState at 14 to 20.
std::vector<PropertyRow> InputPropertyRows();
// Their callbacks SOData, SODirectIO, SOError, SOStatusUpdate and SOProcessID from `firstDispid` on,
// sending the commands from `firstCommand` on, and the events they fire: DataEvent 1,
// DirectIOEvent 2, ErrorEvent 3, StatusUpdateEvent 5.
std::vector<MethodRow> InputCallbackRows(int32_t firstDispid, int32_t firstCommand);
std::vector<EventRow> InputEventRows();

}  // namespace control
