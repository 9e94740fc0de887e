// Labels: splitting a dual bar-code message into its two labels, the symbology tables that give
// ScanDataType and ScanDataLabel for each scanner family, the UPC-E check digit, and the
// BinaryConversion spelling of ScanData and ScanDataLabel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/scanner/core/ScannerProfile.h"

namespace scanner {

// OPOS scanner data types.
namespace symbology {
constexpr int32_t kUnknown = 0;
constexpr int32_t kUpca = 101;
constexpr int32_t kUpce = 102;
constexpr int32_t kEan8 = 103;
constexpr int32_t kEan13 = 104;
constexpr int32_t kStandard2of5 = 105;
constexpr int32_t kInterleaved2of5 = 106;
constexpr int32_t kCodabar = 107;
constexpr int32_t kCode39 = 108;
constexpr int32_t kCode93 = 109;
constexpr int32_t kCode128 = 110;
constexpr int32_t kUpcaS = 111;
constexpr int32_t kUpceS = 112;
constexpr int32_t kUpcd1 = 113;  // to kUpcd1 + 4 for UPC-D5
constexpr int32_t kEan8S = 118;
constexpr int32_t kEan13S = 119;
constexpr int32_t kEan128 = 120;
constexpr int32_t kOcrb = 122;
}  // namespace symbology

// Splits a dual bar-code message of types 2, 3 and 7 into two labels in place, inserting an end
// byte and the second label's prefix (the message grows by 1 to 4 bytes); any other message is left
// as it is. `message` is a block from the framer; the positions count from its start.
void SplitDualLabels(std::vector<uint8_t>& message, ScannerType type, uint8_t sentinel);

struct DecodedLabel {
    int32_t scanDataType = symbology::kUnknown;
    std::string scanDataLabel;

    bool operator==(const DecodedLabel& o) const {
        return scanDataType == o.scanDataType && scanDataLabel == o.scanDataLabel;
    }
};

// The single-cable scale and scanner: one prefix table of its own, no family.
struct SingleCableUnit {};

// Whose prefixes a label carries: a serial scanner family's or the single-cable unit's.
using LabelSender = std::variant<ScannerType, SingleCableUnit>;

// ScanDataType from the prefix and length of the label (without its end byte), and ScanDataLabel:
// the label without its prefix, empty when the label is no longer than the prefix. A UPC-E label
// gets its check digit: from a serial scanner (all types but 4) after its first six characters; from
// the single-cable unit only when exactly six digits follow the prefix.
DecodedLabel DecodeScanData(std::string_view label, LabelSender sender);

// The check digit of the UPC-A number that the six UPC-E digits at the start of text stand for;
// -1 when text has fewer than six characters or one of the first six is not a digit.
int UpcECheckDigit(std::string_view text);

// ScanData or ScanDataLabel as GetPropertyString gives it: mode 1 spells each byte as two characters
// '0' + high and low four bits, mode 2 as three decimal digits, any other mode as it is.
std::string SpellScanText(std::string_view bytes, int32_t binaryConversion);

// The application's text for DirectIO, back to bytes: mode 1 takes characters in pairs,
// (c1 & 0x0F) * 16 + (c2 & 0x0F), and an odd or empty text gives nothing; mode 2 takes groups of
// three characters, each read as a decimal number whose low 8 bits make the byte, and a text whose
// length is not a positive multiple of 3 gives nothing; any other mode gives the text as it is.
std::string UnspellDirectIOText(std::string_view text, int32_t binaryConversion);

}  // namespace scanner
