// The single-cable unit's scale protocol, without Windows: the three command lines, which answer
// completes which command, the status digits, the conversion of a weight answer into the weight the
// application reads, the unit check of enabling, the profile's bounds and what a failed request
// writes to the event log.
//
// Every answer line begins with '1' and ends with CR:
//   status  "13" CR -> '1' '3' unit flag x x digit CR   (8 bytes; unit '0' pound, '1' kilogram)
//   weight  "11" CR -> '1' '1' five digits CR (8) or six digits CR (9)
//   zero    "1Z" CR -> '1' '1' result CR (4; result '0' = done)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scalesvc {

constexpr uint8_t kCr = 0x0D;

// The command letters (the second byte of a command line).
constexpr char kStatusCommand = '3';
constexpr char kWeightCommand = '1';
constexpr char kZeroCommand = 'Z';

// How a command's answer is taken, kept with the pending command (and passed to the port server,
// which does not act on it).
enum class CommandMode : int32_t {
    kNone = 0,
    kSync = 2,     // a caller waits for the answer
    kAsync = 4,    // the port-server thread runs the asynchronous chain
    kEnable = 64,  // enabling's status check waits for the answer
};

// The longest answer taken; a longer one is ignored whole.
constexpr size_t kAnswerSize = 10;
using AnswerBytes = std::array<uint8_t, kAnswerSize>;

// WeightUnit values.
constexpr int32_t kUnitGram = 1;
constexpr int32_t kUnitKilogram = 2;
constexpr int32_t kUnitOunce = 3;
constexpr int32_t kUnitPound = 4;

// OPOS codes the protocol answers with.
constexpr int32_t kSuccess = 0;
constexpr int32_t kNoHardware = 107;
constexpr int32_t kFailure = 111;
constexpr int32_t kTimeout = 112;
constexpr int32_t kBusy = 113;
constexpr int32_t kExtended = 114;
constexpr int32_t kExtendedOverweight = 201;  // ResultCodeExtended with 114
constexpr int32_t kExtendedNotSettled = 1;    // ResultCodeExtended with 112: the weight did not settle
constexpr int32_t kExtendedCancelled = 300;   // ResultCodeExtended with 111: ClearInput or disabling

// '1', the letter, CR.
std::array<uint8_t, 3> CommandLine(char letter);

// Whether `bytes` answers the command `letter`: '1' first, the second byte and the length that the
// command's answer has, CR in its place. A longer input than kAnswerSize never answers.
bool AnswersCommand(char letter, const uint8_t* bytes, size_t length);

// The status digit of a status answer (byte 6).
inline char StatusDigit(const AnswerBytes& answer) {
    return static_cast<char>(answer[6]);
}

// What a status digit means to a reading.
enum class StatusMeaning {
    kNotSettled,   // '0', '1': poll again; 112 / 1 when the time is up
    kOverweight,   // '2': 114 / 201 at once
    kForget,       // '3': poll again, the last weight is forgotten; 112 / 0 when the time is up
    kWeightReady,  // '4': the weight command follows
    kRepeatLast,   // '5': the last weight is answered again
    kOther,        // anything else: a synchronous reading fails with 111, the chain polls again
};
StatusMeaning MeaningOfDigit(char digit);

// The weight the application reads from a weight answer (the bytes after the answer, up to 10, are
// zero): five digits read as they stand, with a '0' appended in pound mode; six digits read as they
// stand, with the last one dropped in kilogram mode.
int32_t WeightFromAnswer(const AnswerBytes& answer, int32_t weightUnit);

// Enabling's status check: 0 when the unit byte (byte 2) belongs to WeightUnit's system of units
// ('1' metric: gram or kilogram; '0' imperial: ounce or pound) and the scale is not reporting flag
// '1' with status digit '0'; 111 otherwise.
int32_t CheckEnableStatus(const AnswerBytes& answer, int32_t weightUnit);

// ZeroScale's answer: 0 when the result byte (byte 2) is '0', else 111.
int32_t ZeroResult(const AnswerBytes& answer);

// Profile values with their defaults and bounds.
int32_t CommandTimeoutFromProfile(std::optional<int32_t> value);  // below 750 (or missing): 750
int32_t WeightUnitFromProfile(std::optional<int32_t> value);      // 1..4 kept, else pound (4)
int32_t MaximumWeightFromProfile(std::optional<int32_t> value);   // 1 and above kept, else 30000

// The event-log entry of a failed request; nullopt when the result writes none.
struct ScaleErrorEntry {
    uint32_t eventId = 0;
    int32_t level = 1;
    bool information = false;   // else an error entry
    bool namesRequest = false;  // %3 names the request to the scale
};
std::optional<ScaleErrorEntry> ErrorEntryFor(int32_t result, int32_t extended);

// The raw data of an entry: the request's letter, then the answer's bytes from byte 2 up to its CR,
// at most 16 bytes in all. `letter` 0: no request, no data.
std::vector<uint8_t> ErrorRawData(char letter, const AnswerBytes* answer);

}  // namespace scalesvc
