// The usage counters the service keeps from the requests the printer completed: lines printed per
// station, receipt cuts and stamps.
#pragma once

#include <cstdint>
#include <vector>

#include "services/printer/core/PrinterProfile.h"
#include "services/printer/core/ProtocolEngine.h"

namespace printer {

// Counter indexes of the statistics block.
namespace counter {
constexpr int32_t kReceiptLines = 0;
constexpr int32_t kJournalLines = 1;
constexpr int32_t kSlipLines = 2;
constexpr int32_t kReceiptCuts = 3;
constexpr int32_t kStamps = 4;
}  // namespace counter

struct UsageCount {
    int32_t counter = 0;
    int32_t amount = 0;
    bool operator==(const UsageCount& o) const { return counter == o.counter && amount == o.amount; }
};

// What one completed request adds; empty for a request that prints nothing counted.
std::vector<UsageCount> CountUsage(const Request& request, PrinterModel model);

}  // namespace printer
