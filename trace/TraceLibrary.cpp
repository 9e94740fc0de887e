#include "trace/TraceLibrary.h"

#include "trace/NamedMutexLock.h"
#include "trace/TraceSettingsReader.h"
#include "trace/TraceWriterApi.h"
#include "trace/core/TraceDump.h"

namespace tracewriter {

namespace {

class FileSink final : public DumpSink {
  public:
    explicit FileSink(HANDLE file) : file_(file) {}
    bool Write(const uint8_t* data, size_t length) override {
        DWORD written = 0;
        return ::WriteFile(file_, data, static_cast<DWORD>(length), &written, nullptr) && written == length;
    }

  private:
    HANDLE file_;
};

// The bytes actually mapped: an area made by another process may be smaller than ours would be.
size_t MappedSize(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(view, &info, sizeof(info)) != sizeof(info)) return 0;
    return info.RegionSize;
}

}  // namespace

TraceLibrary::TraceLibrary(platform::UniqueHandle mapping, platform::MappedView view, TraceArea area,
                           const TraceSettings& settings, HMODULE module)
    : mapping_(std::move(mapping)),
      view_(std::move(view)),
      area_(std::move(area)),
      dialog_(module, settings.dialogWait, settings.dialogFlags),
      shareMutex_(::CreateMutexW(nullptr, FALSE, L"MutexToProtectSHARE")) {}

std::unique_ptr<TraceLibrary> TraceLibrary::Attach(HMODULE module) {
    const TraceSettings settings = ResolveTraceSettings(ReadTraceSettings());
    const uint32_t size = AreaSize(settings.geometry);
    // Creation and formatting happen under the directory mutex, so a process that attaches at the
    // same moment never reads a header that is not written yet.
    NamedMutexLock lock(kDumpMutexName);
    if (!lock.Held()) return nullptr;
    platform::UniqueHandle mapping(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, kAreaName));
    if (!mapping) return nullptr;
    const bool creator = ::GetLastError() != ERROR_ALREADY_EXISTS;
    platform::MappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!view) return nullptr;
    auto* base = static_cast<uint8_t*>(view.Get());
    std::optional<TraceArea> area;
    if (creator) {
        area = TraceArea::Format(base, size, settings.geometry, settings.dumpFile);
    } else {
        area = TraceArea::Attach(base, MappedSize(base));
    }
    if (!area) return nullptr;
    return std::unique_ptr<TraceLibrary>(
        new TraceLibrary(std::move(mapping), std::move(view), std::move(*area), settings, module));
}

LONG TraceLibrary::Open(LPCSTR name) {
    NamedMutexLock lock(kDumpMutexName);
    if (!lock.Held()) return kTraceNoRing;
    return area_.OpenRing(name);
}

// A record makes no system call: its slot is taken by an atomic update of the shared area (no ring
// mutex to wait for and release, two calls of the system per record, which made a traced device
// slow), and the record is copied into the slot after it, as writers on one ring hold different
// slots. The caller's last error is not touched.
LONG TraceLibrary::Trace(LONG index, LPCVOID data, LONG length) {
    if (!area_.IsRing(index) || data == nullptr || length < 0) return 0;
    const uint32_t slot = area_.ReserveSlot(static_cast<uint32_t>(index));
    area_.StoreRecord(static_cast<uint32_t>(index), slot, static_cast<const uint8_t*>(data),
                      static_cast<size_t>(length));
    return 0;
}

LONG TraceLibrary::Close(LONG index) {
    if (!area_.IsRing(index)) return 0;
    NamedMutexLock lock(kDumpMutexName);
    if (lock.Held()) area_.CloseRing(index);
    return 0;
}

LONG TraceLibrary::SaveCore(LPCSTR path) {
    NamedMutexLock lock(kDumpMutexName);
    if (!lock.Held()) return kTraceSaveFailed;
    const char* target = (path != nullptr && path[0] != '\0') ? path : area_.DumpFile().c_str();
    platform::UniqueHandle file(::CreateFileA(target, GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return kTraceSaveFailed;
    // A write that fails (a full disk) leaves the file short: that is a failed save, not a success.
    FileSink sink(file.Get());
    return WriteDump(area_, sink) ? 0 : kTraceSaveFailed;
}

LONG TraceLibrary::FileSave() {
    dialog_.Show(DumpStage::Collecting);
    if (SaveCore(nullptr) != 0) return kTraceSaveFailed;
    dialog_.Show(DumpStage::Completion);
    return 0;
}

}  // namespace tracewriter
