#include "tests/harness/DeviceProfile.h"

#include "platform/win32/Handles.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Strings.h"

namespace harness {
namespace {

const wchar_t kServiceOpos[] = L"SOFTWARE\\OLEforRetail\\ServiceOPOS\\";

platform::UniqueRegKey OpenForWrite(const std::wstring& path) {
    platform::UniqueRegKey key;
    platform::CreateRegKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, key);
    return key;
}

}  // namespace

std::wstring ProfileKeyPath(const std::string& deviceClass, const std::string& deviceName) {
    return kServiceOpos + platform::WideFromAnsi(deviceClass) + L"\\" + platform::WideFromAnsi(deviceName);
}

DeviceProfile::DeviceProfile(std::string deviceClass, std::string deviceName, const std::string& progId)
    : deviceClass_(std::move(deviceClass)), deviceName_(std::move(deviceName)) {
    platform::UniqueRegKey key = OpenForWrite(ProfileKeyPath(deviceClass_, deviceName_));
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
    platform::UniqueRegKey key = OpenForWrite(ProfileKeyPath(deviceClass_, deviceName_));
    ::RegSetValueExA(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    return *this;
}

DeviceProfile& DeviceProfile::SetDword(const std::string& name, DWORD value) {
    platform::UniqueRegKey key = OpenForWrite(ProfileKeyPath(deviceClass_, deviceName_));
    platform::SetRegDword(key.Get(), platform::WideFromAnsi(name).c_str(), value);
    return *this;
}

DeviceProfile& DeviceProfile::AddAlias(const std::string& alias) {
    alias_ = alias;
    platform::UniqueRegKey classKey = OpenForWrite(kServiceOpos + platform::WideFromAnsi(deviceClass_));
    platform::SetRegString(classKey.Get(), platform::WideFromAnsi(alias).c_str(),
                           platform::WideFromAnsi(deviceName_));
    return *this;
}

}  // namespace harness
