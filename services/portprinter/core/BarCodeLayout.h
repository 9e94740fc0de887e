// The port printer's bar codes: each symbology's data rule, the module width chosen from tables of
// what fits on the paper, the printed width, the position, and the GS k bytes with the rotation
// framing around them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "services/portprinter/core/EscPosCommands.h"

namespace portprinter {

// One row per symbology: UPC-A, UPC-E, EAN-8, EAN-13, ITF, Codabar, Codabar with a wide character,
// Code 39, Code 93, Code 128. Fixed-length rows: digits, then (width, digits) for modules 2 to 5,
// then the width limit. Variable-length rows: (length limit, width) for modules 2 to 6.
using ModuleTable = std::array<std::array<int32_t, 10>, 10>;

struct BarCodeTables {
    const ModuleTable* normal;
    const ModuleTable* sideways;
};
BarCodeTables BarCodeTablesFor(bool px620, bool custom, int32_t recLineChars, int32_t recLineWidth);

struct BarCodeRequest {
    int32_t symbology = 0;
    Bytes data;
    int32_t height = 0;     // dots
    int32_t width = 0;      // dots
    int32_t alignment = 0;  // -1 left, -2 centre, -3 right, else a position in dots
    int32_t textPosition = -11;
    int32_t rotation = 1;  // RotateSpecial: 1, 257, 258, 259
};

struct BarCodeSetting {
    BarCodeTables tables;
    int32_t lineWidth = 576;   // dots
    int32_t lineSpacing = 24;  // dots
    bool upsideDown = false;   // the receipt's rotation state is 259
};

struct BarCodeBytes {
    int32_t result = 0;  // 0, or 106 when the request cannot be printed
    int32_t module = 0;
    int32_t printedWidth = 0;
    int32_t position = 0;
    Bytes bytes;
};

BarCodeBytes BuildBarCode(const BarCodeRequest& request, const BarCodeSetting& setting);

// Whether the profile's comma-separated RecBarCodeRotationList names `rotateSpecial` ("0" for 1,
// "R90" for 257, "L90" for 258, "180" for 259); an entry names it when it begins with the name.
bool BarCodeRotationListed(const std::string& list, int32_t rotateSpecial);

}  // namespace portprinter
