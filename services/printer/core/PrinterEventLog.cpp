/*
 * Looks up the event-log row for a result in one of three fixed tables. Code 111 and code 114 are
 * looked up by their extended code in the failure table and the extended table. Every other code
 * is looked up by itself in the status table. A code with no row gives null.
 */
#include "services/printer/core/PrinterEventLog.h"

#include <cstddef>

#include "framework/core/ResultCodes.h"

namespace printer {

const char kDefaultRequestText[] = "request to POSPrinter";

namespace {

// The short aliases keep each table row on one line.
constexpr LogType E = LogType::kError;
constexpr LogType W = LogType::kWarning;
constexpr LogType I = LogType::kInformation;

// Each row holds the code, message id, level, log type, caller string count and statistics counter
// index (-1 for none).
const LogRow kStatusRows[] = {
    {11, 0x4000000B, 2, I, 0, -1},  {21, 0x40000015, 2, I, 0, -1},  {22, 0x40000016, 2, I, 0, -1},
    {24, 0x40000018, 2, I, 0, -1},  {25, 0x40000019, 2, I, 0, -1},  {27, 0x4000001B, 2, I, 0, -1},
    {28, 0x4000001C, 2, I, 0, -1},  {106, 0x4000006A, 2, I, 0, -1}, {107, 0xC000006B, 1, E, 0, -1},
    {109, 0x8000006D, 1, W, 1, -1}, {112, 0xC0000070, 1, E, 0, 5},
};

// This table is keyed by extended code; the row for 0 serves a failure given with no extended
// code, since extended defaults to 0.
const LogRow kFailureRows[] = {
    {0, 0xC000006F, 1, E, 1, -1},   {300, 0xC000012C, 1, E, 0, 6},  {301, 0xC000012D, 1, E, 0, 7},
    {302, 0xC000012E, 1, E, 0, 8},  {303, 0xC000012F, 1, E, 0, 9},  {304, 0xC0000130, 1, E, 0, 10},
    {305, 0x80000131, 1, W, 0, 12}, {306, 0x80000132, 1, W, 0, 11}, {307, 0xC0000133, 1, E, 0, -1},
    {308, 0xC0000134, 1, E, 0, 13}, {311, 0x80000137, 1, W, 0, 7},  {312, 0x80000138, 1, W, 0, 7},
    {313, 0x80000139, 1, W, 0, 7},  {315, 0x8000013B, 1, E, 0, 14},
};

// This table is keyed by the extended code that comes with code 114.
const LogRow kExtendedRows[] = {
    {201, 0x400000C9, 2, I, 0, -1}, {202, 0x400000CA, 2, I, 0, -1}, {203, 0x400000CB, 2, I, 0, -1},
    {204, 0x400000CC, 2, I, 0, -1}, {205, 0x400000CD, 2, I, 0, -1}, {206, 0x400000CE, 2, I, 1, -1},
    {207, 0x400000CF, 2, I, 1, -1},
};

// A linear scan that returns the first row with a matching code, or null when none matches.
template <size_t N>
const LogRow* Find(const LogRow (&rows)[N], int32_t code) {
    for (const LogRow& row : rows) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

}  // namespace

const LogRow* FindLogRow(int32_t code, int32_t extended) {
    if (code == OPOS_E_FAILURE) return Find(kFailureRows, extended);
    if (code == OPOS_E_EXTENDED) return Find(kExtendedRows, extended);
    return Find(kStatusRows, code);
}

}  // namespace printer
