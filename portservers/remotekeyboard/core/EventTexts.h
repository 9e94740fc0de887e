// The texts of the port server's event-log entry for a failed back-call: the unit labels and the
// error-class names, in Japanese (code page 932 bytes) on a Japanese system and in English
// otherwise, and the insertion strings of the entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rkbd {

// "The %4 in the execution of %3 occurred on %2 connected to %1." in RemoteKeyboardService's
// message table.
constexpr uint32_t kEventBackCallFailed = 0xC00003E9;

constexpr uint32_t kJapaneseCodePage = 932;
constexpr bool IsJapaneseCodePage(uint32_t ansiCodePage) {
    return ansiCodePage == kJapaneseCodePage;
}

// The label of a document unit 1..6; empty for any other number.
std::string_view UnitLabel(int32_t unit, bool japanese);

// The name of a back-call error class 1..5 (automation, dispatch, memory, framework, other);
// empty for any other class.
std::string_view ErrorClassText(int32_t errorClass, bool japanese);

// The strings every entry of a document starts with: %1 the port, %2 the device name followed
// directly by the unit's label.
std::vector<std::string> DocumentInsertionStrings(std::string_view port, std::string_view deviceName,
                                                  int32_t unit, bool japanese);

// One event-log entry as the event log takes it.
struct EventLogEntry {
    uint32_t eventId = 0;
    std::vector<std::string> strings;
    std::vector<uint8_t> rawData;
};

// The entry for a back-call (method) that failed with an error class and code: the document's two
// strings, the method, the class's name; the code as four little-endian bytes of raw data unless 0.
EventLogEntry BackCallFailureEntry(const std::vector<std::string>& documentStrings, std::string_view method,
                                   int32_t errorClass, int32_t errorCode, bool japanese);

}  // namespace rkbd
