// Statistics and event log of one device, as every device class embeds it.
//
// Event log: entries go to the library's event source, filtered by the device's level, with the
// port and the device name (followed by its display name) as the first two insertion strings.
// Statistics: up to 32 named counters per device in the shared block "KvOPOS_RASData_<class>_<name>"
// (guarded by the mutex "KvOPOS_RASMutex_<class>_<name>"), so every process that opens the device
// counts into the same counters; optionally saved to and loaded from a statistics file. The
// application reads and changes the settings with DirectIO 110 to 115, which the device class passes
// on unchanged.
//
// Any thread of the device may report and count. Open and Close belong to the device's own
// OpenService and Close.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/win32/EventLog.h"

class CKvRAS {
  public:
    // Makes the writer for the library's event source (uncServer null: this machine); nullptr when
    // the source cannot be registered, and reports then answer 111.
    using EventLogWriterFactory = std::function<std::unique_ptr<platform::EventLogWriter>(
        const char* uncServer, const char* eventSource)>;

    // Reports to the Windows event log.
    CKvRAS();
    explicit CKvRAS(EventLogWriterFactory writerFactory);
    ~CKvRAS();
    CKvRAS(const CKvRAS&) = delete;
    CKvRAS& operator=(const CKvRAS&) = delete;

    // Binds the device's block (the first opener on the machine fills it from the profile) and, on
    // the NT family, its event source. counterNames: counterCount names of exactly 28 characters
    // (copied). moduleName: the library whose folder holds relative statistics files.
    // 0; 106 already open or a bad counter name; 109 no device key; 111 the mutex failed. On any
    // failure the object stays closed.
    long Open(const char* deviceClass, const char* deviceName, const char* displayName, const char* port,
              const char* eventSource, const char* uncServer, long counterCount,
              const char* const* counterNames, const char* moduleName);
    // 0 (or the statistics file's result at the last close in file mode); 101 not open; 111 the
    // mutex failed (the block is left as it is). The object is closed afterwards in every case.
    long Close();

    // Statistics commands 110 to 115 (others 106); conversion: the device's BinaryConversion, in
    // which pString texts are decoded and encoded. 101 not open; 106 no pData; 111 the mutex failed.
    long DirectIO(long command, long* pData, BSTR* pString, long conversion);

    // Writes an entry when the device's level reaches `level` (else 0 and nothing written):
    // insertion strings port, device, then the caller's `count` strings. 0; 101 not open; 111 no
    // event source or the write failed.
    long ReportEvent(long level, WORD type, DWORD eventId, DWORD rawSize, const void* rawData, long count,
                     const char* const* strings);
    // The same with only the caller's strings.
    long ReportEventStrings(long level, WORD type, DWORD eventId, DWORD rawSize, const void* rawData,
                            long count, const char* const* strings);

    // 0; 101 not open; 106 index outside the device's counters; 111 the mutex failed.
    long IncrementCounter(long index);
    long DecrementCounter(long index);
    long ClearCounter(long index);
    long AddCounter(long index, long amount);
    long SetCounter(long index, long value);
    // The counter, or 0 on any error.
    DWORD GetCounter(long index);
    // The block's word free for the device class (0 on any error; the setter does nothing then).
    long GetUserWord();
    void SetUserWord(long value);

    bool IsOpened() const { return session_ != nullptr; }
    // 0 after Open, Close and DirectIO; device classes copy it into ResultCodeExtended.
    long GetExtendedResult() const { return extendedResult_; }

  private:
    class Session;

    long Report(bool withDevice, long level, WORD type, DWORD eventId, DWORD rawSize, const void* rawData,
                long count, const char* const* strings);
    // Runs one change of the block under its mutex: 101, 111 or the change's result.
    template <class Change>
    long UnderMutex(Change change);

    EventLogWriterFactory writerFactory_;
    std::unique_ptr<Session> session_;
    long extendedResult_ = 0;
};
