// Frames as the remote keyboard unit sends them, for the line core's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "portservers/remotekeyboard/core/RKbdFrame.h"

namespace rkbd {

// A frame from the unit with its length byte and check byte filled in.
inline std::vector<uint8_t> UnitFrame(uint8_t device, uint8_t sequence, uint8_t status,
                                      std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> frame = {kFrameStart, static_cast<uint8_t>(6 + data.size()), device, sequence,
                                  status};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(Checksum(frame.data(), frame.size()));
    return frame;
}

}  // namespace rkbd
