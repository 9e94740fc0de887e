#include "tests/harness/RunLeftovers.h"

#include <cstdio>
#include <cwchar>
#include <mutex>
#include <set>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/Processes.h"

namespace harness {

namespace {

// Set for every process of a run that its outermost test program checks.
constexpr wchar_t kCheckedRun[] = L"TALLYRA_CHECKED_RUN";
constexpr DWORD kEndWaitMs = 10000;

std::wstring Lower(std::wstring text) {
    if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring FileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool InFolder(const std::wstring& path, const std::wstring& folder) {
    const std::wstring lowerPath = Lower(path);
    const std::wstring lowerFolder = Lower(folder);
    return lowerPath.size() > lowerFolder.size() &&
           lowerPath.compare(0, lowerFolder.size(), lowerFolder) == 0 &&
           (lowerPath[lowerFolder.size()] == L'\\' || lowerPath[lowerFolder.size()] == L'/');
}

// The servers that a killed client holds: process-wide on purpose, as any test may add one and the
// check at the program's end reads them.
struct HeldServers {
    std::mutex lock;
    std::set<std::wstring> programs;  // lower case
};

HeldServers& Held() {
    static HeldServers held;
    return held;
}

bool IsHeld(const std::wstring& program) {
    HeldServers& held = Held();
    const std::lock_guard<std::mutex> guard(held.lock);
    return held.programs.count(Lower(program)) != 0;
}

// The identifiers of the job's running processes (a run starts far fewer than the largest room).
std::vector<DWORD> JobProcesses(HANDLE job) {
    constexpr size_t kLargestRoom = 1 << 16;
    for (size_t room = 64;; room *= 2) {
        // The list's two counts take at most two of its entries' room.
        std::vector<ULONG_PTR> buffer(room + 2);
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
        const BOOL complete =
            ::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                        static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr);
        if (!complete && ::GetLastError() != ERROR_MORE_DATA) return {};
        if (list->NumberOfProcessIdsInList < list->NumberOfAssignedProcesses && room < kLargestRoom) continue;
        std::vector<DWORD> ids;
        for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
            ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
        }
        return ids;
    }
}

std::wstring ImagePath(HANDLE process) {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    return ::QueryFullProcessImageNameW(process, 0, path, &length) ? std::wstring(path, length)
                                                                   : std::wstring();
}

void EndProcess(HANDLE process) {
    ::TerminateProcess(process, ~0u);
    ::WaitForSingleObject(process, kEndWaitMs);
}

// A new folder "<program folder>\temp\<program>-<process id>-<n>"; empty when none could be made.
std::wstring MakeTempFolder() {
    const std::wstring base = ProgramFolder() + L"\\temp";
    ::CreateDirectoryW(base.c_str(), nullptr);
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program = FileName(self);
    program = program.substr(0, program.find_last_of(L'.'));
    // Another prefix (another Wine server) may run a process with the same identifier.
    for (int n = 0; n < 100; ++n) {
        const std::wstring folder = base + L"\\" + program + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                                    L"-" + std::to_wstring(n);
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return L"";
}

// The names of the files and folders below `folder` (each after `relative`), removing each.
void TakeTree(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>& names) {
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        names.push_back(relative + name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            TakeTree(path, relative + name + L"\\", names);
            ::RemoveDirectoryW(path.c_str());
        } else {
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(path.c_str());
        }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
}

void PrintList(const char* what, const std::vector<std::wstring>& names) {
    std::fprintf(stderr, "\n%s:\n", what);
    for (const std::wstring& name : names) std::fprintf(stderr, "  %ls\n", name.c_str());
}

}  // namespace

void ServerHeldByKilledClient(const wchar_t* program) {
    HeldServers& held = Held();
    const std::lock_guard<std::mutex> guard(held.lock);
    held.programs.insert(Lower(program));
}

RunLeftovers::RunLeftovers() {
    wchar_t mark[2] = {};
    if (::GetEnvironmentVariableW(kCheckedRun, mark, 2) != 0) return;  // a peer: its starter checks
    checks_ = true;
    ::SetEnvironmentVariableW(kCheckedRun, L"1");
    wchar_t bound[16] = {};
    const DWORD boundLength = ::GetEnvironmentVariableW(L"TALLYRA_LEFTOVER_BOUND_MS", bound, 16);
    if (boundLength > 0 && boundLength < 16) {
        boundMs_ = static_cast<DWORD>(std::wcstoul(bound, nullptr, 10));
    }
    job_.Reset(::CreateJobObjectW(nullptr, nullptr));
    followed_ = job_.Valid() && ::AssignProcessToJobObject(job_.Get(), ::GetCurrentProcess());
    wchar_t folder[MAX_PATH] = {};
    const DWORD folderLength = ::GetCurrentDirectoryW(MAX_PATH, folder);
    startFolder_ = folderLength > 0 && folderLength < MAX_PATH ? folder : ProgramFolder();
    temp_ = MakeTempFolder();
    if (!temp_.empty()) {
        ::SetEnvironmentVariableW(L"TMP", temp_.c_str());
        ::SetEnvironmentVariableW(L"TEMP", temp_.c_str());
    }
}

RunLeftovers::Found RunLeftovers::EndProcesses(DWORD boundMs) {
    Found found;
    if (!followed_) return found;
    const std::wstring folder = ProgramFolder();
    const ULONGLONG deadline = ::GetTickCount64() + boundMs;
    for (DWORD id : JobProcesses(job_.Get())) {
        if (id == ::GetCurrentProcessId()) continue;
        // Wine answers IsProcessInJob only with the full query right.
        platform::UniqueHandle process(::OpenProcess(
            SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION,
            FALSE, id));
        if (!process.Valid()) continue;  // ended already
        // The list is old by the time an identifier is opened (the waits below take seconds), and
        // Wine soon gives the identifier of a process that ended to a new one: perhaps another test
        // program's in the same prefix, or a helper it started, which must not be ended from here.
        BOOL inJob = TRUE;
        if (::IsProcessInJob(process.Get(), job_.Get(), &inJob) && !inJob) continue;
        // Wine's own programs (its desktop, its services) may start as the run's, and stay.
        const std::wstring path = ImagePath(process.Get());
        if (!InFolder(path, folder)) continue;
        const std::wstring name = FileName(path);
        if (IsHeld(name)) {
            EndProcess(process.Get());
            found.held.push_back(name);
            found.ended = true;
            continue;
        }
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (::WaitForSingleObject(process.Get(), left) == WAIT_OBJECT_0) continue;
        found.running.push_back(name);
        EndProcess(process.Get());
        found.ended = true;
    }
    return found;
}

bool RunLeftovers::RemoveTemp(std::vector<std::wstring>& left) const {
    if (temp_.empty()) return true;
    // A test may have left the working folder in it (an open-file dialog moves it to the chosen
    // file's folder), which would keep the folder.
    ::SetCurrentDirectoryW(startFolder_.c_str());
    TakeTree(temp_, L"", left);
    return ::RemoveDirectoryW(temp_.c_str()) != 0;
}

int RunLeftovers::Check() {
    if (!checks_) return 0;
    const Found found = EndProcesses(boundMs_);
    // An ended local server stays registered with Wine's RPC service; a later activation in this
    // prefix would reach the dead process.
    const bool forgotten = !found.ended || ForgetKilledServers();
    std::vector<std::wstring> files;
    const bool removed = RemoveTemp(files);

    if (!found.held.empty()) PrintList("ended, held by a killed client", found.held);
    bool clean = true;
    if (!followed_) {
        std::fprintf(stderr, "\nthe run's processes cannot be followed: no job object\n");
        clean = false;
    }
    if (temp_.empty()) {
        std::fprintf(stderr, "\nthe run has no temporary folder of its own\n");
        clean = false;
    }
    if (!found.running.empty()) {
        PrintList("processes the run started still ran at its end (ended now)", found.running);
        clean = false;
    }
    if (!forgotten) {
        std::fprintf(stderr, "\nthe RPC service did not restart after the ended processes\n");
        clean = false;
    }
    if (!files.empty()) {
        PrintList("files the run left in its temporary folder (removed now)", files);
        clean = false;
    }
    if (!removed) {
        std::fprintf(stderr, "\nthe run's temporary folder stays: %ls\n", temp_.c_str());
        clean = false;
    }
    return clean ? 0 : 1;
}

}  // namespace harness
