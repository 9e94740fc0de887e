// A scanner message of the single-cable unit as the scanner keeps it: the label text that becomes
// ScanData, and the symbology and bare label that decoding gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "services/scanner/core/Labels.h"

namespace scalesvc {

// A label record holds at most this many bytes; the unit's symbologies stay well below it.
constexpr size_t kMaxLabelBytes = 127;

// The label text of a message: its bytes up to the first NUL, at most kMaxLabelBytes of them.
std::string LabelText(std::string_view message);

// ScanDataType and ScanDataLabel of a label text from the single-cable unit.
scanner::DecodedLabel DecodeLabel(std::string_view text);

}  // namespace scalesvc
