// What the remote keyboard line knows and decides without a port or a thread: the unit's
// configuration, the device slots and their clients, the handshake flags, the remembered device
// settings and which of them still have to reach the unit, the frames the unit sends (what each one
// does) and the device commands (which frames go out for them). The line object supplies the port,
// the send queue and the named objects through LineIo.
//
// Locks. The slot lock (recursive) guards the slots, clients, remembered settings and pending
// flags, and is held through a whole device command. Lock order: slot lock before the line's
// send-queue lock, its port lock and a document's input lock (commands queue frames, the
// dispatcher writes frames and delivers input while holding it). LineIo calls made under the slot
// lock must not take it in another order. The handshake flags, the unit configuration, the key
// position and the modem status are atomics: the reader thread writes them, the document's thread
// reads them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Clock.h"
#include "portservers/line/core/LineClients.h"
#include "portservers/remotekeyboard/core/RKbdFrame.h"
#include "portservers/remotekeyboard/core/RKbdReceiver.h"
#include "portservers/remotekeyboard/core/ToneCtrl.h"

namespace rkbd {

constexpr uint32_t kUnknown = 255;
// Unit types the line treats apart.
constexpr uint32_t kUnitType12 = 12;
constexpr uint32_t kUnitType16 = 16;
constexpr uint32_t kUnitType128 = 128;

constexpr uint32_t kModemCts = 0x10;
constexpr uint32_t kResponseTimeoutMs = 4500;
constexpr uint32_t kResponseTimeout128Ms = 2550;
// The step of every wait that polls (reset window, CTS, configuration).
constexpr uint32_t kPollStepMs = 10;
// Consecutive resynchronisation answers that are each answered with a reset.
constexpr int32_t kResyncResets = 5;

// The world of the line as the core needs it; the line object implements it.
class LineIo {
  public:
    virtual ~LineIo() = default;
    // The Busy named event.
    virtual bool BusySet() = 0;
    virtual void SetBusy(bool busy) = 0;
    // "Tallyra PowerFail Event" is set.
    virtual bool IsPowerFailed() = 0;
    // Appends a frame to the send queue under a client id: 0 (the line owns the frame now), 106 or
    // 111.
    virtual int32_t QueueFrame(int32_t clientId, std::vector<uint8_t> frame) = 0;
    // Writes a frame at once, past the send queue (reset, status request): stamps it with the
    // core's sequence counter and writes it under the port lock. 0, 107 or 111.
    virtual int32_t WriteFrame(std::vector<uint8_t> frame) = 0;
    // Before a reset frame: on an ordinary port drop RTS, pause 100 ms and apply the control block
    // again; nothing on a QLN port.
    virtual void PrepareReset() = 0;
    // Resets the line's reset-acknowledged event (a reset is about to go out).
    virtual void ClearResetAcknowledged() = 0;
    // The unit acknowledged a reset: NotExist reset, the reset-acknowledged event set.
    virtual void ResetAcknowledged() = 0;
    // A new key position: the KeyPosition mapping takes it; the KeyLock event is pulsed when
    // `pulse`.
    virtual void KeyPositionReported(uint32_t position, bool pulse) = 0;
};

// The configuration bytes the unit reports, 255 while unknown or absent.
struct UnitConfiguration {
    std::atomic<uint32_t> unitType{kUnknown};
    std::atomic<uint32_t> secondByte{kUnknown};
    std::atomic<uint32_t> msr{kUnknown};
    std::atomic<uint32_t> keylock{kUnknown};
    std::atomic<uint32_t> mainDisplay{kUnknown};
    std::atomic<uint32_t> customerDisplay{kUnknown};
    std::atomic<uint32_t> touchPanel{kUnknown};
};

struct HandshakeFlags {
    std::atomic<bool> resetSent{false};
    std::atomic<bool> statusRequestSent{false};
    std::atomic<bool> ready{false};
    std::atomic<bool> configured{false};
};

constexpr size_t kTouchAreas = 8;
constexpr size_t kTouchAreaRecord = 9;
using TouchAreaTable = std::array<std::array<uint8_t, kTouchAreaRecord>, kTouchAreas>;

// Typematic rates (characters per second) and delays (steps of 250 ms) the unit takes.
constexpr int32_t kTypematicRateMin = 2;
constexpr int32_t kTypematicRateMax = 30;
constexpr int32_t kTypematicDelayMin = 1;
constexpr int32_t kTypematicDelayMax = 4;

// Device settings kept by the line and sent again after every reset of the unit.
struct RememberedSettings {
    uint32_t keyClickOn = 0;
    uint32_t keyClickHz = 1200;
    uint32_t typematicEnable = 0;
    uint32_t typematicRate = 11;
    uint32_t typematicDelay = 2;
    uint32_t msrTracks = kUnknown;
    uint32_t toneOn = 0;
    uint32_t toneHz = 1200;
    uint32_t touchClickHz = 1200;
    TouchAreaTable touchAreas{};
    uint8_t definedAreaMask = 0;
    uint8_t enabledAreaMask = 0;
};

// Settings that met a blocked line (or a reset) and still have to go out.
struct PendingFlags {
    bool keyboardEnable = false;
    bool msrEnable = false;
    bool keylockEnable = false;
    bool keyClick = false;
    bool typematic = false;
    bool msrTracks = false;
    bool keyPositionRequest = false;
    bool touchClick = false;
    uint8_t touchAreas = 0;  // areas (bits 0..7) still to send
    bool enabledTouchAreas = false;

    bool Any() const {
        return keyboardEnable || msrEnable || keylockEnable || keyClick || typematic || msrTracks ||
               keyPositionRequest || touchClick || touchAreas != 0 || enabledTouchAreas;
    }
};

// A time window on the 32-bit tick count, measured in 64 bits: a tick below the start is taken as
// that tick + 2^32, so a count that wraps inside the window still measures forward.
class TickWindow {
  public:
    void Open(uint32_t now, uint32_t timeoutMs);
    void Close();
    bool IsOpen() const { return deadline_.load() != 0; }
    // True when open and `now` lies past the deadline.
    bool Expired(uint32_t now) const;
    // Milliseconds from `now` until the window has expired; 0 when it has or none is open.
    uint32_t MsUntilExpired(uint32_t now) const;
    uint64_t Start() const { return start_.load(); }
    uint64_t Deadline() const { return deadline_.load(); }

  private:
    uint64_t Widened(uint32_t now) const;

    std::atomic<uint64_t> start_{0};
    std::atomic<uint64_t> deadline_{0};  // 0: no window
};

class RKbdLineCore {
  public:
    RKbdLineCore(LineIo& io, const platform::Clock& clock);
    RKbdLineCore(const RKbdLineCore&) = delete;
    RKbdLineCore& operator=(const RKbdLineCore&) = delete;

    std::recursive_mutex& SlotLock() { return slotLock_; }

    // --- state the line object and the documents read and set
    UnitConfiguration& Unit() { return unit_; }
    const UnitConfiguration& Unit() const { return unit_; }
    HandshakeFlags& Flags() { return flags_; }
    const HandshakeFlags& Flags() const { return flags_; }
    SequenceCounter& Sequence() { return sequence_; }
    TickWindow& ResetWindow() { return resetWindow_; }
    const TickWindow& ResetWindow() const { return resetWindow_; }

    uint32_t KeyPosition() const { return keyPosition_.load(); }
    int32_t ResyncCount() const { return resyncCount_.load(); }
    uint32_t ModemStatus() const { return modemStatus_.load(); }
    void SetModemStatus(uint32_t bits) { modemStatus_ = bits; }
    uint32_t ResponseTimeoutMs() const { return responseTimeoutMs_.load(); }
    void SetResponseTimeoutMs(uint32_t ms) { responseTimeoutMs_ = ms; }

    RememberedSettings Settings() const;
    PendingFlags Pending() const;
    // Open clears the touch area table and its masks.
    void ClearTouchAreas();

    // --- slots and clients (each under the slot lock)
    int32_t AddClient(int32_t device, int32_t* clientId, portline::InputSink* sink);
    // Unregisters a client; switches its device off at the unit when it was the last reason to keep
    // it on. 0, 111 for an unknown client, or the switch-off's result.
    int32_t RemoveClient(int32_t clientId, int32_t* remaining);
    int32_t Claim(int32_t clientId);
    int32_t Release(int32_t clientId);
    int32_t ClientCount() const;
    uint32_t SlotConfiguration(int32_t device) const;  // 255 outside 0..6
    bool SlotExists(int32_t device) const;
    bool SlotEnabled(int32_t device) const;

    // --- line state
    // True when nothing may be sent: not ready, busy, or no CTS.
    bool IsLineBlocked();
    // Waits (10 ms steps) while a reset window is open, until its deadline or a power failure;
    // then 1 when the line can take a command, else 0.
    int32_t WaitReady();

    // --- bringing the unit up
    // The reset frame, written at once: 107 without CTS, else the write's result. Opens the reset
    // window on success, and whatever the write gave, the time the unit has to answer it.
    int32_t SendReset();
    // A reset the unit has not answered within the response time-out (lost on the line, or not
    // written) goes out again while CTS is on and power is present: nothing else would send one
    // while CTS stays on. Gives the milliseconds until the outstanding reset's answer is due,
    // platform::kNoTimeout when none is awaited here (CTS rising or the power's return will act).
    uint32_t ResetIfUnanswered();
    // The status request, written at once: 107 when blocked, else the write's result.
    int32_t RequestStatus();
    // The unit acknowledged a reset (by frame or by CTS rising while a reset was outstanding).
    void AcknowledgeReset();
    // CTS is on (after the line object mirrored it): acknowledges an outstanding reset, sends a
    // reset when none is outstanding, asks for the configuration, and frees a busy line.
    void HandleCtsOn();
    // Power failed: clears the receive buffer, the resync count, ready and reset sent, and marks the
    // device settings pending. The line object sets NotExist and empties its send queue.
    void MarkPowerFailed();

    // --- received bytes (reader thread)
    // Appends a read of any size and dispatches every frame it completes.
    void Receive(const uint8_t* bytes, size_t count);
    void ClearReceiveBuffer() { receiver_.Clear(); }
    // Acts on one frame from the unit; anything that is not a whole frame of 6..116 bytes that starts
    // with 0x02 and whose length byte is its size is ignored.
    void DispatchFrame(const uint8_t* frame, size_t size);

    // --- device commands (each under the slot lock)
    // A client's DeviceEnabled: an enable switches the device on at the unit; a disable switches it
    // off only when no other client of the device is still enabled.
    int32_t SetDeviceEnabled(int32_t clientId, bool enable);
    int32_t SetResponseMode(int32_t clientId, bool mode);
    int32_t ResetDevice(int32_t clientId);
    int32_t SetMsrTracks(uint32_t tracks);
    int32_t RequestKeyPosition();
    // The keyboard's typematic (not on type 128): on or off, and rate 2..30 with delay 1..4 (106
    // outside them, nothing stored). While blocked they are stored and marked pending (0).
    int32_t SetTypematicEnable(bool on);
    int32_t SetTypematic(int32_t rate, int32_t delay);
    // The key click (not on type 128) and the touch click (type 16 with a touch panel); hz 0 switches
    // the touch click off.
    int32_t SetKeyClick(bool on, int32_t hz);
    int32_t SetTouchClick(int32_t hz);
    // Touch areas (type 16 with a touch panel). Load copies `count` 9-byte records (the caller's
    // buffer holds count × 9 bytes) each to the position of the lowest bit of its first byte, adds
    // `mask` to the defined and pending areas and sends the pending ones. Send sends the areas
    // pending (with `mask` added) one frame each. Access gets or replaces the defined-area mask and
    // the table without sending. Select sets the enabled areas (value & defined areas) and sends them.
    int32_t LoadTouchEntries(uint8_t mask, const uint8_t* records, size_t count);
    int32_t SendTouchEntries(uint8_t mask);
    int32_t AccessTouchEntries(bool get, uint8_t* definedMask, TouchAreaTable* table);
    int32_t SelectTouchEntries(uint32_t value);
    // A buzzer frame: on (any non-zero value; the output thread passes kToneOnValue) with pitch and
    // volume, or off. The duration is not sent. 111 when the unit cannot take a command.
    int32_t SendTone(int32_t on, int32_t hz, int32_t durationMs, int32_t volume, int32_t clientId);
    int32_t ToneFrequency() const;

    // Hands a finished tone request, with its result codes, to the ToneSink of the buzzer client
    // that queued it; deletes it when that client is gone or has no ToneSink.
    void CompleteTone(std::unique_ptr<CToneCtrl> request, int32_t result, int32_t extended);

    // Sends every remembered device state (after a reset of a configured unit, after a
    // configuration report). 107 when blocked, else 0.
    int32_t RestoreDevices();
    // Sends the settings still pending that can go now (Resendable). 107 when blocked, else 0.
    int32_t ResendPending();
    // Whether ResendPending has something to send: the reader thread asks at every frame before it
    // calls it, whose look at the line costs a system call. A setting that waits for more than a
    // free line (see Resendable) does not count.
    bool HasSettingsToResend();

  private:
    void DispatchUnsolicited(int32_t device, uint8_t* frame, size_t size);
    void DispatchAnswer(int32_t device, uint8_t* frame, size_t size);
    void TakeKeyPosition(uint32_t position, bool pulse);
    void TakeConfiguration(const uint8_t* frame, size_t size);
    void TakeType128Report(bool customerDisplay);
    void MarkSettingsPending();
    // Under the slot lock: the pending settings that would go once the line is free, each with what
    // else its command needs (a client to switch the device for, a unit that reported the device, an
    // enabled keylock or MSR, a unit other than type 128, a touch panel). The others stay pending.
    PendingFlags Resendable();
    // Switches a device on or off at the unit (its frames queued under `actorId`, which names a
    // record of the device), or marks it pending while the line is blocked; the clients' own
    // enabled flags are not touched.
    int32_t SwitchDevice(int32_t actorId, bool on);
    bool TouchPanelConfigured() const;
    // The typematic and key click commands need their slot and a unit other than type 128; the
    // touch commands their slot, a unit of type 16 and a touch panel.
    bool KeyboardSettingsApply(int32_t device) const;
    bool TouchPanelApplies(int32_t device) const;
    bool SlotExistsLocked(int32_t device) const;
    // The record of a command's client: its device 1..6 exists and the index names a record.
    portline::ClientRecord* CommandClient(int32_t clientId);
    // Builds a frame and queues it under a client id: the queue's answer, 111 when it cannot be built.
    int32_t Queue(int32_t clientId, size_t length, int32_t device, uint8_t command, uint8_t data1 = 0,
                  uint8_t data2 = 0);

    LineIo& io_;
    const platform::Clock& clock_;
    mutable std::recursive_mutex slotLock_;
    portline::LineClients clients_;
    UnitConfiguration unit_;
    HandshakeFlags flags_;
    SequenceCounter sequence_;
    TickWindow resetWindow_;
    TickWindow resetAnswer_;  // from the last reset tried until its acknowledgement
    Receiver receiver_;
    std::atomic<uint32_t> keyPosition_{kUnknown};
    std::atomic<int32_t> resyncCount_{0};
    std::atomic<uint32_t> modemStatus_{0};
    std::atomic<uint32_t> responseTimeoutMs_{kResponseTimeoutMs};
    RememberedSettings settings_;
    PendingFlags pending_;
};

}  // namespace rkbd
