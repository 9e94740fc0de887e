// How long a line's reader thread may wait for its next work.
#pragma once

#include <cstdint>

namespace portline {

// The machine-wide power-fail event is manual-reset: its reset wakes no waiter. While the reader
// counts the power as failed it looks again every `pollMs`, so that a return it did not see while
// polling still brings the unit up; otherwise it waits until `dueMs` (platform::kNoTimeout: until
// woken).
uint32_t ReaderWaitMs(bool powerFailed, uint32_t pollMs, uint32_t dueMs);

}  // namespace portline
