// Frames as the remote keyboard unit sends them, for the line core's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "portservers/remotekeyboard/core/RKbdFrame.h"

namespace rkbd {

// A frame from the unit with its length byte and check byte filled in.
inline std::vector<uint8_t> UnitFrame(uint8_t device, uint8_t sequence, uint8_t status,
                                      std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> frame;
    frame.reserve(6 + data.size());
    for (uint8_t byte : {kFrameStart, static_cast<uint8_t>(6 + data.size()), device, sequence, status}) {
        frame.push_back(byte);
    }
    for (uint8_t byte : data) frame.push_back(byte);
    frame.push_back(Checksum(frame.data(), frame.size()));
    return frame;
}

}  // namespace rkbd
