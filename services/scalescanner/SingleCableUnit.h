// What the single-cable unit's service objects share on top of the port-server binding: the port
// server they bind to, their event source and statistics block, and the claim mutex of the port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/portclient/PortServerService.h"

namespace scalesvc {

constexpr char kPortServerProgId[] = "OPOS.PortObject.ScaleScannerPort.SOIF.1";
constexpr char kEventSource[] = "ScaleScannerService";
// The event mask of both classes, and the port server's property that answers CheckHealth.
constexpr long kEventMask = 111;
constexpr int32_t kSoifCheckHealthText = 1000001;

// The statistics block under the library's event source with the device's display name.
StatisticsSpec UnitStatistics(std::string_view displayName);

// The binding of a unit of ScaleScannerPort (`progId`: another port server, for tests); the
// class's own calls raise no entries of their own in the event log.
PortServerTraits UnitPortTraits(int32_t unit, const char* progId);

// "OlePosSO_Claim_" + the port with every '\' as '/': one claim for every device of the unit.
std::string UnitClaimMutexName(const std::string& port);

}  // namespace scalesvc
