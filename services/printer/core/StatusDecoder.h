// Decodes the printer's answer to one request: done or failed (ResultCode, extended code, ErrorLevel),
// the StatusUpdates its sensor bits cause, the event-log entries, and the saved answer pairs. It keeps
// the sensor states so that each change is reported once.
#pragma once

#include <cstdint>
#include <vector>

#include "services/printer/core/PrinterEventLog.h"
#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/PrinterProfile.h"

namespace printer {

struct DecoderConfig {
    PrinterModel model;
    bool coverSensor = false;
    bool jrnEmptySensor = false, jrnNearEndSensor = false;
    bool recEmptySensor = false, recNearEndSensor = false;
    bool slipStation = false, slpEmptySensor = false;
    int32_t versionBehavior = kDefaultVersionBehavior;
    bool resultExpand = false;
};

struct SensorState {
    bool coverOpen = false;
    bool jrnEmpty = false, jrnNearEnd = false;
    bool recEmpty = false, recNearEnd = false;
    bool slpEmpty = false, slpNearEnd = false;
};

// What the decoder needs of the request an answer belongs to.
struct RequestView {
    char type = 'S';
    int32_t station = 0;
    uint8_t command = 0;  // 0 for a raw request
    bool framed = false;
    uint8_t argument = 0;  // packet byte 3 of a framed packet
};

// One event-log entry: ResultCode (or status value) and extended code as FindLogRow takes them.
struct LogEntry {
    int32_t code = 0;
    int32_t extended = 0;
    bool operator==(const LogEntry& o) const { return code == o.code && extended == o.extended; }
};

struct Decoded {
    bool done = true;
    int32_t resultCode = 0;  // 0, 111 or 114
    int32_t extended = 0;    // as reported (311..315 already mapped to 301 where the profile says)
    int32_t errorLevel = 1;
    std::vector<int32_t> statusUpdates;
    std::vector<LogEntry> log;  // sensor entries, then the error's entry (before the 301 mapping)
    bool initialised = false;   // class 0x60: the printer initialised itself
    bool counterData = false;   // class 0x30 on a thermal printer: counter bytes follow
};

class StatusDecoder {
  public:
    explicit StatusDecoder(const DecoderConfig& config) : config_(config) {}

    Decoded Decode(const RequestView& request, Answer answer);

    // The 311..315 to 301 rule of older profiles.
    int32_t ReportedExtended(int32_t extended) const;

    const SensorState& Sensors() const { return sensors_; }
    SensorState& Sensors() { return sensors_; }
    Answer NormalPair() const { return normal_; }
    Answer ConditionPair() const { return condition_; }
    Answer InformationPair() const { return information_; }
    // Before a raw sensor poll: the pairs read afterwards are the poll's.
    void ClearSavedPairs() { normal_ = condition_ = Answer{}; }

  private:
    int32_t ErrorCodeFromAnswer(Answer a, int32_t& level, const RequestView& r) const;
    int32_t TrackThermalSensors(Answer a, uint8_t cls, int32_t code, Decoded& out);
    void TrackNearEnd(Answer a, int32_t bits, Decoded& out);
    void TrackDotSensors(Answer a, Decoded& out);
    void Report(int32_t status, bool log, Decoded& out);

    DecoderConfig config_;
    SensorState sensors_;
    Answer normal_, condition_, information_;
};

}  // namespace printer
