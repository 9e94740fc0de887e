// The checks every print method makes before it builds anything: whether the station can print
// now (present, and not blocked by an inserted slip), whether its paper and the cover allow it, the
// station pairs of PrintTwoNormal, and the rotations a station offers. Each answers 0 or the OPOS
// result; 114 comes with the extended code it belongs to.
#pragma once

#include <cstdint>

#include "services/printer/core/PrinterProperties.h"
#include "services/printer/core/StationText.h"

namespace printer {

struct CheckResult {
    int32_t result = 0;
    int32_t extended = 0;
    bool Passed() const { return result == 0; }
};

constexpr int32_t kRotateNormal = 1;
constexpr int32_t kRotateLeft90 = 258;
constexpr int32_t kRotate180 = 259;

// A slip is in the slip station (its empty sensor is off).
bool SlipInserted(const PrinterProperties& p);

// The station part of a print method's check: present and not blocked; the slip needs a slip in.
CheckResult CheckStation(const PrinterProperties& p, int32_t station);
// Synchronous output: the cover, then the paper of each station printed; an outstanding
// asynchronous error makes the call busy whatever the sensors say.
CheckResult CheckPaperAndCover(const PrinterProperties& p, int32_t station, bool errorPending);
CheckResult CheckTwoStations(const PrinterProperties& p, int32_t stations);
// The station can print with this Rotation (1 always).
int32_t CheckRotation(const PrinterProperties& p, int32_t station, int32_t rotation);
// Present station 1, 2 or 4; else 106.
int32_t CheckStationPresent(const PrinterProperties& p, int32_t station);

}  // namespace printer
