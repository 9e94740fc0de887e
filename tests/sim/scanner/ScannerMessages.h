// What a simulated scanner sends, spelled as each scanner family spells it on the line: labels with
// the family's symbology prefixes, dual-label messages, identification, status and the scanning-time
// answer, each ended by the end sentinel. Portable (no Windows header), so the native tests can check
// that every label a family sends decodes to its symbology.
//
// This table is the device's side, written apart from the service's decoder on purpose: a test that
// sends these and checks ScanDataType catches a decoder that disagrees with the scanners.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Symbology {
    kUpcA,
    kUpcE,  // data: the six digits, optionally a supplemental
    kEan8,
    kEan13,
    kStandard2of5,
    kInterleaved2of5,
    kCodabar,
    kCode39,
    kCode93,
    kCode128,
    kEan128,
    kUpcD1,
    kUpcD2,
    kUpcD3,
    kUpcD4,
    kUpcD5,
    kOcrB,
};

constexpr Symbology kAllSymbologies[] = {
    Symbology::kUpcA,    Symbology::kUpcE,         Symbology::kEan8,
    Symbology::kEan13,   Symbology::kStandard2of5, Symbology::kInterleaved2of5,
    Symbology::kCodabar, Symbology::kCode39,       Symbology::kCode93,
    Symbology::kCode128, Symbology::kEan128,       Symbology::kUpcD1,
    Symbology::kUpcD2,   Symbology::kUpcD3,        Symbology::kUpcD4,
    Symbology::kUpcD5,   Symbology::kOcrB,
};

class ScannerMessages {
  public:
    // scannerType 1 to 8, as the profile's ScannerType selects it.
    explicit ScannerMessages(int scannerType, uint8_t sentinel = 0x0D)
        : type_(scannerType), sentinel_(sentinel) {}

    int ScannerType() const { return type_; }
    uint8_t Sentinel() const { return sentinel_; }

    // The prefix the family puts before a label of the symbology; nullopt when it does not read it.
    std::optional<std::string> Prefix(Symbology symbology) const;
    // Prefix, data and S; nullopt when the family does not read the symbology.
    std::optional<std::string> Label(Symbology symbology, std::string_view data) const;

    // Two EAN symbols of one dual bar code in one message (each 8 or 13 digits): types 2 ("C" and
    // both numbers; not 8 + 13), 3 (the two labels back to back) and 7 ("F" and both numbers, of
    // equal length). nullopt for the other families and combinations.
    std::optional<std::string> DualLabel(std::string_view first, std::string_view second) const;

    // Type 2 announcing itself: "[T2906", model text, and at bytes 12 and 13 `mark` and "]" when
    // mark is not 0 ('N' or 'P' set the model variant).
    std::string KorvaneIdentification(char mark = 0) const;
    // Type 5 announcing itself.
    std::string BrelIdentification() const;
    // "[" code "]" S: '0', '2', '3', '4', 'F' alarms, 'W' dual bar-code setting error.
    std::string Status(char code) const;
    // Type 2's answer to "e" CR: the scanning time in seconds as two bytes, then S.
    std::string ScanningTimeAnswer(uint16_t seconds) const;

    // Faults.
    // `count` bytes of label text without any end byte.
    std::string WithoutSentinel(size_t count) const;
    // The message with its end byte sent with the top bit set (a 7-bit scanner's parity).
    std::string WithTopBitSentinel(std::string message) const;

  private:
    std::string End() const { return std::string(1, static_cast<char>(sentinel_)); }

    int type_;
    uint8_t sentinel_;
};

}  // namespace sim
