// The keylock's key filter, called by both hook procedures for every key event. The keyboard reports
// the key position as the release of a key with virtual-key code 0xFF and scan code 2 to 5
// (position = scan - 1); while a firmware query waits, it types the firmware version as Alt and
// keypad numbers. The filter takes no lock and calls nothing: it only reads and writes the section.
#pragma once

#include <cstdint>

#include "services/wedge/keylock/core/KeylockSection.h"

namespace keylock {

// How each hook reports a release in its flags.
constexpr uint32_t kPlainHookUpMask = 0x8000;     // bit 15 of lParam's high word: released
constexpr uint32_t kPlainHookPreviousDown = 0x4000;
constexpr uint32_t kLowLevelHookUpMask = 0x80;    // LLKHF_UP

// True when the key is the keylock's and must be eaten. The application's keys that a firmware
// query had to take are kept in section.keptKeys for the query to type again.
bool KeylockKeyFilter(KeylockSection& section, uint32_t upMask, uint32_t wParam, uint32_t lParam, uint32_t flags,
                      uint8_t scan, uint8_t vk);

}  // namespace keylock
