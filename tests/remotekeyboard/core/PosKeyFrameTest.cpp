// The POS keyboard's key and touch frames, and the key data a cell gives in both data versions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "services/remotekeyboard/core/PosKeyFrame.h"

namespace {

using remotekeyboard::KeyDataOf;
using remotekeyboard::ParsePosKeyFrame;
using remotekeyboard::PosKeyInput;

// Builds a frame whose length byte counts the whole frame: five header bytes, the data, and the
// closing 0xF0. For example, three data bytes give a length of 9 and a frame of 9 bytes.
std::vector<uint8_t> Frame(uint8_t device, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame = {0x02, static_cast<uint8_t>(data.size() + 6), device, 0x00, 0x00};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(0xF0);
    return frame;
}

// An expected key input with only its position set; every other field keeps its default, so the
// comparison also checks that the parser left them alone.
PosKeyInput Key(int32_t position) {
    PosKeyInput key;
    key.position = position;
    return key;
}

// An expected touch input: the touch flag, the packed coordinate word and the event type, with the
// position left at its default.
PosKeyInput Touch(uint32_t data, int32_t eventType) {
    PosKeyInput touch;
    touch.touch = true;
    touch.touchData = data;
    touch.eventType = eventType;
    return touch;
}

TEST(PosKeyFrameTest, FramesGiveTheirKeysAndTouches) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        int32_t deviceType;
        std::vector<PosKeyInput> inputs;
    };
    // Keys come as triples of two position bytes and a flag, or as pairs on device type 128. In
    // the "a touch pressed" case, byte 0x80 carries the valid bit. Then x = 2*128+1 = 257 and y =
    // 4*128+3 = 515, each from two 7-bit bytes; y is shifted up 16 and both are added to
    // 0x80008000. A length byte that is too large is cut to the bytes received, and one below 6
    // gives nothing.
    const Case cases[] = {
        {"one triple", Frame(1, {1, 0, 0}), 13, {Key(0x0100)}},
        {"a flagged second triple is left out", Frame(1, {1, 2, 0, 3, 4, 1}), 13, {Key(0x0102)}},
        {"two triples in order", Frame(1, {7, 16, 0, 0, 0, 0}), 12, {Key(0x0710), Key(0)}},
        {"an incomplete last triple", Frame(1, {1, 2, 0, 3, 4}), 13, {Key(0x0102)}},
        {"pairs on the sister-line unit", Frame(1, {92, 0, 5, 1, 6, 0}), 128, {Key(92), Key(6)}},
        {"a touch pressed",
         Frame(6, {0x80, 0x01, 0x02, 0x03, 0x04}),
         16,
         {Touch(0x80008000u + ((4u * 128 + 3) << 16) + 2 * 128 + 1, 1)}},
        {"a touch lifted", Frame(6, {0x82, 0x7F, 0x7F, 0, 0, 9}), 16, {Touch(0x80008000u + 0x3FFF, 2)}},
        {"a touch without its valid bit", Frame(6, {0x00, 1, 2, 3, 4}), 16, {}},
        {"a coordinate byte with bit 7", Frame(6, {0x80, 1, 2, 0x83, 4}), 16, {}},
        {"a touch of four bytes", Frame(6, {0x80, 1, 2, 3}), 16, {}},
        {"a length byte past the bytes received", {0x02, 0xFF, 0x01, 0, 0, 1, 0, 0, 2, 0}, 13, {Key(0x0100)}},
        {"a length byte below the frame's overhead", {0x02, 0x03, 0x01, 0, 0, 1, 0, 0}, 13, {}},
        {"a frame cut before its data", {0x02, 0x09, 0x01}, 13, {}},
        {"nothing", {}, 13, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePosKeyFrame(c.frame.data(), c.frame.size(), c.deviceType), c.inputs) << c.what;
    }
    // A null buffer gives no inputs even when its stated length is not zero.
    EXPECT_TRUE(ParsePosKeyFrame(nullptr, 12, 13).empty());
}

TEST(PosKeyFrameTest, KeyDataInBothVersions) {
    struct Case {
        int32_t code, extra, position, version;
        std::vector<int32_t> data;
    };
    // Version 1001 packs the code above the position (code*65536 + position). Versions 1002 and
    // 1200 give the code alone. A code of -1 reports 48 twice.
    const Case cases[] = {
        {2017, 0, 0x0100, 1001, {2017 * 65536 + 256}},
        {2017, 0, 0x0100, 1002, {2017}},
        {-1, -1, 0x070A, 1001, {48 * 65536 + 0x070A, 48 * 65536 + 0x070A}},
        {-1, -1, 0x070A, 1002, {48, 48}},
        {0, 0, 0x0206, 1002, {0}},  // a cell with no key of its own still reports
        {49, 0, 0x0100, 1200, {49}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyDataOf(c.code, c.extra, c.position, c.version), c.data) << c.code << " v" << c.version;
    }
}

}  // namespace
