#include "services/printer/core/ThermalLineBuilder.h"

#include <algorithm>
#include <cstring>

#include "services/printer/core/EscapeSequence.h"
#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/TextBytes.h"

namespace printer {

namespace {

// One call's interpreter state. Attributes carry over from line to line; the modes written into
// the line are tracked so that every change toggles exactly the codes that differ and every line
// ends with all modes off.
class Builder {
  public:
    Builder(const StationText& s, int32_t& font, ThermalSink& sink, bool inLogo)
        : s_(s), font_(font), sink_(sink), inLogo_(inLogo) {}

    int32_t Run(const uint8_t* text, size_t size) {
        size = static_cast<size_t>(std::find(text, text + size, 0) - text);
        size_t i = 0;
        while (i < size) {
            if (text[i] == kEsc) {
                const std::optional<EscapeSequence> seq = ParseEscape(text + i, size - i);
                const std::optional<Escape> escape = seq ? Recognise(*seq) : std::nullopt;
                if (escape) {
                    if (line_.cr) {
                        if (const int32_t r = Flush()) return r;
                    }
                    i += seq->length;
                    if (const int32_t r = Do(*escape, *seq)) return r;
                    if (line_.data.size() > kMaxLineData) return 106;
                    continue;
                }
            }
            const uint8_t b = text[i];
            if (b == inband::kCarriageReturn) {
                if (ModesOpen()) EndModes();  // after a first CR the modes are already closed
                Put(inband::kCarriageReturn);
                line_.cr = true;
                ++i;
            } else if (b == inband::kLineFeed) {
                if (ModesOpen()) EndModes();
                if (line_.cr) {
                    line_.data.back() = inband::kLineFeed;  // CR LF prints as one LF
                } else {
                    Put(inband::kLineFeed);
                }
                line_.lf = true;
                ++i;
                if (const int32_t r = Flush()) return r;
            } else {
                if (line_.cr || (s_.wrapRound && line_.columns >= s_.lineChars)) {
                    if (const int32_t r = Flush()) return r;
                }
                if (!line_.content) StartModes();
                if (s_.wrapRound || line_.columns < s_.lineChars) {
                    i += PutCharacter(text + i, size - i);
                } else {
                    ++i;  // cut off up to the next CR or LF
                }
            }
            if (line_.data.size() > kMaxLineData) return 106;
        }
        return Flush();
    }

  private:
    bool ModesOpen() const { return line_.content && !line_.cr; }
    bool AltFontWanted() const { return font_ != s_.defaultFont || (bold_ && s_.boldCapable); }
    void Put(uint8_t b) { line_.data.push_back(b); }

    void StartModes() {
        line_.content = true;
        if (AltFontWanted()) Toggle(inband::kAltFont, alt_);
        if (height_ == 2) {
            line_.doubleHeight = true;
            Toggle(inband::kDoubleHigh, high_);
        }
        if (width_ == 2) Toggle(inband::kDoubleWide, wide_);
    }

    void EndModes() {
        if (thai_) Toggle(inband::kThai, thai_);
        if (kanji_) Toggle(inband::kKanji, kanji_);
        if (wide_) Toggle(inband::kDoubleWide, wide_);
        if (high_) Toggle(inband::kDoubleHigh, high_);
        if (alt_) Toggle(inband::kAltFont, alt_);
    }

    // Brings the written modes in line with the attributes after an escape sequence changed them.
    void SyncModes() {
        if (!ModesOpen()) return;
        if (AltFontWanted() != alt_) Toggle(inband::kAltFont, alt_);
        if ((width_ == 2) != wide_) Toggle(inband::kDoubleWide, wide_);
        if ((height_ == 2) != high_) Toggle(inband::kDoubleHigh, high_);
    }

    void Toggle(uint8_t code, bool& mode) {
        Put(code);
        mode = !mode;
    }

    void SetScale(int32_t width, int32_t height) {
        width_ = width < 2 ? 1 : 2;
        const int32_t h = height < 2 ? 1 : 2;
        if (h != height_ && h == 2) line_.doubleHeight = true;
        height_ = h;
        SyncModes();
    }

    // A line that ends without CR or LF (wrap, a command, the end of the text) closes its modes too.
    int32_t Flush() {
        if (ModesOpen()) EndModes();
        // The closing codes and the line end can take a full line over; it is never handed on.
        if (line_.data.size() > kMaxLineData) return 106;
        int32_t r = 0;
        if (!line_.data.empty()) {
            line_.alignment = alignment_;
            r = sink_.Line(line_);
        }
        line_ = ThermalLine{};
        alt_ = wide_ = high_ = kanji_ = thai_ = false;
        return r;
    }

    int32_t FlushThen(uint8_t command, std::optional<uint8_t> argument) {
        if (const int32_t r = Flush()) return r;
        return sink_.Command(command, argument);
    }

    int32_t Do(Escape e, const EscapeSequence& seq) {
        const int32_t n = seq.number;
        const bool receipt = s_.IsReceipt();
        switch (e) {
            case Escape::kCentre:
                alignment_ = Alignment::kCentred;
                return 0;
            case Escape::kRightAlign:
                alignment_ = Alignment::kRight;
                return 0;
            case Escape::kBitmap: {
                const std::optional<uint8_t> bitmap = StoredBitmapNumber(n, s_.bitmapShift);
                if (!s_.bitmapCapable || !bitmap) return 0;
                return FlushThen(cmd::kStoredBitmap, bitmap);
            }
            case Escape::kCharSize:
                if (n <= 2 || receipt) SetScale(n % 2 == 0 ? 2 : 1, n >= 3 ? 2 : 1);
                return 0;
            case Escape::kBold:
                bold_ = true;
                SyncModes();
                return 0;
            case Escape::kHScale:
                SetScale(n, height_);
                return 0;
            case Escape::kVScale:
                if (receipt) SetScale(width_, n);
                return 0;
            case Escape::kItalic:
            case Escape::kRed:
            case Escape::kReverse:
            case Escape::kShading:
            case Escape::kUnderline:
            case Escape::kReverseFeed:
                return 0;  // the thermal printer has none of these
            case Escape::kLineFeed:
                return FlushThen(s_.FeedCommand(), static_cast<uint8_t>(std::clamp(n, 1, 255)));
            case Escape::kUnitFeed: {
                const std::optional<uint8_t> lines = UnitFeedLines(n, s_.mapMode, s_.model.kind, s_.feedSpacing);
                if (!lines) return 0;
                return FlushThen(s_.FeedCommand(), lines);
            }
            case Escape::kTopLogo:
            case Escape::kBottomLogo: {
                const std::string& logo = e == Escape::kTopLogo ? s_.topLogo : s_.bottomLogo;
                if (logo.empty() || inLogo_) return 0;  // a logo inside a logo would never end
                if (const int32_t r = Flush()) return r;
                Builder nested(s_, font_, sink_, true);
                return nested.Run(reinterpret_cast<const uint8_t*>(logo.data()), logo.size());
            }
            case Escape::kStampLogo: {
                const std::optional<uint8_t> stamp = StoredBitmapNumber(s_.defaultStamp, s_.bitmapShift);
                if (!receipt || !stamp) return 0;
                return FlushThen(cmd::kStoredBitmap, stamp);
            }
            case Escape::kNormal:
                alignment_ = Alignment::kAsPrinted;
                bold_ = false;
                SetScale(1, 1);
                return 0;
            case Escape::kCut:
                if (!receipt || !s_.papercut) return 0;
                return FlushThen(cmd::kCut, std::nullopt);
            case Escape::kFeedCut: {
                if (!receipt || !s_.papercut) return 0;
                const auto lines = static_cast<uint8_t>(std::clamp(s_.linesToPaperCut, 0, 255));
                if (const int32_t r = FlushThen(cmd::kFeedReceipt, lines)) return r;
                return sink_.Command(cmd::kCut, std::nullopt);
            }
            case Escape::kStampCut: {
                const std::optional<uint8_t> stamp = StoredBitmapNumber(s_.defaultStamp, s_.bitmapShift);
                if (!receipt || !s_.papercut || !stamp) return 0;
                return FlushThen(cmd::kCutStamp, stamp);
            }
            case Escape::kFont:
                if (n < 0 || n > s_.fontTypeCount) return 0;
                font_ = n > 0 ? n - 1 : s_.defaultFont;
                SyncModes();
                return 0;
        }
        return 0;
    }

    // A character fits when its columns stay within LineChars; on an empty line it always does, so
    // that a LineChars too small for one character cannot make the wrap loop for ever.
    bool Fits(int32_t columns) const {
        return line_.columns == 0 || line_.columns + columns <= s_.lineChars;
    }

    // Bytes of the character that does not fit stay unread; the line counts as full.
    size_t NoRoom() {
        line_.columns = std::max(line_.columns, s_.lineChars);
        return 0;
    }

    size_t PutSingle(uint8_t b) {
        if (!Fits(width_)) return NoRoom();
        if (kanji_) Toggle(inband::kKanji, kanji_);
        if (thai_) Toggle(inband::kThai, thai_);
        Put(b);
        line_.columns += width_;
        return 1;
    }

    // Answers the bytes consumed: 0 when the character does not fit, all that is left when the
    // text ends inside it.
    size_t PutCharacter(const uint8_t* p, size_t left) {
        switch (s_.characterSet) {
            case 932:
                if (s_.capCharacterSet == kCapCharacterSetKanji && IsShiftJisLead(p[0])) return PutShiftJis(p, left);
                return PutSingle(p[0]);
            case 936:
            case 949:
                if (p[0] & 0x80) return PutDoubleByte(p, left);
                return PutSingle(p[0]);
            case 874:
                if (p[0] & 0x80) return PutThai(p, left);
                return PutSingle(p[0]);
            default:
                return PutSingle(p[0]);
        }
    }

    size_t PutShiftJis(const uint8_t* p, size_t left) {
        if (left < 2) return left;
        if (!Fits(2 * width_)) return NoRoom();
        if (!kanji_) Toggle(inband::kKanji, kanji_);
        line_.columns += 2 * width_;
        const uint8_t trail = p[1];
        if (!IsValidShiftJisTrail(trail)) {
            Put(0x21);
            Put(0x21);
            return 1;  // the trail byte is read again as a character of its own
        }
        const JisCode jis = ShiftJisToJis(s_, p[0], trail);
        Put(jis.row);
        Put(jis.cell);
        return 2;
    }

    size_t PutDoubleByte(const uint8_t* p, size_t left) {
        if (left < 2) return left;
        if (!Fits(2 * width_)) return NoRoom();
        uint8_t lead = p[0];
        const uint8_t second = p[1];
        if (s_.characterSet == 949 && second > 0xA0 && second != 0xFF) {
            if (lead == 0xC9) lead = 0xAD;
            if (lead == 0xFE) lead = 0xAE;
        }
        Put(lead);
        Put(second);
        line_.columns += 2 * width_;
        return 2;
    }

    // A Thai cell is three bytes; one that the end of the text cuts short is dropped rather than
    // read past the end or left for the printer to complete with the line end.
    size_t PutThai(const uint8_t* p, size_t left) {
        if (left < 3) return left;
        if (!Fits(width_)) return NoRoom();
        if (!thai_) Toggle(inband::kThai, thai_);
        Put(p[0]);
        Put(p[1]);
        Put(p[2]);
        line_.columns += width_;
        return 3;
    }

    const StationText& s_;
    int32_t& font_;
    ThermalSink& sink_;
    const bool inLogo_;

    ThermalLine line_;
    Alignment alignment_ = Alignment::kAsPrinted;
    bool bold_ = false;
    int32_t width_ = 1, height_ = 1;
    bool alt_ = false, wide_ = false, high_ = false, kanji_ = false, thai_ = false;  // as written
};

}  // namespace

int32_t BuildThermalLines(const StationText& station, const uint8_t* text, size_t size, int32_t& currentFont,
                          ThermalSink& sink) {
    Builder builder(station, currentFont, sink, false);
    return builder.Run(text, size);
}

}  // namespace printer
