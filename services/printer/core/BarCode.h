// The receipt's bar codes, which the printer draws itself from one packet: the checks of
// PrintBarCode on the symbology, the data, the size and the place, and the packet they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace printer {

constexpr int32_t kBarCodeEan8 = 103;
constexpr int32_t kBarCodeEan13 = 104;
constexpr int32_t kBarCodeCodabar = 107;
constexpr int32_t kBarCodeTextNone = -11;
constexpr int32_t kBarCodeTextAbove = -12;
constexpr int32_t kBarCodeTextBelow = -13;
constexpr int32_t kBarCodeLeft = -1;
constexpr int32_t kBarCodeCenter = -2;
constexpr int32_t kBarCodeRight = -3;

struct BarCodeRequest {
    int32_t symbology = 0;
    std::string data;           // after BinaryConversion
    int32_t heightDots = 0;
    int32_t widthDots = 0;
    int32_t alignment = kBarCodeLeft;  // -1, -2, -3, or a position in dots
    int32_t textPosition = kBarCodeTextBelow;
    int32_t lineWidth = 0;      // the receipt's, in dots
};

struct BarCodePacket {
    int32_t result = 0;           // 0, or 106 for a request the printer cannot draw
    std::vector<uint8_t> packet;  // in the job assembler's layout
};

BarCodePacket BuildBarCodePacket(const BarCodeRequest& request);

}  // namespace printer
