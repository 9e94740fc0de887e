/*
 * Builds the remote display's profile and its engine settings. MakeDisplayProfile fills in the
 * defaults, applies the remote bounds and picks the model by name. It then takes DeviceRows from
 * the engine config derived from that same profile, so the model must be set before
 * DisplayConfigFor reads it. InternalHealth maps the CTS bit of the modem status to the health
 * answer.
 */
#include "services/remotekeyboard/core/RemoteDisplayRules.h"

#include <algorithm>
#include <cctype>

#include "framework/core/ResultCodes.h"
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"

namespace remotekbd {
namespace {

// True only when both strings end at the same index and every pair of characters matches after
// tolower. "t410koperator" matches; "T410KOperator2" does not.
bool EqualsNoCase(const std::string& text, const char* other) {
    size_t i = 0;
    for (; i < text.size() && other[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(other[i]))) {
            return false;
        }
    }
    return i == text.size() && other[i] == '\0';
}

constexpr int32_t kCapCharacterSetAscii = 998;
constexpr int32_t kModemCts = 0x10;

}  // namespace

// Any other model keeps the struct's customer-display defaults.
DisplayModel DisplayModelFor(const std::string& model) {
    DisplayModel m;
    if (EqualsNoCase(model, "T410KOperator")) {
        m.unit = kOperatorDisplayUnit;
        m.twoRowAddressing = true;
    } else if (EqualsNoCase(model, "Brel53ROperator")) {
        m.deviceType = kDeviceType53R;
        m.attributeRows = false;
        m.capBlink = 0;
        m.fixedCapCharacterSet = kCapCharacterSetAscii;
    }
    return m;
}

DisplayProfile MakeDisplayProfile(linedisplay::RawProfile raw, int32_t minMarqueeUnitWait,
                                  uint32_t ansiCodePage) {
    if (!raw.port) raw.port = "COM7";
    if (!raw.model) raw.model = "T410KOperator";
    if (!raw.characterSetList) raw.characterSetList = "101,998";
    DisplayProfile p;
    p.base = linedisplay::MakeProfile(raw, ansiCodePage);
    // Values up to 100 become 100, so 50 gives 100, while 150 stays.
    p.base.marqueeRefreshInterval = raw.marqueeRefreshInterval <= 100 ? 100 : raw.marqueeRefreshInterval;
    // 100 or less, including a missing 0, becomes 300; 101 stays as it is.
    p.minMarqueeUnitWait = minMarqueeUnitWait <= 100 ? 300 : minMarqueeUnitWait;
    p.model = DisplayModelFor(p.base.model);
    if (p.model.fixedCapCharacterSet != 0) p.base.capCharacterSet = p.model.fixedCapCharacterSet;
    // DeviceRows as the display's frames can address them.
    p.base.deviceRows = DisplayConfigFor(p).deviceRows;
    return p;
}

linedisplay::DisplayConfig DisplayConfigFor(const DisplayProfile& profile) {
    linedisplay::DisplayConfig config;
    config.deviceRows = profile.base.deviceRows;
    config.deviceColumns = profile.base.deviceColumns;
    config.deviceDescriptors = profile.base.deviceDescriptors;
    config.deviceWindows = profile.base.maxWindows;
    config.activeMarqueeWindowsLimit = profile.base.activeMarqueeWindowsLimit;
    config.frames.twoRowAddressing = profile.model.twoRowAddressing;
    config.frames.attributeRows = profile.model.attributeRows;
    // A frame the port server did not take leaves its row to be sent again.
    config.frames.shadowAfterSend = true;
    config.blinkAttributes = profile.model.capBlink != 0;
    config.minMarqueeUnitWait = profile.minMarqueeUnitWait;
    return linedisplay::ClampConfig(config);
}

DisplayHealth InternalHealth(int32_t modemStatus) {
    // Only bit 0x10 counts: 0x30 passes, while 0x20 gives OPOS_E_BUSY.
    if ((modemStatus & kModemCts) != 0) return {OPOS_SUCCESS, "VFD CTS Detected Successfully"};
    return {OPOS_E_BUSY, "VFD CTS Detect Failed"};
}

}  // namespace remotekbd
