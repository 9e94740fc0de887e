/*
 * Turns a unit's frame into key or touch inputs. FrameData cuts out the data bytes; device 6 goes
 * to the touch parser and every other device to the key parser, whose entry width follows the
 * device type. KeyDataOf shapes a cell's code for the Version_Behavior in force.
 */
#include "services/remotekeyboard/core/PosKeyFrame.h"

#include "services/remotekeyboard/core/RemoteKeyboardRules.h"

namespace remotekeyboard {

namespace {

constexpr size_t kTouchBytes = 5;  // status, x low, x high, y low, y high
constexpr uint8_t kTouchValid = 0x80;
constexpr uint8_t kTouchRelease = 0x02;
constexpr uint8_t kCoordinateInvalid = 0x80;
constexpr uint32_t kTouchMarks = 0x80008000u;

std::vector<PosKeyInput> Touches(const std::vector<uint8_t>& data) {
    if (data.size() < kTouchBytes) return {};
    const uint8_t status = data[0];
    if ((status & kTouchValid) == 0) return {};
    for (size_t i = 1; i < kTouchBytes; ++i) {
        if ((data[i] & kCoordinateInvalid) != 0) return {};
    }
    // Each coordinate is two 7-bit bytes, low byte first: 0x10 then 0x02 gives 2 × 128 + 16 = 272.
    const uint32_t x = static_cast<uint32_t>(data[2]) * 128 + data[1];
    const uint32_t y = static_cast<uint32_t>(data[4]) * 128 + data[3];
    PosKeyInput touch;
    touch.touch = true;
    // With x 272 and y 5 this gives 0x80008000 + 0x50000 + 0x110 = 0x80058110.
    touch.touchData = kTouchMarks + (y << 16) + x;
    touch.eventType = (status & kTouchRelease) != 0 ? kKeyUp : kKeyDown;
    return {touch};
}

std::vector<PosKeyInput> Keys(const std::vector<uint8_t>& data, bool keyNumbers) {
    const size_t width = keyNumbers ? 2 : 3;
    std::vector<PosKeyInput> keys;
    // The bound stops before an entry that would run past the data, so a trailing partial entry is
    // dropped.
    for (size_t at = 0; at + width <= data.size(); at += width) {
        if (data[at + width - 1] != 0) continue;  // the unit flags an entry it does not report
        PosKeyInput key;
        key.position = keyNumbers ? data[at] : data[at] * 256 + data[at + 1];
        keys.push_back(key);
    }
    return keys;
}

}  // namespace

std::vector<PosKeyInput> ParsePosKeyFrame(const uint8_t* frame, size_t size, int32_t deviceType) {
    const std::vector<uint8_t> data = remotekbd::FrameData(frame, size);
    if (remotekbd::FrameDevice(frame, size) == kTouchPanelDevice) return Touches(data);
    return Keys(data, deviceType == remotekbd::kDeviceType53R);
}

std::vector<int32_t> KeyDataOf(int32_t code, int32_t extra, int32_t position, int32_t versionBehavior) {
    if (versionBehavior > kKeyDataWithPosition) {
        if (extra == -1) return {kDigitZero, kDigitZero};
        return {code};
    }
    const int32_t withPosition = static_cast<int32_t>(
        static_cast<uint32_t>(code == -1 ? kDigitZero : code) * 65536u + static_cast<uint32_t>(position));
    if (code == -1) return {withPosition, withPosition};
    return {withPosition};
}

}  // namespace remotekeyboard
