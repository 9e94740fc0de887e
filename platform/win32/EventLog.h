// The event-log seam. Services write their entries through an EventLogWriter; the Windows one
// reports under the library's event source, and tests capture entries instead (the event log
// under Wine keeps nothing).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct EventLogEntry {
    WORD type = EVENTLOG_ERROR_TYPE;  // EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE
    WORD category = 0;
    DWORD eventId = 0;
    std::vector<std::string> insertions;  // ANSI code-page text, %1, %2, ... of the message
    std::vector<uint8_t> rawData;         // binary data shown with the entry
};

class EventLogWriter {
  public:
    virtual ~EventLogWriter() = default;
    virtual bool Write(const EventLogEntry& entry) = 0;
};

// Reports to the Windows event log under one event source.
class Win32EventLogWriter final : public EventLogWriter {
  public:
    explicit Win32EventLogWriter(const std::string& sourceName);
    ~Win32EventLogWriter() override;
    Win32EventLogWriter(const Win32EventLogWriter&) = delete;
    Win32EventLogWriter& operator=(const Win32EventLogWriter&) = delete;

    bool Registered() const { return source_ != nullptr; }
    bool Write(const EventLogEntry& entry) override;

  private:
    HANDLE source_ = nullptr;
};

}  // namespace platform
