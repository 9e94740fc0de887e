/*
 * Turns a bar code request into the ESC/POS bytes that print it on the receipt, together with its
 * module, printed width in dots and start position. BarCodeTablesFor picks the module tables from
 * the model flag and the receipt line settings, one for upright and one for sideways printing.
 * BuildBarCode checks the data against the symbology and chooses the module from a table row. It
 * then places the code by alignment and wraps the GS k command in page-mode or upside-down
 * commands as the rotation needs. BarCodeRotationListed tells whether a rotation appears in a
 * comma-separated list.
 */
#include "services/portprinter/core/BarCodeLayout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/ReceiptLines.h"

namespace portprinter {

namespace {

using Row = std::array<int32_t, 10>;

// Each row holds five (length, width) pairs for modules 2 to 6: the length a module carries and
// the width it prints, in dots. Fixed-length rows repeat their digit count, so UPC-A always has 12
// digits and prints 190 dots at module 2, rising to 576 at module 6.
constexpr Row kUpcA{12, 190, 12, 285, 12, 380, 12, 475, 12, 576};
constexpr Row kUpcE{12, 102, 12, 153, 12, 204, 12, 255, 12, 306};
constexpr Row kEan8{8, 134, 8, 201, 8, 268, 8, 335, 8, 402};
constexpr Row kEan13{13, 190, 13, 285, 13, 380, 13, 475, 13, 576};
// These capped variants repeat an earlier width at the wider modules. With kUpcA475 no module
// prints beyond 475 dots, and with kUpcA380 none beyond 380, so a wider request is refused.
constexpr Row kUpcA475{12, 190, 12, 285, 12, 380, 12, 475, 12, 475};
constexpr Row kEan13475{13, 190, 13, 285, 13, 380, 13, 475, 13, 475};
constexpr Row kUpcA380{12, 190, 12, 285, 12, 380, 12, 380, 12, 380};
constexpr Row kEan13380{13, 190, 13, 285, 13, 380, 13, 380, 13, 380};

// Ten rows per table in RowIndex order. The first four are the fixed-length rows; the rest give
// each variable-length symbology's maximum length and width per module. Table A serves upright and
// B sideways unless BarCodeTablesFor swaps them.
constexpr ModuleTable kTableA{{kUpcA,
                               kUpcE,
                               kEan8,
                               kEan13,
                               {34, 561, 20, 567, 14, 511, 12, 560, 8, 486},
                               {24, 576, 13, 549, 10, 562, 7, 535, 5, 522},
                               {21, 573, 11, 543, 8, 526, 6, 531, 4, 498},
                               {17, 549, 10, 573, 7, 545, 5, 534, 4, 570},
                               {27, 560, 17, 570, 11, 544, 8, 545, 6, 546},
                               {23, 576, 14, 567, 9, 536, 7, 560, 5, 540}}};
constexpr ModuleTable kTableB{{kUpcA,
                               kUpcE,
                               kEan8,
                               kEan13,
                               {50, 817, 28, 783, 22, 783, 18, 818, 14, 810},
                               {35, 818, 20, 801, 15, 792, 12, 825, 9, 810},
                               {31, 823, 17, 795, 13, 791, 10, 799, 7, 750},
                               {26, 810, 15, 813, 11, 789, 8, 765, 6, 762},
                               {42, 830, 26, 813, 18, 796, 14, 815, 11, 816},
                               {34, 818, 22, 831, 15, 800, 11, 780, 9, 803}}};
constexpr ModuleTable kTableC{{kUpcA,
                               kUpcE,
                               kEan8,
                               kEan13,
                               {68, 1105, 40, 1107, 30, 1155, 24, 1076, 18, 1026},
                               {48, 1104, 28, 1089, 21, 1068, 16, 1057, 13, 1098},
                               {42, 1098, 24, 1089, 18, 1056, 14, 1067, 11, 1086},
                               {36, 1100, 21, 1101, 16, 1094, 12, 1073, 9, 1050},
                               {57, 1100, 36, 1083, 26, 1084, 20, 1085, 16, 1086},
                               {47, 1104, 30, 1095, 22, 1108, 16, 1055, 13, 1068}}};
constexpr ModuleTable kTableD{{kUpcA475,
                               kUpcE,
                               kEan8,
                               kEan13475,
                               {32, 529, 18, 513, 14, 511, 10, 474, 8, 486},
                               {22, 532, 12, 513, 9, 516, 7, 535, 5, 522},
                               {19, 523, 11, 543, 8, 526, 6, 531, 4, 498},
                               {16, 520, 9, 525, 7, 545, 5, 534, 3, 474},
                               {26, 542, 16, 543, 11, 544, 8, 545, 6, 546},
                               {21, 530, 13, 534, 9, 536, 6, 505, 5, 540}}};
constexpr ModuleTable kTableE{{kUpcA475,
                               kUpcE,
                               kEan8,
                               kEan13475,
                               {30, 497, 16, 459, 14, 511, 10, 474, 8, 486},
                               {21, 510, 11, 477, 8, 470, 6, 477, 4, 450},
                               {18, 498, 10, 501, 7, 473, 5, 464, 4, 498},
                               {15, 491, 8, 477, 6, 484, 4, 457, 3, 474},
                               {24, 506, 14, 489, 10, 508, 7, 500, 5, 492},
                               {20, 510, 12, 501, 8, 492, 6, 505, 4, 474}}};
constexpr ModuleTable kTableF{{kUpcA380,
                               kUpcE,
                               kEan8,
                               kEan13380,
                               {24, 401, 14, 405, 10, 375, 8, 388, 6, 378},
                               {16, 400, 9, 405, 6, 378, 5, 419, 3, 378},
                               {14, 398, 8, 417, 6, 420, 4, 397, 3, 414},
                               {12, 404, 6, 381, 4, 362, 3, 380, 2, 378},
                               {19, 416, 11, 408, 7, 400, 5, 410, 3, 384},
                               {15, 400, 9, 402, 6, 404, 4, 395, 3, 408}}};
constexpr ModuleTable kTableG{{kUpcA380,
                               kUpcE,
                               {8, 134, 8, 201, 8, 268, 8, 335, 8, 335},
                               kEan13380,
                               {22, 369, 13, 378, 10, 375, 7, 345, 6, 378},
                               {15, 378, 8, 369, 6, 378, 4, 361, 3, 378},
                               {13, 373, 7, 375, 5, 367, 3, 330, 2, 330},
                               {11, 375, 6, 381, 4, 362, 3, 380, 2, 378},
                               {17, 380, 10, 381, 6, 364, 4, 365, 3, 384},
                               {14, 378, 8, 369, 5, 360, 3, 340, 2, 342}}};

// (a, b, c, d) for modules 2 to 6.
using WidthRow = std::array<std::array<int32_t, 4>, 5>;
// Only the Codabar row uses d; every other width row leaves it 0.
constexpr WidthRow kItfWidths{
    {{8, 9, 16, 0}, {12, 15, 27, 0}, {16, 19, 34, 0}, {20, 24, 43, 0}, {24, 30, 54, 0}}};
constexpr WidthRow kCodabarWidths{
    {{25, 23, 22, 25}, {42, 39, 36, 42}, {53, 49, 46, 53}, {67, 62, 58, 67}, {84, 78, 72, 84}}};
constexpr WidthRow kCode39Widths{
    {{29, 27, 29, 0}, {48, 45, 48, 0}, {61, 57, 61, 0}, {77, 72, 77, 0}, {96, 90, 96, 0}}};
constexpr WidthRow kCode93Widths{
    {{18, 20, 18, 0}, {27, 30, 27, 0}, {36, 40, 36, 0}, {45, 50, 45, 0}, {54, 60, 54, 0}}};
constexpr WidthRow kCode128Widths{
    {{22, 26, 22, 0}, {33, 39, 33, 0}, {44, 52, 44, 0}, {55, 65, 55, 0}, {66, 78, 66, 0}}};

// Indexes a ModuleTable's rows. kRowCodabarWide replaces kRowCodabar when the data holds any wide
// Codabar character.
enum RowIndex {
    kRowUpcA,
    kRowUpcE,
    kRowEan8,
    kRowEan13,
    kRowItf,
    kRowCodabar,
    kRowCodabarWide,
    kRowCode39,
    kRowCode93,
    kRowCode128
};

// kPlain holds the characters counted once in Code 93 and Code 128 lengths and the only ones Code
// 39 accepts. Codabar data must come entirely from the narrow and wide sets.
constexpr std::string_view kPlain = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%+-./";
constexpr std::string_view kCodabarNarrow = "0123456789-$";
constexpr std::string_view kCodabarWide = "ABCD+./:";

// The zero byte is never a member, whatever the set holds.
bool In(std::string_view set, uint8_t c) {
    return c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos;
}
bool IsAsciiDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
bool AllDigits(const Bytes& d) {
    return std::all_of(d.begin(), d.end(), IsAsciiDigit);
}

// The symbology's system letter, row and width row; nullopt for one the printer does not print.
struct Symbology {
    uint8_t system;
    RowIndex row;
    const WidthRow* widths;  // null for the fixed-length ones
};

// Maps the OPOS symbology number to its GS k system letter and rows. Numbers other than 101–104
// and 106–110 give null, which BuildBarCode refuses.
const Symbology* SymbologyOf(int32_t opos) {
    static constexpr Symbology kUpcASym{'A', kRowUpcA, nullptr}, kUpcESym{'B', kRowUpcE, nullptr},
        kEan8Sym{'D', kRowEan8, nullptr}, kEan13Sym{'C', kRowEan13, nullptr}, kItf{'F', kRowItf, &kItfWidths},
        kCodabar{'G', kRowCodabar, &kCodabarWidths}, kCode39{'E', kRowCode39, &kCode39Widths},
        kCode93{'H', kRowCode93, &kCode93Widths}, kCode128{'I', kRowCode128, &kCode128Widths};
    switch (opos) {
        case 101:
            return &kUpcASym;
        case 102:
            return &kUpcESym;
        case 103:
            return &kEan8Sym;
        case 104:
            return &kEan13Sym;
        case 106:
            return &kItf;
        case 107:
            return &kCodabar;
        case 108:
            return &kCode39;
        case 109:
            return &kCode93;
        case 110:
            return &kCode128;
        default:
            return nullptr;
    }
}

// Code 128 code set C: "{C" then digits, each pair one byte of its value. An odd last digit is
// sent in code set B ("{B" and the digit) rather than dropped, so the bar code carries the data.
bool PackCode128(const Bytes& data, Bytes& packed) {
    static constexpr uint8_t kSetC[] = {'{', 'C'};
    // Bytes before the first "{C" are copied unchanged; without "{C" the data passes whole. After
    // it every byte must be a digit, so a later code set switch fails the request. For example,
    // "{C12345" packs to "{C", 12, 34, "{B", '5'.
    const auto start = std::search(data.begin(), data.end(), std::begin(kSetC), std::end(kSetC));
    packed.assign(data.begin(), start);
    if (start == data.end()) return true;
    const Bytes digits(start + 2, data.end());
    if (!AllDigits(digits)) return false;
    packed.insert(packed.end(), {'{', 'C'});
    size_t i = 0;
    for (; i + 1 < digits.size(); i += 2)
        packed.push_back(static_cast<uint8_t>((digits[i] - '0') * 10 + digits[i + 1] - '0'));
    if (i < digits.size()) packed.insert(packed.end(), {'{', 'B', digits[i]});
    return true;
}

}  // namespace

// Tables A and B are the default for upright and sideways. Only with px620 do recLineChars 42, 35
// and 32 select narrower upright tables: D, or E when recLineWidth is 512, then F and G. Sideways
// switches to C only when custom is also set with 32 or 35. Any other line width keeps A and B.
BarCodeTables BarCodeTablesFor(bool px620, bool custom, int32_t recLineChars, int32_t recLineWidth) {
    BarCodeTables t{&kTableA, &kTableB};
    if (!px620) return t;
    if (custom && (recLineChars == 32 || recLineChars == 35)) t.sideways = &kTableC;
    if (recLineChars == 42) t.normal = recLineWidth == 512 ? &kTableE : &kTableD;
    if (recLineChars == 35) t.normal = &kTableF;
    if (recLineChars == 32) t.normal = &kTableG;
    return t;
}

BarCodeBytes BuildBarCode(const BarCodeRequest& r, const BarCodeSetting& setting) {
    BarCodeBytes out;
    out.result = OPOS_E_ILLEGAL;
    const Symbology* sym = SymbologyOf(r.symbology);
    // The symbology must be known, the data nonempty and the height 24 to 255, since the height
    // goes out as one byte. Rotations 257 and 258 print sideways and use the sideways table.
    if (sym == nullptr || r.data.empty() || r.height < 24 || r.height > 255) return out;
    const bool sideways = r.rotation == 257 || r.rotation == 258;
    const ModuleTable& table = sideways ? *setting.tables.sideways : *setting.tables.normal;

    // The data rule, the bytes sent and the length the module choice counts.
    Bytes sent = r.data;
    int32_t length = static_cast<int32_t>(r.data.size());
    RowIndex rowIndex = sym->row;
    int32_t narrow = 0;
    // UPC and EAN accept digits only, ITF an even count of digits, and Code 39 only kPlain.
    // Codabar counts its narrow characters for the width formula.
    switch (r.symbology) {
        case 101:
        case 102:
        case 103:
        case 104:
            if (!AllDigits(r.data)) return out;
            break;
        case 106:
            if (!AllDigits(r.data) || r.data.size() % 2 != 0) return out;
            break;
        case 107:
            for (uint8_t c : r.data) {
                if (In(kCodabarNarrow, c))
                    ++narrow;
                else if (In(kCodabarWide, c))
                    rowIndex = kRowCodabarWide;
                else
                    return out;
            }
            break;
        case 108:
            for (uint8_t c : r.data)
                if (!In(kPlain, c)) return out;
            break;
        case 109:
        case 110: {
            // Characters outside the plain set take two symbol characters; a packed 00 pair does not.
            if (r.symbology == 110 && !PackCode128(r.data, sent)) return out;
            int32_t doubled = 0;
            for (uint8_t c : sent) {
                if (c > 0x7F) return out;
                if (!In(kPlain, c) && !(r.symbology == 110 && c == 0)) ++doubled;
            }
            // length counts the caller's data, not the packed bytes, plus the doubled ones. For
            // "{C1234" the data has 6 bytes, and the packed '{', 12 and 34 fall outside kPlain and
            // add 3, giving 9.
            length = static_cast<int32_t>(r.data.size()) + doubled;
            break;
        }
    }
    // The byte count goes out as the single last byte of the GS k header, so more than 255 bytes
    // is refused.
    if (sent.size() > 255) return out;

    const Row& row = table[rowIndex];
    // Fixed-length codes accept the full digit count or one fewer, and a width above module 6's is
    // refused. The smallest module from 2 to 5 whose width reaches the request is used, else
    // module 6. UPC-A on table A asked for 300 dots gets module 4 and prints 380.
    if (sym->widths == nullptr) {
        const int32_t digits = row[0];
        if ((length != digits && length != digits - 1) || r.width > row[9]) return out;
        out.module = 6;
        out.printedWidth = row[9];
        for (int32_t m = 2; m <= 5; ++m) {
            if (row[1 + 2 * (m - 2)] >= r.width) {
                out.module = m;
                out.printedWidth = row[1 + 2 * (m - 2)];
                break;
            }
        }
    } else {
        // Variable-length codes need the length within module 2's maximum and at least one of
        // modules 2 to 5 as wide as the request. The module then follows from the length alone:
        // the widest one whose maximum still holds it. ITF on table A with 10 digits skips module
        // 6 (8) and takes module 5 (12).
        if (length > row[0]) return out;
        bool fits = false;
        for (int32_t m = 2; m <= 5; ++m) fits = fits || row[1 + 2 * (m - 2)] >= r.width;
        if (!fits) return out;
        for (int32_t m = 6; m >= 2 && out.module == 0; --m) {
            if (length <= row[2 * (m - 2)]) out.module = m;
        }
        const auto& [a, b, c, d] = (*sym->widths)[static_cast<size_t>(out.module - 2)];
        const int32_t braces = static_cast<int32_t>(std::count(sent.begin(), sent.end(), uint8_t{'{'}));
        // Codabar weighs narrow and wide characters by c and d; Code 93 adds two characters, and
        // Code 128 adds one and takes off two per '{'. The default applies to ITF and Code 39:
        // ITF's 10 digits at module 5 give 10 × 43 + 20 + 24 = 474 dots.
        switch (r.symbology) {
            case 107:
                out.printedWidth = c * narrow + d * (length - narrow);
                break;
            case 109:
                out.printedWidth = (length + 2) * c + a + b;
                break;
            case 110:
                out.printedWidth = (length + 1 - 2 * braces) * c + a + b;
                break;
            default:
                out.printedWidth = length * c + a + b;
                break;
        }
    }

    // Position.
    if (!sideways) {
        // Upright codes are placed by alignment within the line width, and a position
        // AlignedPosition cannot give refuses the request. Sideways codes leave out.position
        // untouched.
        const std::optional<int32_t> position =
            AlignedPosition(r.alignment, setting.lineWidth, out.printedWidth);
        if (!position) return out;
        out.position = *position;
    }
    uint8_t hri;
    // Only -11, -12 and -13 are accepted; they become the GS H values 0, 1 and 2. Value 1 also
    // adds 24 dots to the sideways feed.
    switch (r.textPosition) {
        case -11:
            hri = 0;
            break;
        case -12:
            hri = 1;
            break;
        case -13:
            hri = 2;
            break;
        default:
            return out;
    }

    Bytes& b = out.bytes;
    const auto lo = [](int32_t v) { return static_cast<uint8_t>(v & 0xFF); };
    const auto hi = [](int32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
    // Sideways printing enters page mode with a print area as wide as the line and twice the
    // printed width tall. It then sets the direction by rotation, feeds the height and sets the
    // line spacing. The upright branches turn upside-down printing off for rotation 1 on an
    // upside-down printer and on for 259 on an upright one. The matching commands after the data
    // put the mode back.
    if (sideways) {
        const int32_t h = 2 * out.printedWidth;
        b.insert(b.end(), {0x1B, 0x4C, 0x1B, 0x57, 0, 0, 0, 0, lo(setting.lineWidth), hi(setting.lineWidth),
                           lo(h), hi(h)});
        b.insert(b.end(), {0x1B, 0x54, static_cast<uint8_t>(r.rotation == 258 ? 0x31 : 0x33)});
        b.insert(b.end(), {0x1B, 0x4A, lo(std::min(r.height + (hri == 1 ? 24 : 0), 255))});
        b.insert(b.end(), {0x1B, 0x33, lo(setting.lineSpacing)});
    } else if (r.rotation == 1 && setting.upsideDown) {
        b.insert(b.end(), {0x1B, 0x7B, 0x00});
    } else if (r.rotation == 259 && !setting.upsideDown) {
        b.insert(b.end(), {0x1B, 0x7B, 0x01});
    }
    // Sends, in order, position (ESC $), text position (GS H), text font, height and module. GS k
    // follows with the system letter and the byte count, and the data after it.
    b.insert(b.end(), {0x1B,
                       0x24,
                       lo(out.position),
                       hi(out.position),
                       0x1D,
                       0x48,
                       hri,
                       0x1D,
                       0x66,
                       static_cast<uint8_t>(r.symbology == 106 ? 1 : 0),
                       0x1D,
                       0x68,
                       lo(r.height),
                       0x1D,
                       0x77,
                       static_cast<uint8_t>(out.module),
                       0x1D,
                       0x6B,
                       sym->system,
                       static_cast<uint8_t>(sent.size())});
    b.insert(b.end(), sent.begin(), sent.end());
    if (sideways) {
        // The form feed prints the page-mode buffer and leaves page mode. Line spacing is then set
        // to twice the setting's, capped at 255.
        b.insert(b.end(), {0x0C, 0x1B, 0x33, lo(std::min(2 * setting.lineSpacing, 255))});
    } else if (r.rotation == 1 && setting.upsideDown) {
        b.insert(b.end(), {0x1B, 0x7B, 0x01});
    } else if (r.rotation == 259 && !setting.upsideDown) {
        b.insert(b.end(), {0x1B, 0x7B, 0x00});
    }
    out.result = OPOS_SUCCESS;
    return out;
}

// Maps rotations 1, 257, 258 and 259 to "0", "R90", "L90" and "180"; any other value is never
// listed. Entries are split at commas without trimming, and an entry matches when it begins with
// the name, so "R90x" matches 257 but " 180" does not match 259.
bool BarCodeRotationListed(const std::string& list, int32_t rotateSpecial) {
    const char* name = rotateSpecial == 1     ? "0"
                       : rotateSpecial == 257 ? "R90"
                       : rotateSpecial == 258 ? "L90"
                       : rotateSpecial == 259 ? "180"
                                              : nullptr;
    if (name == nullptr) return false;
    const std::string_view wanted(name);
    size_t start = 0;
    // start may equal list.size() so the empty entry after a trailing comma, or an empty list, is
    // read once; it never matches, and start then passes the end.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view entry(list.data() + start, comma - start);
        if (entry.substr(0, wanted.size()) == wanted) return true;
        start = comma + 1;
    }
    return false;
}

}  // namespace portprinter
