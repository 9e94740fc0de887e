// Where a control object finds the service object of a device: the class key of the OPOS registry
// profile, an optional alias value in it naming the device key to use, and the device key's default
// value, the service object's ProgID.
#pragma once

#include <optional>
#include <string>

namespace control {

struct ServiceLocation {
    std::string deviceKeyName;  // the name OpenService gets: the alias's target, or the device name
    std::string progId;
};

// nullopt when the class key, the device key or the ProgID is missing. Only texts (REG_SZ) of at
// most 255 bytes count as an alias or a ProgID; anything else is not read.
std::optional<ServiceLocation> FindServiceLocation(const std::string& deviceClass,
                                                   const std::string& deviceName);

}  // namespace control
