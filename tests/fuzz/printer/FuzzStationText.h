// Station settings for the print-data fuzz targets, any of them, out-of-range values included.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "services/printer/core/StationText.h"

namespace printer {

// Reads every field from the input in this fixed order, so later consumers see bytes that depend
// on each choice here; DotStationFrom then overwrites the character set and adds dot-impact
// fields.
inline StationText StationFrom(FuzzedDataProvider& in) {
    StationText s;
    const int32_t stations[] = {kStationJournal, kStationReceipt, kStationSlip};
    s.station = stations[in.ConsumeIntegralInRange(0, 2)];
    // Half the time a small range around usable counts, -2 and -1 included, otherwise any int32 so
    // extreme widths are reached too.
    s.lineChars = in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 60) : in.ConsumeIntegral<int32_t>();
    s.defaultFont = in.ConsumeIntegralInRange(0, 3);
    s.fontTypeCount = in.ConsumeIntegralInRange(0, 3);
    s.boldCapable = in.ConsumeBool();
    s.bitmapCapable = in.ConsumeBool();
    s.papercut = in.ConsumeBool();
    s.wrapRound = in.ConsumeBool();
    s.bitmapShift = in.ConsumeBool();
    s.defaultStamp = in.ConsumeIntegralInRange(-1, 7);
    s.linesToPaperCut = in.ConsumeIntegral<int32_t>();
    const int32_t sets[] = {0, 874, 932, 936, 949};
    s.characterSet = sets[in.ConsumeIntegralInRange(0, 4)];
    s.capCharacterSet = in.ConsumeBool() ? kCapCharacterSetKanji : 0;
    s.mapMode = in.ConsumeIntegralInRange(0, 5);
    s.feedSpacing = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 30) : in.ConsumeIntegral<int32_t>();
    s.dbcsMode = in.ConsumeBool();
    // When set, the mapping flips the low bit of both bytes, e.g. 0x0041 becomes 0x0140.
    if (in.ConsumeBool()) s.codeMapping = [](int32_t code) { return code ^ 0x0101; };
    return s;
}

}  // namespace printer
