/*
 * Starts helper programs from the test executable's folder and waits on them with bounded
 * timeouts. ChildProcess owns the process handle, closes the thread handle at once and records the
 * start error. WaitForExit, Kill and RunAndWait build on that handle. StartClaimHolder waits for
 * either a named ready event or the child's exit.
 */
#include "tests/harness/ChildProcess.h"

#include <cstdio>

#include "tests/harness/UniqueName.h"

namespace harness {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring BesideThisProgram(const wchar_t* fileName) {
    return ProgramFolder() + L"\\" + fileName;
}

ChildProcess::ChildProcess(std::wstring commandLine, const wchar_t* folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line buffer, so the string is taken by value and
    // passed through data().
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                         &process)) {
        ::CloseHandle(process.hThread);
        process_.Reset(process.hProcess);
    } else {
        startError_ = ::GetLastError();
    }
}

std::optional<DWORD> ChildProcess::WaitForExit(DWORD timeoutMs) {
    if (!process_ || ::WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD exitCode = ~0u;
    ::GetExitCodeProcess(process_.Get(), &exitCode);
    return exitCode;
}

std::unique_ptr<ChildProcess> StartClaimHolder(const std::string& deviceClass, const std::string& name,
                                               const std::string& mode, DWORD timeoutMs) {
    // A unique name keeps each holder's ready event apart from other tests' events; the
    // manual-reset event starts unsignalled.
    const std::string readyName = UniqueName("Held");
    platform::UniqueHandle ready(::CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
    auto holder = std::make_unique<ChildProcess>(
        L"\"" + BesideThisProgram(L"remotekeyboard_claim_holder.exe") + L"\" " + wide(deviceClass) + L" " +
        wide(name) + L" " + wide(readyName) + (mode.empty() ? L"" : L" " + wide(mode)));
    if (!ready.Valid() || !holder->Started()) return nullptr;
    const HANDLE started[] = {ready.Get(), holder->Handle()};
    // Only index 0, the ready event, counts as success; the child ending first (WAIT_OBJECT_0 +
    // 1), a timeout or a failure returns null, and the holder is destroyed and so killed.
    if (::WaitForMultipleObjects(2, started, FALSE, timeoutMs) != WAIT_OBJECT_0) return nullptr;
    return holder;
}

void ChildProcess::Kill() {
    // A zero-timeout wait that times out means the process still runs; only then is it terminated,
    // with up to ten seconds allowed for it to end.
    if (process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.Get(), ~0u);
        ::WaitForSingleObject(process_.Get(), 10000);
    }
}

DWORD RunAndWait(std::wstring commandLine, DWORD timeoutMs, const wchar_t* folder) {
    ChildProcess child(commandLine, folder);
    if (!child.Started()) {
        std::fprintf(stderr, "could not start %ls: error %lu\n", commandLine.c_str(), child.StartError());
        return ~0u;
    }
    const std::optional<DWORD> exitCode = child.WaitForExit(timeoutMs);
    if (!exitCode) std::fprintf(stderr, "%ls did not end within %lu ms\n", commandLine.c_str(), timeoutMs);
    return exitCode.value_or(~0u);
}

DWORD Regsvr32(const wchar_t* fileName, bool unregister) {
    return RunAndWait(std::wstring(L"regsvr32.exe /s ") + (unregister ? L"/u " : L"") + L"\"" +
                      BesideThisProgram(fileName) + L"\"");
}

}  // namespace harness
