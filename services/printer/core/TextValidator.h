// ValidateData for text: rates each escape sequence the printer acts on as printed exactly,
// approximately or not at all, without producing anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/printer/core/EscapeSequence.h"
#include "services/printer/core/StationText.h"

namespace printer {

enum class Rating : int32_t { kExact = 0, kApproximate = 1, kUnsupported = 2 };

// inLogo: the sequence is part of a logo text (a logo there is not printed).
Rating RateEscape(const StationText& station, Escape escape, const EscapeSequence& sequence, bool inLogo = false);

// 0 when the text prints exactly, 106 when only approximately, 111 when some of it cannot print.
int32_t ValidateText(const StationText& station, const uint8_t* text, size_t size);

}  // namespace printer
