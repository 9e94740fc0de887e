/*
 * Chooses the reader's wait: while power has failed, at most pollMs, otherwise dueMs.
 */
#include "portservers/line/core/ReaderWait.h"

#include <algorithm>

namespace portline {

uint32_t ReaderWaitMs(bool powerFailed, uint32_t pollMs, uint32_t dueMs) {
    return powerFailed ? std::min(pollMs, dueMs) : dueMs;
}

}  // namespace portline
