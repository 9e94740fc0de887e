// What a ScaleScannerPort document decides from its profile, its unit and its arguments, without a
// line, a thread or a registry: the profile values and their defaults, the unit codes, the checks of
// DirectIO's setting and of ReadPort's arguments, and the scale's ReadPort queue (answers and line
// error records, taken oldest first and cut to the caller's maximum). The document applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/ProfileSource.h"
#include "portservers/shell/core/SoifProperties.h"

namespace ssport {

// The document's version number (major x 1000000 + minor x 1000 + revision), property 101.
constexpr int32_t kDocumentVersion = 1003001;

// The units a document serves; unit 0, the unit itself, has no document.
constexpr int32_t kUnitScanner = 1;
constexpr int32_t kUnitScale = 2;
constexpr bool IsDocumentUnit(int32_t unit) {
    return unit == kUnitScanner || unit == kUnitScale;
}
// The units WritePort takes (its record goes out under the document's own client id whatever it is).
constexpr bool IsWritePortUnit(int32_t unit) {
    return unit >= 0 && unit <= kUnitScale;
}

// The unit's code in names: "GNL", "SCN", "SCL" for units 0..2; empty outside.
std::string_view UnitCode(int32_t unit);

struct DocumentProfile {
    std::string port = "COM1";
    std::string initString = "9600,E,7,2";
    int32_t initialDelayTime = 7000;  // ms; the first document on a port waits this long at most
    int32_t messageInterval = 400;    // ms; the delivery thread's idle wake
    bool traceEnable = true;
    bool traceTick = false;
};

// The profile values; a missing or empty text takes its default, Initial_DelayTime missing or below
// 0 becomes 7000, Message_Interval below 50 (or missing) becomes 400.
DocumentProfile ReadDocumentProfile(const ProfileSource& key);

// The document's trace name: the port followed by the unit's code (COM1 and unit 2: "COM1SCL").
std::string DocumentTraceName(std::string_view port, int32_t unit);

// The class value a document keeps (index 10001, 0 or 1); index 10002 reads 0 and cannot be set.
constexpr int32_t kClassValue = 10001;
constexpr int32_t kFixedClassValue = 10002;
// The class strings, empty.
constexpr int32_t kClassString1 = 1010001;
constexpr int32_t kClassString2 = 1010002;

// How SetPropertyNumber treats an index: DataEventEnabled, DeviceEnabled and AutoDisable need an
// opened document; FreezeEvents, BinaryConversion, PowerNotify and the class value do not; every
// other index (ResponseEnabled among them) is refused.
portshell::SetAccess SetAccessOf(int32_t index);

// DirectIO's commands that send a scanner setting.
constexpr bool IsSettingCommand(int32_t command) {
    return command == 1 || command == 2;
}
// The longest record the line writes.
constexpr int32_t kMaxSettingLength = 125;
// A setting's byte count must name bytes the text holds and fit one record: 1..min(length, 125).
constexpr bool IsSettingCount(int32_t count, size_t textLength) {
    return count >= 1 && count <= kMaxSettingLength && static_cast<size_t>(count) <= textLength;
}

// ReadPort's result when the oldest record was a line error: 107 when CTS was up at the time (a
// failed write or read), 111 when it was down.
constexpr int32_t LineErrorResult(bool ctsUp) {
    return ctsUp ? 107 : 111;
}

// What one ReadPort call took.
struct ReadPortAnswer {
    int32_t result = 0;  // 0, or the line error's result
    int32_t count = 0;   // bytes copied to the caller
};

// The scale document's ReadPort queue: the scale's answers (each with its carriage return) and the
// line error records, oldest first. It holds no lock: the document guards it with its read lock and
// sets or resets its output-result event under the same lock.
class ReadPortQueue {
  public:
    // Answers beyond this many wait nowhere: a scale service that stops reading must not make the
    // port server grow without end.
    static constexpr size_t kMaxQueued = 1024;

    // False when the queue is full or memory is short; the answer is then dropped.
    bool PushAnswer(const uint8_t* bytes, size_t size);
    // A line error record (result 107 or 111 per LineErrorResult); false as PushAnswer.
    bool PushLineError(bool ctsUp);

    // Takes the oldest record: an answer gives up to `max` of its bytes in `out` (the rest of a
    // longer answer is lost), a line error its result with count 0, an empty queue result and count
    // 0. The caller checks that max is at least 1.
    ReadPortAnswer Take(int32_t max, std::vector<uint8_t>* out);

    bool Empty() const { return records_.empty(); }
    size_t Size() const { return records_.size(); }
    void Clear() { records_.clear(); }

  private:
    struct Record {
        std::vector<uint8_t> bytes;
        int32_t lineError = 0;  // 0 for an answer, else ReadPort's result
    };
    std::deque<Record> records_;
};

}  // namespace ssport
