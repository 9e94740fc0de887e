/*
 * Cuts a scanner message down to its label text and decodes that text by the scanner library's
 * rules for the single-cable unit.
 */
#include "services/scalescanner/core/ScanLabel.h"

#include <algorithm>

namespace scalesvc {

std::string LabelText(std::string_view message) {
    // With no NUL, find gives npos, so the limit applies; a 200-byte message keeps 127 bytes.
    const std::string_view text = message.substr(0, std::min(message.find('\0'), kMaxLabelBytes));
    return std::string(text);
}

scanner::DecodedLabel DecodeLabel(std::string_view text) {
    return scanner::DecodeScanData(text, scanner::SingleCableUnit{});
}

}  // namespace scalesvc
