/*
 * The Windows side of the statistics host: the device's registry key path, the OS family test, the
 * folder of the module for relative statistics files, storing profile values in the registry, and
 * file calls passed on to RasFiles.
 */
#include "framework/ras/Win32RasHost.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/ras/RasFiles.h"
#include "framework/registry/RegUty.h"

namespace ras {

std::string DeviceKeyPath(const std::string& deviceClass, const std::string& deviceName) {
    // ("POSPrinter", "Main") gives SOFTWARE\OLEforRetail\ServiceOPOS\POSPrinter\Main; callers open
    // it under HKEY_LOCAL_MACHINE.
    return "SOFTWARE\\OLEforRetail\\ServiceOPOS\\" + deviceClass + "\\" + deviceName;
}

bool IsWindowsNtFamily() {
    // The 9x family sets the top bit of the version word.
    return (::GetVersion() & 0x80000000u) == 0;
}

Win32RasHost::Win32RasHost(std::string deviceKeyPath, std::string moduleName)
    : deviceKeyPath_(std::move(deviceKeyPath)), moduleName_(std::move(moduleName)) {}

bool Win32RasHost::IsNT() const {
    return IsWindowsNtFamily();
}

std::string Win32RasHost::ModuleDirectory() const {
    // An empty module name or a module not loaded in this process gives an empty folder.
    if (moduleName_.empty()) return {};
    const HMODULE module = ::GetModuleHandleA(moduleName_.c_str());
    if (module == nullptr) return {};
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the path was cut short, so the buffer doubles
        // (260, 520, ...) until the path fits, giving up at 32768 characters.
        if (length < path.size()) {
            const std::string full(path.data(), length);
            const size_t separator = full.find_last_of("\\/");
            // The folder keeps its trailing separator: "C:\X\lib.dll" gives "C:\X\"; a bare file
            // name gives an empty folder.
            return separator == std::string::npos ? std::string() : full.substr(0, separator + 1);
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

int32_t Win32RasHost::StoreProfile(const std::vector<std::pair<std::string, std::string>>& values) {
    CRegUty profile;
    // The key must open with the rights to set values; otherwise 111.
    if (profile.Open(HKEY_LOCAL_MACHINE, deviceKeyPath_.c_str(),
                     KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE) != ERROR_SUCCESS)
        return OPOS_E_FAILURE;
    for (const auto& [name, text] : values) {
        const int32_t written = profile.SetString(name.c_str(), text);
        // Stops at the first value that fails; the values written before it stay in the registry.
        if (written != OPOS_SUCCESS) return written;
    }
    return OPOS_SUCCESS;
}

int32_t Win32RasHost::CheckStatFile(const std::string& path) {
    return ras::CheckStatFile(path);
}

int32_t Win32RasHost::ReadStatFile(const std::string& path, std::string& contents) {
    return ras::ReadStatFile(path, contents);
}

int32_t Win32RasHost::WriteStatFile(const std::string& path, std::string_view bytes) {
    return ras::WriteStatFile(path, bytes);
}

}  // namespace ras
