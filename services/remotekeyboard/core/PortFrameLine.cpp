#include "services/remotekeyboard/core/PortFrameLine.h"

#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/linedisplay/core/DisplayFrame.h"

namespace remotekbd {

int32_t PortFrameLine::Write(const uint8_t* frame, size_t length) {
    if (frame == nullptr || length < linedisplay::kMinFrameLength) return OPOS_E_ILLEGAL;
    if (frame[linedisplay::kOffCommand] == linedisplay::kCmdBlank) return port_.LogicalReset();
    // The port server numbers the frame on the unit's line and makes its check byte.
    std::vector<uint8_t> bytes(frame, frame + length);
    bytes[linedisplay::kOffSequence] = 0;
    bytes.back() = 0;
    int32_t online = port_.CheckOnline();
    for (int32_t retry = 0;; ++retry) {
        if (online == OPOS_SUCCESS && !port_.Busy() && port_.Cts()) {
            return port_.WritePort(bytes.data(), bytes.size());
        }
        if (retry >= retries_) break;
        clock_.Sleep(static_cast<uint32_t>(waitMs_));
        if (online != OPOS_SUCCESS) break;  // the unit does not come back within a retry
        online = port_.CheckOnline();
    }
    failures_.fetch_add(1);
    return OPOS_E_NOHARDWARE;
}

}  // namespace remotekbd
