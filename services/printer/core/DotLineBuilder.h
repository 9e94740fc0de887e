// Turns one station's application text into the dot-impact printer's packets. A printed line is a
// data packet of the station's print command holding printer codes (through the model's character
// generator) and no CR or LF; bold characters are struck twice by a second packet printed over the
// line; line feeds, cuts, stamps and stored bitmaps are command packets of their own. AsianDot
// printers in DbcsMode print every line as a raster image instead (DotRaster.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/printer/core/DotRaster.h"
#include "services/printer/core/PrintJob.h"
#include "services/printer/core/StationText.h"

namespace printer {

// CharacterSet under which escape sequences print as text.
constexpr int32_t kCharacterSetAscii = 101;

// Appends the packets of text[0..size) (a NUL byte ends it early) to list. Answers 0; 106 when a line
// would exceed kMaxLineData bytes; 111 when a raster line cannot be drawn. The font type is not
// interpreted on dot-impact printers, so a running font is neither read nor changed.
int32_t BuildDotLines(const StationText& station, const uint8_t* text, size_t size,
                      const TextRasterizer& rasterizer, PacketList& list);

// One station's text on a dot-impact printer; on failure the packets are dropped.
TextJob BuildDotTextJob(const StationText& station, const uint8_t* text, size_t size,
                        const TextRasterizer& rasterizer = {});

// PrintTwoNormal on a dot-impact printer. stations: 3 or 0x8003 (journal and receipt), 5 or 0x8005
// (journal and slip), anything else answers 106. journal holds the journal's settings, other the
// receipt's or the slip's. text1 prints on the receipt or slip, text2 on the journal; without text2
// text1 prints on both, from one packet per line where it can. In DbcsMode only that is possible:
// two texts answer 106.
TextJob BuildTwoStationJob(int32_t stations, const StationText& journal, const StationText& other,
                           const uint8_t* text1, size_t size1, const uint8_t* text2, size_t size2,
                           const TextRasterizer& rasterizer = {});

}  // namespace printer
