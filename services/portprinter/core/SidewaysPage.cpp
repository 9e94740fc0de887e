/*
 * Lays receipt text out as one printer page-mode page, so that each text line runs along the
 * paper. BuildSidewaysPage runs a fresh PageBuilder over the text. Build walks the bytes once: it
 * copies control codes and whole ESC, FS and GS commands into the current line, and measures each
 * printable character in dots from the pitch and the GS ! width nibble. Finished lines go to
 * EndLine, which appends them to the body until the line count or the byte room runs out. Framed
 * then wraps the body in the page-mode header and trailer. SidewaysPageSettingOf derives the
 * pitches, page length and limits from the model and the line settings.
 */
#include "services/portprinter/core/SidewaysPage.h"

#include <algorithm>
#include <string_view>

#include "services/portprinter/core/EscapeTranslator.h"

namespace portprinter {

namespace {

constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCommandEsc = 0x1B;
constexpr uint8_t kFs = 0x1C;
constexpr uint8_t kGs = 0x1D;

// Thai combining marks (code page 874): they print over the character before them.
bool IsThaiMark(uint8_t c) {
    return c == 0xD1 || (c >= 0xD4 && c <= 0xDA) || (c >= 0xE7 && c <= 0xEE);
}

// The bytes after ESC, FS or GS that belong to the command.
size_t CommandBytes(uint8_t lead, uint8_t command) {
    // The count includes the command byte itself, and Build copies one more for the lead: ESC !
    // gives 2, making ESC ! n, and ESC $ gives 3; an unlisted command after any lead counts as one
    // byte.
    switch (lead) {
        case kCommandEsc:
            if (command == '$') return 3;
            return std::string_view("!-3EJMad").find(static_cast<char>(command)) != std::string_view::npos
                       ? 2
                       : 1;
        case kFs:
            if (command == '(') return 6;
            return command == '!' || command == '-' ? 2 : 1;
        default:
            if (command == '(') return 6;
            return command == '!' || command == 'B' ? 2 : 1;
    }
}

// Takes the larger high nibble and the larger low nibble separately, so 0x21 and 0x12 give 0x22: a
// line keeps the widest width and the tallest height used on it.
uint8_t NibbleMax(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(std::max(a & 0xF0, b & 0xF0) | std::max(a & 0x0F, b & 0x0F));
}

// Each builder serves one Build only, since nothing resets body_, lines_ or full_ between calls.
class PageBuilder {
  public:
    explicit PageBuilder(const SidewaysPageSetting& setting) : s_(setting) {}

    Bytes Build(const uint8_t* text, size_t size) {
        size_t i = 0;
        // Once a line has been refused the loop stops, and the rest of the text is dropped.
        while (i < size && !full_) {
            const uint8_t c = text[i];
            if (c == kLf) {
                line_.push_back(kLf);
                EndLine(false);
                ++i;
            } else if (c == kCr) {
                ++i;
            } else if ((c == kCommandEsc || c == kFs || c == kGs) && i + 1 < size) {
                const size_t n = std::min(1 + CommandBytes(c, text[i + 1]), size - i);
                Command(text + i, n);
                i += n;
            } else if (c < 0x20) {
                line_.push_back(c);
                ++i;
            } else {
                i = Character(text, size, i);
            }
        }
        // A last line without LF still ends, unwrapped.
        if (!full_ && !line_.empty()) EndLine(false);
        // Text of only LF, CR and commands gives no page at all.
        if (!anyCharacter_) return {};
        return Framed();
    }

  private:
    void Command(const uint8_t* p, size_t n) {
        line_.insert(line_.end(), p, p + n);
        // Only a command with a parameter byte can change the size.
        if (n < 3) return;
        const uint8_t value = p[2];
        // ESC ! can only clear nibbles: without bit 0x10 the width nibble goes, without 0x20 the
        // height nibble. lineSize_ follows only before the line's first character, so a size a
        // character already used still counts.
        if (p[0] == kCommandEsc && p[1] == '!') {
            uint8_t keep = 0xFF;
            if (!(value & 0x10)) keep &= 0x0F;  // the width nibble
            if (!(value & 0x20)) keep &= 0xF0;  // the height nibble
            size_ &= keep;
            if (!hasCharacter_) lineSize_ &= keep;
        } else if (p[0] == kGs && p[1] == '!') {
            // GS ! replaces both nibbles, but lineSize_ is only ever raised here.
            size_ = value;
            lineSize_ = NibbleMax(lineSize_, value);
        }
    }

    size_t Character(const uint8_t* text, size_t size, size_t i) {
        // A Thai base keeps up to two following marks with it, so they never wrap apart; the marks
        // add no width.
        size_t length = 1;
        int32_t pitch = s_.pitch;
        if (IsDoubleByteLead(s_.characterSet, text[i]) && i + 1 < size) {
            length = 2;
            pitch = s_.doubleBytePitch;
        } else if (s_.characterSet == 874) {
            while (length < 3 && i + length < size && IsThaiMark(text[i + length])) ++length;
        }
        // Only the width nibble counts: pitch 12 under GS ! 0x10 gives 12 × 2 = 24 dots.
        const int32_t width = pitch * ((size_ >> 4) + 1);
        // The first character of a line is always taken, even when wider than the page, so every
        // wrap makes progress.
        if (hasCharacter_ && lineWidth_ + width > s_.pageLength) {
            EndLine(true);
            // Returning size ends Build's loop at once.
            if (full_) return size;
        }
        line_.insert(line_.end(), text + i, text + i + length);
        lineWidth_ += width;
        hasCharacter_ = true;
        return i + length;
    }

    void EndLine(bool wrapped) {
        Bytes piece;
        const uint8_t height = lineSize_ & 0x0F;
        // Before a line with tall characters, ESC d feeds as many lines as its height nibble, for
        // example ESC d 1 after GS ! 0x01.
        if (!s_.custom && height != 0) piece.insert(piece.end(), {kCommandEsc, 'd', height});
        piece.insert(piece.end(), line_.begin(), line_.end());
        // A wrapped line has no LF of its own, so ESC d 1 ends it.
        if (wrapped) piece.insert(piece.end(), {kCommandEsc, 'd', 1});
        // Lines holding only LF count towards maxLines too; a maxLines of 0 refuses the first
        // line.
        if (lines_ >= s_.maxLines || body_.size() + piece.size() > kBodyRoom) {
            full_ = true;
            return;
        }
        ++lines_;
        body_.insert(body_.end(), piece.begin(), piece.end());
        longest_ = std::max(longest_, lineWidth_);
        anyCharacter_ = anyCharacter_ || hasCharacter_;
        line_.clear();
        lineWidth_ = 0;
        // The next line starts at the size now in force.
        lineSize_ = size_;
        hasCharacter_ = false;
    }

    Bytes Framed() const {
        const auto lo = [](int32_t v) { return static_cast<uint8_t>(v & 0xFF); };
        const auto hi = [](int32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
        const int32_t width = std::clamp(s_.lineWidth, 0, 0xFFFF);
        // For example, a longest line of 831 dots gives 1662, sent as 0x7E then 0x06.
        const int32_t height = std::clamp(2 * longest_, 0, 0xFFFF);
        // ESC W places the area at 0,0 with the receipt line width across and the height above,
        // each low byte first; ESC T takes 0x31 for rotation 258 and 0x33 otherwise.
        Bytes page{kCommandEsc,      'L',        kCommandEsc,
                   'W',       0,          0,
                   0,         0,          lo(width),
                   hi(width), lo(height), hi(height),
                   kCommandEsc,      'T',        static_cast<uint8_t>(s_.rotation == 258 ? 0x31 : 0x33),
                   kCommandEsc,      '3',        static_cast<uint8_t>(std::clamp(s_.lineSpacing, 0, 255))};
        if (s_.custom && s_.extraFeed > 0)
            page.insert(page.end(), {kCommandEsc, 'J', static_cast<uint8_t>(std::min(s_.extraFeed, 255))});
        page.insert(page.end(), body_.begin(), body_.end());
        // After the FF, the line spacing is set to twice the configured value, clamped to 255.
        page.insert(page.end(),
                    {0x0C, kCommandEsc, '3', static_cast<uint8_t>(std::clamp(2 * s_.lineSpacing, 0, 255))});
        return page;
    }

    // The header and the trailer take at most 25 bytes: the lines get the rest of a work buffer.
    static constexpr size_t kBodyRoom = kWorkBufferSize - 25;

    const SidewaysPageSetting& s_;
    Bytes body_;
    Bytes line_;
    int32_t lineWidth_ = 0;
    uint8_t size_ = 0;      // the GS ! value in force: width nibble high, height nibble low
    uint8_t lineSize_ = 0;  // the largest of each nibble on this line
    bool hasCharacter_ = false;
    bool anyCharacter_ = false;
    int32_t lines_ = 0;
    int32_t longest_ = 0;
    bool full_ = false;
};

}  // namespace

SidewaysPageSetting SidewaysPageSettingOf(const ReceiptModel& model, const ReceiptLines& lines,
                                          int32_t characterSet, int32_t rotation) {
    SidewaysPageSetting s;
    s.rotation = rotation;
    s.custom = model.px620 && model.custom;
    // Only the customised PX620 at a line width of 384 or 420 gets the longer page.
    s.pageLength = s.custom && (lines.lineWidth == 384 || lines.lineWidth == 420) ? 1108 : 831;
    if (!model.px620) {
        // Other models use 12 dots when sideways lines hold 69 characters and 9 otherwise.
        s.pitch = lines.sidewaysMaxChars == 69 ? 12 : 9;
        s.doubleBytePitch = 24;
    } else {
        s.pitch = lines.fontIndex == 0 ? (lines.lineWidth == 546 ? 13 : 12) : lines.fontIndex == 1 ? 10 : 8;
        s.doubleBytePitch = 2 * s.pitch;
    }
    s.maxLines = lines.sidewaysMaxLines;
    s.characterSet = characterSet;
    s.lineWidth = lines.lineWidth;
    s.lineSpacing = lines.lineSpacing;
    s.extraFeed = s.custom ? lines.sidewaysExtraFeed : 0;
    return s;
}

Bytes BuildSidewaysPage(const uint8_t* text, size_t size, const SidewaysPageSetting& setting) {
    // A null text gives no page.
    if (text == nullptr) return {};
    return PageBuilder(setting).Build(text, size);
}

}  // namespace portprinter
