// Bytes of application text that the printer's readers of that text look for.
#pragma once

#include <cstdint>

namespace printer {

constexpr uint8_t kEsc = 0x1B;  // opens an escape sequence
constexpr uint8_t kSpace = 0x20;

}  // namespace printer
