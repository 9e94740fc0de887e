// The descriptor lamps: an ON and a BLINK bitmap of three bytes (descriptor d is bit 0x80 >> (d % 8)
// of byte d / 8) and the state of each descriptor.
#pragma once

#include <array>
#include <cstdint>

#include "services/linedisplay/core/DisplayFrame.h"

namespace linedisplay {

constexpr int32_t kMaxDescriptors = 20;

class Descriptors {
  public:
    // Attribute 0 off, 1 on, 2 blinking. An index or attribute out of range changes nothing: false.
    bool Set(int32_t descriptor, int32_t attribute);
    void Clear();

    const std::array<uint8_t, kDescriptorBytes>& On() const { return on_; }
    const std::array<uint8_t, kDescriptorBytes>& Blink() const { return blink_; }
    int32_t State(int32_t descriptor) const;

  private:
    std::array<uint8_t, kDescriptorBytes> on_{};
    std::array<uint8_t, kDescriptorBytes> blink_{};
    std::array<int32_t, kMaxDescriptors> states_{};
};

}  // namespace linedisplay
