/*
 * Builds the settings every service object of the single-cable unit binds with: a statistics block
 * kept under the shared event source, port-server traits for one unit, and the claim mutex name of
 * the port.
 */
#include "services/scalescanner/SingleCableUnit.h"

#include <algorithm>

namespace scalesvc {

StatisticsSpec UnitStatistics(std::string_view displayName) {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = std::string(displayName);
    spec.eventSource = kEventSource;
    spec.moduleName = kEventSource;
    return spec;
}

PortServerTraits UnitPortTraits(int32_t unit, const char* progId) {
    PortServerTraits traits;
    traits.progId = progId;
    traits.program = CSOIFDriver::Program::kScaleScannerPort;
    traits.unit = unit;
    traits.reportsExceptions = false;
    return traits;
}

// The name depends only on the port, so every device on one port shares one claim; e.g. port "A\B"
// gives "OlePosSO_Claim_A/B".
std::string UnitClaimMutexName(const std::string& port) {
    std::string spelling = port;
    std::replace(spelling.begin(), spelling.end(), '\\', '/');
    return "OlePosSO_Claim_" + spelling;
}

}  // namespace scalesvc
