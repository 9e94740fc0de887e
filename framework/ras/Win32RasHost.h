// The statistics logic's surroundings on Windows: the device's profile key under
// HKEY_LOCAL_MACHINE, the library's folder and the statistics files.
#pragma once

#include <string>

#include "framework/ras/core/RasHost.h"

namespace ras {

// "SOFTWARE\OLEforRetail\ServiceOPOS\<class>\<name>".
std::string DeviceKeyPath(const std::string& deviceClass, const std::string& deviceName);
bool IsWindowsNtFamily();

class Win32RasHost final : public IRasHost {
  public:
    // moduleName: the library whose folder holds relative statistics files (as GetModuleHandle
    // finds it; without an extension ".dll" is assumed).
    Win32RasHost(std::string deviceKeyPath, std::string moduleName);

    bool IsNT() const override;
    std::string ModuleDirectory() const override;
    int32_t StoreProfile(const std::vector<std::pair<std::string, std::string>>& values) override;
    int32_t CheckStatFile(const std::string& path) override;
    int32_t ReadStatFile(const std::string& path, std::string& contents) override;
    int32_t WriteStatFile(const std::string& path, std::string_view bytes) override;

  private:
    std::string deviceKeyPath_;
    std::string moduleName_;
};

}  // namespace ras
