/*
 * Classifies bytes for the display's double-byte code pages, Shift-JIS (932) and Korean (949):
 * lead and trail tests, and SendableByte, which decides what a refresh may send unchanged. Any
 * other character set has no lead or trail bytes, and all of its bytes are sendable.
 */
#include "services/linedisplay/core/CharacterSet.h"

namespace linedisplay {

bool IsShiftJisLead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsShiftJisTrail(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

bool IsKoreanByte(uint8_t b) {
    return b >= 0xA1 && b <= 0xFE;
}

// Korean uses one range for both lead and trail. For example, 0x82 is a lead byte under 932 but
// not under 949, since it is below 0xA1.
bool CharacterMode::IsLead(uint8_t b) const {
    if (characterSet == kCharacterSetKorean) {
        return IsKoreanByte(b);
    }
    return characterSet == kCharacterSetJapanese && IsShiftJisLead(b);
}

bool CharacterMode::IsTrail(uint8_t b) const {
    if (characterSet == kCharacterSetKorean) {
        return IsKoreanByte(b);
    }
    return characterSet == kCharacterSetJapanese && IsShiftJisTrail(b);
}

// For 932 on a Kanji display, the ranges together cover 0x20 to 0xFC, so only 0x00 to 0x1F and
// 0xFD to 0xFF are refused. Korean also refuses 0x80 to 0xA0 and 0xFF.
bool SendableByte(const CharacterMode& mode, uint8_t b) {
    if (mode.characterSet == kCharacterSetJapanese && mode.capCharacterSet == kCapCharacterSetKanji) {
        const bool single = (b >= 0x20 && b <= 0x7F) || (b >= 0xA0 && b <= 0xDF);
        return single || IsShiftJisLead(b) || IsShiftJisTrail(b);
    }
    if (mode.characterSet == kCharacterSetKorean) {
        return (b >= 0x20 && b <= 0x7F) || IsKoreanByte(b);
    }
    return true;
}

}  // namespace linedisplay
