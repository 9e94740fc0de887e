// The line settings a port server's profile gives its port (Port_Initialize_String), read in the
// syntax BuildCommDCB takes, and whether they are settings a port can take. A line opened on a text
// the system cannot read keeps the port's own rate and framing, which the unit does not hear: such a
// text is refused when the line opens, before the port is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace portline {

enum class StopBits { kOne, kOnePointFive, kTwo };

// What the text sets; a framing value the text leaves out keeps the port's own.
struct LineSettingsValues {
    uint32_t baud = 0;
    std::optional<char> parity;  // 'N', 'E', 'O', 'M' or 'S'
    std::optional<uint8_t> dataBits;
    std::optional<StopBits> stopBits;
};

// Reads either form BuildCommDCB takes, after an optional "COM1".."COM9" with or without ':':
// - "9600,N,8,1" (rate, parity, data bits, stop bits, optionally ",x" or ",p" for the flow control;
//   spaces around the commas; a rate of 11, 30, 60, 12, 24, 48, 96 or 19 is short for 110 ... 19200);
// - "baud=9600 parity=N data=8 stop=1" with to=, xon=, odsr=, octs=, idsr= (on, off), dtr= (on, off,
//   hs) and rts= (on, off, hs, tg), in any order, separated by spaces.
// Letters in any case. Nothing when the text is not such a text, or not a setting a port can take:
// no rate, a rate that is not one of the standard ones, data bits outside 5..8, 1.5 stop bits with
// other than 5 data bits, or 2 with 5.
std::optional<LineSettingsValues> ReadLineSettings(const std::string& text);

}  // namespace portline
