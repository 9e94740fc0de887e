// What the print-data interpreter and ValidateData know about the station a text is for, and the
// number rules both of them apply (stored-bitmap numbers, feeds in map-mode units).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "services/printer/core/PrinterProfile.h"

namespace printer {

constexpr int32_t kStationJournal = 1;
constexpr int32_t kStationReceipt = 2;
constexpr int32_t kStationSlip = 4;
// Stations of PrintTwoNormal; the 0x8000 forms print both halves at once.
constexpr int32_t kStationsJrnRec = 3;
constexpr int32_t kStationsJrnSlp = 5;
constexpr int32_t kStationsRecSlp = 6;
constexpr int32_t kStationsTogether = 0x8000;

constexpr int32_t kCapCharacterSetKanji = 11;
constexpr int32_t kRotateRight90 = 257;

struct StationText {
    int32_t station = kStationReceipt;  // one station, or kStationsJrnRec / kStationsJrnSlp
    PrinterModel model;
    int32_t lineChars = 0;
    int32_t defaultFont = 0;
    int32_t fontTypeCount = 0;
    bool boldCapable = false;
    bool bitmapCapable = false;
    bool papercut = false;
    bool wrapRound = false;
    bool bitmapShift = false;
    int32_t defaultStamp = 1;      // Default_Stamp as the profile rule left it
    int32_t linesToPaperCut = 0;   // RecLinesToPaperCut
    int32_t characterSet = 0;      // CharacterSet: 874, 932, 936, 949 or single-byte
    int32_t capCharacterSet = 0;
    int32_t mapMode = 1;
    int32_t feedSpacing = 0;       // dots per line for ESC|#uF; see FeedSpacing
    bool receiptRight90 = false;   // the receipt prints in RotatePrint right-90 mode
    bool dbcsMode = false;
    int32_t slipMargin = 0;        // slip: the columns its lines are moved right by (SlipMargin)
    int32_t lineWidth = 0;         // LineWidth in dots; the journal's for a two-station text
    uint8_t printCommand = 0;      // 0: the station's own; a half of a two-station job prints with the pair's
    std::string topLogo, bottomLogo;
    // The DirectIO code mapping list: the mapped code of a double-byte pair, or -1.
    std::function<int32_t(int32_t)> codeMapping;

    uint8_t PrintCommand() const;  // 0x82 journal, 0x81 receipt, 0x84 slip, 0x83 and 0x86 for two
    uint8_t FeedCommand() const { return static_cast<uint8_t>(PrintCommand() | 0x20); }
    bool IsReceipt() const { return station == kStationReceipt; }
    // A double-byte code after the DirectIO code mapping list.
    uint16_t MappedCode(uint16_t code) const;
};

bool IsShiftJisLead(uint8_t b);
bool IsValidShiftJisTrail(uint8_t b);
// The JIS X 0208 row and cell the printer takes for a Shift JIS pair with a valid trail byte, after
// the station's code mapping.
struct JisCode {
    uint8_t row = 0x21;
    uint8_t cell = 0x21;
};
JisCode ShiftJisToJis(const StationText& station, uint8_t lead, uint8_t trail);

// The printer's number of a stored bitmap (six of them): 1..6 with Bitmap_Shift, else 0..5 as they are.
std::optional<uint8_t> StoredBitmapNumber(int32_t number, bool bitmapShift);
// The numbering of the images SetBitmap stores (three) and of the stamps (six) on a thermal printer:
// with Bitmap_Shift they count from 1 and the printer's number is one less, else from 0. A
// dot-impact printer takes the number as it is. Nothing for a number outside the range.
enum class ImageSet { kStoredBitmap, kStamp };
std::optional<int32_t> MapImageNumber(PrinterModel model, int32_t number, ImageSet set, bool bitmapShift);

// The dot spacing of one line for unit feeds: the receipt's when the station includes it, else the
// journal's; LineSpacing after VersionBehavior 1001, LineHeight up to it.
int32_t FeedSpacing(int32_t station, int32_t versionBehavior, int32_t jrnHeight, int32_t jrnSpacing,
                    int32_t recHeight, int32_t recSpacing);

// Lines for a feed of units (below 1 counts as 1), rounded up and at most 255; nullopt when the
// spacing is not positive, since the profile can leave it at 0.
std::optional<uint8_t> UnitFeedLines(int32_t units, int32_t mapMode, int32_t kind, int32_t spacing);

}  // namespace printer
