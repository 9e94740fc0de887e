// What the scale and scanner line knows and decides without a port or a thread: the units' slots
// and the documents registered for each, the receive side and what each received record does, the
// unit's state (identification, initialised, power state, acknowledgement), the remembered scanner
// settings, the line conditions each unit's documents report, and the unit commands (enable and
// disable, a setting, re-initialise, identify) with their acknowledgement waits. The line object
// supplies the send queue and the line's blocked and power state through VeltroLink.
//
// Locks. The command lock serialises the unit commands (one acknowledgement wait at a time, since
// one acknowledgement answers whichever wait runs); the slot lock guards slots, clients and the
// remembered settings and is never held while waiting for the unit, so the reader thread can deliver
// records while a command waits. Order: command lock, then slot lock, then the line's send-queue
// lock or a document's input lock (delivery appends to a document's queue under the slot lock).
// The unit state, line conditions and modem status are atomics: the reader thread writes them,
// documents' threads read and reset them.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/Clock.h"
#include "portservers/line/core/LineClients.h"
#include "portservers/scalescanner/core/VeltroCommands.h"
#include "portservers/scalescanner/core/VeltroRecord.h"

namespace veltro {

constexpr uint32_t kModemCts = 0x10;
// The window of every acknowledgement wait, and of Open's wait for CTS.
constexpr uint32_t kAckTimeoutMs = 750;
// The step of every wait that polls.
constexpr uint32_t kPollStepMs = 10;
// The pause after "f" CR: the unit re-initialises and answers nothing.
constexpr uint32_t kReinitialisePauseMs = 600;
// The wait for the unit's identification and re-initialisation after "00" CR: 36 steps of 200 ms.
constexpr uint32_t kIdentifyStepMs = 200;
constexpr int32_t kIdentifySteps = 36;
// The line's power state once the reader saw a power failure.
constexpr int32_t kPowerFailed = 107;

// The world of the line as the core needs it; the line object implements it.
class VeltroLink {
  public:
    virtual ~VeltroLink() = default;
    // Appends a record to the send queue under a client id: 0 (the line owns it now), 106 or 111.
    // The reader thread writes it later, in queue order.
    virtual int32_t QueueFrame(int32_t clientId, std::vector<uint8_t> record) = 0;
    // Busy is set or the CTS named event is clear: nothing is sent.
    virtual bool IsLineBlocked() = 0;
    // "Tallyra PowerFail Event" is set.
    virtual bool IsPowerFailed() = 0;
};

// Where a client's records go: the document appends a copy of the record under its input lock and
// sets its input event. False when memory is short; delivery then stops for the other clients.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual bool Take(const VeltroRecord& record) = 0;
    // Sets the input event without a record: the line's condition changed and the document reports
    // it.
    virtual void Wake() {}
};

// A flag that threads wait for, with a value that comes with it (the acknowledgement's character).
class Signal {
  public:
    void Set(uint8_t value = 0);
    void Reset();
    bool IsSet() const;
    uint8_t Value() const;
    // Waits at most `realMs` real milliseconds for the flag; true when it is set.
    bool WaitFor(uint32_t realMs);
    // Waits until the flag is set or `timeoutMs` of `clock`'s time has passed.
    bool WaitFor(const platform::Clock& clock, uint32_t timeoutMs);

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
    uint8_t value_ = 0;
};

// A time window on the wrapping tick count: open from a start for a duration.
class CommandWindow {
  public:
    void Open(uint32_t now, uint32_t durationMs);
    void Close();
    bool IsOpen() const { return open_.load(); }
    // True when open and more than the duration has passed since its start.
    bool Expired(uint32_t now) const;

  private:
    std::atomic<bool> open_{false};
    std::atomic<uint32_t> start_{0};
    std::atomic<uint32_t> duration_{0};
};

// What one unit's documents have to report about the line.
struct LineReport {
    bool pending = false;  // CTS was lost, or a write or read failed, since the last report
    bool ctsUp = false;    // the CTS-up flag at the time: set for a failed write or read
};

// The line conditions, kept per unit so that a drop reaches the scanner's and the scale's
// documents, each once: the reader thread sets them for every unit; a document takes (reads and
// resets) its own unit's.
class LineConditions {
  public:
    // CTS seen on or off; every unit.
    void SetCtsUp(bool up);
    // A queued record could not be written / a read from the port failed; every unit.
    void SetWriteFailed();
    void SetReadFailed();
    // The unit's pending condition; afterwards the unit has CTS up and no failure.
    LineReport Take(int32_t unit);
    // ClearInput of a document: its unit has nothing left to report.
    void Clear(int32_t unit);
    bool CtsUp(int32_t unit) const;
    bool WriteFailed(int32_t unit) const;
    bool ReadFailed(int32_t unit) const;

  private:
    struct Flags {
        std::atomic<bool> ctsUp{false};
        std::atomic<bool> writeFailed{false};
        std::atomic<bool> readFailed{false};
    };
    Flags* Of(int32_t unit);
    const Flags* Of(int32_t unit) const;
    std::array<Flags, kUnitCount> units_;
};

// The result the scale's ReadPort gives for a reported condition: 107 when CTS was up (a write or
// read failed), 111 when CTS was lost. The scale service passes these on unchanged.
int32_t ScaleReportResult(const LineReport& report);

class VeltroLineCore {
  public:
    VeltroLineCore(VeltroLink& link, const platform::Clock& clock);
    VeltroLineCore(const VeltroLineCore&) = delete;
    VeltroLineCore& operator=(const VeltroLineCore&) = delete;

    std::recursive_mutex& SlotLock() { return slotLock_; }

    // --- slots and clients (each under the slot lock)
    // 0 with the id set; 111 for a unit outside 1..2 or no memory (id 0). The sink takes each record
    // delivered to the client (a scale answer with its CR, each label of a two-label read on its
    // own) and is woken when the line's condition changed. The unit's first client starts with
    // nothing to report.
    int32_t AddClient(int32_t unit, int32_t* clientId, RecordSink* sink);
    // 0, or 111 for an unknown client; `remaining` the registered clients afterwards. An enabled
    // client is switched off in the slot without telling the unit; a claimed one released.
    int32_t RemoveClient(int32_t clientId, int32_t* remaining);
    // 0, or 111 for an unknown client. A new claim clears the identification flag.
    int32_t Claim(int32_t clientId);
    // 0; 106 not claimed; 111 unknown client.
    int32_t Release(int32_t clientId);
    int32_t ClientCount() const;
    // A document of the unit opened: its slot exists and is enabled.
    void MarkUnitPresent(int32_t unit);
    bool SlotExists(int32_t unit) const;
    bool SlotEnabled(int32_t unit) const;
    uint32_t SlotConfiguration(int32_t unit) const;  // 255
    bool ClientEnabled(int32_t clientId) const;
    // The unit whose documents get the identification record: the scanner when a scanner
    // document with an input queue is registered, else the scale when one is, else the scanner.
    int32_t SelectIdentUnit() const;

    // --- unit state
    bool IdentificationPending() const { return identification_.load(); }
    void ClearIdentification() { identification_ = false; }
    bool Initialised() const { return initialised_.IsSet(); }
    void ClearInitialised() { initialised_.Reset(); }
    int32_t PowerState() const { return powerState_.load(); }
    void SetPowerState(int32_t state) { powerState_ = state; }
    uint32_t ModemStatus() const { return modemStatus_.load(); }
    void SetModemStatus(uint32_t bits) { modemStatus_ = bits; }
    CommandWindow& Window() { return window_; }
    Signal& Acknowledgement() { return ack_; }
    LineConditions& Conditions() { return conditions_; }
    const LineConditions& Conditions() const { return conditions_; }

    // Waits (10 ms steps) while the command window is open, until its deadline or a power failure;
    // then 1 when a command may be sent (no power failure, CTS on), else 0.
    int32_t WaitReady();

    // --- scanner settings
    // Remembers a setting as the scanner document's DirectIO does after it went out (or while the
    // scanner is disabled). `count` bytes of `text`, already checked.
    void RememberSetting(const uint8_t* text, size_t count);
    ScannerSettings Settings() const;

    // --- received bytes (reader thread)
    // How many bytes the next port read may take (see RecordReader::ReadSpace).
    size_t ReadSpace();
    // Appends a read (at most ReadSpace() bytes of it, never none while `count` is above 0) and
    // handles every record it completes.
    // Gives the bytes taken.
    size_t Receive(const uint8_t* bytes, size_t count);
    void ClearReceiveBuffer();
    // Records dropped for their length so far.
    uint64_t DroppedRecords() const;
    // Classifies one record (no CR) and delivers it: sets the acknowledgement or the
    // identification flag, hands labels, scale answers and the identification to the clients.
    void HandleRecord(const uint8_t* chars, size_t n);
    // Hands a classified record to its unit's clients (two copies each for a two-label read).
    void DeliverRecord(const VeltroRecord& record);
    // After the reader changed a line condition: wakes the first enabled client (with a sink) of
    // each enabled unit, scanner first, so that one document per unit reports it.
    void WakeClients();

    // --- unit commands
    // The document's DeviceEnabled for its unit: 0, 106 (unit outside 1..2, no slot, no such
    // client), 111 (no memory, or a negative acknowledgement of a replayed setting), 112 (no
    // acknowledgement). On a blocked line and for the scale only the flags change.
    int32_t SetDeviceEnabled(int32_t clientId, bool on);
    // DirectIO's setting (`length` bytes, 1..125): 0, 106, 111 (no memory, negative
    // acknowledgement), 112 (no acknowledgement).
    int32_t SendSetting(int32_t clientId, const uint8_t* text, size_t length);
    // The answer to an identification: "f" CR, the pause, and with `scannerEnabled` the enable and
    // the settings again. 0 or the first failure; sets the initialised flag on success.
    int32_t Reinitialise(int32_t clientId, bool scannerEnabled);
    // "00" CR, then waits up to 7200 ms for the re-initialisation that the identification causes.
    void RequestIdentification(int32_t clientId);

  private:
    enum class AckRule {
        kAnyAnswer,      // the enable or disable itself: a negative answer counts too
        kNegativeFails,  // a setting: a negative answer is 111
    };
    // Queues a record and waits for the unit's acknowledgement in kPollStepMs steps within a
    // kAckTimeoutMs window: 0, the queue's failure, 111 (negative, by rule), 112 (none). With
    // `stopOnPowerFail` a power failure ends the wait with 0.
    int32_t QueueAndWaitAck(int32_t clientId, std::vector<uint8_t> record, AckRule rule,
                            bool stopOnPowerFail);
    // The settings A..D again, each selector and data text acknowledged: 0 or the first failure.
    int32_t ReplaySettings(int32_t clientId);
    // The registered client the id names, on a unit 1..2 whose slot exists; null otherwise.
    portline::ClientRecord* CommandClient(int32_t clientId);
    void SetEnabledFlags(int32_t clientId, bool on);

    VeltroLink& link_;
    const platform::Clock& clock_;
    std::mutex commandLock_;
    mutable std::recursive_mutex slotLock_;
    portline::LineClients clients_;
    portline::ClientSinks<RecordSink> sinks_;
    ScannerSettings settings_;
    RecordReader reader_;
    VeltroRecord record_;                 // the record being parsed, reused
    std::array<VeltroRecord, 2> labels_;  // the parts of a two-label read, reused
    std::atomic<bool> identification_{false};
    Signal initialised_;
    std::atomic<int32_t> powerState_{0};
    std::atomic<uint32_t> modemStatus_{0};
    Signal ack_;
    CommandWindow window_;
    LineConditions conditions_;
};

}  // namespace veltro
