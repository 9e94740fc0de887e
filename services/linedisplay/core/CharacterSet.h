// Byte classes of the character sets the display knows: Shift-JIS (932) and Korean (949) double-byte
// characters, and what may reach the display unchanged.
#pragma once

#include <cstdint>

namespace linedisplay {

constexpr int32_t kCharacterSetJapanese = 932;
constexpr int32_t kCharacterSetKorean = 949;
constexpr int32_t kCapCharacterSetKana = 10;
constexpr int32_t kCapCharacterSetKanji = 11;

struct CharacterMode {
    int32_t characterSet = 101;
    int32_t capCharacterSet = 998;

    // Text is handled in double-byte characters: 949, or 932 on a Kanji display.
    bool DoubleByte() const {
        return characterSet == kCharacterSetKorean ||
               (characterSet == kCharacterSetJapanese && capCharacterSet == kCapCharacterSetKanji);
    }
    // The code page has double-byte characters at all (the marquee's care for them).
    bool DoubleByteCodePage() const {
        return characterSet == kCharacterSetJapanese || characterSet == kCharacterSetKorean;
    }
    bool IsLead(uint8_t b) const;
    bool IsTrail(uint8_t b) const;
    // The full-width blank of the code page.
    uint8_t WideBlankLead() const { return characterSet == kCharacterSetKorean ? 0xA1 : 0x81; }
    uint8_t WideBlankTrail() const { return characterSet == kCharacterSetKorean ? 0xA1 : 0x40; }
};

bool IsShiftJisLead(uint8_t b);
bool IsShiftJisTrail(uint8_t b);
bool IsKoreanByte(uint8_t b);  // lead and trail share one range

// What the refresh may send in a character row: anything else goes as a blank.
bool SendableByte(const CharacterMode& mode, uint8_t b);

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
// Attribute bit of a cell that holds the lead byte of a double-byte character.
constexpr uint8_t kLeadMark = 0x80;
constexpr bool HasLead(uint8_t attribute) {
    return (attribute & kLeadMark) != 0;
}
constexpr uint8_t kAttributeMask = 0x0F;

}  // namespace linedisplay
