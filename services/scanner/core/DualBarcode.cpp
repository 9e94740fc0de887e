/*
 * Turns the application's dual bar-code text into the scanner's command bytes, and checks a built
 * command's U and D groups against each other. ParseDualBarcode upper-cases the text and takes off
 * the combination prefix with TakeCombinationPrefix. It cuts each lettered group out with
 * ParseCodeList, which pads every code to four characters, and writes each group with AppendGroup.
 * An S-only text is returned as built. A text with U and D groups must also pass CheckDualBarcode,
 * which reads the bytes back with ReadCodes.
 */
#include "services/scanner/core/DualBarcode.h"

#include <algorithm>

#include "services/scanner/core/ScannerProfile.h"
#include "services/scanner/core/TextRules.h"

namespace scanner {
namespace {

constexpr uint8_t kGroupEnd = 0xE4;
constexpr uint8_t kUGroup = 0x60;
constexpr uint8_t kDGroup = 0xE2;
constexpr uint8_t kSGroup = 0xE8;
// Every code takes exactly this many bytes in the command; ParseCodeList pads to it and ReadCodes
// steps by it.
constexpr size_t kCodeWidth = 4;

void AppendGroup(std::vector<uint8_t>& command, uint8_t groupByte, const std::vector<std::string>& codes) {
    command.push_back(groupByte);
    for (const std::string& code : codes) command.insert(command.end(), code.begin(), code.end());
    command.push_back(kGroupEnd);
}

// The codes after the group letter at `letterAt`, cut at `endLetter` when one is given; nullopt
// when the letter was not found, the list breaks a ParseCodeList rule, or it holds more than
// `maxCodes` codes.
std::optional<std::vector<std::string>> Group(std::string_view rest, size_t letterAt, char endLetter,
                                              size_t maxCodes) {
    if (letterAt == std::string_view::npos) return std::nullopt;
    auto codes = ParseCodeList(rest.substr(letterAt + 1), endLetter);
    if (!codes || codes->size() > maxCodes) return std::nullopt;
    return codes;
}

struct Code {
    std::string_view text;
    size_t digits;
};

// Reads the four-character codes from `pos` up to the group end; nullopt when the command ends first
// or a code holds anything but digits and "F". `pos` is left on the group end.
std::optional<std::vector<Code>> ReadCodes(const std::vector<uint8_t>& command, size_t& pos) {
    std::vector<Code> codes;
    while (pos < command.size() && command[pos] != kGroupEnd) {
        // A code cut short by the end of the command fails the whole read rather than yielding a
        // partial code.
        if (command.size() - pos < kCodeWidth) return std::nullopt;
        Code code{std::string_view(reinterpret_cast<const char*>(&command[pos]), kCodeWidth), 0};
        // Only digit characters are counted: "12FF" has 2, the part CheckDualBarcode compares.
        for (char c : code.text) {
            if (IsDigitAscii(c)) {
                ++code.digits;
            } else if (c != 'F') {
                return std::nullopt;
            }
        }
        codes.push_back(code);
        pos += kCodeWidth;
    }
    // Running off the end without meeting the group end also fails, so the caller may step over
    // the byte at `pos`.
    if (pos >= command.size()) return std::nullopt;
    return codes;
}

}  // namespace

char TakeCombinationPrefix(std::string_view& text) {
    struct Combination {
        std::string_view prefix;
        char selector;
    };
    static constexpr Combination kCombinations[] = {
        {"T1313,", 'A'},
        {"T138,", 'B'},
        {"T813,", 'C'},
        {"T88,", 'D'},
    };
    // The match is exact, so "t88," would not match; ParseDualBarcode upper-cases the text first.
    for (const Combination& combination : kCombinations) {
        if (text.substr(0, combination.prefix.size()) == combination.prefix) {
            text.remove_prefix(combination.prefix.size());
            return combination.selector;
        }
    }
    return 'A';
}

std::optional<std::vector<std::string>> ParseCodeList(std::string_view text, char endLetter) {
    // With an end letter that does not occur, the text is kept whole but must still end with ",";
    // a lone "," holds no codes and is rejected.
    if (text.empty() || text[0] != ',') return std::nullopt;
    if (endLetter != '\0') {
        const size_t end = text.find(endLetter);
        if (end != std::string_view::npos) text = text.substr(0, end);
        if (text.back() != ',') return std::nullopt;
    }
    if (text.size() <= 1) return std::nullopt;

    // Example: ",49,1234,D" with end letter 'D' is cut to ",49,1234,", leaving the body "49,1234"
    // and the codes "49FF" and "1234".
    std::string_view body = text.substr(1);
    if (endLetter != '\0') body.remove_suffix(1);
    std::vector<std::string> codes;
    for (;;) {
        const size_t comma = body.find(',');
        const std::string_view piece = body.substr(0, comma);
        // An empty piece rejects the list, as does one longer than four characters.
        if (piece.empty() || piece.size() > kCodeWidth) return std::nullopt;
        for (char c : piece) {
            if (!IsDigitAscii(c)) return std::nullopt;
        }
        std::string code(piece);
        code.resize(kCodeWidth, 'F');
        codes.push_back(code);
        if (comma == std::string_view::npos) break;
        body.remove_prefix(comma + 1);
    }
    return codes;
}

std::optional<std::vector<uint8_t>> ParseDualBarcode(std::string_view text) {
    if (text.size() > kMaxDualBarcodeText) return std::nullopt;
    const std::string upper = UpperAscii(text);
    std::string_view rest = upper;
    const char selector = TakeCombinationPrefix(rest);
    // These checks run on the whole remainder, so they catch a trailing or doubled comma in any
    // group before the groups are parsed.
    if (rest.empty() || rest.back() == ',' || rest.find(",,") != std::string_view::npos) return std::nullopt;
    const bool formU = rest.substr(0, 2) == "U,";
    const bool formS = rest.substr(0, 2) == "S,";
    if (!formU && !formS) return std::nullopt;

    std::vector<uint8_t> command = {'p', static_cast<uint8_t>(selector), kGroupEnd};
    const size_t sAt = rest.find('S');
    // The S-only form has its S at 0 and gets no U or D group. It therefore skips
    // CheckDualBarcode, whose layout needs a U group at index 3.
    if (formS) {
        auto sCodes = Group(rest, sAt, '\0', kMaxSCodes);
        if (!sCodes) return std::nullopt;
        AppendGroup(command, kSGroup, *sCodes);
        command.push_back(kCr);
        return command;
    }

    // The U list runs up to the first "D"; without one, `dAt` is npos, the D group fails and the
    // text is rejected.
    auto uCodes = Group(rest, 0, 'D', kMaxUCodes);
    const size_t dAt = rest.find('D');
    const bool sFollowsD = dAt != std::string_view::npos && rest.find('S', dAt) != std::string_view::npos;
    // The D list stops at an "S" only when one follows the D. An "S" before the D has already put
    // a non-digit piece in the U list.
    auto dCodes = Group(rest, dAt, sFollowsD ? 'S' : '\0', kMaxDCodes);
    if (!uCodes || !dCodes) return std::nullopt;
    AppendGroup(command, kUGroup, *uCodes);
    AppendGroup(command, kDGroup, *dCodes);
    if (sAt != std::string_view::npos) {
        auto sCodes = Group(rest, sAt, '\0', kMaxSCodes);
        if (!sCodes) return std::nullopt;
        AppendGroup(command, kSGroup, *sCodes);
    }
    command.push_back(kCr);
    // Example: "T138,U,12,D,34" builds 'p', 'B', 0xE4, 0x60, "12FF", 0xE4, 0xE2, "34FF", 0xE4, CR.
    // "U,49,D,4912" is built but rejected here, since "49" begins "4912".
    if (!CheckDualBarcode(command)) return std::nullopt;
    return command;
}

bool CheckDualBarcode(const std::vector<uint8_t>& command) {
    // Bytes 0 to 2 are "p", the selector and a group end; any S group and the closing CR are not
    // read.
    if (command.size() <= 3 || command[3] != kUGroup) return false;
    size_t pos = 4;
    const auto uCodes = ReadCodes(command, pos);
    if (!uCodes) return false;
    ++pos;
    if (pos >= command.size() || command[pos] != kDGroup) return false;
    ++pos;
    const auto dCodes = ReadCodes(command, pos);
    if (!dCodes) return false;
    for (const Code& u : *uCodes) {
        for (const Code& d : *dCodes) {
            // Only as many leading characters as the shorter code has digits are compared: "12FF"
            // against "1234" compares "12", matches, and fails the command.
            const size_t n = std::min(u.digits, d.digits);
            if (u.text.substr(0, n) == d.text.substr(0, n)) return false;
        }
    }
    return true;
}

}  // namespace scanner
