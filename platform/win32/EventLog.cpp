/*
 * Registers an event source at construction, reports entries through ReportEventA, and deregisters
 * at destruction; after a failed registration every Write returns false.
 */
#include "platform/win32/EventLog.h"

#include <climits>

namespace platform {

Win32EventLogWriter::Win32EventLogWriter(const std::string& sourceName)
    : source_(::RegisterEventSourceA(nullptr, sourceName.c_str())) {}

Win32EventLogWriter::~Win32EventLogWriter() {
    if (source_ != nullptr) ::DeregisterEventSource(source_);
}

bool Win32EventLogWriter::Write(const EventLogEntry& entry) {
    // ReportEventA takes the string count as a WORD and the data size as a DWORD, so larger inputs
    // are refused rather than truncated.
    if (source_ == nullptr || entry.insertions.size() > USHRT_MAX) return false;
    std::vector<LPCSTR> strings;
    strings.reserve(entry.insertions.size());
    for (const auto& text : entry.insertions) strings.push_back(text.c_str());
    if (entry.rawData.size() > UINT_MAX) return false;
    return ::ReportEventA(source_, entry.type, entry.category, entry.eventId, nullptr,
                          static_cast<WORD>(strings.size()), static_cast<DWORD>(entry.rawData.size()),
                          strings.empty() ? nullptr : strings.data(),
                          entry.rawData.empty() ? nullptr : const_cast<uint8_t*>(entry.rawData.data())) != FALSE;
}

}  // namespace platform
