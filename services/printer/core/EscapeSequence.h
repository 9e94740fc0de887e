// The OPOS escape sequences in application text: ESC '|' [number] [lower-case letters] ... upper-case
// terminator. One grammar serves printing and ValidateData; a sequence this printer does not know is
// not a sequence at all, and its bytes print as ordinary text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace printer {

struct EscapeSequence {
    static constexpr size_t kMaxLetters = 15;

    bool hasNumber = false;
    int32_t number = -1;  // -1 when absent; saturates at the int32 range
    char letters[kMaxLetters + 1] = {};
    size_t letterCount = 0;
    char terminator = 0;  // 0: the text ended before an upper-case letter
    size_t length = 0;    // bytes from the ESC up to and including the terminator

    std::string_view Letters() const { return std::string_view(letters, letterCount); }
};

// Parses the sequence at text[0], which must be ESC '|' (nullopt otherwise). Reads nothing at or
// past text + size.
std::optional<EscapeSequence> ParseEscape(const uint8_t* text, size_t size);

enum class Escape {
    kCentre,        // cA
    kRightAlign,    // rA
    kBitmap,        // #B
    kCharSize,      // #C
    kBold,          // bC
    kItalic,        // iC
    kRed,           // rC
    kReverse,       // rvC
    kHScale,        // #hC
    kShading,       // #sC
    kUnderline,     // #uC
    kVScale,        // #vC
    kLineFeed,      // #lF
    kUnitFeed,      // #uF
    kReverseFeed,   // #rF
    kTopLogo,       // tL
    kBottomLogo,    // bL
    kStampLogo,     // sL
    kNormal,        // N
    kCut,           // #P
    kFeedCut,       // #fP
    kStampCut,      // #sP
    kFont,          // #fT
};

// The sequence this printer acts on, or nullopt when its bytes are ordinary text.
std::optional<Escape> Recognise(const EscapeSequence& sequence);

}  // namespace printer
