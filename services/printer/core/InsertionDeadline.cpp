/*
 * Adds the wrapping tick difference of each look to a 64-bit total and compares it with the
 * time-out.
 */
#include "services/printer/core/InsertionDeadline.h"

#include "platform/core/Clock.h"

namespace printer {

bool InsertionDeadline::Reached(uint32_t now) {
    elapsed_ += platform::TicksElapsed(last_, now);
    last_ = now;
    return elapsed_ >= timeout_;
}

}  // namespace printer
