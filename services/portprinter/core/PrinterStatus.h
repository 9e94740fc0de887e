// The printer's state as the port printer follows it: the port server's 4-byte status word decoded
// into flags, the StatusUpdateEvents their changes give, the check a synchronous output runs
// before it sends, and the readiness of the line every output path asks first.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace portprinter {

// StatusUpdateEvent values.
constexpr int32_t kStatusCoverOpen = 11;
constexpr int32_t kStatusCoverOk = 12;
constexpr int32_t kStatusRecEmpty = 24;
constexpr int32_t kStatusRecNearEmpty = 25;
constexpr int32_t kStatusRecPaperOk = 26;

// Extended result codes of a printer in error.
constexpr int32_t kExtendedCoverOpen = 201;
constexpr int32_t kExtendedJrnEmpty = 202;
constexpr int32_t kExtendedRecEmpty = 203;
constexpr int32_t kExtendedSlpEmpty = 204;
constexpr int32_t kExtendedFatal = 100003;
constexpr int32_t kExtendedHeadTemperature = 100006;
constexpr int32_t kExtendedFatalLine = 100020;

struct StatusFlags {
    bool offline = false;
    bool coverOpen = false;
    bool paperEmpty = false;
    bool nearEnd = false;
    bool headTemperature = false;
    bool fatal = false;
};

// The word's flags when it is valid (byte 0 & 0x93 equals 0x10), else nothing.
std::optional<StatusFlags> DecodeStatusWord(uint32_t word);

// The sensors the profile says the printer has.
struct StatusSensors {
    bool cover = false;
    bool paperEmpty = false;
    bool paperNearEnd = false;
};

// What the service object keeps of the printer's state, and the StatusUpdateEvents each reading
// gives. Not thread-safe: its owner locks around it.
class PrinterStatus {
  public:
    explicit PrinterStatus(StatusSensors sensors = {}) : sensors_(sensors) {}

    // The enable's reading: every sensor's present state is reported. An invalid word changes
    // nothing and reports nothing.
    std::vector<int32_t> ReadInitial(uint32_t word);
    // A later reading: changes only.
    std::vector<int32_t> Refresh(uint32_t word);
    // The idle reading of the offline bit: a word that is not valid counts as online.
    void ReadOffline(uint32_t word);

    // Whether the printer state that caused an output error with this extended code has gone.
    bool HasRecovered(int32_t extendedCode) const;

    bool coverOpen() const { return coverOpen_; }
    bool recEmpty() const { return recEmpty_; }
    bool recNearEnd() const { return recNearEnd_; }
    bool offline() const { return offline_; }
    bool headTemperature() const { return headTemperature_; }
    bool fatal() const { return fatal_; }
    // OpenService starts with the printer taken as offline until a status word says otherwise.
    void Reset();

  private:
    StatusSensors sensors_;
    bool coverOpen_ = false;
    bool recEmpty_ = false;
    bool recNearEnd_ = false;
    bool offline_ = true;
    bool headTemperature_ = false;
    bool fatal_ = false;
};

// The check of a synchronous output before it is sent: 0, or the answer with its extended code.
struct StationCheck {
    int32_t result = 0;
    int32_t extended = 0;
};
StationCheck CheckStationReady(const PrinterStatus& status, int32_t station, bool errorPending);

// The line's signals as the readiness check sees them.
struct LineSignals {
    bool notExist = false;
    bool powerFail = false;
    bool busy = false;
    bool cts = false;
    bool offline = false;
};

// The readiness check: the first output after the line went answers 107 (printer absent, power
// failure) or 108 (busy, CTS off, offline); later ones go on to the port server, which answers for
// them. It reports when the line goes and when it is back, for the power state.
class LineReadiness {
  public:
    enum class Change { kNone, kLost, kBack };
    struct Answer {
        int32_t result = 0;
        Change change = Change::kNone;
        bool notReady = false;  // the caller pauses before it looks again
    };
    Answer Check(const LineSignals& signals, bool enabled);
    // Enabling starts from a line taken as ready.
    void Reset() { readyReported_ = true; }

  private:
    bool readyReported_ = true;
};

}  // namespace portprinter
