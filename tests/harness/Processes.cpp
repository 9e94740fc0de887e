/*
 * Finds a program's processes by their bare .exe name in a toolhelp snapshot, waits for them
 * through SYNCHRONIZE handles, and kills one only when exactly one is found. ForgetKilledServers
 * acts only under Wine: it stops and restarts the RpcSs service, polling its state for up to 30
 * seconds per step.
 */
#include "tests/harness/Processes.h"

#include <tlhelp32.h>

#include "platform/win32/Handles.h"
#include "tests/harness/PollUntil.h"

namespace harness {

std::vector<DWORD> ProcessesOf(const wchar_t* program) {
    std::vector<DWORD> found;
    platform::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // A failed snapshot gives an empty list, the same as no process, so NoProcessOfLeft then
    // answers true.
    if (!snapshot.Valid()) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW needs dwSize set before the first call.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        // The comparison ignores case and uses only the file name, so "x.exe" matches "X.EXE", but
        // a path never matches.
        if (::lstrcmpiW(entry.szExeFile, program) == 0) found.push_back(entry.th32ProcessID);
    }
    return found;
}

bool WaitForProcessEnd(DWORD processId, DWORD timeoutMs) {
    platform::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    // A process that cannot be opened counts as ended; this covers one that ended between
    // ProcessesOf and this call.
    if (!process.Valid()) return true;
    return ::WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
}

bool NoProcessOfLeft(const wchar_t* program, DWORD timeoutMs) {
    // Each process gets the full timeout in turn, so the whole wait can reach the process count
    // times timeoutMs.
    for (DWORD id : ProcessesOf(program)) {
        if (!WaitForProcessEnd(id, timeoutMs)) return false;
    }
    return true;
}

bool KillTheOneProcessOf(const wchar_t* program, DWORD timeoutMs) {
    const std::vector<DWORD> found = ProcessesOf(program);
    // No match, or two or more matches, both give false and nothing is killed.
    if (found.size() != 1) return false;
    platform::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, found[0]));
    return process.Valid() && ::TerminateProcess(process.Get(), 1) &&
           ::WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
}

namespace {

constexpr DWORD kServiceWaitMs = 30000;

// Under Wine, ntdll exports wine_get_version.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The service control manager signals nothing a test could wait on when a state is reached.
bool WaitForServiceState(SC_HANDLE service, DWORD state) {
    return PollUntil(
        [&] {
            SERVICE_STATUS status{};
            return ::QueryServiceStatus(service, &status) && status.dwCurrentState == state;
        },
        kServiceWaitMs);
}

}  // namespace

bool ForgetKilledServers() {
    // Outside Wine there is nothing to restart, so the answer is true at once.
    if (!UnderWine()) return true;
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return false;
    const SC_HANDLE service =
        ::OpenServiceW(manager, L"RpcSs", SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
    bool running = false;
    if (service != nullptr) {
        SERVICE_STATUS status{};
        ::ControlService(service, SERVICE_CONTROL_STOP, &status);
        // The service starts again only once it has stopped; if it never reaches SERVICE_STOPPED
        // in time, running stays false.
        if (WaitForServiceState(service, SERVICE_STOPPED)) {
            ::StartServiceW(service, 0, nullptr);
            running = WaitForServiceState(service, SERVICE_RUNNING);
        }
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    // Also false when the manager or RpcSs could not be opened.
    return running;
}

}  // namespace harness
