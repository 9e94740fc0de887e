// Where a wedge library learns the keyboard's type and firmware version, in this order: the profile
// values KeyboardType and FirmwareVersion, the machine-wide firmware block, the library's own cache
// (its shared section), and last the keyboard itself. Whatever is learned goes to the places that
// did not know it, so the keyboard is asked once per machine. The caller holds the firmware block's
// mutex for the whole resolution.
#pragma once

#include <cstdint>
#include <optional>

#include "services/wedge/channel/core/FirmwareBlock.h"

namespace wedge {

// Detect_Timeout as read (-1 when missing): kept when 5000 to 60000 ms, else 60000.
uint32_t DetectTimeoutMs(int32_t profileValue);

// The profile values as read (-1 when missing); they count only when both are 1 or more.
struct ProfileFirmware {
    int32_t keyboardType = -1;
    int32_t firmwareVersion = -1;
};

// The places resolution reads and fills; the library supplies its own cache and its way of asking.
class FirmwareSources {
  public:
    virtual ~FirmwareSources() = default;
    virtual KeyboardFirmware ReadBlock() = 0;
    virtual void WriteBlock(const KeyboardFirmware& firmware) = 0;
    virtual KeyboardFirmware ReadCache() = 0;
    virtual void WriteCache(const KeyboardFirmware& firmware) = 0;
    // Sends the firmware request and waits for the answer (the library takes the command lock and
    // runs its detection wait); the values learned, or nullopt when the keyboard did not answer.
    virtual std::optional<KeyboardFirmware> AskKeyboard() = 0;
};

enum class FirmwareOrigin { kProfile, kBlock, kCache, kKeyboard, kUnknown };

struct FirmwareResolution {
    FirmwareOrigin origin = FirmwareOrigin::kUnknown;
    KeyboardFirmware firmware;  // known unless origin is kUnknown
    bool Known() const { return origin != FirmwareOrigin::kUnknown; }
};

// Runs the four steps. Each library traces the outcome in its own record format.
FirmwareResolution ResolveFirmware(const ProfileFirmware& profile, FirmwareSources& sources);

// The trace tag of the step that decided: "IReg", "IShM", "IShL", or "FWVr" after asking the keyboard
// (whether it answered or not).
const char* FirmwareOriginTag(FirmwareOrigin origin);

}  // namespace wedge
