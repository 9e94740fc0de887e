// Writes a device profile under SOFTWARE\OLEforRetail\ServiceOPOS\<class>\<name> for one test and
// removes it afterwards.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace harness {

std::wstring ProfileKeyPath(const std::string& deviceClass, const std::string& deviceName);

class DeviceProfile {
  public:
    // Creates the device key with `progId` as its default value.
    DeviceProfile(std::string deviceClass, std::string deviceName, const std::string& progId);
    ~DeviceProfile();
    DeviceProfile(const DeviceProfile&) = delete;
    DeviceProfile& operator=(const DeviceProfile&) = delete;

    // A name "Sub\\Value" writes Value in the device key's subkey Sub.
    DeviceProfile& SetString(const std::string& name, const std::string& value);
    DeviceProfile& SetDword(const std::string& name, DWORD value);
    // A string value as the registry holds it now; nothing when it is missing or not a string.
    std::optional<std::string> GetString(const std::string& name) const;
    // Makes `alias` (a value in the class key) point at this device's key.
    DeviceProfile& AddAlias(const std::string& alias);

  private:
    std::string deviceClass_;
    std::string deviceName_;
    std::string alias_;
};

}  // namespace harness
