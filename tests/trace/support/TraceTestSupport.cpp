/*
 * Gives the Windows trace tests paths beside the test program, a scratch folder, child-process
 * runs, a per-test registry key and a read-only view of the shared trace mapping. TempFolder and
 * DumpSettingsKey work by scope: what they create or clear is removed again when they are
 * destroyed. TraceAreaView only opens a mapping that already exists, so a test calls MapTraceArea
 * on a loaded TraceWriter first, then reads through U32, U16 and Text.
 */
#include "tests/trace/support/TraceTestSupport.h"

#include <cstring>

#include "platform/win32/Registry.h"
#include "tests/harness/ChildProcess.h"
#include "trace/TraceWriterApi.h"

namespace tracetest {

namespace {
const wchar_t kSettingsKey[] = L"SOFTWARE\\Korvane\\Tallyra\\Dump";
}

std::wstring ProgramFolder() {
    return harness::ProgramFolder();
}

std::wstring TraceWriterPath() {
    return ProgramFolder() + L"\\tracewriter\\TraceWriter.dll";
}

std::wstring ClientPath() {
    return ProgramFolder() + L"\\trace_test_client.exe";
}

TempFolder::TempFolder() {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // Each attempt adds the process id and a counter, for example tracetest-4242-0 and then
    // tracetest-4242-1. The loop ends only when CreateDirectoryW makes a new folder, so a folder
    // left by an earlier run is skipped rather than reused.
    for (unsigned attempt = 0; path_.empty(); ++attempt) {
        std::wstring candidate = std::wstring(temp) + L"tracetest-" +
                                 std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) path_ = candidate;
    }
}

TempFolder::~TempFolder() {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Only files directly inside are deleted and subfolders are passed over, so
            // RemoveDirectoryW below succeeds only when no subfolder is left.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileW(File(found.cFileName).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path_.c_str());
}

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                 DWORD timeoutMs) {
    // The program path is quoted so a path with spaces stays one token; the arguments are appended
    // unchanged.
    return harness::RunAndWait(L"\"" + program + L"\" " + arguments, timeoutMs, folder.c_str());
}

DumpSettingsKey::DumpSettingsKey() {
    // Deleting here as well starts each test with no key, whatever an earlier run left behind.
    platform::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, kSettingsKey);
}

DumpSettingsKey::~DumpSettingsKey() {
    platform::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, kSettingsKey);
}

void DumpSettingsKey::SetDword(const wchar_t* name, DWORD value) {
    platform::UniqueRegKey key;
    if (platform::CreateRegKey(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_WRITE, key) == ERROR_SUCCESS) {
        platform::SetRegDword(key.Get(), name, value);
    }
}

void DumpSettingsKey::SetString(const wchar_t* name, const std::wstring& value) {
    platform::UniqueRegKey key;
    if (platform::CreateRegKey(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_WRITE, key) == ERROR_SUCCESS) {
        platform::SetRegString(key.Get(), name, value);
    }
}

bool TraceAreaExists() {
    // Opening by name succeeds only while some process holds the mapping; the handle closes when
    // the function returns.
    platform::UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"DUMPDLLFILEMAP"));
    return mapping.Valid();
}

void MapTraceArea(HMODULE traceWriter) {
    const auto close = reinterpret_cast<OPOSTraceCloseExFn>(
        reinterpret_cast<void*>(::GetProcAddress(traceWriter, "OPOSTraceCloseEx")));
    // The call is made only for its effect of mapping the area; without the export nothing
    // happens.
    if (close != nullptr) close(-1);
}

TraceAreaView::TraceAreaView() : mapping_(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"DUMPDLLFILEMAP")) {
    if (!mapping_) return;
    view_.Reset(::MapViewOfFile(mapping_.Get(), FILE_MAP_READ, 0, 0, 0));
    MEMORY_BASIC_INFORMATION info{};
    // RegionSize is counted in whole pages, so Size can be larger than what the writer uses; it
    // stays 0 when the mapping or the view is missing.
    if (view_ && ::VirtualQuery(view_.Get(), &info, sizeof(info)) == sizeof(info)) size_ = info.RegionSize;
}

uint32_t TraceAreaView::U32(size_t offset) const {
    uint32_t value = 0;
    // memcpy allows offsets that are not aligned; nothing checks offset + 4 against Size, so
    // callers must.
    std::memcpy(&value, Bytes() + offset, sizeof(value));
    return value;
}

uint16_t TraceAreaView::U16(size_t offset) const {
    uint16_t value = 0;
    std::memcpy(&value, Bytes() + offset, sizeof(value));
    return value;
}

std::string TraceAreaView::Text(size_t offset, size_t length) const {
    const char* text = reinterpret_cast<const char*>(Bytes() + offset);
    // strnlen stops at the first zero or after length bytes, so text with no terminator gives
    // exactly length characters.
    return std::string(text, strnlen(text, length));
}

std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    platform::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return bytes;
    LARGE_INTEGER size{};
    // Files over 64 << 20 = 67,108,864 bytes are refused. Like a missing file or a short read,
    // they give an empty vector, the same result as an empty file.
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart > (64 << 20)) return bytes;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
         read != bytes.size())) {
        bytes.clear();
    }
    return bytes;
}

}  // namespace tracetest
