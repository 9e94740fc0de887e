// CRKbdComm: the serial line to one remote keyboard unit, shared by every document of the port
// server that names the same port. It owns the port, the port's named objects and the reader thread,
// keeps a slot per device of the unit with the documents registered for it (its clients), queues the
// frames the documents and its own device commands send, and brings the unit up at Open (CTS, reset,
// acknowledgement, configuration). Its output thread plays the buzzer's tone queue. What it knows
// and decides without a port or a thread lives in rkbd::RKbdLineCore and rkbd::TonePlayer; this
// class gives them its port, its threads and its clock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/shell/ServiceEnvironment.h"
#include "framework/trace/KvTrace.h"
#include "portservers/remotekeyboard/core/RKbdLineCore.h"
#include "portservers/remotekeyboard/core/ToneCtrl.h"

namespace portline {
struct InputSink;
}

class CRKbdComm {
  public:
    // The unit's devices, in the frames' device order.
    static constexpr long kDeviceCount = 7;
    static constexpr long kUnknown = 255;  // a configuration value not (yet) reported

    // The environment gives the serial ports, the clock and the power-fail event; empty members are
    // the system's own.
    explicit CRKbdComm(const ServiceEnvironment& environment);
    // Closes an open line (whatever clients are left), closes the trace channel, deletes the slots.
    ~CRKbdComm();
    CRKbdComm(const CRKbdComm&) = delete;
    CRKbdComm& operator=(const CRKbdComm&) = delete;

    // The profile's Port ("COM7", "\\.\pipe\...") and Port_Initialize_String ("9600,N,8,1"); set by
    // the port table before the first Open.
    void SetPortName(const std::string& port);
    void SetInitString(const std::string& initString);
    const std::string& PortName() const;

    // The trace binding; the port table opens its one channel (letter "P") and the line closes it.
    CKvTrace& Trace();
    long* TraceChannel();

    long CreateDeviceSlots();
    long DeleteDeviceSlots();

    // Opens the port and brings the unit up: 0 when it acknowledged the reset and reported its
    // configuration (or the line is open or opening already); 107 without CTS or acknowledgement in
    // one response time-out or on power failure; 111 when the port or a thread cannot be had or the
    // configuration did not come. A negative delay takes the system's default.
    long Open(long interCommandDelay);
    // Closes the port once no client is registered; 0, or 111 when the port did not close.
    long Close();

    // Clients: id = device × 65536 + index of the client record, reused once removed. The sink gets
    // a copy of each input frame for the client; it must outlive the registration.
    long AddClient(long device, long* clientId, portline::InputSink* sink);
    // Switches the device off at the unit (outside the slot lock) when that was its last enabled
    // client; remaining = clients still registered on the line. A buzzer client's tones end first
    // (EndTones).
    long RemoveClient(long clientId, long* remaining);
    long Claim(long clientId);
    long Release(long clientId);

    // Device commands the documents use.
    long SetDeviceEnabled(long clientId, bool enable);
    long SetResponseMode(long clientId, bool mode);
    long SetMsrTracks(long tracks);
    long ResetDevice(long clientId);
    long RequestKeyPosition();
    long SetTypematicEnable(bool on);
    // 106 for a rate outside 2..30 or a delay outside 1..4.
    long SetTypematic(long rate, long delay);
    long SetKeyClick(bool on, long hz);
    long SetTouchClick(long hz);
    // `records` holds count × 9 bytes; 106 for a negative count or a null buffer with records.
    long LoadTouchEntries(long mask, long count, const uint8_t* records);
    long SendTouchEntries(long mask);
    long AccessTouchEntries(bool get, long* definedMask, rkbd::TouchAreaTable* table);
    long SelectTouchEntries(long value);
    long SendTone(long on, long hz, long duration, long volume, long clientId);

    // The buzzer's tone queue, played by the output thread. QueueTone takes the request (kind 1, 2,
    // 4 or 8; rkbd::ToneKind): position < 0 appends it, position >= 0 puts it back at that place
    // (the head for 0) and resumes a held queue. It sets "OlePosPO_BuzzerBusy_" + port. 0; 106 for
    // a null request. The request comes back completed through the ToneSink of its client (the
    // client's InputSink must also be an rkbd::ToneSink), with 107 while the unit is absent or
    // power has failed, and 111/300 when its client's clear marker or an immediate request
    // cancelled it (rkbd::ToneQueue).
    long QueueTone(std::unique_ptr<rkbd::CToneCtrl> request, long kind, long position);
    // Lets the output thread go on after an asynchronous request failed (the document's answer to
    // the error was clear, or there was nothing to retry).
    long ResumeTone();
    // The client goes (its document closes, or its application is gone): its tone is switched off
    // and dropped, its queued requests go, all unreported, and a hold its failed request made is
    // released, so that the next application's tones play.
    void EndTones(long clientId);
    // The client has tone work that would go on after its application was killed (rkbd::ToneQueue::
    // HasWork): its application is looked for meanwhile.
    bool HasTones(long clientId);

    // Hands one frame to the send queue; its sequence and check bytes are filled in when it is
    // written. The line owns the bytes from now on. 106 for a null buffer or a negative length.
    long QueueFrame(long clientId, std::vector<uint8_t> frame);
    long QueueFrame(long clientId, const uint8_t* frame, long length);
    // Drops the client's queued frames (not the one being written) and its queued tone requests
    // (not the one playing), without completing them.
    long CancelOutput(long clientId);

    // The unit's reset and configuration request, written at once past the send queue (Open sends
    // them itself; a document may reset the unit).
    long SendReset();
    long RequestStatus();

    // GetCommModemStatus: the bits, with the "CTS" named event mirrored; 107 when the call fails.
    long GetModemStatus(DWORD* status);
    // 1 when the line can take a command, 0 when not (waits out an open reset window first).
    long WaitReady();
    // 107 while the power-fail event is set, else 0.
    long IsPowerFailed();
    // True while the unit is not ready, busy (the "Busy" named event) or without CTS.
    bool IsLineBlocked();

    // The unit as reported (255 while unknown); the document presets the type before Open.
    long GetUnitType() const;
    void SetUnitType(long unitType);
    long GetMsrConfiguration() const;
    long GetKeyPosition() const;
    // True once the unit reported a touch panel (its touch configuration byte is not 255).
    bool IsTouchPanelConfigured() const;
    // A device slot's configuration byte (255 unknown) and exists flag; device 0..6.
    long GetSlotConfiguration(long device) const;
    bool GetSlotExists(long device) const;

    // The line's state, as the reader thread keeps it.
    bool IsOpen() const;
    bool IsReady() const;
    bool IsConfigured() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
