/*
 * Writes and reads a device's registry profile under HKEY_LOCAL_MACHINE. The device key at
 * ProfileKeyPath holds the ProgID as its default value, and SetString and SetDword write values
 * into it or into one of its subkeys. An alias is a value in the class key whose data is the
 * device name. The destructor deletes the device key tree and the alias value, so the profile
 * exists only as long as the object.
 */
#include "tests/harness/DeviceProfile.h"

#include <utility>

#include "platform/win32/Handles.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Strings.h"

namespace harness {
namespace {

// Ends in a backslash, so a class name is appended directly.
const wchar_t kServiceOpos[] = L"SOFTWARE\\OLEforRetail\\ServiceOPOS\\";

platform::UniqueRegKey OpenForWrite(const std::wstring& path) {
    platform::UniqueRegKey key;
    // Full access, because callers both set values and, in the destructor, delete one.
    platform::CreateRegKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, key);
    return key;
}

// "Receipt\\Line_Chars" names a value of the subkey Receipt.
std::pair<std::wstring, std::string> SplitValueName(const std::wstring& keyPath, const std::string& name) {
    // The last backslash splits: "A\\B\\Size" gives the subkey path <device key>\A\B and the value
    // name "Size"; a name without a backslash stays in the device key.
    const size_t slash = name.rfind('\\');
    if (slash == std::string::npos) return {keyPath, name};
    return {keyPath + L"\\" + platform::WideFromAnsi(name.substr(0, slash)), name.substr(slash + 1)};
}

}  // namespace

std::wstring ProfileKeyPath(const std::string& deviceClass, const std::string& deviceName) {
    // For ("POSPrinter", "P1") this gives SOFTWARE\OLEforRetail\ServiceOPOS\POSPrinter\P1.
    return kServiceOpos + platform::WideFromAnsi(deviceClass) + L"\\" + platform::WideFromAnsi(deviceName);
}

DeviceProfile::DeviceProfile(std::string deviceClass, std::string deviceName, const std::string& progId)
    : deviceClass_(std::move(deviceClass)), deviceName_(std::move(deviceName)) {
    platform::UniqueRegKey key = OpenForWrite(ProfileKeyPath(deviceClass_, deviceName_));
    // A null value name writes the key's default value.
    platform::SetRegString(key.Get(), nullptr, platform::WideFromAnsi(progId));
}

DeviceProfile::~DeviceProfile() {
    platform::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ProfileKeyPath(deviceClass_, deviceName_));
    if (!alias_.empty()) {
        platform::UniqueRegKey classKey = OpenForWrite(kServiceOpos + platform::WideFromAnsi(deviceClass_));
        ::RegDeleteValueW(classKey.Get(), platform::WideFromAnsi(alias_).c_str());
    }
}

DeviceProfile& DeviceProfile::SetString(const std::string& name, const std::string& value) {
    const auto [path, valueName] = SplitValueName(ProfileKeyPath(deviceClass_, deviceName_), name);
    // The size passed to RegSetValueExA counts the terminating NUL, which REG_SZ data includes.
    platform::UniqueRegKey key = OpenForWrite(path);
    ::RegSetValueExA(key.Get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    return *this;
}

DeviceProfile& DeviceProfile::SetDword(const std::string& name, DWORD value) {
    const auto [path, valueName] = SplitValueName(ProfileKeyPath(deviceClass_, deviceName_), name);
    platform::UniqueRegKey key = OpenForWrite(path);
    platform::SetRegDword(key.Get(), platform::WideFromAnsi(valueName).c_str(), value);
    return *this;
}

std::optional<std::string> DeviceProfile::GetString(const std::string& name) const {
    const auto [path, valueName] = SplitValueName(ProfileKeyPath(deviceClass_, deviceName_), name);
    char value[1024] = {};
    // One byte is held back, so the zeroed buffer always ends in NUL; a value that does not fit
    // makes RegGetValueA fail, and the result is nullopt.
    DWORD size = sizeof(value) - 1;
    if (::RegGetValueA(HKEY_LOCAL_MACHINE, platform::AnsiFromWide(path).c_str(), valueName.c_str(),
                       RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::string(value);
}

DeviceProfile& DeviceProfile::AddAlias(const std::string& alias) {
    alias_ = alias;
    platform::UniqueRegKey classKey = OpenForWrite(kServiceOpos + platform::WideFromAnsi(deviceClass_));
    platform::SetRegString(classKey.Get(), platform::WideFromAnsi(alias).c_str(),
                           platform::WideFromAnsi(deviceName_));
    return *this;
}

}  // namespace harness
