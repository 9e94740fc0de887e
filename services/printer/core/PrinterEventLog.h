// The printer's event-log rows: which message, level gate, type, caller strings and statistics
// counter belong to a status value, a ResultCode or an extended code.
#pragma once

#include <cstdint>

namespace printer {

enum class LogType { kError, kWarning, kInformation };

struct LogRow {
    int32_t code;
    uint32_t messageId;
    int32_t level;
    LogType type;
    int32_t strings;  // insertion strings the caller supplies (%3)
    int32_t counter;  // statistics counter to increment, -1 for none
};

// code 111 or 114 (a ResultCode): the row of the extended code; any other code (a StatusUpdate value
// or a ResultCode) its own row. Null when there is none: nothing is logged.
const LogRow* FindLogRow(int32_t code, int32_t extended = 0);

// %3 of message 0xC000006F when the caller gives none.
extern const char kDefaultRequestText[];

}  // namespace printer
