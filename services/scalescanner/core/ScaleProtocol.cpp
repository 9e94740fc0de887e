/*
 * Holds the scale protocol's stateless functions: building command lines, matching an answer line
 * to a command by its second byte and length, mapping status digits, reading weights by the
 * unit-dependent digit rules, checking enable and zero answers, bounding profile values, and
 * choosing event-log entries and their raw data. ScaleExchange calls them on the bytes it stores.
 */
#include "services/scalescanner/core/ScaleProtocol.h"

#include <algorithm>
#include <limits>

namespace scalesvc {

std::array<uint8_t, 3> CommandLine(char letter) {
    // Example: kStatusCommand gives the bytes '1' '3' CR.
    return {static_cast<uint8_t>('1'), static_cast<uint8_t>(letter), kCr};
}

bool AnswersCommand(char letter, const uint8_t* bytes, size_t length) {
    // Turning away lengths above kAnswerSize here is what lets ScaleExchange copy an accepted
    // answer into AnswerBytes without overflow.
    if (bytes == nullptr || length < 2 || length > kAnswerSize || bytes[0] != '1') return false;
    // endsAt(n): the line is exactly n+1 bytes long with CR at index n; e.g. a five-digit weight
    // answer has CR at 7 and a length of 8.
    const auto endsAt = [&](size_t crAt) { return length == crAt + 1 && bytes[crAt] == kCr; };
    switch (letter) {
        case kWeightCommand:
            // Weight and zero answers both begin "11" and differ only in length, 8 or 9 against 4.
            return bytes[1] == '1' && (endsAt(7) || endsAt(8));
        case kStatusCommand:
            return bytes[1] == '3' && endsAt(7);
        case kZeroCommand:
            // The zero command's answer carries '1', not 'Z'.
            return bytes[1] == '1' && endsAt(3);
        default:
            return false;
    }
}

StatusMeaning MeaningOfDigit(char digit) {
    switch (digit) {
        case '0':
        case '1':
            return StatusMeaning::kNotSettled;
        case '2':
            return StatusMeaning::kOverweight;
        case '3':
            return StatusMeaning::kForget;
        case '4':
            return StatusMeaning::kWeightReady;
        case '5':
            return StatusMeaning::kRepeatLast;
        default:
            return StatusMeaning::kOther;
    }
}

namespace {

// A decimal number as the C library reads one: leading blanks, a sign, digits up to the first other
// character; clamped to 32 bits.
int32_t ReadDecimal(const uint8_t* text, size_t length) {
    size_t at = 0;
    while (at < length && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < length && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Capping at 2^40 keeps value * 10 inside int64 however many digits follow; the clamp
        // below then saturates to 32 bits.
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{1} << 40);
    }
    if (negative) value = -value;
    value =
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t WeightFromAnswer(const AnswerBytes& answer, int32_t weightUnit) {
    AnswerBytes text = answer;  // the digits end where the rules put the end
    size_t end = 0;
    // Example "1101234" CR has CR at byte 7: pound reads "012340" = 12340, other units "01234" =
    // 1234. Six digits "11012345" CR: kilogram reads "01234" = 1234, other units "012345" = 12345.
    if (text[7] == kCr) {
        // Five digits: pound mode reads them with a '0' appended.
        if (weightUnit == kUnitPound) {
            text[7] = '0';
            end = 8;
        } else {
            end = 7;
        }
    } else {
        // Six digits: kilogram mode drops the last one.
        end = weightUnit == kUnitKilogram ? 7 : 8;
    }
    return ReadDecimal(text.data() + 2, end - 2);
}

int32_t CheckEnableStatus(const AnswerBytes& answer, int32_t weightUnit) {
    const bool metric = weightUnit == kUnitGram || weightUnit == kUnitKilogram;
    const bool imperial = weightUnit == kUnitOunce || weightUnit == kUnitPound;
    // Byte 2 '1' must go with gram or kilogram and '0' with ounce or pound; any other byte fails
    // whatever the unit.
    const bool unitMatches = (answer[2] == '1' && metric) || (answer[2] == '0' && imperial);
    if (!unitMatches) return kFailure;
    // E.g. '1' '3' '0' '1' x x '0' CR fails even in pound mode, because flag '1' comes with digit
    // '0'.
    if (answer[3] == '1' && StatusDigit(answer) == '0') return kFailure;
    return kSuccess;
}

int32_t ZeroResult(const AnswerBytes& answer) {
    return answer[2] == '0' ? kSuccess : kFailure;
}

int32_t CommandTimeoutFromProfile(std::optional<int32_t> value) {
    // Example: a missing value or 500 gives 750; 2000 stays 2000.
    return std::max<int32_t>(value.value_or(0), 750);
}

int32_t WeightUnitFromProfile(std::optional<int32_t> value) {
    const int32_t unit = value.value_or(0);
    // Example: 0, 5 or a missing value gives pound (4); 2 stays kilogram.
    return unit >= kUnitGram && unit <= kUnitPound ? unit : kUnitPound;
}

int32_t MaximumWeightFromProfile(std::optional<int32_t> value) {
    const int32_t weight = value.value_or(0);
    return weight >= 1 ? weight : 30000;
}

std::optional<ScaleErrorEntry> ErrorEntryFor(int32_t result, int32_t extended) {
    // Only 107, 111, 112, and 114 together with 201 write an entry; success and every other code
    // write none. Only the 111 entry names the request, and only the overweight entry is
    // informational, at level 2.
    switch (result) {
        case kNoHardware:
            return ScaleErrorEntry{0xC000006B, 1, false, false};
        case kFailure:
            return ScaleErrorEntry{0xC000006F, 1, false, true};
        case kTimeout:
            return ScaleErrorEntry{0xC0000070, 1, false, false};
        case kExtended:
            if (extended == kExtendedOverweight) return ScaleErrorEntry{0xC00000C9, 2, true, false};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::vector<uint8_t> ErrorRawData(char letter, const AnswerBytes* answer) {
    constexpr size_t kMostRawBytes = 16;
    std::vector<uint8_t> data;
    // No request means no raw data at all, even when an answer is given.
    if (letter == 0) return data;
    data.push_back(static_cast<uint8_t>(letter));
    if (answer == nullptr) return data;
    // Copies from byte 2 up to the CR; e.g. letter '3' with a status answer gives the letter and
    // bytes 2 to 6, six bytes in all.
    for (size_t at = 2; at < answer->size() && (*answer)[at] != kCr && data.size() < kMostRawBytes; ++at) {
        data.push_back((*answer)[at]);
    }
    return data;
}

}  // namespace scalesvc
