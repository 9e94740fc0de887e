// Turns one station's application text into the thermal printer's data stream: one line of data
// bytes per printed line, with the in-band mode codes (alternate font, double height and width,
// Kanji, Thai) opened at the first character and closed at the line end, and command packets for
// feeds, cuts, stamps and stored bitmaps. The job assembler pads the lines and packs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "services/printer/core/StationText.h"

namespace printer {

// In-band codes inside a print packet's data; each mode code toggles its mode.
namespace inband {
constexpr uint8_t kAltFont = 0x1E;
constexpr uint8_t kDoubleHigh = 0x1B;
constexpr uint8_t kDoubleWide = 0x0F;
constexpr uint8_t kKanji = 0x0E;
constexpr uint8_t kThai = 0x07;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
}  // namespace inband

// Most data bytes of one printed line (one packet).
constexpr size_t kMaxLineData = 251;

enum class Alignment : int32_t { kAsPrinted = -1, kCentred = -2, kRight = -3 };

struct ThermalLine {
    std::vector<uint8_t> data;
    int32_t columns = 0;        // print columns used, for the alignment padding
    bool cr = false;            // ended by a carriage return
    bool lf = false;            // ended by a line feed
    bool content = false;       // has a printable character
    bool doubleHeight = false;  // double height was in force on it
    Alignment alignment = Alignment::kAsPrinted;
};

// Where the lines and commands go, in order. A non-zero result ends the text with that result.
class ThermalSink {
  public:
    virtual ~ThermalSink() = default;
    virtual int32_t Line(const ThermalLine& line) = 0;
    virtual int32_t Command(uint8_t command, std::optional<uint8_t> argument) = 0;
};

// Interprets text[0..size) (a NUL byte ends it early). currentFont is the font the text starts in
// and is left at the font it ends in (the station's running font with FontType_Sequence, else a
// copy). Answers 0, 106 when a line would exceed kMaxLineData, or the sink's result.
int32_t BuildThermalLines(const StationText& station, const uint8_t* text, size_t size, int32_t& currentFont,
                          ThermalSink& sink);

}  // namespace printer
