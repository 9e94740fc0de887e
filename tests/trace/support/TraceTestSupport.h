// What the Windows trace tests share: where TraceWriter.dll and the client program are, scratch
// folders, child processes with a bounded wait, the configuration key and a read-only look at the
// machine-wide trace area.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"

namespace tracetest {

std::wstring ProgramFolder();
// The built TraceWriter.dll (kept in bin\tracewriter so that other test programs do not load it).
std::wstring TraceWriterPath();
// The helper program trace_test_client.exe beside the test program.
std::wstring ClientPath();

// A fresh folder under %TEMP%, removed with its files at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return path_; }
    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

// Runs a program in a folder of its own and answers its exit code; 0xFFFFFFFF when it could not be
// started or did not end within the time-out (it is then ended).
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                 DWORD timeoutMs = 60000);

// HKLM "SOFTWARE\Korvane\Tallyra\Dump" for one test: values set on demand, the key deleted at the end.
class DumpSettingsKey {
  public:
    DumpSettingsKey();
    ~DumpSettingsKey();
    DumpSettingsKey(const DumpSettingsKey&) = delete;
    DumpSettingsKey& operator=(const DumpSettingsKey&) = delete;
    void SetDword(const wchar_t* name, DWORD value);
    void SetString(const wchar_t* name, const std::wstring& value);
};

// True while some process maps "DUMPDLLFILEMAP".
bool TraceAreaExists();

// TraceWriter maps the trace area on its first call; this is a call that does nothing else.
void MapTraceArea(HMODULE traceWriter);

// A read-only view of the whole trace area while it exists.
class TraceAreaView {
  public:
    TraceAreaView();
    bool Valid() const { return view_.Valid(); }
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(view_.Get()); }
    size_t Size() const { return size_; }
    uint32_t U32(size_t offset) const;
    uint16_t U16(size_t offset) const;
    std::string Text(size_t offset, size_t length) const;  // up to the first zero

  private:
    platform::UniqueHandle mapping_;
    platform::MappedView view_;
    size_t size_ = 0;
};

std::vector<uint8_t> ReadFileBytes(const std::wstring& path);

}  // namespace tracetest
