// Binary conversion in every mode, including modes outside the three and the object's own mode:
// bytes encoded and decoded again come back (up to the first zero byte in mode none), any text
// decodes to at most one byte per group of its leading valid run, and a text decoded whole gives
// the same bytes as its groups decoded one after another.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/BinaryConversion.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

// The characters one encoded byte occupies: two in nibble mode, three in decimal mode, one
// otherwise.
size_t GroupSize(int32_t effectiveMode) {
    switch (effectiveMode) {
        case CBinaryConversion::kModeNibble:
            return 2;
        case CBinaryConversion::kModeDecimal:
            return 3;
        default:
            return 1;
    }
}

// The characters a mode's text may hold. Nibble uses the sixteen characters '0' through '?',
// decimal uses digits and space, and mode none accepts anything but a zero byte.
bool InGroupSet(char c, int32_t effectiveMode) {
    switch (effectiveMode) {
        case CBinaryConversion::kModeNibble:
            return c >= '0' && c <= '?';
        case CBinaryConversion::kModeDecimal:
            return (c >= '0' && c <= '9') || c == ' ';
        default:
            return c != '\0';
    }
}

// A refused text (nullopt) counts as zero bytes.
std::vector<uint8_t> Decoded(const CBinaryConversion& conversion, std::string_view text, int32_t mode) {
    return conversion.StringToBytes(text, mode).value_or(std::vector<uint8_t>());
}

void CheckRoundTrip(const CBinaryConversion& conversion, int32_t mode, const std::vector<uint8_t>& bytes) {
    const int32_t effective = conversion.EffectiveMode(mode);
    const std::string text = conversion.BytesToString(bytes.data(), bytes.size(), mode);
    const std::vector<uint8_t> back = Decoded(conversion, text, mode);
    if (effective == CBinaryConversion::kModeNone) {
        std::vector<uint8_t> prefix = bytes;
        // Cuts at the first zero byte; once resized, the loop condition ends the scan.
        for (size_t i = 0; i < prefix.size(); ++i) {
            if (prefix[i] == 0) prefix.resize(i);
        }
        Require(text.size() == prefix.size(), "mode none writes the bytes before the first zero");
        Require(back == prefix, "mode none round-trips up to the first zero");
        return;
    }
    // For example, three bytes in decimal mode must give nine characters.
    Require(text.size() == bytes.size() * GroupSize(effective), "one group per byte");
    for (const char c : text) Require(InGroupSet(c, effective), "encoded characters belong to the mode");
    Require(back == bytes, "nibble and decimal round-trip every byte");
}

// The leading run of valid characters sets the result. Decimal "12345x" has a run of 5, holding
// one complete group, so it decodes to one byte and the partial "45" is ignored.
void CheckDecoding(const CBinaryConversion& conversion, int32_t mode, const std::string& text) {
    const int32_t effective = conversion.EffectiveMode(mode);
    const std::optional<std::vector<uint8_t>> whole = conversion.StringToBytes(text, mode);
    Require(!whole || !whole->empty(), "nothing decoded is nullopt, never an empty vector");
    const std::vector<uint8_t> bytes = whole.value_or(std::vector<uint8_t>());

    const size_t group = GroupSize(effective);
    size_t run = 0;
    while (run < text.size() && InGroupSet(text[run], effective)) ++run;
    Require(bytes.size() == run / group, "one byte per complete group of the leading valid run");

    // Group by group gives the same bytes.
    std::vector<uint8_t> pieces;
    // Decodes each complete group of the run on its own; every one must give exactly one byte.
    for (size_t at = 0; at + group <= run; at += group) {
        const std::vector<uint8_t> one = Decoded(conversion, std::string_view(text).substr(at, group), mode);
        Require(one.size() == 1, "a complete group is one byte");
        pieces.push_back(one[0]);
    }
    Require(pieces == bytes, "decoded whole or group by group, the same bytes");

    // A nibble text of '0'..'?' is exactly what encoding its bytes writes.
    if (effective == CBinaryConversion::kModeNibble) {
        Require(conversion.BytesToString(bytes.data(), bytes.size(), mode) == text.substr(0, 2 * bytes.size()),
                "nibble text re-encodes to itself");
    }
}

}  // namespace

// The object's mode includes out-of-range and extreme values. The call's mode includes kOwnMode
// and invalid values. EffectiveMode must map each of them to 0, 1 or 2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    CBinaryConversion conversion;
    conversion.SetMode(input.PickValueInArray<int32_t>({0, 1, 2, 3, -1, INT32_MIN, INT32_MAX}));
    const int32_t mode = input.PickValueInArray<int32_t>({CBinaryConversion::kOwnMode, 0, 1, 2, 3, -2, INT32_MAX});
    const int32_t effective = conversion.EffectiveMode(mode);
    Require(effective >= 0 && effective <= 2, "the effective mode is one of the three");
    if (mode == CBinaryConversion::kOwnMode) {
        Require(effective == conversion.EffectiveMode(conversion.GetMode()), "own mode follows the object");
    }

    // At most 256 characters go to decoding; the rest of the input becomes the bytes for the round
    // trip.
    const std::string text = input.ConsumeRandomLengthString(256);
    CheckDecoding(conversion, mode, text);
    const std::string raw = input.ConsumeRemainingBytesAsString();
    CheckRoundTrip(conversion, mode, std::vector<uint8_t>(raw.begin(), raw.end()));
    // A null pointer gives empty text even with a nonzero size.
    Require(conversion.BytesToString(nullptr, raw.size(), mode).empty(), "no bytes, no text");
    return 0;
}
