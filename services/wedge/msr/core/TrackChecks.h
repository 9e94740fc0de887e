// The checks of one track as the reader stores it, one character per byte with its parity bit:
// start sentinel, end sentinel (before the check character), the parity of every character and the
// longitudinal check character. The keyboard's reader and the remote keyboard's use the same checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace msr {

// Extended result codes of a failed track.
constexpr int32_t OPOS_EMSR_START = 201;
constexpr int32_t OPOS_EMSR_END = 202;
constexpr int32_t OPOS_EMSR_PARITY = 203;
constexpr int32_t OPOS_EMSR_LRC = 204;

// The three character forms.
//   ISO track 1:    6 data bits, odd parity in bit 6, bit 7 clear; sentinels 0x45 and 0x1F.
//   ISO tracks 2/3: 4 data bits, odd parity in bit 4, bits 5-7 clear; sentinels 0x0B and 0x1F.
//   JIS-II:         7 data bits, even parity in bit 7; sentinels 0xFF, which takes no part in
//                   the parity and check-character tests at the start.
enum class TrackForm { kIso1, kIso23, kJis2 };

// 0, or the first failed test in this order: 201 start sentinel, 202 end sentinel (data[length - 2]),
// 203 parity, 204 check character. An empty track has no start sentinel (201); a one-byte track
// has no end sentinel (202 once its start sentinel passes).
int32_t VerifyTrack(TrackForm form, const uint8_t* data, size_t length);

int32_t VerifyIso1Track(const uint8_t* data, size_t length);
int32_t VerifyIso23Track(const uint8_t* data, size_t length);
int32_t VerifyJis2Track(const uint8_t* data, size_t length);

}  // namespace msr
