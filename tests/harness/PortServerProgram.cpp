#include "tests/harness/PortServerProgram.h"

#include "tests/harness/ChildProcess.h"

namespace harness {

DWORD RunPortServer(const wchar_t* program, const wchar_t* option) {
    return RunAndWait(L"\"" + BesideThisProgram(program) + L"\" " + option);
}

bool ProgIdRegistered(const wchar_t* progId) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(progId) + L"\\CLSID";
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

PortServerRegistration::PortServerRegistration(std::wstring program)
    : program_(std::move(program)), result_(RunPortServer(program_.c_str(), L"-regserver")) {}

PortServerRegistration::~PortServerRegistration() {
    RunPortServer(program_.c_str(), L"/UnregServer");
}

RunningPortServer::RunningPortServer(const wchar_t* progId) {
    CLSID clsid;
    if (FAILED(::CLSIDFromProgID(progId, &clsid))) return;
    // Held as IDispatch: under Wine, the server withdrawing an interface that no object has any more
    // can wait for ever on a call it still counts, and a run opens and closes its objects many times.
    ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object_.ReceiveVoid());
}

}  // namespace harness
