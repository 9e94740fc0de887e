/*
 * Walks application text byte by byte. Each ESC| is parsed into a Sequence, and Act emits the
 * matching ESC/POS bytes into a WorkBuffer, while CR, double-byte characters and plain bytes are
 * copied or replaced. The Translator works on its own copy of the printer settings, so the bold,
 * underline and character size tracked during the walk reach the context only in print mode. In
 * validate mode an unsupported sequence stops the walk and an out-of-range number or a missing
 * part is remembered; in print mode both are only skipped or clamped and the walk goes on.
 */
#include "services/portprinter/core/EscapeTranslator.h"

#include <algorithm>
#include <cstring>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/ReceiptLines.h"

namespace portprinter {

void WorkBuffer::Append(const uint8_t* bytes, size_t count) {
    if (count == 0) return;  // an empty logo has no bytes to copy from
    // Comparing against the remaining capacity keeps size_ + count from overflowing; a piece that
    // does not fit is dropped whole, and later smaller pieces may still go in.
    if (count > bytes_.size() - size_) {
        overflowed_ = true;
        return;
    }
    std::memcpy(bytes_.data() + size_, bytes, count);
    size_ += count;
}

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBar = 0x7C;
constexpr int32_t kReceipt = 2;

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
bool IsLower(uint8_t c) {
    return c >= 'a' && c <= 'z';
}

// One ESC| as written: the number, the modifier (0 when none; 'R' stands for "rv") and the command
// letter, and the bytes it spans.
struct Sequence {
    bool hasNumber = false;
    int32_t number = 0;
    char modifier = 0;
    uint8_t command = 0;
    size_t length = 0;
};

constexpr char kReverseVideo = 'R';

// text[0..1] is ESC '|'. A command letter missing at the end of the data leaves command 0, which
// nothing recognises.
Sequence Parse(const uint8_t* text, size_t size) {
    Sequence s;
    size_t i = 2;
    for (; i < size && IsDigit(text[i]); ++i) {
        s.hasNumber = true;
        // Once the value reaches 100000000, further digits are read but ignored, which keeps it
        // inside int32_t.
        if (s.number < 100000000) s.number = s.number * 10 + (text[i] - '0');  // saturates well above 255
    }
    // Digits running to the end leave command 0, so Act rejects the sequence: only ESC| is
    // emitted, and the digits then print as text.
    if (i >= size) {
        s.length = i;
        return s;
    }
    if (IsLower(text[i])) {
        // Example: ESC|rvC gives modifier 'R', command 'C' and length 5, while ESC|rC keeps
        // modifier 'r'.
        if (text[i] == 'r' && i + 2 < size && text[i + 1] == 'v' && text[i + 2] == 'C') {
            s.modifier = kReverseVideo;
            s.command = 'C';
            s.length = i + 3;
            return s;
        }
        s.modifier = static_cast<char>(text[i]);
        ++i;
        if (i >= size) {
            s.length = i;
            return s;
        }
    }
    // An upper-case letter straight after the digits is the command with modifier 0; for example,
    // ESC|2C gives number 2, command 'C' and length 5.
    s.command = text[i];
    s.length = i + 1;
    return s;
}

// Double-byte characters: which bytes lead, which may follow, and the full-width space that stands
// in for a broken pair.
struct DoubleByteRules {
    bool (*lead)(uint8_t);
    bool (*trail)(uint8_t);
    uint8_t space[2];
};

bool ShiftJisLead(uint8_t c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
bool ShiftJisTrail(uint8_t c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}
bool EucByte(uint8_t c) {
    return c >= 0xA1 && c <= 0xFE;
}

const DoubleByteRules* DoubleByteRulesOf(int32_t characterSet) {
    static constexpr DoubleByteRules kShiftJis{ShiftJisLead, ShiftJisTrail, {0x81, 0x40}};
    static constexpr DoubleByteRules kEuc{EucByte, EucByte, {0xA1, 0xA1}};
    switch (characterSet) {
        case 932:
            return &kShiftJis;
        case 936:
        case 949:
            return &kEuc;
        default:
            return nullptr;
    }
}

}  // namespace

bool IsDoubleByteLead(int32_t characterSet, uint8_t byte) {
    const DoubleByteRules* rules = DoubleByteRulesOf(characterSet);
    return rules != nullptr && rules->lead(byte);
}

namespace {

class Translator {
  public:
    Translator(TranslationContext& context, TranslateMode mode, WorkBuffer& out)
        : context_(context),
          settings_(context.settings),
          validate_(mode == TranslateMode::kValidate),
          out_(out) {
        const DoubleByteRules* rules = DoubleByteRulesOf(settings_.characterSet);
        doubleByte_ = rules;
        const bool foreignModel = context.model.find("_CHINA") != std::string::npos ||
                                  context.model.find("_KOREA") != std::string::npos;
        // Only a _CHINA or _KOREA model set to 932 prints each double-byte character as one ASCII
        // space.
        spaceForDoubleByte_ = foreignModel && settings_.characterSet == 932;
    }

    int32_t Run(const uint8_t* data, size_t size) {
        // Everything from the first 0x00 on is ignored.
        size = std::find(data, data + size, uint8_t{0}) - data;
        size_t i = 0;
        // unsupportedMet_ is set only in validate mode, so print mode always walks to the end.
        while (i < size && !unsupportedMet_) {
            const uint8_t c = data[i];
            // A lone ESC at the end, or an ESC not followed by '|', is copied as text.
            if (c == kEsc && i + 1 < size && data[i + 1] == kBar) {
                const Sequence s = Parse(data + i, size - i);
                if (Act(s)) {
                    i += s.length;
                } else {
                    out_.Append({kEsc, kBar});  // not a sequence: the rest prints as text
                    i += 2;
                }
            } else if (c == 0x0D) {
                // CR LF keeps only the LF, which the next pass copies, and a lone CR becomes LF;
                // so A CR B and A CR LF B both give A LF B.
                if (i + 1 >= size || data[i + 1] != 0x0A) out_.Append({0x0A});
                ++i;
            } else if (doubleByte_ != nullptr && doubleByte_->lead(c)) {
                i = DoubleByte(data, size, i);
            } else {
                out_.Append(&data[i], 1);
                ++i;
            }
        }
        if (!validate_) context_.settings = settings_;
        if (!validate_) return OPOS_SUCCESS;
        // An unsupported sequence outranks an out-of-range one.
        if (unsupportedMet_) return OPOS_E_FAILURE;
        return invalidMet_ ? OPOS_E_ILLEGAL : OPOS_SUCCESS;
    }

  private:
    size_t DoubleByte(const uint8_t* data, size_t size, size_t i) {
        // Two bytes are always consumed: an invalid trail byte is replaced together with its lead
        // rather than printed on its own, and a lead at the very end still emits a replacement.
        const bool last = i + 1 >= size;
        if (spaceForDoubleByte_) {
            out_.Append({0x20});
        } else if (!last && doubleByte_->trail(data[i + 1])) {
            out_.Append(&data[i], 2);
        } else {
            out_.Append(doubleByte_->space, 2);
        }
        return last ? size : i + 2;
    }

    // In print mode this does nothing, so the unsupported sequence is consumed without output.
    void Unsupported() { unsupportedMet_ = validate_; }
    void Invalid() { invalidMet_ = true; }

    // The number of a scale, underline or feed: below 1 is 1 quietly, above the top is the top and
    // makes ValidateData answer 106.
    int32_t Limited(const Sequence& s, int32_t top) {
        // Example: ESC|9hC gives 8 and marks the text invalid, while ESC|0hC or ESC|hC gives 1.
        if (s.number > top) {
            Invalid();
            return top;
        }
        return std::max(s.number, 1);
    }

    void CharacterSize(uint8_t size) {
        // Kept so that the h and v modifiers can change one nibble and keep the other.
        settings_.characterSize = size;
        out_.Append({0x1D, 0x21, size});
    }

    // False when the sequence is not one this printer knows: its ESC | then print as text.
    bool Act(const Sequence& s) {
        switch (s.command) {
            case 'A':
                return Alignment(s);
            case 'B':
                // ESC|B with any modifier is not a bitmap and prints as text.
                if (s.modifier != 0) return false;
                Bitmap(s);
                return true;
            case 'C':
                return Character(s);
            case 'F':
                return Feed(s);
            case 'L':
                return Logo(s);
            case 'N':
                if (s.modifier != 0) return false;
                // Also resets the copied settings: character size 0 and, off the PX620, the print
                // mode down to its font bit.
                out_.Append(NormalState(settings_));
                return true;
            case 'P':
                return Cut(s);
            case 'T':
                // Any ESC|...T is unsupported, whatever its modifier or number.
                Unsupported();
                return true;
            default:
                return false;
        }
    }

    bool Alignment(const Sequence& s) {
        // Only centre and right are taken, so any other modifier, 'l' included, makes the sequence
        // print as text; sideways text is consumed without an alignment byte.
        if (s.modifier != 'c' && s.modifier != 'r') return false;
        if (!context_.sideways) out_.Append({0x1B, 0x61, static_cast<uint8_t>(s.modifier == 'c' ? 1 : 2)});
        return true;
    }

    void Bitmap(const Sequence& s) {
        // Only bitmaps 1 and 2 exist; any other number, or a bitmap not stored, is unsupported,
        // even while sideways.
        if (s.number != 1 && s.number != 2) return Unsupported();
        const StoredBitmap& bitmap = context_.bitmaps[static_cast<size_t>(s.number - 1)];
        if (!bitmap.stored) return Unsupported();
        if (context_.sideways) return;
        // ESC $ takes the position low byte first; for example, 300 dots gives 2C 01.
        const uint16_t position = static_cast<uint16_t>(std::clamp(bitmap.position, 0, 0xFFFF));
        out_.Append({0x1B, 0x24, static_cast<uint8_t>(position & 0xFF), static_cast<uint8_t>(position >> 8)});
        if (settings_.px620) {
            const uint8_t k1 = context_.station == kReceipt ? 0x4C : 0x4A;
            const uint8_t k2 = static_cast<uint8_t>('0' + s.number);
            // A full-resolution bitmap is sent with 1 for both axes, any other with 2.
            const uint8_t scale = bitmap.fullResolution ? 1 : 2;
            out_.Append({0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, k1, k2, scale, scale});
        } else {
            // The printer numbers its images in the order they were defined.
            const uint8_t k =
                (s.number == 2 && !context_.bitmaps[0].stored) ? 1 : static_cast<uint8_t>(s.number);
            // Example: with bitmap 1 not stored and bitmap 2 stored, ESC|2B prints image 1.
            out_.Append({0x1C, 0x70, k, static_cast<uint8_t>(bitmap.fullResolution ? 0x30 : 0x33)});
        }
    }

    bool Character(const Sequence& s) {
        switch (s.modifier) {
            case 0: {
                static constexpr uint8_t kSizes[] = {0x00, 0x10, 0x01, 0x11};
                // Without a number, or outside 1..4, the sequence prints as text; 2 is GS ! 0x10,
                // 3 is 0x01 and 4 is 0x11.
                if (!s.hasNumber || s.number < 1 || s.number > 4) return false;
                CharacterSize(kSizes[s.number - 1]);
                return true;
            }
            case 'b':
                // Recorded in the print mode bits; off the PX620, a later NormalState clears it.
                settings_.printMode |= 0x08;
                out_.Append({0x1B, 0x45, 0x01});
                return true;
            case 'h':
                // The horizontal scale goes in the high nibble and the vertical one is kept: with
                // size 0x01, ESC|3hC gives 0x21.
                CharacterSize(
                    static_cast<uint8_t>(((Limited(s, 8) - 1) << 4) | (settings_.characterSize & 0x0F)));
                return true;
            case 'v':
                CharacterSize(static_cast<uint8_t>((settings_.characterSize & 0xF0) | (Limited(s, 8) - 1)));
                return true;
            case 'i':
            case 's':
                Unsupported();
                return true;
            case kReverseVideo:
                out_.Append({0x1D, 0x42, 0x01});
                return true;
            case 'r':
                // Red needs the two-colour capability; without it the sequence is unsupported.
                if (!context_.capRec2Color) {
                    Unsupported();
                } else {
                    out_.Append({0x1D, 0x28, 0x4E, 0x02, 0x00, 0x30, 0x32});
                }
                return true;
            case 'u': {
                // Underline thickness is 1 or 2, sent as both ESC - and FS -; anything above 2
                // becomes 2 and marks the text invalid.
                const uint8_t n = static_cast<uint8_t>(Limited(s, 2));
                settings_.printMode |= 0x80;
                out_.Append({0x1B, 0x2D, n, 0x1C, 0x2D, n});
                return true;
            }
            default:
                return false;
        }
    }

    bool Feed(const Sequence& s) {
        switch (s.modifier) {
            case 'l':
                // ESC|nlF feeds n lines, within 1..255.
                out_.Append({0x1B, 0x64, static_cast<uint8_t>(Limited(s, 255))});
                return true;
            case 'u': {
                // Units are converted by the map mode, then capped at 127 dots (invalid above
                // that) and doubled; for example, 30 dots gives ESC J 60.
                int32_t dots = MapModeToDots(std::max(s.number, 1), context_.mapMode);
                if (dots > 127) {
                    Invalid();
                    dots = 127;
                }
                dots = std::max(dots, 0);
                out_.Append({0x1B, 0x4A, static_cast<uint8_t>(2 * dots)});
                return true;
            }
            case 'r':
                Unsupported();
                return true;
            default:
                return false;
        }
    }

    bool Logo(const Sequence& s) {
        if (s.modifier == 's') {
            Unsupported();
            return true;
        }
        if (s.modifier != 't' && s.modifier != 'b') return false;
        // The top logo is index 0 and the bottom one index 1; a logo not set prints nothing and
        // marks the text invalid.
        const std::optional<Bytes>& logo = context_.logos[s.modifier == 't' ? 0 : 1];
        if (logo) {
            out_.Append(*logo);
        } else {
            Invalid();
        }
        return true;
    }

    bool Cut(const Sequence& s) {
        if (s.modifier == 's') {
            Unsupported();
            return true;
        }
        if (s.modifier != 0 && s.modifier != 'f') return false;
        // Only exactly 90 is valid, yet any other number still cuts in print mode.
        if (s.number != 90 || !s.hasNumber) Invalid();
        if (context_.sideways) return true;
        if (s.modifier == 'f') {
            // ESC|fP first feeds the configured lines to the cutter, clamped to 0..255.
            out_.Append({0x1B, 0x64, static_cast<uint8_t>(std::clamp(context_.linesToPaperCut, 0, 255))});
        }
        out_.Append({0x1D, 0x56, 0x01});
        return true;
    }

    TranslationContext& context_;
    PrinterSettings settings_;  // written back in print mode only
    bool validate_;
    WorkBuffer& out_;
    const DoubleByteRules* doubleByte_ = nullptr;
    bool spaceForDoubleByte_ = false;
    bool unsupportedMet_ = false;
    bool invalidMet_ = false;
};

}  // namespace

int32_t TranslateEscapes(const uint8_t* data, size_t size, TranslationContext& context, TranslateMode mode,
                         WorkBuffer& out) {
    return Translator(context, mode, out).Run(data, size);
}

}  // namespace portprinter
