// CEscpComm: the serial line to one ESC/POS receipt printer whose kick-out connector also drives two
// cash drawers, shared by every PrinterPort document that names the same port. It owns the port, the
// port's named events and two threads: the reader/status thread, which reads the printer's status
// and answers, keeps the printer initialised and sends the output queue one request at a time; and
// the poll thread, which queues the drawer-2 status query. What the line decides without a port or a
// thread (status decoding, the output queue and its completion rules, the clients) lives in the
// escp:: core; this class gives that core its port, its threads, its named events and its clock.
//
// Units: 0 the line (no clients), 1 the printer, 2 absent, 3 and 4 the cash drawers. A client id is
// unit x 65536 + the index of the client record.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "framework/shell/ServiceEnvironment.h"
#include "framework/trace/KvTrace.h"
#include "portservers/printer/core/EscpClients.h"
#include "portservers/printer/core/EscpPowerNotice.h"
#include "portservers/printer/core/EscpRequest.h"

class CEscpComm {
  public:
    static constexpr long kUnitCount = 5;
    // The model flag of a printer that confirms print data with a status byte (any model but the
    // "PX520"); 0 for the "PX520", whose print data completes once written.
    static constexpr long kConfirmingModel = 256;
    // Port kinds: on LPT and USB a modem-status query that fails counts as CTS and DSR on.
    static constexpr long kPortCom = 0;
    static constexpr long kPortLpt = 1;
    static constexpr long kPortUsb = 2;

    // The environment gives the serial ports, the clock and the power-fail event; empty members are
    // the system's own.
    explicit CEscpComm(const ServiceEnvironment& environment);
    // Closes an open line (whatever clients are left), closes the trace channel.
    ~CEscpComm();
    CEscpComm(const CEscpComm&) = delete;
    CEscpComm& operator=(const CEscpComm&) = delete;

    // --- the port table: the profile's Port and Port_Initialize_String, the trace binding (the table
    // opens the one "P" channel, the line closes it).
    void SetPortName(const std::string& port);
    const std::string& GetPortName() const;
    void SetInitString(const std::string& initString);
    CKvTrace& GetTrace();
    long& TraceChannel();
    // The five slots live as long as the line object; 0.
    long CreateDeviceSlots();
    long DestroyDeviceSlots();

    // --- settings a document's OpenService writes before Open (later documents overwrite them)
    void SetModelFlag(long flag);  // 0 or kConfirmingModel
    long GetModelFlag() const;
    void SetPortKind(long kind);
    long GetPortKind() const;
    // unit 3 or 4; normal false for Status_Mode "Invert".
    void SetDrawerSense(long unit, bool normal);
    void SetCommandTimeout(long milliseconds);  // Command_Timeout, default 12000
    long GetCommandTimeout() const;
    void SetOfflineTimeout(long milliseconds);  // Offline_Timeout, default 6000; only kept
    long GetOfflineTimeout() const;

    // --- open and close
    // 0 when open (or already open or being opened); 106 when the port cannot be opened or a thread
    // cannot be started; 111 when the platform version cannot be read.
    long Open();
    // Stops both threads and closes the port once no client is left; always 0.
    long Close();
    bool IsOpen() const;

    // --- clients
    // Registers a document for unit 1 to 4: 0 with the id, or 111 (id 0). The sink takes the
    // client's completed records and events and must outlive the registration.
    long AddClient(long unit, long* clientId, escp::RecordSink* sink);
    // Switches the unit off when that was its last enabled client, releases a claim, frees the
    // record; remaining = clients left on the line. 0, or 111 for an invalid id.
    long RemoveClient(long clientId, long* remaining);
    // 0, 111. For unit 1 the client becomes the printer owner: from then on the output of the
    // printer's other clients is refused (111 / 100021) instead of printed.
    long Claim(long clientId);
    long Release(long clientId);  // 0, 106 not claimed, 111 invalid id
    // 0; 106 when the unit is absent or the id invalid. Drawers stay enabled while any client is; a
    // drawer-2 client enabled starts the drawer-2 poll.
    long SetDeviceEnable(long clientId, bool enable);
    // 0 when WaitReady answers ready, else 107; 106 for an absent unit or an invalid id.
    long CheckReady(long clientId);

    // --- line state
    // GetCommModemStatus: stores the bits and sets "OlePosPO_CTS_" while DSR is on. 0; 107 when the
    // query fails on a COM port (on LPT and USB the bits are taken as 0x30).
    long GetModemStatus(DWORD* status);
    DWORD GetLastModemStatus() const;
    // 107 while the power-fail event or "OlePosPO_NotExist_" is signalled, else 0.
    long LineTrouble();
    // True while "OlePosPO_Busy_" is signalled or "OlePosPO_CTS_" is not.
    bool PrinterBusy();
    // Waits out an armed ready timer (or line trouble): 1 when the printer is ready, else 0.
    long WaitReady();
    // DirectIO 100: pulses DTR to reset the printer. 0 when CTS went off; 111 when it stayed on.
    long ResetPrinter();
    // The drawer-2 poll interval in ms (0: no polling); a positive value wakes the poll thread.
    long SetPollInterval(long milliseconds);
    long GetPollInterval() const;

    // The last ASB block (first byte lowest; property 8102) and the printer-state bits.
    uint32_t GetStatusBlock() const;
    uint32_t GetPrinterState() const;
    // Slot properties 102 (configuration, 255) and 103 (present); unit 0..4.
    long GetSlotConfiguration(long unit) const;
    bool GetSlotPresent(long unit) const;
    long GetPrinterOwner() const;  // client index that claimed unit 1, or -1

    // A client's output error: set when one of its stop-on-error print records failed, it holds back
    // that client's stop-on-error output only, and goes when the client answers, releases the
    // printer, loses the claim to another client or leaves. While any is set the idle
    // re-initialisation waits.
    bool GetOutputErrorFlag(long clientId) const;
    void SetOutputErrorFlag(long clientId, bool set);

    // The power notice held for the printer's owner: the printer's own, or the line's once a
    // printer that was lost is back.
    escp::PowerNotice& GetPowerNotice();

    // The next drawer-2 answer sets "OlePosPO_DR2Status_" even without a change (a drawer-2 client
    // enabled).
    void RequestDrawer2Report();

    // --- the output queue
    // Appends the record (at the head for an urgent one) and wakes the reader; the line owns it from
    // now on. The caller has set result, extended result and sent to 0 and remaining to the length.
    // 0; 106 for a null record.
    long QueueRequest(escp::RequestPtr record, bool atHead = false);
    // Takes the client's pending and queued records (not the one being written) out of the line,
    // in send order, into `cancelled`; without it they are dropped. With `keepWritten` the records
    // written whole and waiting for the printer's answer stay, to complete as it tells. 0.
    long CancelOutput(long clientId, escp::RequestList* cancelled = nullptr, bool keepWritten = false);
    // Takes the rest of a transaction out of the pending list into `target`; gives the flags of the
    // last record removed, or `flags` when none.
    uint32_t RemoveTransaction(escp::RequestList& target, uint32_t flags, long sequence, long station,
                               long clientId, long* count);
    // Hands the client's first synchronous pending record, with this result, to `target`. 0.
    long TakeSyncRecord(escp::RequestList& target, long result, long extended, long clientId, long* count);

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
