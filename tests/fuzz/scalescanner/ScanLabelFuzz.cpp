// A scanner message from the port server, any bytes, to the label text and its decoding as the
// scanner delivers it. The text is the message up to its first NUL and never longer than a record
// holds; ScanDataLabel is the text less a prefix of one or two bytes, with a UPC-E check digit only
// after exactly six digits; ScanDataType is one the unit can produce.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/scalescanner/core/ScanLabel.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

namespace symbology = scanner::symbology;

bool ProducedByTheUnit(int32_t type) {
    return type == symbology::kUnknown || (type >= symbology::kUpca && type <= symbology::kEan13) ||
           type == symbology::kInterleaved2of5 || type == symbology::kCodabar || type == symbology::kCode39 ||
           (type >= symbology::kCode128 && type <= symbology::kEan13S);
}

bool SixDigits(std::string_view text) {
    return text.size() == 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const std::string text = scalesvc::LabelText(message);
    Require(text.size() <= scalesvc::kMaxLabelBytes, "a label fits its record");
    Require(text.find('\0') == std::string::npos, "a label ends before the first NUL");
    Require(message.substr(0, text.size()) == text, "a label is the start of its message");

    const scanner::DecodedLabel decoded = scalesvc::DecodeLabel(text);
    Require(ProducedByTheUnit(decoded.scanDataType), "only the unit's symbologies");
    const std::string& label = decoded.scanDataLabel;
    const size_t prefix = text.size() - std::min(text.size(), label.size());
    if (decoded.scanDataType == symbology::kUpce && label.size() == 7 && text.size() == 8 &&
        SixDigits(text.substr(2))) {
        Require(label.substr(0, 6) == text.substr(2), "a UPC-E body keeps its digits");
        Require(label[6] == '0' + scanner::UpcECheckDigit(text.substr(2)), "and gets its check digit");
    } else {
        Require(label.size() < text.size() || text.empty(), "a prefix is always stripped");
        Require(prefix <= 2, "a prefix is one or two bytes");
        Require(text.substr(prefix) == label, "the label is the rest of the text");
    }
    return 0;
}
