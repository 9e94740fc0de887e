/*
 * Maps each symbology to the prefix a scanner family puts in front of its labels, and builds whole
 * messages that end in the sentinel byte. Prefix picks a table by scanner type: types 3, 4, 5 and
 * 7 have their own, and every other type uses KorvanePrefix. OemPrefix, BrelHandPrefix and
 * BrelTabletopPrefix override a few entries and hand the rest to KorvanePrefix, which hands what
 * it lacks to UpcDPrefix; MultiReaderPrefix has no fallback. A nullopt anywhere in that chain
 * means the family does not read the symbology, and Label passes it on unchanged.
 */
#include "tests/sim/scanner/ScannerMessages.h"

namespace sim {
namespace {

using S = Symbology;

// Last step of the fallback chain: only the five UPC-D symbologies get a prefix, so kCode93 and
// kOcrB end as nullopt in the default table.
std::optional<std::string> UpcDPrefix(Symbology symbology) {
    switch (symbology) {
        case S::kUpcD1:
            return "D1";
        case S::kUpcD2:
            return "D2";
        case S::kUpcD3:
            return "D3";
        case S::kUpcD4:
            return "D4";
        case S::kUpcD5:
            return "D5";
        default:
            return std::nullopt;
    }
}

// The Korvane handheld and table-top scanners, the Brel ARDEN and custom scanners.
std::optional<std::string> KorvanePrefix(Symbology symbology) {
    switch (symbology) {
        case S::kUpcA:
            return "A";
        case S::kUpcE:
            return "E0";
        case S::kEan8:
            return "FF";
        case S::kEan13:
            return "F";
        case S::kStandard2of5:
            return "O";
        case S::kInterleaved2of5:
            return "P";
        case S::kCodabar:
            return "N";
        case S::kCode39:
            return "M";
        case S::kCode128:
            return "Q";
        case S::kEan128:
            return "W";
        default:
            return UpcDPrefix(symbology);
    }
}

// kEan128 is refused here before the fallback, since KorvanePrefix would otherwise give it "W".
std::optional<std::string> OemPrefix(Symbology symbology) {
    switch (symbology) {
        case S::kInterleaved2of5:
            return "T";
        case S::kCodabar:
            return "S";
        case S::kCode39:
            return "L";
        case S::kEan128:
            return std::nullopt;
        default:
            return KorvanePrefix(symbology);
    }
}

std::optional<std::string> BrelHandPrefix(Symbology symbology) {
    // Same refusal of kEan128 ahead of the shared table, with no other overrides.
    if (symbology == S::kEan128) return std::nullopt;
    return KorvanePrefix(symbology);
}

// The Brel table-top scanner adds two characters of its own behind some prefixes.
std::optional<std::string> BrelTabletopPrefix(Symbology symbology) {
    switch (symbology) {
        case S::kStandard2of5:
            return "H00";
        case S::kInterleaved2of5:
            return "I00";
        case S::kCodabar:
            return "N00";
        case S::kCode93:
            return "L00";
        case S::kEan128:
            return std::nullopt;
        default:
            return KorvanePrefix(symbology);
    }
}

// The multi reader marks every EAN/UPC symbol "F" (the length tells them apart) and OCR-B "a".
std::optional<std::string> MultiReaderPrefix(Symbology symbology) {
    // No fallback: anything not listed, UPC-D included, is unread by this family.
    switch (symbology) {
        case S::kUpcA:
        case S::kUpcE:
        case S::kEan8:
        case S::kEan13:
            return "F";
        case S::kOcrB:
            return "a";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> ScannerMessages::Prefix(Symbology symbology) const {
    switch (type_) {
        case 3:
            return OemPrefix(symbology);
        case 4:
            return BrelHandPrefix(symbology);
        case 5:
            return BrelTabletopPrefix(symbology);
        case 7:
            return MultiReaderPrefix(symbology);
        default:
            return KorvanePrefix(symbology);
    }
}

// For example, type 1 with kEan13, data "4901234567894" and the default sentinel 0x0D gives
// "F4901234567894" followed by one CR.
std::optional<std::string> ScannerMessages::Label(Symbology symbology, std::string_view data) const {
    auto prefix = Prefix(symbology);
    if (!prefix) return std::nullopt;
    return *prefix + std::string(data) + End();
}

std::optional<std::string> ScannerMessages::DualLabel(std::string_view first, std::string_view second) const {
    auto ean = [](std::string_view number) { return number.size() == 8 || number.size() == 13; };
    // Both numbers must be 8 or 13 digits before any family rule is applied; 12 digits fail for
    // every type.
    if (!ean(first) || !ean(second)) return std::nullopt;
    const std::string a(first);
    const std::string b(second);
    switch (type_) {
        case 2:
            if (first.size() == 8 && second.size() == 13) return std::nullopt;
            return "C" + a + b + End();
        case 3: {
            // Each number carries its own prefix and only one sentinel closes the pair: 8 + 13
            // digits become "FF", the 8 digits, "F", the 13 digits, then the end byte.
            auto prefix = [](const std::string& number) { return number.size() == 8 ? "FF" : "F"; };
            return prefix(a) + a + prefix(b) + b + End();
        }
        case 7:
            if (first.size() != second.size()) return std::nullopt;
            return "F" + a + b + End();
        default:
            return std::nullopt;
    }
}

std::string ScannerMessages::KorvaneIdentification(char mark) const {
    std::string text = "[T2906H11-01";
    // A mark of 'N' gives "[T2906H11-01N]" and no mark gives "[T2906H11-01]", each followed by the
    // end byte.
    text += mark != 0 ? std::string{mark, ']'} : std::string("]");
    return text + End();
}

std::string ScannerMessages::BrelIdentification() const {
    return "[163Q5 READY" + End();
}

std::string ScannerMessages::Status(char code) const {
    return std::string{'[', code, ']'} + End();
}

std::string ScannerMessages::ScanningTimeAnswer(uint16_t seconds) const {
    // Raw binary, high byte first, not digits: 300 seconds is sent as 0x01, 0x2C and then the end
    // byte.
    return std::string{static_cast<char>(seconds >> 8), static_cast<char>(seconds & 0xFF)} + End();
}

std::string ScannerMessages::WithoutSentinel(size_t count) const {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // Digits cycle '0' to '9'; a digit whose low seven bits equal the sentinel's is replaced
        // by 'x', so the text holds no end byte even when read as 7-bit, whether the sentinel is
        // '5' or 0xB5.
        char c = static_cast<char>('0' + i % 10);
        if ((c & 0x7F) == (sentinel_ & 0x7F)) c = 'x';
        text += c;
    }
    return text;
}

std::string ScannerMessages::WithTopBitSentinel(std::string message) const {
    // Sets the top bit of the last byte, the sentinel in a message built here; an empty message
    // comes back empty.
    if (!message.empty()) message.back() = static_cast<char>(static_cast<uint8_t>(message.back()) | 0x80u);
    return message;
}

}  // namespace sim
