/*
 * Gives a device its event log and its shared statistics counters. Open builds a Session apart
 * (event writer, named mutex, named mapping and its view, and the CKvRASCore that reads and
 * changes the block), keeps it only when every step succeeded, and fills the block from the
 * registry profile when this open created it. Every later access to the block goes through
 * UnderMutex, which holds the named mutex for that one call. Report reads only the device's level
 * under the mutex and writes to the event log after releasing it. Close counts the close under the
 * mutex, then destroys the session whatever happened.
 */
#include "framework/ras/KvRAS.h"

#include <array>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/conversion/BinaryConversionBstr.h"
#include "framework/core/ResultCodes.h"
#include "framework/ras/Win32RasHost.h"
#include "framework/ras/core/RasCore.h"
#include "framework/ras/core/RasText.h"
#include "framework/registry/RegUty.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"

namespace {

// Null C strings become empty, so any text argument may be null.
std::string Text(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

// The port as the event log shows it: without a leading "\\.\".
std::string PortText(const std::string& port) {
    // kPrefixLength is 4; the match ignores case, so "\\.\COM7" and "\\.\com7" both show as the
    // rest after the prefix.
    constexpr char kDevicePrefix[] = "\\\\.\\";
    constexpr size_t kPrefixLength = sizeof kDevicePrefix - 1;
    if (port.size() >= kPrefixLength && ::_strnicmp(port.c_str(), kDevicePrefix, kPrefixLength) == 0)
        return port.substr(kPrefixLength);
    return port;
}

// The device's named mutex is held for one operation with platform::MutexHold: an abandoned mutex
// is owned all the same, as answering a failure would leave it owned and block every later waiter.
// The block then holds whatever the last owner wrote, and its readers are bounded for that.

// Raw data travels with the entry where the event-log seam carries it (an entry with `rawData`).
template <class Entry>
auto AttachRawData(Entry& entry, const uint8_t* data, size_t size, int)
    -> decltype(entry.rawData.assign(data, data + size), void()) {
    entry.rawData.assign(data, data + size);
}
// Chosen when Entry has no rawData: callers pass 0, an int, which matches the first overload
// exactly whenever its decltype is valid, so this long overload is only the fallback and drops the
// data.
template <class Entry>
void AttachRawData(Entry&, const uint8_t*, size_t, long) {}

// The factory of the default constructor: null for a named server or when the source cannot be
// registered, so reports that pass the level filter then answer 111.
std::unique_ptr<platform::EventLogWriter> WindowsEventLog(const char* uncServer, const char* eventSource) {
    // The platform writer reports on this machine only; no device names another server.
    if (uncServer != nullptr && uncServer[0] != '\0') return nullptr;
    auto writer = std::make_unique<platform::Win32EventLogWriter>(Text(eventSource));
    if (!writer->Registered()) return nullptr;
    return writer;
}

}  // namespace

// Everything an open device holds; destroying it closes the mutex and mapping handles and
// deregisters the event source.
class CKvRAS::Session {
  public:
    std::unique_ptr<platform::EventLogWriter> writer;
    std::string portText;
    std::string deviceText;
    std::unique_ptr<ras::Win32RasHost> host;
    // The mutex and the mapping are named per class and device, so every process that opens the
    // same device shares both.
    platform::UniqueHandle mutex;
    platform::UniqueHandle mapping;
    platform::MappedView view;
    // Used when no view of the mapping can be made: counters seen by this object only.
    std::array<uint8_t, CRasBlock::kSize> privateBlock{};
    // Uses the block of view or privateBlock and the host by reference; declared after them, it is
    // destroyed before them.
    std::unique_ptr<CKvRASCore> core;

    // The view is unmapped before the mapping handle is closed.
    void DropMapping() {
        view.Reset();
        mapping.Reset();
    }
};

CKvRAS::CKvRAS() : CKvRAS(WindowsEventLog) {}

CKvRAS::CKvRAS(EventLogWriterFactory writerFactory) : writerFactory_(std::move(writerFactory)) {}

CKvRAS::~CKvRAS() {
    Close();
}

long CKvRAS::Open(const char* deviceClass, const char* deviceName, const char* displayName, const char* port,
                  const char* eventSource, const char* uncServer, long counterCount,
                  const char* const* counterNames, const char* moduleName) {
    extendedResult_ = 0;
    // A second Open answers 106 and leaves the open session as it is.
    if (session_) return OPOS_E_ILLEGAL;

    // Built apart and kept only when every step succeeded: a failure leaves the object closed and
    // the event source deregistered.
    auto session = std::make_unique<Session>();
    const bool nt = ras::IsWindowsNtFamily();
    // No writer on the 9x family or without a factory.
    if (nt && writerFactory_) session->writer = writerFactory_(uncServer, eventSource);

    std::vector<std::string> names;
    for (long i = 0; i < counterCount; ++i) {
        const char* name = counterNames == nullptr ? nullptr : counterNames[i];
        // strnlen reads at most 29 characters, so an unterminated name is not read past that; only
        // a name of exactly 28 passes, and a 29-character one is refused.
        if (name == nullptr || ::strnlen(name, ras::kCounterNameLength + 1) != ras::kCounterNameLength)
            return OPOS_E_ILLEGAL;
        // Names past the block's counter limit are still checked but not kept.
        if (names.size() < static_cast<size_t>(CRasBlock::kMaxCounters)) names.emplace_back(name);
    }

    const std::string className = Text(deviceClass);
    const std::string device = Text(deviceName);
    session->portText = PortText(Text(port));
    session->deviceText = device + Text(displayName);
    const std::string keyPath = ras::DeviceKeyPath(className, device);
    session->host = std::make_unique<ras::Win32RasHost>(keyPath, Text(moduleName));

    CRegUty profile;
    // The device's registry key must exist before any named object is made; without it Open
    // answers 109.
    if (profile.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_READ) != ERROR_SUCCESS) return OPOS_E_NOEXIST;

    // Class "POSPrinter" and device "Main" give the mutex "KvOPOS_RASMutex_POSPrinter_Main" and
    // the mapping "KvOPOS_RASData_POSPrinter_Main".
    const std::string suffix = className + "_" + device;
    session->mutex.Reset(::CreateMutexA(nullptr, FALSE, ("KvOPOS_RASMutex_" + suffix).c_str()));
    if (!session->mutex) return OPOS_E_FAILURE;
    // Held from here to the return, so another opener waits until the block is mapped and filled.
    platform::MutexHold owner(session->mutex.Get());
    if (!owner.Held()) return OPOS_E_FAILURE;

    const std::string mappingName = "KvOPOS_RASData_" + suffix;
    bool creator = false;
    // Opening comes first; only when no mapping of that name exists is one created, and only its
    // creator fills the block.
    session->mapping.Reset(::OpenFileMappingA(FILE_MAP_WRITE, FALSE, mappingName.c_str()));
    if (!session->mapping) {
        session->mapping.Reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                    static_cast<DWORD>(CRasBlock::kSize),
                                                    mappingName.c_str()));
        creator = static_cast<bool>(session->mapping);
    }
    if (session->mapping)
        session->view.Reset(::MapViewOfFile(session->mapping.Get(), FILE_MAP_WRITE, 0, 0, CRasBlock::kSize));
    uint8_t* block = static_cast<uint8_t*>(session->view.Get());
    // Reached when the mapping could not be opened or created, or could not be viewed.
    if (block == nullptr) {
        // A mapping nobody can view would only hand the next opener an unfilled block.
        session->DropMapping();
        block = session->privateBlock.data();
        // The private block starts zeroed, so it too is filled from the profile.
        creator = true;
    }

    session->core = std::make_unique<CKvRASCore>(block, std::move(names), device, *session->host);
    if (creator) {
        ras::RasProfile values;
        values.verboseLimit = profile.GetLong("VerboseLimit");
        // The EventLog setting is read only on the NT family.
        if (nt) values.eventLog = profile.GetString("EventLog");
        values.statistics = profile.GetString("Statistics");
        values.statFileName = profile.GetString("StatFileName");
        session->core->Initialise(values);
    }
    // Counts this open while the mutex is still held, whether or not this open created the block.
    session->core->CountOpen();
    profile.Close();
    // The session is kept only now; owner releases the mutex as the function returns.
    session_ = std::move(session);
    return OPOS_SUCCESS;
}

long CKvRAS::Close() {
    extendedResult_ = 0;
    if (!session_) return OPOS_E_CLOSED;
    // Stays 111 when the mutex cannot be taken; the block is then left untouched.
    long result = OPOS_E_FAILURE;
    {
        platform::MutexHold owner(session_->mutex.Get());
        if (owner.Held()) {
            result = session_->core->CountClose();
            // The view is unmapped while the mutex is still held.
            session_->DropMapping();
        }
    }
    // Runs in every case: the core, the handles and the event source go, so the object is closed
    // even after a failure.
    session_.reset();
    return result;
}

template <class Change>
long CKvRAS::UnderMutex(Change change) {
    if (!session_) return OPOS_E_CLOSED;
    platform::MutexHold owner(session_->mutex.Get());
    if (!owner.Held()) return OPOS_E_FAILURE;
    return change(*session_->core);
}

long CKvRAS::DirectIO(long command, long* pData, BSTR* pString, long conversion) {
    extendedResult_ = 0;
    if (!session_) return OPOS_E_CLOSED;
    if (pData == nullptr) return OPOS_E_ILLEGAL;

    CBinaryConversion converter;
    converter.SetMode(conversion);
    ras::RasStringArgument string;
    // Records that the caller gave a string slot, even when its text cannot be decoded.
    string.given = pString != nullptr;
    if (pString != nullptr) {
        const std::optional<std::vector<uint8_t>> bytes = BstrToBytes(converter, *pString, conversion);
        // Text that does not decode in the given conversion is not set.
        if (bytes) string.text = std::string(bytes->begin(), bytes->end());
    }

    // long is 32 bits on Windows, so the copy keeps the value; it goes back into *pData after the
    // call, whatever the result.
    int32_t data = static_cast<int32_t>(*pData);
    const long result = UnderMutex([&](CKvRASCore& core) { return core.DirectIO(command, data, string); });
    *pData = data;
    if (string.answer && pString != nullptr) {
        const std::string& answer = *string.answer;
        platform::UniqueBstr text = BytesToBstr(converter, reinterpret_cast<const uint8_t*>(answer.data()),
                                                answer.size(), conversion);
        // A conversion that yields no BSTR still hands back an empty string, not null; the
        // caller's old string is freed before it is replaced.
        if (!text) text.Reset(::SysAllocString(L""));
        ::SysFreeString(*pString);
        *pString = text.Release();
    }
    return result;
}

long CKvRAS::ReportEvent(long level, WORD type, DWORD eventId, DWORD rawSize, const void* rawData, long count,
                         const char* const* strings) {
    return Report(true, level, type, eventId, rawSize, rawData, count, strings);
}

long CKvRAS::ReportEventStrings(long level, WORD type, DWORD eventId, DWORD rawSize, const void* rawData,
                                long count, const char* const* strings) {
    return Report(false, level, type, eventId, rawSize, rawData, count, strings);
}

long CKvRAS::Report(bool withDevice, long level, WORD type, DWORD eventId, DWORD rawSize, const void* rawData,
                    long count, const char* const* strings) {
    if (!session_) return OPOS_E_CLOSED;
    int32_t deviceLevel = 0;
    // The mutex is held only to read the level; the event log is written after it is released.
    const long read = UnderMutex([&](CKvRASCore& core) {
        deviceLevel = core.Level();
        return OPOS_SUCCESS;
    });
    if (read != OPOS_SUCCESS) return read;
    // A device level of 2 and an entry level of 3 write nothing and answer 0.
    if (deviceLevel < level) return OPOS_SUCCESS;
    // Filtered-out entries answer 0 even without a writer; only entries that pass need one.
    if (!session_->writer) return OPOS_E_FAILURE;

    platform::EventLogEntry entry;
    entry.type = type;
    entry.eventId = eventId;
    // Port and device come first, then the caller's strings; a null strings array adds none.
    if (withDevice) entry.insertions = {session_->portText, session_->deviceText};
    for (long i = 0; strings != nullptr && i < count; ++i) entry.insertions.push_back(Text(strings[i]));
    if (rawData != nullptr) AttachRawData(entry, static_cast<const uint8_t*>(rawData), rawSize, 0);
    return session_->writer->Write(entry) ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

long CKvRAS::IncrementCounter(long index) {
    return AddCounter(index, 1);
}

long CKvRAS::DecrementCounter(long index) {
    return AddCounter(index, -1);
}

long CKvRAS::ClearCounter(long index) {
    return SetCounter(index, 0);
}

long CKvRAS::AddCounter(long index, long amount) {
    return UnderMutex([&](CKvRASCore& core) { return core.AddCounter(index, amount); });
}

long CKvRAS::SetCounter(long index, long value) {
    // The value is stored as unsigned: -1 becomes 4294967295.
    return UnderMutex([&](CKvRASCore& core) { return core.SetCounter(index, static_cast<uint32_t>(value)); });
}

DWORD CKvRAS::GetCounter(long index) {
    DWORD value = 0;
    UnderMutex([&](CKvRASCore& core) {
        // A bad index reads as 0, the same as a counter at 0.
        value = core.GetCounter(index).value_or(0);
        return OPOS_SUCCESS;
    });
    return value;
}

long CKvRAS::GetUserWord() {
    long word = 0;
    UnderMutex([&](CKvRASCore& core) {
        word = core.GetUserWord();
        return OPOS_SUCCESS;
    });
    return word;
}

void CKvRAS::SetUserWord(long value) {
    UnderMutex([&](CKvRASCore& core) {
        core.SetUserWord(value);
        return OPOS_SUCCESS;
    });
}
