// What CPOSPrinter's files share of PrinterPort's SOIF object: the unit and station the service
// writes to, and the property numbers it reads.
#pragma once

#include <cstdint>

namespace portprinter {

constexpr int32_t kUnitPrinter = 1;
constexpr int32_t kReceipt = 2;
constexpr int32_t kStationOther = -1;

// SOIF properties and commands of PrinterPort.
constexpr int32_t kSoifExtended = 7;
constexpr int32_t kSoifClientNumber = 106;
constexpr int32_t kSoifOpenOutputs = 8101;
constexpr int32_t kSoifStatusWord = 8102;
constexpr long kSoifResetPrinter = 100;

}  // namespace portprinter
