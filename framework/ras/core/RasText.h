// The texts of the statistics settings: profile values (EventLog, Statistics), the counter report
// (one 40-byte line per counter) and the statistics file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ras {

constexpr size_t kCounterNameLength = 28;
constexpr size_t kReportLineLength = 40;

// Event-log level of an "EventLog" profile text: blanks trimmed, case ignored; "Disable" 0,
// "Enable" 1, "Verbose<n>" with 1 <= n <= verboseLimit gives n + 1; anything else (or no value) 0.
int32_t ParseEventLogText(const std::optional<std::string>& text, int32_t verboseLimit);
// The profile text of a level: "Disable", "Enable" or "Verbose<level - 1>".
std::string EventLogText(int32_t level);

// Statistics mode of a "Statistics" profile text: "Disable" 0, "Memory" 1, "File" 2, else 0.
int32_t ParseStatisticsText(const std::optional<std::string>& text);
// The profile text of a mode: "Disable", "Memory", "File" (modes 2 and 3).
std::string StatisticsText(int32_t mode);

// One report line per counter: the 28-character name, the value right-aligned in 10 columns, CR LF.
std::string BuildCounterReport(const std::vector<std::string>& names, const uint32_t* counters, size_t count);

// A report's value field (10 characters): blanks, then at least one digit, then nothing else.
// 0 (value set) or 106. A value above 4294967295 is refused (106) rather than wrapped.
int32_t CheckCounterValue(const char* field, size_t length, uint32_t* value);

// Loads a report into counters[0..names.size()): every line must be 40 bytes ending in CR LF, name a
// counter (case ignored; the search starts after the previous match and wraps once) and carry a
// valid value. 0 with every named counter set, or 106 with no counter changed.
int32_t ParseCounterReport(const char* text, size_t length, const std::vector<std::string>& names,
                           uint32_t* counters);

// -1 no name (missing, empty, or only ':' and '\'), 1 absolute ('\' or a drive letter and ':'),
// 0 relative.
int32_t GetPathKind(std::string_view name);

// The statistics file a name stands for: no name gives "RAS" + device name + ".LOG"; a relative name
// goes after moduleDirectory (the library's folder with its trailing separator; empty when the
// library was not found, and the name stays relative). nullopt when the result would be longer than
// maxLength: a shortened path would name another file.
std::optional<std::string> MakeStatFilePath(std::string_view name, std::string_view deviceName,
                                            std::string_view moduleDirectory, size_t maxLength);

}  // namespace ras
