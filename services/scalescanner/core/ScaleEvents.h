// Which of the scale's queued events its event thread may deliver: data and error events while
// DataEventEnabled is on, with everything queued behind them waiting too; DirectIO events and status
// updates at once; output-complete events never (they stay queued until the queue is emptied).
#pragma once

#include "framework/events/core/EventQueue.h"

namespace scalesvc {

inline DeliveryRule ScaleDeliveryRule() {
    DeliveryRule rule;
    rule.kinds = (1 << kEventData) | (1 << kEventDirectIO) | (1 << kEventError) | (1 << kEventStatusUpdate);
    rule.holdsInput = true;
    return rule;
}

}  // namespace scalesvc
