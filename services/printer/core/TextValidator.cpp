/*
 * ValidateText runs RateText over the text and maps the worst rating to a result code. RateText
 * walks the bytes, rates each recognised escape sequence through RateEscape and keeps the worst.
 * Logo escapes recurse into RateText with inLogo true, so a logo named inside a logo rates
 * unsupported instead of recursing again. Character lengths follow the character set, so bytes
 * inside a multibyte character are never taken for an escape.
 */
#include "services/printer/core/TextValidator.h"

#include <algorithm>
#include <string>

#include "services/printer/core/TextBytes.h"

namespace printer {

namespace {

// Bytes of the character at p as the printing pass reads them, so that a byte inside a double-byte
// character or a Thai cell is never taken for the start of an escape sequence.
size_t CharacterLength(const StationText& s, const uint8_t* p, size_t left) {
    // An invalid Shift-JIS trail advances one byte, so the trail is scanned again. Any high byte
    // counts 2 bytes under 936 or 949 and 3 under 874. The min keeps i within size; for example, a
    // Thai byte with 2 bytes left gives 2.
    size_t n = 1;
    if (s.characterSet == 932 && s.capCharacterSet == kCapCharacterSetKanji && IsShiftJisLead(p[0])) {
        const bool validTrail = left >= 2 && IsValidShiftJisTrail(p[1]);
        n = validTrail ? 2 : 1;
    } else if ((s.characterSet == 936 || s.characterSet == 949) && (p[0] & 0x80)) {
        n = 2;
    } else if (s.characterSet == 874 && (p[0] & 0x80)) {
        n = 3;
    }
    return std::min(n, left);
}

// Ordered by enum value, so kUnsupported (2) beats kApproximate (1).
Rating Worse(Rating a, Rating b) { return static_cast<int32_t>(a) >= static_cast<int32_t>(b) ? a : b; }

Rating RateText(const StationText& s, const uint8_t* text, size_t size, bool inLogo) {
    // Only the bytes before the first NUL are rated.
    size = static_cast<size_t>(std::find(text, text + size, 0) - text);
    const bool textAfterCrFails =
        s.model.IsThermal() || (s.model.variant == kVariantAsianDot && s.dbcsMode);
    Rating worst = Rating::kExact;
    bool cr = false;
    size_t i = 0;
    // An ESC that fails to parse or is not recognised falls through and is rated as an ordinary
    // byte.
    while (i < size) {
        if (text[i] == kEsc) {
            const std::optional<EscapeSequence> seq = ParseEscape(text + i, size - i);
            const std::optional<Escape> escape = seq ? Recognise(*seq) : std::nullopt;
            if (escape) {
                worst = Worse(worst, RateEscape(s, *escape, *seq, inLogo));
                i += seq->length;
                continue;
            }
        }
        // A recognised escape after a CR skips this check, since it continues above. Any other
        // byte before the next LF fails on thermal printers, or on the AsianDot variant with
        // dbcsMode.
        if (text[i] == 0x0D) {
            cr = true;
        } else if (text[i] == 0x0A) {
            cr = false;
        } else if (cr && textAfterCrFails) {
            worst = Rating::kUnsupported;
        }
        i += CharacterLength(s, text + i, size - i);
    }
    return worst;
}

// Any other value, including 0 or a negative one, is approximate.
Rating ScaleRating(int32_t n) { return n == 1 || n == 2 ? Rating::kExact : Rating::kApproximate; }

}  // namespace

Rating RateEscape(const StationText& s, Escape e, const EscapeSequence& seq, bool inLogo) {
    const int32_t n = seq.number;
    const bool receipt = s.IsReceipt();
    // right90 is set only on the receipt station, so centring and right alignment fail only there.
    const bool right90 = receipt && s.receiptRight90;
    const bool thermal = s.model.IsThermal();
    const auto exactIf = [](bool ok) { return ok ? Rating::kExact : Rating::kUnsupported; };
    switch (e) {
        case Escape::kCentre:
        case Escape::kRightAlign:
            return exactIf(!right90);
        case Escape::kBitmap:
            if (!s.bitmapCapable) return Rating::kUnsupported;
            if (!thermal) {
                // Dot printers accept only bitmap 1, and only on the BrelDot and AsianDot
                // variants.
                return exactIf((s.model.variant == kVariantBrelDot || s.model.variant == kVariantAsianDot) && n == 1);
            }
            return exactIf(StoredBitmapNumber(n, s.bitmapShift).has_value() && !right90);
        case Escape::kCharSize:
            if (n == 1 || n == 2) return Rating::kExact;
            return exactIf((n == 3 || n == 4) && thermal && receipt);
        case Escape::kBold:
            return exactIf(s.boldCapable);
        case Escape::kHScale:
            return ScaleRating(n);
        case Escape::kVScale:
            if (receipt && thermal) return ScaleRating(n);
            return exactIf(n == 1);
        case Escape::kItalic:
        case Escape::kRed:
        case Escape::kReverse:
        case Escape::kShading:
        case Escape::kUnderline:
            return Rating::kUnsupported;
        case Escape::kLineFeed:
            // For example, 300 is approximate.
            return n < 256 ? Rating::kExact : Rating::kApproximate;
        case Escape::kUnitFeed:
            // Without a line spacing the feed cannot be converted and is not made.
            return UnitFeedLines(n, s.mapMode, s.model.kind, s.feedSpacing) ? Rating::kApproximate
                                                                             : Rating::kUnsupported;
        case Escape::kReverseFeed:
            // Needs a dot printer on the journal or receipt station; 1 or 2 lines are exact.
            if (!thermal && (s.station == kStationJournal || receipt)) {
                return n < 3 ? Rating::kExact : Rating::kApproximate;
            }
            return Rating::kUnsupported;
        case Escape::kTopLogo:
        case Escape::kBottomLogo: {
            const std::string& logo = e == Escape::kTopLogo ? s.topLogo : s.bottomLogo;
            if (logo.empty()) return Rating::kExact;
            if (inLogo) return Rating::kUnsupported;  // not printed: it would never end
            return RateText(s, reinterpret_cast<const uint8_t*>(logo.data()), logo.size(), true);
        }
        case Escape::kStampLogo:
            return exactIf(receipt && !right90 && StoredBitmapNumber(s.defaultStamp, s.bitmapShift));
        case Escape::kNormal:
            return Rating::kExact;
        case Escape::kCut:
        case Escape::kFeedCut:
        case Escape::kStampCut: {
            // Only kStampCut needs a default stamp that maps to a stored bitmap.
            const bool stampOk = e != Escape::kStampCut || StoredBitmapNumber(s.defaultStamp, s.bitmapShift);
            if (!receipt || !s.papercut || right90 || !stampOk) return Rating::kUnsupported;
            // For example, n=50 rates approximate.
            return n == 90 ? Rating::kExact : Rating::kApproximate;
        }
        case Escape::kFont:
            // 0 selects the default font; 1..fontTypeCount selects a listed font.
            return exactIf(n >= 0 && n <= s.fontTypeCount);
    }
    // Reached only by a value outside the listed escapes.
    return Rating::kUnsupported;
}

int32_t ValidateText(const StationText& s, const uint8_t* text, size_t size) {
    switch (RateText(s, text, size, false)) {
        case Rating::kExact:
            return 0;
        case Rating::kApproximate:
            return 106;
        default:
            return 111;
    }
}

}  // namespace printer
