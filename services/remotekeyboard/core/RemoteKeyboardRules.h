// What the remote keyboard unit's service objects share that needs no Windows: the device type
// the port server is told from the profile's Model, the profile's bounds, and the key positions a
// keylock frame carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace remotekbd {

// The unit's families as the port server knows them.
constexpr int32_t kDeviceTypeStandard = 13;
constexpr int32_t kDeviceTypeT460KB11 = 12;
constexpr int32_t kDeviceTypeRlxEk = 16;  // the POS keyboard only
constexpr int32_t kDeviceType53R = 128;

// Model containing "Brel53R": 128; else "T460KB11": 12; else, where the class knows it, "RLX-EK":
// 16; else 13.
int32_t DeviceTypeFromModel(std::string_view model, bool knowsRlxEk);

// The unit's devices as their service objects know them.
enum class RemoteDevice { kKeylock, kCustomerDisplay, kOperatorDisplay, kMsr, kPosKeyboard, kToneIndicator };

// The claim mutex of a device on `port`, as every process on the machine spells it ("OlePosSO_" +
// port + the device's suffix, backslashes as slashes); empty for the keylock, which has no claim.
std::string RemoteClaimMutexName(RemoteDevice device, const std::string& port);

// PeekInterval as read (0 when missing): inside [low, high] it stands, else `fallback`.
uint32_t PeekIntervalFromProfile(int32_t value, int32_t low, int32_t high, uint32_t fallback);

// Command_Timeout as read: below 100 it becomes 3000.
int32_t CommandTimeoutFromProfile(int32_t value);

// The keylock's KeyPositionCount as read: 0 (or missing) becomes 5, anything else stands.
int32_t PositionCountFromProfile(int32_t value);

// The data bytes of a unit's frame from the port server: from offset 5, as many as the frame's
// length byte (offset 1) minus 6, never past the bytes received.
std::vector<uint8_t> FrameData(const uint8_t* frame, size_t size);
// The device number of a unit's frame (offset 2); -1 when the frame is shorter.
int32_t FrameDevice(const uint8_t* frame, size_t size);

// The key positions in a keylock frame: its data bytes.
inline std::vector<uint8_t> KeyPositionsInFrame(const uint8_t* frame, size_t size) {
    return FrameData(frame, size);
}

}  // namespace remotekbd
