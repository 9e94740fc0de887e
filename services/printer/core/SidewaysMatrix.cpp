/*
 * Lays station text into the sideways character matrix in a single pass over the bytes.
 * MatrixBuilder treats recognised escape sequences as attribute changes, feeds or logo insertions;
 * it treats CR and LF as line breaks, reads single- or double-byte characters and places them in
 * the even/odd cell pairs with their mode flags. A character that overflows a line either wraps to
 * the next one or starts dropping input up to the next CR or LF. The builder holds the caller's
 * current font by reference, so font escapes carry over into later calls. AppendModeChanges turns
 * the difference between two cells' flags into the in-band mode toggles.
 */
#include "services/printer/core/SidewaysMatrix.h"

#include <algorithm>
#include <optional>

#include "services/printer/core/EscapeSequence.h"
#include "services/printer/core/TextBytes.h"

namespace printer {

namespace {

// One character as it goes into cells: one byte, or the two of a double-byte character.
struct MatrixChar {
    // Text bytes used up; an invalid Shift JIS trail gives 1 here even for a double-byte
    // placeholder.
    size_t consumed = 1;
    bool doubleByte = false;
    uint8_t first = 0, second = 0;
};

class MatrixBuilder {
  public:
    MatrixBuilder(const StationText& s, int32_t& font, SidewaysMatrix& m) : s_(s), font_(font), m_(m) {}

    // Recursive for logos; the line, position, CR and drop state carry across into the logo text,
    // which continues where the main text stands.
    void Run(const uint8_t* text, size_t size, bool inLogo) {
        // Cuts the text at its first NUL, so size becomes the NUL's index.
        size = static_cast<size_t>(std::find(text, text + size, 0) - text);
        size_t i = 0;
        while (i < size && !Full()) {
            // An ESC that does not parse or is not recognised falls through and is laid out as an
            // ordinary byte.
            if (text[i] == kEsc) {
                const std::optional<EscapeSequence> seq = ParseEscape(text + i, size - i);
                const std::optional<Escape> escape = seq ? Recognise(*seq) : std::nullopt;
                if (escape) {
                    i += seq->length;
                    Do(*escape, *seq, inLogo);
                    continue;
                }
            }
            const uint8_t b = text[i];
            if (b == 0x0D) {
                if (cr_) NextLine();  // a second CR leaves an empty line
                cr_ = true;
                dropping_ = false;
                ++i;
                continue;
            }
            if (b == 0x0A) {
                NextLine();
                ++i;
                continue;
            }
            if (cr_) {
                NextLine();
                if (Full()) break;
            }
            const std::optional<MatrixChar> c = Read(text + i, size - i);
            if (!c) break;  // the text ends inside a double-byte character
            if (dropping_) {
                i += c->consumed;
                continue;
            }
            if (Place(*c)) {
                i += c->consumed;
                continue;
            }
            // A character wider than a whole line is skipped, so the loop cannot retry it for
            // ever.
            if (pos_ == 0) {
                i += c->consumed;  // not even an empty line holds it
                continue;
            }
            // The rest of the line is padded with blanks; when wrapping, i is not advanced, so the
            // same character is tried again on the new line.
            FillBlanks();
            if (s_.wrapRound) {
                NextLine();
            } else {
                dropping_ = true;  // up to the next CR or LF
            }
        }
    }

  private:
    // With 0 lines the matrix is full from the start and nothing is placed.
    bool Full() const { return line_ >= m_.lines; }

    uint8_t CurrentFlags() const {
        uint8_t f = 0;
        // The alternate-font flag marks either a non-default font or bold on a bold-capable
        // station.
        if (font_ != s_.defaultFont || (bold_ && s_.boldCapable)) f |= cellflag::kAltFont;
        if (width_ == 2) f |= cellflag::kDoubleWide;
        if (height_ == 2) f |= cellflag::kDoubleHigh;
        return f;
    }

    void NextLine() {
        ++line_;
        pos_ = 0;
        cr_ = false;
        dropping_ = false;
        content_ = false;
    }

    // Row-major: the cell of the current line at pos.
    size_t Index(int32_t pos) const { return static_cast<size_t>(line_) * m_.chars + pos; }

    void Set(uint8_t c, uint8_t flags) {
        m_.cells[Index(pos_)] = c;
        m_.flags[Index(pos_)] = flags;
        ++pos_;
        content_ = true;
        // Only Set raises usedLines; blanks widen a row but do not mark it as used.
        m_.widestCells = std::max(m_.widestCells, pos_);
        m_.usedLines = std::max(m_.usedLines, line_ + 1);
    }

    // A blank keeps its space and only the alternate-font flag.
    void Blank() {
        // The cell byte stays the space it was filled with when the matrix was created.
        m_.flags[Index(pos_)] = CurrentFlags() & cellflag::kAltFont;
        ++pos_;
        m_.widestCells = std::max(m_.widestCells, pos_);
    }

    void FillBlanks() {
        while (pos_ < m_.chars) Blank();
    }

    // Shift JIS lead bytes count as double-byte only for character set 932 with the kanji
    // capability; for 936 and 949 any byte above 0xA0 leads a pair, which is kept unconverted.
    std::optional<MatrixChar> Read(const uint8_t* p, size_t left) const {
        MatrixChar c;
        c.first = p[0];
        const bool kanji =
            s_.characterSet == 932 && s_.capCharacterSet == kCapCharacterSetKanji && IsShiftJisLead(p[0]);
        const bool wide = (s_.characterSet == 936 || s_.characterSet == 949) && p[0] > 0xA0;
        if (!kanji && !wide) return c;
        if (left < 2) return std::nullopt;
        c.doubleByte = true;
        c.consumed = 2;
        c.second = p[1];
        if (kanji && !IsValidShiftJisTrail(p[1])) {
            c.consumed = 1;  // the trail byte is read again on its own
            // The placeholder pair is still placed as a double-byte character.
            c.first = c.second = 0x21;
        } else if (kanji) {
            const JisCode jis = ShiftJisToJis(s_, p[0], p[1]);
            c.first = jis.row;
            c.second = jis.cell;
        }
        return c;
    }

    // Puts the character at the position when all its cells lie on the line.
    bool Place(const MatrixChar& c) {
        const uint8_t flags = CurrentFlags();
        const bool odd = pos_ % 2 != 0;
        if (c.doubleByte) {
            // A double-byte character starts on an even cell, with a blank first when pos is odd,
            // and takes two blanks after it when double-wide. Example: pos 3, width 2 needs 1+4=5
            // cells, so on an 8-cell line it takes cell 3 blank, 4-5 the pair and 6-7 blanks.
            const int32_t need = (odd ? 1 : 0) + (width_ == 2 ? 4 : 2);
            if (pos_ + need > m_.chars) return false;
            if (odd) Blank();
            Set(c.first, flags | cellflag::kDoubleByte);
            Set(c.second, flags | cellflag::kDoubleByte);
            if (width_ == 2) {
                Blank();
                Blank();
            }
            return true;
        }
        if (!odd) {
            // A double-wide even cell reserves two cells but sets only one; the odd cell that
            // follows adds the pair's two trailing blanks.
            const int32_t need = (flags & cellflag::kDoubleWide) ? 2 : 1;
            if (pos_ + need > m_.chars) return false;
            Set(c.first, flags);
            return true;
        }
        // The pair's first cell decides: a double-width pair takes a blank pair after it.
        const uint8_t pairFlags = m_.flags[Index(pos_ - 1)] & static_cast<uint8_t>(~cellflag::kDoubleByte);
        const bool widePair = (pairFlags & cellflag::kDoubleWide) != 0;
        if (pos_ + (widePair ? 3 : 1) > m_.chars) return false;
        Set(c.first, pairFlags);
        if (widePair) {
            Blank();
            Blank();
        }
        return true;
    }

    void Feed(int32_t lines) {
        if (content_ || cr_) NextLine();
        line_ = std::min(m_.lines, line_ + std::min(lines, 255));
    }

    void Do(Escape e, const EscapeSequence& seq, bool inLogo) {
        const int32_t n = seq.number;
        switch (e) {
            case Escape::kCharSize:
                // Example: n=1 is normal, n=2 double-wide, n=3 double-high only and n=4 both.
                width_ = n % 2 == 0 ? 2 : 1;
                height_ = n >= 3 ? 2 : 1;
                return;
            case Escape::kBold:
                bold_ = true;
                return;
            case Escape::kHScale:
                width_ = n < 2 ? 1 : 2;
                return;
            case Escape::kVScale:
                height_ = n < 2 ? 1 : 2;
                return;
            case Escape::kLineFeed:
                Feed(std::max(n, 1));
                return;
            case Escape::kUnitFeed:
                // A unit feed does nothing when the station's spacing gives no line count.
                if (const auto lines = UnitFeedLines(n, s_.mapMode, s_.model.kind, s_.feedSpacing)) Feed(*lines);
                return;
            case Escape::kTopLogo:
            case Escape::kBottomLogo: {
                const std::string& logo = e == Escape::kTopLogo ? s_.topLogo : s_.bottomLogo;
                if (inLogo) return;  // a logo inside a logo would never end
                // The logo starts with the attributes in force; what it changes stays inside it.
                const bool bold = bold_;
                const int32_t width = width_, height = height_;
                // The font is not among the restored values, so a font escape inside a logo stays
                // in force after it.
                Run(reinterpret_cast<const uint8_t*>(logo.data()), logo.size(), true);
                bold_ = bold;
                width_ = width;
                height_ = height;
                return;
            }
            case Escape::kNormal:
                bold_ = false;
                width_ = height_ = 1;
                return;
            case Escape::kFont:
                // 0 selects the default font and 1 to fontTypeCount select font n-1; any other
                // number is ignored.
                if (n >= 0 && n <= s_.fontTypeCount) font_ = n > 0 ? n - 1 : s_.defaultFont;
                return;
            default:
                return;  // alignment is the assembler's; bitmaps, reverse feeds, stamps and cuts do nothing here
        }
    }

    const StationText& s_;
    // The caller's font variable, updated by font escapes and left as it stands when the text
    // ends.
    int32_t& font_;
    SidewaysMatrix& m_;

    int32_t line_ = 0, pos_ = 0;
    bool cr_ = false, dropping_ = false, content_ = false;
    bool bold_ = false;
    int32_t width_ = 1, height_ = 1;
};

}  // namespace

SidewaysMatrix BuildSidewaysMatrix(const StationText& station, const uint8_t* text, size_t size,
                                   int32_t& currentFont, int32_t maxLines, int32_t maxChars) {
    SidewaysMatrix m;
    m.lines = std::clamp(maxLines, 0, kMaxSidewaysLines);
    m.chars = std::clamp(maxChars, 0, kMaxSidewaysChars);
    // Every cell starts as a space with no flags, which Blank and the unused parts of the matrix
    // keep.
    m.cells.assign(static_cast<size_t>(m.lines) * m.chars, kSpace);
    m.flags.assign(m.cells.size(), 0);
    MatrixBuilder builder(station, currentFont, m);
    builder.Run(text, size, false);
    return m;
}

void AppendModeChanges(uint8_t from, uint8_t to, bool thai, std::vector<uint8_t>& out) {
    // The XOR means that each differing flag emits one toggle, whether it switches on or off,
    // always in the order double-byte, wide, high, alternate font. Example: going from double-wide
    // plus alternate font to 0 appends 0x0F then 0x1E.
    const uint8_t changed = from ^ to;
    if (changed & cellflag::kDoubleByte) out.push_back(thai ? 0x07 : 0x0E);
    if (changed & cellflag::kDoubleWide) out.push_back(0x0F);
    if (changed & cellflag::kDoubleHigh) out.push_back(0x1B);
    if (changed & cellflag::kAltFont) out.push_back(0x1E);
}

}  // namespace printer
