/*
 * Decodes the labels a scanner sends. SplitDualLabels rewrites a message holding the two labels of
 * a dual read into two labels with the end byte between them. DecodeScanData picks a row from the
 * scanner type's prefix table, or from the single-cable table, drops the row's prefix and adds a
 * UPC-E check digit where the sender leaves it out. The per-type tables fall back on BaseRow for
 * the "A", "D", "E" and "F" prefixes. SpellScanText and UnspellDirectIOText convert between raw
 * bytes and the digit text of binary conversion modes 1 and 2.
 */
#include "services/scanner/core/Labels.h"

#include <algorithm>

#include "framework/core/RegRules.h"
#include "services/scanner/core/MessageFramer.h"
#include "services/scanner/core/TextRules.h"

namespace scanner {
namespace {

using namespace symbology;

// Moves the bytes from `from` to the end `by` places to the right; the caller fills the gap.
void ShiftRight(std::vector<uint8_t>& message, size_t from, size_t by) {
    // The inserted zeros are placeholders; every caller overwrites each of them.
    message.insert(message.begin() + static_cast<std::ptrdiff_t>(from), by, 0);
}

// True when the message's first end byte stands at `position`: the dual forms are told apart by
// where their one end byte is, so a message whose first label ends earlier (a label read together
// with the dual message behind it) is not taken for one.
bool EndAt(const std::vector<uint8_t>& message, size_t position, uint8_t sentinel) {
    if (message.size() <= position) return false;
    for (size_t i = 0; i <= position; ++i) {
        if (IsEndByte(message[i], sentinel)) return i == position;
    }
    return false;
}

bool IsF(uint8_t byte) {
    return byte == 'F' || byte == 'f';
}

// "F" + 13, S, "F" + 13, S from a message of 13 + 13 digits.
void SplitThirteenThirteen(std::vector<uint8_t>& m, uint8_t s) {
    // The input has a letter at 0, digits at 1 to 13 and 14 to 26, and the end byte at 27. Opening
    // two bytes at 14 leaves "F" and 13 digits at 0 to 13, the sentinel at 14, then "F" at 15 with
    // digits at 16 to 28.
    ShiftRight(m, 14, 2);
    m[0] = 'F';
    m[14] = s;
    m[15] = 'F';
}

void SplitType2(std::vector<uint8_t>& m, uint8_t s) {
    // Only a message led by "C" can be a dual read here. Its form follows from where its first end
    // byte stands, and any other position leaves the message as it is.
    if (m.empty() || (m[0] != 'C' && m[0] != 'c')) return;
    if (EndAt(m, 27, s)) {
        SplitThirteenThirteen(m, s);
    } else if (EndAt(m, 22, s)) {  // 13 + 8 digits
        // 13 + 8: three bytes open at 14 so the second label can take the "FF" that marks EAN-8 in
        // the base table; the end byte moves from 22 to 25.
        ShiftRight(m, 14, 3);
        m[0] = 'F';
        m[14] = s;
        m[15] = 'F';
        m[16] = 'F';
    } else if (EndAt(m, 17, s)) {  // 8 + 8 digits
        // 8 + 8: four bytes open at 9, and the first eight digits move one place right to 2 to 9,
        // making room for "FF" at 0 and 1. The sentinel lands at 10, and the second label is "FF"
        // at 11 and 12 with its digits at 13 to 20.
        ShiftRight(m, 9, 4);
        std::copy_backward(m.begin() + 1, m.begin() + 9, m.begin() + 10);
        m[0] = 'F';
        m[1] = 'F';
        m[10] = s;
        m[11] = 'F';
        m[12] = 'F';
    }
}

void SplitType3(std::vector<uint8_t>& m, uint8_t s) {
    // An "F" at 10 or 14 is taken as the start of a further label, and the sentinel is put in
    // front of it. The second test reads index 14 after the first insertion may have shifted the
    // bytes.
    if (m.size() <= 16 || !IsF(m[0])) return;
    if (IsF(m[10])) {
        ShiftRight(m, 10, 1);
        m[10] = s;
    }
    if (IsF(m[14])) {
        ShiftRight(m, 14, 1);
        m[14] = s;
    }
}

void SplitType7(std::vector<uint8_t>& m, uint8_t s) {
    // Only the two exact message lengths of the dual forms are split. In the 8 + 8 form each half
    // becomes "F" and 8 digits, a 9-byte label that SeiMultiRow gives kEan8.
    if ((m.size() != 18 && m.size() != 28) || !IsF(m[0])) return;
    if (EndAt(m, 27, s)) {
        SplitThirteenThirteen(m, s);
    } else if (EndAt(m, 17, s)) {  // 8 + 8 digits
        ShiftRight(m, 9, 2);
        m[0] = 'F';
        m[9] = s;
        m[10] = 'F';
    }
}

// A label's symbology, and how many leading prefix characters DecodeScanData drops before the
// data.
struct Row {
    int32_t type;
    size_t removed;
};

// The table of types 1, 2, 6 and 8, which the others start from for "A", "D", "E" and "F".
Row BaseRow(std::string_view label) {
    const size_t length = label.size();
    const char first = length > 0 ? label[0] : '\0';
    const char second = length > 1 ? label[1] : '\0';
    switch (first) {
        case 'A':
            // Lengths include the prefix: "A" and 12 digits is 13, so a longer label carries a
            // supplemental and is the S variant.
            return {length <= 13 ? kUpca : kUpcaS, 1};
        case 'D':
            // For D1 to D5 the type is kUpcd1 plus the digit's offset from 1; any other second
            // character gives kUnknown, with two characters still dropped.
            return {(second >= '1' && second <= '5') ? kUpcd1 + (second - '1') : kUnknown, 2};
        case 'E':
            return {second == '0' ? (length <= 8 ? kUpce : kUpceS) : kUnknown, 2};
        case 'F':
            // Example: "FF12345678" (10) is kEan8 with data "12345678", and "F4901234567890" (14)
            // is kEan13 with its 13 digits; two characters are dropped for EAN-8, one for EAN-13.
            if (second == 'F') return {length <= 10 ? kEan8 : kEan8S, 2};
            return {length <= 14 ? kEan13 : kEan13S, 1};
        case 'M':
            return {kCode39, 1};
        case 'N':
            return {kCodabar, 1};
        case 'O':
            return {kStandard2of5, 1};
        case 'P':
            return {kInterleaved2of5, 1};
        case 'Q':
            return {kCode128, 1};
        case 'W':
            return {kEan128, 1};
        default:
            return {kUnknown, 1};
    }
}

bool UsesBasePrefix(char first) {
    return first == 'A' || first == 'D' || first == 'E' || first == 'F';
}

Row KvOemRow(std::string_view label) {
    const char first = label.empty() ? '\0' : label[0];
    if (UsesBasePrefix(first)) return BaseRow(label);
    switch (first) {
        case 'L':
            return {kCode39, 1};
        case 'O':
            return {kStandard2of5, 1};
        case 'Q':
            return {kCode128, 1};
        case 'S':
            return {kCodabar, 1};
        case 'T':
            return {kInterleaved2of5, 1};
        default:
            return {kUnknown, 1};
    }
}

Row BrelHandRow(std::string_view label) {
    const char first = label.empty() ? '\0' : label[0];
    // On this unit "E" has no second prefix character: only one is dropped and the next is not
    // checked.
    if (first == 'E') return {label.size() <= 8 ? kUpce : kUpceS, 1};
    if (UsesBasePrefix(first)) return BaseRow(label);
    if (first == 'W') return {kUnknown, 1};
    return BaseRow(label);  // "M", "N", "O", "P", "Q" as in the base table; the rest unknown
}

Row BrelTabletopRow(std::string_view label) {
    const char first = label.empty() ? '\0' : label[0];
    if (UsesBasePrefix(first)) return BaseRow(label);
    switch (first) {
        case 'H':
            return {kStandard2of5, 3};
        case 'I':
            return {kInterleaved2of5, 3};
        case 'L':
            return {kCode93, 3};
        case 'M':
            return {kCode39, 1};
        case 'N':
            return {kCodabar, 3};
        case 'Q':
            return {kCode128, 1};
        default:
            return {kUnknown, 1};
    }
}

Row SeiMultiRow(std::string_view label) {
    const size_t n = label.size();
    const char first = label.empty() ? '\0' : label[0];
    // Once the label starts with "F", this table goes by length alone and always drops one
    // character. The tests run in this order, so 11 is kEan8S although the EAN-8 range below
    // covers it. "F" and 13 digits (14) gives kEan13.
    if (first == 'a') return {kOcrb, 1};
    if (first != 'F') return {kUnknown, 1};
    if (n == 16 || n == 19) return {kEan13S, 1};
    if (n == 11) return {kEan8S, 1};
    if (n == 15 || n == 18) return {kUpcaS, 1};
    if (n == 14 || n == 17 || n >= 20) return {kEan13, 1};
    if (n == 13) return {kUpca, 1};
    if (n >= 9) return {kEan8, 1};
    if (n >= 7) return {kUpce, 1};
    return {kUnknown, 1};
}

// The single-cable unit: letters of its own ("L", "S", "T"), no "O" or "W", and two long forms
// that it marks as unknown ("A5" with a field separator at 13, "F99").
Row SingleCableRow(std::string_view label) {
    const size_t length = label.size();
    const char first = length > 0 ? label[0] : '\0';
    const char second = length > 1 ? label[1] : '\0';
    switch (first) {
        case 'A':
            if (length <= 14) return {kUpca, 1};
            // `label[13]`, and `label[2]` for "F", lie inside the label because it is longer than
            // 14 here.
            return {(second == '5' && label[13] == '\x1C') ? kUnknown : kUpcaS, 1};
        case 'D':
            if (second >= '1' && second <= '5') return {kUpcd1 + (second - '1'), 2};
            return {kUnknown, 1};
        case 'E':
            return {length <= 8 ? kUpce : kUpceS, 2};
        case 'F':
            if (second == 'F') return {length <= 10 ? kEan8 : kEan8S, 2};
            if (length <= 14) return {kEan13, 1};
            return {(second == '9' && label[2] == '9') ? kUnknown : kEan13S, 1};
        case 'L':
        case 'M':
            return {kCode39, 1};
        case 'N':
        case 'S':
            return {kCodabar, 1};
        case 'P':
        case 'T':
            return {kInterleaved2of5, 1};
        case 'Q':
            return {kCode128, 1};
        default:
            return {kUnknown, 1};
    }
}

Row RowFor(std::string_view label, ScannerType type) {
    switch (type) {
        case ScannerType::kKvOem:
            return KvOemRow(label);
        case ScannerType::kBrelHand:
            return BrelHandRow(label);
        case ScannerType::kBrelTabletop:
            return BrelTabletopRow(label);
        case ScannerType::kSeiMulti:
            return SeiMultiRow(label);
        default:
            return BaseRow(label);
    }
}

}  // namespace

void SplitDualLabels(std::vector<uint8_t>& message, ScannerType type, uint8_t sentinel) {
    // Only these three types get their dual reads rewritten; any other type's message is left
    // unchanged.
    switch (type) {
        case ScannerType::kKvTabletop:
            SplitType2(message, sentinel);
            break;
        case ScannerType::kKvOem:
            SplitType3(message, sentinel);
            break;
        case ScannerType::kSeiMulti:
            SplitType7(message, sentinel);
            break;
        default:
            break;
    }
}

DecodedLabel DecodeScanData(std::string_view label, LabelSender sender) {
    const auto* type = std::get_if<ScannerType>(&sender);
    // A sender that does not hold a ScannerType is the single-cable unit.
    const Row row = type != nullptr ? RowFor(label, *type) : SingleCableRow(label);
    DecodedLabel decoded;
    decoded.scanDataType = row.type;
    // A label no longer than its prefix has no data.
    if (label.size() > row.removed) decoded.scanDataLabel = std::string(label.substr(row.removed));

    // The single-cable unit leaves the digit out of a bare UPC-E body only; a serial scanner's
    // supplemental follows the body, so the digit goes between them.
    const bool addsCheckDigit =
        type != nullptr ? *type != ScannerType::kBrelHand : decoded.scanDataLabel.size() == 6;
    // Example, base table: "E0123456" gives kUpce with data "123456", and check digit 5 makes it
    // "1234565". A longer body gets the digit at index 6, before the supplemental.
    if ((row.type == kUpce || row.type == kUpceS) && addsCheckDigit) {
        const int digit = UpcECheckDigit(decoded.scanDataLabel);
        // A body shorter than six characters, or one with a non-digit among its first six, gets no
        // digit.
        if (digit >= 0) {
            const char c = static_cast<char>('0' + digit);
            std::string& text = decoded.scanDataLabel;
            if (text.size() <= 6) {
                text += c;
            } else {
                text.insert(text.begin() + 6, c);
            }
        }
    }
    return decoded;
}

int UpcECheckDigit(std::string_view text) {
    // Only the first six characters are read; any supplemental after them is ignored.
    if (text.size() < 6) return -1;
    int d[7] = {};
    for (int i = 1; i <= 6; ++i) {
        if (!IsDigitAscii(text[static_cast<size_t>(i - 1)])) return -1;
        d[i] = text[static_cast<size_t>(i - 1)] - '0';
    }
    // The UPC-A number of number system 0 that the UPC-E digits stand for.
    int a[11];
    // The last UPC-E digit decides where the zeros go. 0 to 2 make it the third manufacturer
    // digit; 3 and 4 end the manufacturer part after three or four digits; 5 to 9 become the last
    // product digit.
    if (d[6] <= 2) {
        const int v[11] = {0, d[1], d[2], d[6], 0, 0, 0, 0, d[3], d[4], d[5]};
        std::copy_n(v, 11, a);
    } else if (d[6] == 3) {
        const int v[11] = {0, d[1], d[2], d[3], 0, 0, 0, 0, 0, d[4], d[5]};
        std::copy_n(v, 11, a);
    } else if (d[6] == 4) {
        const int v[11] = {0, d[1], d[2], d[3], d[4], 0, 0, 0, 0, 0, d[5]};
        std::copy_n(v, 11, a);
    } else {
        const int v[11] = {0, d[1], d[2], d[3], d[4], d[5], 0, 0, 0, 0, d[6]};
        std::copy_n(v, 11, a);
    }
    int odd = 0;
    int even = 0;
    // Even indexes are the odd positions of the UPC-A number and weigh 3. For "123456", a is
    // 0,1,2,3,4,5,0,0,0,0,6: odd sums to 12 and even to 9, 3 × 12 + 9 = 45, so the digit is 5.
    for (int i = 0; i < 11; ++i) (i % 2 == 0 ? odd : even) += a[i];
    return (10 - (3 * odd + even) % 10) % 10;
}

std::string SpellScanText(std::string_view bytes, int32_t binaryConversion) {
    std::string text;
    // Mode 1 writes each nibble as 0x30 plus its value, so 0xA5 becomes ":5". Mode 2 writes the
    // byte as three decimal digits, so 0xA5 becomes "165". Any other mode copies the bytes.
    if (binaryConversion == 1) {
        for (char c : bytes) {
            const uint8_t b = static_cast<uint8_t>(c);
            text += static_cast<char>(0x30 + (b >> 4));
            text += static_cast<char>(0x30 + (b & 0x0F));
        }
    } else if (binaryConversion == 2) {
        for (char c : bytes) {
            const uint8_t b = static_cast<uint8_t>(c);
            text += static_cast<char>('0' + b / 100);
            text += static_cast<char>('0' + b / 10 % 10);
            text += static_cast<char>('0' + b % 10);
        }
    } else {
        text = std::string(bytes);
    }
    return text;
}

std::string UnspellDirectIOText(std::string_view text, int32_t binaryConversion) {
    std::string bytes;
    if (binaryConversion == 1) {
        // Mode 1 undoes SpellScanText's nibbles by taking the low four bits of each character of a
        // pair. Empty or odd-length text yields an empty result.
        if (text.empty() || text.size() % 2 != 0) return bytes;
        for (size_t i = 0; i < text.size(); i += 2) {
            bytes += static_cast<char>((text[i] & 0x0F) * 16 + (text[i + 1] & 0x0F));
        }
    } else if (binaryConversion == 2) {
        if (text.empty() || text.size() % 3 != 0) return bytes;
        for (size_t i = 0; i < text.size(); i += 3) {
            // Mode 2 reads each three-character group as a number and keeps only its low eight
            // bits. Text whose length is not a multiple of three yields an empty result.
            const int32_t number = ProfileAtol(text.substr(i, 3));
            bytes += static_cast<char>(static_cast<uint32_t>(number) & 0xFFu);
        }
    } else {
        bytes = std::string(text);
    }
    return bytes;
}

}  // namespace scanner
