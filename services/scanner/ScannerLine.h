// The scanner's serial line while the device is claimed: opening and setting up the port, the read
// thread that cuts the scanner's bytes into messages and tells a sink what they are, the one write
// operation every caller shares, and CTS watching. What to do with a label or a status message
// (queueing events, counters, the event log) is the sink's business, not the line's.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/events/core/TraceHook.h"
#include "platform/core/Clock.h"
#include "platform/serial/OverlappedIo.h"
#include "platform/serial/SerialPort.h"
#include "platform/win32/Locks.h"
#include "platform/win32/WorkerThread.h"
#include "services/scanner/core/Labels.h"
#include "services/scanner/core/MessageFramer.h"
#include "services/scanner/core/ScannerProfile.h"
#include "services/scanner/core/ScannerSettings.h"

namespace scanner {

// One label as the scanner sent it (without its end byte), and what it decodes to.
struct ScanLabel {
    std::string raw;
    DecodedLabel decoded;
};

// Where the line's direction of a failed transfer is reported: OPOS ErrorLocus.
enum class LineErrorLocus : int32_t { kOutput = 1, kInput = 2 };

// What the line reports. Called on the read thread, except OnLineError(kOutput), which comes on the
// thread that wrote. A sink may write commands from inside these calls.
class LineSink {
  public:
    virtual ~LineSink() = default;
    // The device's DeviceEnabled, asked once per read: the messages of a read that finds it false
    // are dropped with any tail (the scanning-time answer excepted); the labels of one that finds
    // it true all come, whatever OnLabel does. CTS changes and failed transfers are not reported
    // while it is false.
    virtual bool DeviceEnabled() const = 0;
    virtual void OnLabel(const ScanLabel& label) = 0;
    // A status message ("[" and at most 6 bytes, with its end byte), and what type 2 makes of it.
    virtual void OnStatusMessage(const std::vector<uint8_t>& message, const StatusReport& report) = 0;
    virtual void OnIdentified(const Identification& identification) = 0;
    // Type 2's answer to the scanning-time request, in seconds; comes even while disabled.
    virtual void OnScanningTime(uint32_t seconds) = 0;
    virtual void OnCtsChanged(bool on) = 0;
    virtual void OnLineError(LineErrorLocus locus) = 0;
    // Read before each wait on the machine-wide power-fail event, and handed to OnPowerFailure: how
    // often the device's owner has brought it back from a power failure.
    virtual uint32_t PowerRecoveries() const { return 0; }
    // The event became signalled during a wait begun at `recoveriesAtWait` while the device was not
    // marked off: true when the failure was reported to the application, and the read thread then
    // looks once a second whether it has ended (OnPowerRestored). Unreported, the device stays
    // marked off until its owner recovers it; a failure the owner has recovered from meanwhile is
    // not taken again.
    virtual bool OnPowerFailure(uint32_t /*recoveriesAtWait*/) { return false; }
    virtual void OnPowerRestored() {}
    // The device is marked off after a power failure (the read thread then only pauses while the
    // event stays set).
    virtual bool PowerOffMarked() const { return false; }
    // The read thread starts to wait for input, or to read what came (the device's State).
    virtual void OnWaiting() {}
    virtual void OnReading() {}
};

struct LineSettings {
    std::string port;
    ScannerType type = ScannerType::kKvHandheld;
    uint8_t sentinel = 0x0D;
    SerialTimeouts timeouts = DefaultTimeouts(ScannerType::kKvHandheld);
    // Port_Initialize_String, as BuildCommDCB reads it ("9600,E,7,1"); empty keeps the port's own.
    // A text it cannot read fails the open.
    std::string initString;
    // The power-fail event the read thread watches besides the port; null watches none. Not owned.
    HANDLE powerFail = nullptr;
    // Where the line records opening the port, reads, writes and the read thread's end.
    CTraceChannel trace;
};

class ScannerLine {
  public:
    // The clock times the dual bar-code command's sends (SendSteps).
    ScannerLine(LineSettings settings, platform::SerialPortFactory factory, LineSink& sink,
                const platform::Clock& clock = platform::SystemClock());
    ~ScannerLine();
    ScannerLine(const ScannerLine&) = delete;
    ScannerLine& operator=(const ScannerLine&) = delete;

    // Opens and sets up the port. OPOS_SUCCESS; OPOS_E_FAILURE when the port cannot be opened or
    // refuses the settings (a Port_Initialize_String BuildCommDCB cannot read included);
    // OPOS_E_NOSERVICE when CTS is off (types 7 and 8 do not look), the port closed again.
    int32_t Open();
    // Starts the read thread on the open port; false when it cannot be started.
    bool Start();
    // Ends the read thread (a pending wait or read is cancelled) and closes the port. Safe to call
    // again, or without Start.
    void Close();
    bool IsOpen() const { return port_ != nullptr; }

    // Sends the bytes whole (callers on several threads do not interleave). False when they did not
    // all go; a failure while enabled is reported to the sink as an output error.
    bool WriteCommand(const uint8_t* bytes, size_t length);
    bool WriteCommand(const Bytes& bytes) { return WriteCommand(bytes.data(), bytes.size()); }
    // Sends each step after its pause, the retried ones as SendWithRetries gives. False when a
    // retried command stayed slow on every attempt (the caller logs it).
    bool SendSteps(const std::vector<CommandStep>& steps);

    // Makes the next three-byte answer of a type-2 scanner its scanning time (set before sending the
    // request); taken back by the answer, or by enabling again (a stale expectation would take a
    // three-byte label for the answer).
    void ExpectScanningTime() { scanningTimeExpected_ = true; }
    void ForgetScanningTime() { scanningTimeExpected_ = false; }
    bool ScanningTimeExpected() const { return scanningTimeExpected_; }
    // CTS as last seen at Open or in a change reported while enabled.
    bool CtsPresent() const { return ctsPresent_; }
    // Drops or raises DTR and RTS together (type 6 is enabled by the lines).
    bool SetLines(bool on);
    // Empties both driver queues and aborts pending transfers.
    void Purge();
    // CTS as the port reports it now; false when the port is closed.
    bool CtsOn();

  private:
    void ReadLoop(platform::WorkerThread& self);
    void ReadPasses(platform::WorkerThread& self);
    // Waits for the comm-event wait under way, or for the stop event, watching the power-fail event
    // meanwhile; on stop the wait is cancelled and its end awaited. False when stopped, or when the
    // wait failed.
    bool AwaitCommEvent(bool* stopped);
    void ReadMessages(bool* stopped);
    void HandleBlock(const std::vector<uint8_t>& block);
    // `enabled`: the device was enabled when the read that brought the message was handled.
    void HandleMessage(std::vector<uint8_t> message, bool enabled);
    // The expected scanning-time answer, when `block` is one; false otherwise.
    bool TakeScanningTime(const std::vector<uint8_t>& block);
    void WatchCts();
    bool Enabled() const { return sink_.DeviceEnabled(); }

    const LineSettings settings_;
    const platform::SerialPortFactory factory_;
    LineSink& sink_;
    const platform::Clock& clock_;
    std::unique_ptr<platform::SerialPort> port_;
    MessageFramer framer_;  // read thread only
    platform::Mutex writeLock_;
    platform::OverlappedIo readIo_;   // comm-event waits and reads (read thread)
    platform::OverlappedIo writeIo_;  // writes (under writeLock_)
    std::atomic<bool> scanningTimeExpected_{false};
    std::atomic<bool> ctsPresent_{false};
    bool lookForPowerEnd_ = false;  // read thread only: a reported failure, its end not yet seen
    platform::WorkerThread thread_;
};

}  // namespace scanner
