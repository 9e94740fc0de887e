// CVeltroComm: the serial line to one single-cable scale and scanner unit, shared by every
// ScaleScannerPort document that names the same port. It owns the port, the port's named objects and
// the reader thread, keeps a slot per unit (0 the unit itself, 1 the scanner, 2 the scale) with the
// documents registered for it (its clients), queues the records the documents and its own unit
// commands send, and cuts the bytes the unit sends into records for the documents. What it knows and
// decides without a port or a thread (records, classification, delivery, the unit commands) lives in
// the portable scale and scanner core; this class gives that core its port, its thread and its clock.
//
// A client id is unit x 65536 + the index of the client record.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/shell/ServiceEnvironment.h"
#include "framework/trace/KvTrace.h"

namespace portline {
struct InputSink;
}

class CVeltroComm {
  public:
    static constexpr long kUnitCount = 3;
    static constexpr long kScanner = 1;
    static constexpr long kScale = 2;

    // What the line saw since a unit's document last reported it. Every unit keeps its own copy, so
    // that a CTS drop or a failed write reaches the scanner's and the scale's document alike.
    struct LineCondition {
        bool ctsUp = true;         // CTS was on when the reader last looked (or since reported)
        bool writeFailed = false;  // a queued record could not be written
        bool readFailed = false;   // a read from the port failed (its bytes dropped)
        bool Pending() const { return !ctsUp || writeFailed || readFailed; }
    };

    // The environment gives the serial ports, the clock and the power-fail event; empty members are
    // the system's own.
    explicit CVeltroComm(const ServiceEnvironment& environment);
    // Closes an open line (whatever clients are left), closes the trace channel, deletes the slots.
    ~CVeltroComm();
    CVeltroComm(const CVeltroComm&) = delete;
    CVeltroComm& operator=(const CVeltroComm&) = delete;

    // --- the port table: the profile's Port ("COM1", "\\.\COM1") and Port_Initialize_String
    // (default "9600,E,7,2"), the trace binding (the table opens the one "P" channel, the line
    // closes it).
    void SetPortName(const std::string& port);
    void SetInitString(const std::string& initString);
    const std::string& PortName() const;
    CKvTrace& Trace();
    long* TraceChannel();
    // The three slots live as long as the line object; 0.
    long CreateDeviceSlots();
    long DeleteDeviceSlots();

    // --- open and close
    // Opens the port and waits 750 ms on the environment's clock for CTS: 0 when CTS came (or the
    // line is open or being opened); 107 when it did not or power failed (everything torn down,
    // "OlePosPO_NotExist_" left set); 111 when the port or the reader thread cannot be had.
    long Open();
    // Closes the port once no client is registered; 0, or 111 when the port handle did not close.
    long Close();
    bool IsOpen() const;

    // --- clients (units 1 and 2)
    // Registers a document: 0 with the id, or 111 (id 0) for a unit outside 1..2. The unit's slot
    // then exists and is enabled. The sink takes a copy of each record for the client (a scale
    // answer with its CR; each label of a two-label read on its own) and is woken (Wake) when the
    // line's condition changed; it must outlive the registration.
    long AddClient(long unit, long* clientId, portline::InputSink* sink);
    // Frees the record (an enabled client is switched off here only, nothing is sent; a claim is
    // released); remaining = clients left on the line. 0, or 111 for an invalid id.
    long RemoveClient(long clientId, long* remaining);
    // 0, or 111 for an invalid id; a new claim clears the identification flag.
    long Claim(long clientId);
    // 0; 106 not claimed; 111 invalid id.
    long Release(long clientId);
    // A unit's slot: its configuration byte (always 255 on this line) and whether a document of the
    // unit has opened; unit 0..2.
    long GetSlotConfiguration(long unit) const;
    bool GetSlotExists(long unit) const;

    // --- the send queue
    // Hands one complete record (ending in CR) to the send queue; the reader thread writes it in
    // queue order. The line owns the bytes from now on. 106 for a null buffer or a negative length.
    // A record the unit cannot take (length outside 2..125) is dropped unwritten.
    long QueueFrame(long clientId, std::vector<uint8_t> record);
    long QueueFrame(long clientId, const uint8_t* record, long length);
    // Drops the client's queued records (not the one being written). 0.
    long CancelOutput(long clientId);

    // --- unit commands
    // The document's DeviceEnabled: 0; 106 (unit outside 1..2, no such client); 111 (no memory, or
    // a negative acknowledgement of a replayed setting); 112 (no acknowledgement in 750 ms). While
    // the line is blocked, or for the scale, only the state is stored.
    long SetDeviceEnabled(long clientId, bool on);
    // DirectIO's scanner setting: the first `count` bytes of `text`, sent and acknowledged (the
    // document remembers it once it answered 0). 106 unless 1 <= count <= min(text length, 125) and
    // the client is valid; 111 (no memory, negative acknowledgement); 112 (no acknowledgement).
    long SendSetting(long clientId, const std::string& text, long count);
    // The answer to an identification: "f" CR, a 600 ms pause, and, when `enabled`, the scanner's
    // enable and the settings replay. 0 or the first failure; sets the initialised flag on success.
    long Reinitialise(long clientId, bool enabled);
    // Sends "00" CR and waits up to 7200 ms for the re-initialisation it causes.
    void RequestIdentification(long clientId);
    // DirectIO's setting while the scanner document is disabled: the first `count` bytes of `text`
    // are stored (selector or data) for the next enable or re-initialisation, nothing is sent. 0;
    // 106 as SendSetting.
    long RememberSetting(const std::string& text, long count);
    // Waits 750 ms for the next acknowledgement: 0; 111 negative; 112 none.
    long WaitAck();
    // 1 when a unit command may be sent (after an open command window has passed), 0 when not.
    long WaitReady();

    // --- line state
    // GetCommModemStatus: the bits, with "OlePosPO_CTS_" mirrored; 107 when the call fails.
    long GetModemStatus(DWORD* status);
    // 107 while the power-fail event is set, else 0.
    long IsPowerFailed();
    // True while "OlePosPO_Busy_" is set or "OlePosPO_CTS_" is clear: nothing is sent then.
    bool IsLineBlocked();
    // Sets the input event of the first enabled client of each unit.
    void WakeClients();
    // PurgeComm with all four flags, under the port lock (the DeviceEnabled setter's power recovery).
    void PurgePort();

    // The unit's line condition as its document has not reported it yet.
    LineCondition GetLineCondition(long unit) const;
    // The condition, then reset to "nothing to report" (CTS up, no failure); a delivery thread
    // reports what it took once.
    LineCondition TakeLineCondition(long unit);

    // The unit state the documents look at.
    bool IsIdentificationPending() const;
    void ClearIdentification();
    bool IsInitialised() const;
    void ClearInitialised();
    // 0, or 107 from a power failure until a re-initialisation or a recovering DeviceEnabled.
    long GetPowerState() const;
    void SetPowerState(long state);

    // Records the unit sent that were too long to keep (dropped whole, never cut).
    uint64_t DroppedRecords() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
