/*
 * Profile and frame helpers shared by the unit's services. The frame readers assume the length
 * byte at offset 1, the device at offset 2 and the data from offset 5, with six bytes of header
 * and check byte around the data.
 */
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"

#include "framework/events/core/ClaimRules.h"

namespace remotekbd {

namespace {

constexpr size_t kFrameDataOffset = 5;
constexpr size_t kFrameLengthOffset = 1;
constexpr size_t kFrameDeviceOffset = 2;
constexpr size_t kFrameOverhead = 6;  // header and check byte around the data

}  // namespace

int32_t DeviceTypeFromModel(std::string_view model, bool knowsRlxEk) {
    // The checks run in this order, so a model containing both "Brel53R" and "T460KB11" gets 128.
    if (model.find("Brel53R") != std::string_view::npos) return kDeviceType53R;
    if (model.find("T460KB11") != std::string_view::npos) return kDeviceTypeT460KB11;
    if (knowsRlxEk && model.find("RLX-EK") != std::string_view::npos) return kDeviceTypeRlxEk;
    return kDeviceTypeStandard;
}

std::string RemoteClaimMutexName(RemoteDevice device, const std::string& port) {
    const char* suffix = nullptr;
    switch (device) {
        case RemoteDevice::kKeylock:
            // Returns before ClaimMutexName, so the keylock gets an empty name.
            return {};
        // The displays' names are spelled so on every terminal; other processes open them so.
        case RemoteDevice::kCustomerDisplay:
            suffix = "_LineDispaly";
            break;
        case RemoteDevice::kOperatorDisplay:
            suffix = "_MainDispaly";
            break;
        case RemoteDevice::kMsr:
            suffix = "_MSR";
            break;
        case RemoteDevice::kPosKeyboard:
            suffix = "_POSKeyboard";
            break;
        case RemoteDevice::kToneIndicator:
            suffix = "_ToneIndicator";
            break;
    }
    return ClaimMutexName("OlePosSO_", port + suffix);
}

uint32_t PeekIntervalFromProfile(int32_t value, int32_t low, int32_t high, uint32_t fallback) {
    // Both bounds are inclusive: with 10 to 1000, the values 10 and 1000 stand and 0 falls back.
    return value >= low && value <= high ? static_cast<uint32_t>(value) : fallback;
}

int32_t CommandTimeoutFromProfile(int32_t value) {
    // 99, 0 or any negative value becomes 3000; 100 stays.
    return value < 100 ? 3000 : value;
}

int32_t PositionCountFromProfile(int32_t value) {
    return value == 0 ? 5 : value;
}

// With 12 bytes received and a length byte of 10, stated is 4 and available is 7, so bytes 5 to 8
// are copied. With a length byte of 20, only the 7 received bytes are copied.
std::vector<uint8_t> FrameData(const uint8_t* frame, size_t size) {
    std::vector<uint8_t> data;
    // Five or fewer bytes received, or a length byte of 6 or less, yields no data.
    if (frame == nullptr || size <= kFrameDataOffset) return data;
    const size_t length = frame[kFrameLengthOffset];
    if (length <= kFrameOverhead) return data;
    const size_t stated = length - kFrameOverhead;
    const size_t available = size - kFrameDataOffset;
    const size_t count = stated < available ? stated : available;
    data.assign(frame + kFrameDataOffset, frame + kFrameDataOffset + count);
    return data;
}

int32_t FrameDevice(const uint8_t* frame, size_t size) {
    return frame != nullptr && size > kFrameDeviceOffset ? frame[kFrameDeviceOffset] : -1;
}

}  // namespace remotekbd
