/*
 * Looks up a device's service object under HKEY_LOCAL_MACHINE. It opens the class key below
 * kServiceRoot, reads a value named after the device that may name a different device key, and
 * takes that device key's default value as the ProgID.
 */
#include "control/engine/ServiceProfile.h"

#include <windows.h>

#include "control/engine/core/ControlRules.h"
#include "framework/registry/RegUty.h"

namespace control {
namespace {

const char kServiceRoot[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\";

std::optional<std::string> ProfileText(const CRegUty& key, const std::string& name) {
    std::optional<std::string> text = key.Value(name).GetString();
    if (!text || !AcceptsProfileText(*text)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<ServiceLocation> FindServiceLocation(const std::string& deviceClass,
                                                   const std::string& deviceName) {
    const std::string classPath = kServiceRoot + deviceClass;
    ServiceLocation location;
    {
        CRegUty classKey;
        if (classKey.Open(HKEY_LOCAL_MACHINE, classPath.c_str(), KEY_READ) != ERROR_SUCCESS)
            return std::nullopt;
        // A device value that is missing, not text, empty or longer than kMaxProfileText is
        // ignored, and the device name itself names the key. The class key closes when this block
        // ends.
        location.deviceKeyName = ProfileText(classKey, deviceName).value_or(deviceName);
    }
    CRegUty deviceKey;
    const std::string devicePath = classPath + "\\" + location.deviceKeyName;
    if (deviceKey.Open(HKEY_LOCAL_MACHINE, devicePath.c_str(), KEY_READ) != ERROR_SUCCESS)
        return std::nullopt;
    // The empty value name reads the key's default value.
    std::optional<std::string> progId = ProfileText(deviceKey, "");
    if (!progId) return std::nullopt;
    location.progId = std::move(*progId);
    return location;
}

}  // namespace control
