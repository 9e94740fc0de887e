/*
 * Writes and removes the registry keys that make a COM class findable by CLSID and ProgID. Both
 * server kinds register through one chain of key creations under HKEY_CLASSES_ROOT that stops at
 * the first failure. Removal and the cross-view helpers use OtherView to reach the registry view
 * of the other bitness.
 */
#include "platform/com/ServerRegistration.h"

#include "platform/win32/Registry.h"

namespace platform {
namespace {

// Each step runs only while every earlier one succeeded, so the answer is the first failing
// status, and keys written before that failure stay in place. The class key's default value is the
// description, the serverKey subkey holds the path or command line, and the ProgID subkey names
// the ProgID.
LSTATUS RegisterClassKeys(const ServerClassKeys& keys, const wchar_t* serverKey, const std::wstring& server) {
    const std::wstring clsid = ClsidToString(keys.clsid);
    UniqueRegKey classKey;
    LSTATUS status = CreateRegKey(HKEY_CLASSES_ROOT, L"CLSID\\" + clsid, KEY_WRITE, classKey);
    if (status == ERROR_SUCCESS) status = SetRegString(classKey.Get(), nullptr, keys.description);
    UniqueRegKey serverPathKey;
    if (status == ERROR_SUCCESS) status = CreateRegKey(classKey.Get(), serverKey, KEY_WRITE, serverPathKey);
    if (status == ERROR_SUCCESS) status = SetRegString(serverPathKey.Get(), nullptr, server);
    UniqueRegKey progIdUnderClass;
    if (status == ERROR_SUCCESS)
        status = CreateRegKey(classKey.Get(), L"ProgID", KEY_WRITE, progIdUnderClass);
    if (status == ERROR_SUCCESS) status = SetRegString(progIdUnderClass.Get(), nullptr, keys.progId);

    // The ProgID key mirrors the class key: its default value is the description and its CLSID
    // subkey holds the same braced string, so the class can be found from either side.
    UniqueRegKey progIdKey;
    if (status == ERROR_SUCCESS) status = CreateRegKey(HKEY_CLASSES_ROOT, keys.progId, KEY_WRITE, progIdKey);
    if (status == ERROR_SUCCESS) status = SetRegString(progIdKey.Get(), nullptr, keys.description);
    UniqueRegKey clsidUnderProgId;
    if (status == ERROR_SUCCESS)
        status = CreateRegKey(progIdKey.Get(), L"CLSID", KEY_WRITE, clsidUnderProgId);
    if (status == ERROR_SUCCESS) status = SetRegString(clsidUnderProgId.Get(), nullptr, clsid);
    return status;
}

// KEY_WOW64_32KEY or KEY_WOW64_64KEY for the view that is not this process's own; 0 on a system with
// one view (32-bit Windows).
REGSAM OtherView() {
#ifdef _WIN64
    return KEY_WOW64_32KEY;
#else
    BOOL wow64 = FALSE;
    // A failed IsWow64Process call counts as having no other view.
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
#endif
}

// HKEY_CLASSES_ROOT\CLSID as the other view holds it (empty when there is no other view or no key).
UniqueRegKey OtherViewClasses(REGSAM access) {
    UniqueRegKey classes;
    const REGSAM view = OtherView();
    // A failed open leaves the key empty, which callers read as nothing to look at.
    if (view != 0) ::RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, access | view, classes.Receive());
    return classes;
}

}  // namespace

std::wstring ClsidToString(const GUID& guid) {
    // The braced form is 38 characters, so 40 leaves room for the terminator.
    wchar_t text[40];
    swprintf(text, std::size(text), L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
             guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

LSTATUS RegisterInprocServerClass(const ServerClassKeys& keys, const std::wstring& modulePath) {
    return RegisterClassKeys(keys, L"InprocServer32", modulePath);
}

LSTATUS RegisterLocalServerClass(const ServerClassKeys& keys, const std::wstring& commandLine) {
    return RegisterClassKeys(keys, L"LocalServer32", commandLine);
}

LSTATUS UnregisterServerClass(const ServerClassKeys& keys) {
    // The ProgID key is left alone while the other view still has the CLSID, and its status then
    // counts as success.
    const LSTATUS progId =
        OtherViewRegistersClass(keys) ? ERROR_SUCCESS : DeleteRegKeyTree(HKEY_CLASSES_ROOT, keys.progId);
    const LSTATUS clsid = DeleteRegKeyTree(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidToString(keys.clsid));
    // A ProgID failure is reported ahead of a CLSID failure, and both deletions are tried either
    // way.
    return progId != ERROR_SUCCESS ? progId : clsid;
}

LSTATUS RemoveClassFromOtherView(const ServerClassKeys& keys) {
    const UniqueRegKey classes = OtherViewClasses(KEY_READ | KEY_WRITE);
    if (!classes) return ERROR_SUCCESS;
    // The view flag is passed again so that the deletion works inside the other view, not this
    // process's own.
    return DeleteRegKeyTree(classes.Get(), ClsidToString(keys.clsid), OtherView());
}

bool OtherViewRegistersClass(const ServerClassKeys& keys) {
    const UniqueRegKey classes = OtherViewClasses(KEY_READ);
    if (!classes) return false;
    UniqueRegKey found;
    return ::RegOpenKeyExW(classes.Get(), ClsidToString(keys.clsid).c_str(), 0, KEY_READ | OtherView(),
                           found.Receive()) == ERROR_SUCCESS;
}

}  // namespace platform
