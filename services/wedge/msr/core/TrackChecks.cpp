/*
 * Runs a track's bytes through the tests of its form. RulesOf picks the rules, ParityHolds tests
 * one character, and VerifyTrack applies the sentinel, parity and check-character tests in order.
 * The three Verify*Track functions only fix the form.
 */
#include "services/wedge/msr/core/TrackChecks.h"

#include <bitset>

namespace msr {
namespace {

struct FormRules {
    uint8_t start;
    uint8_t end;
    uint8_t mustBeClear;  // bits that no character may set
    uint8_t parityBits;   // bits whose ones are counted
    bool oddParity;
    uint8_t checkBits;    // bits of the XOR that must come out 0
    size_t firstChecked;  // characters before it take no part in parity and check character
};

const FormRules& RulesOf(TrackForm form) {
    static const FormRules kIso1{0x45, 0x1F, 0x80, 0x7F, true, 0x3F, 0};
    static const FormRules kIso23{0x0B, 0x1F, 0xE0, 0x1F, true, 0x0F, 0};
    static const FormRules kJis2{0xFF, 0xFF, 0x00, 0xFF, false, 0x7F, 1};
    switch (form) {
        case TrackForm::kIso1:
            return kIso1;
        case TrackForm::kIso23:
            return kIso23;
        case TrackForm::kJis2:
            break;
    }
    // Reached by kJis2 and by any value outside the enum.
    return kJis2;
}

bool ParityHolds(const FormRules& rules, uint8_t c) {
    if (c & rules.mustBeClear) return false;
    // For ISO 2/3 byte 0x0B, bits 5-7 are clear and 0x0B & 0x1F has three ones, which is odd, so
    // the character holds.
    const bool odd = std::bitset<8>(c & rules.parityBits).count() % 2 == 1;
    return odd == rules.oddParity;
}

}  // namespace

int32_t VerifyTrack(TrackForm form, const uint8_t* data, size_t length) {
    const FormRules& rules = RulesOf(form);
    if (length == 0 || data[0] != rules.start) return OPOS_EMSR_START;
    if (length < 2 || data[length - 2] != rules.end) return OPOS_EMSR_END;
    uint8_t check = 0;
    // The check character is included, so the XOR of all characters must clear checkBits. On ISO
    // 2/3, 0x0B, 0x1F and 0x04 XOR to 0x10, and 0x10 & 0x0F is 0, so the result is 0.
    for (size_t i = rules.firstChecked; i < length; ++i) {
        if (!ParityHolds(rules, data[i])) return OPOS_EMSR_PARITY;
        check ^= data[i];
    }
    return (check & rules.checkBits) ? OPOS_EMSR_LRC : 0;
}

int32_t VerifyIso1Track(const uint8_t* data, size_t length) {
    return VerifyTrack(TrackForm::kIso1, data, length);
}

int32_t VerifyIso23Track(const uint8_t* data, size_t length) {
    return VerifyTrack(TrackForm::kIso23, data, length);
}

int32_t VerifyJis2Track(const uint8_t* data, size_t length) {
    return VerifyTrack(TrackForm::kJis2, data, length);
}

}  // namespace msr
