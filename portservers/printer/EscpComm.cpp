#include "portservers/printer/EscpComm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "platform/win32/ClockWait.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/line/LineObjectBase.h"
#include "portservers/printer/core/EscpClients.h"
#include "portservers/printer/core/EscpDrawers.h"
#include "portservers/printer/core/EscpLineRecovery.h"
#include "portservers/printer/core/EscpOutputQueue.h"
#include "portservers/printer/core/EscpProtocol.h"
#include "portservers/printer/core/EscpRequest.h"
#include "portservers/printer/core/EscpStatusDecoder.h"

namespace {

// The port's named events, in this order.
enum NamedEvent : size_t {
    kNotExist,
    kResume,
    kBusy,
    kCtsEvent,  // follows DSR, the printer's ready line
    kPrtChange,
    kDr1Status,
    kDr2Status,
    kDr1Change,
    kDr2Change,
    kNamedEventCount,
};

constexpr portline::NamedObjectSpec kNamedEvents[kNamedEventCount] = {
    {"OlePosPO_NotExist_", portline::NamedKind::kEvent},
    {"OlePosPO_Resume_", portline::NamedKind::kEvent},
    {"OlePosPO_Busy_", portline::NamedKind::kEvent},
    {"OlePosPO_CTS_", portline::NamedKind::kEvent},
    {"OlePosPO_PrtChange_", portline::NamedKind::kEvent},
    {"OlePosPO_DR1Status_", portline::NamedKind::kEvent},
    {"OlePosPO_DR2Status_", portline::NamedKind::kEvent},
    {"OlePosPO_DR1Change_", portline::NamedKind::kEvent},
    {"OlePosPO_DR2Change_", portline::NamedKind::kEvent},
};

using portline::kPurgeAll;
constexpr DWORD kPurgeOutput = PURGE_TXABORT | PURGE_TXCLEAR;
constexpr DWORD kOutQueue = 4096;
// Receive character, CTS, DSR, line error, printer error.
constexpr DWORD kCommMask = EV_RXCHAR | EV_CTS | EV_DSR | EV_ERR | EV_PERR;
constexpr uint32_t kDtrPulseMs = 100;
constexpr uint32_t kProbeStepMs = 10;
constexpr int kProbeTries = 3;
constexpr uint32_t kDriverPortSettleMs = 1000;
constexpr uint32_t kReaderWakeMs = 50;
constexpr uint32_t kPowerFailPauseMs = 10;
constexpr uint32_t kReadyStepMs = 10;
constexpr uint32_t kPollPauseMs = 100;
constexpr uint32_t kDrainStepMs = 20;
// A raw write waits for the driver's output queue to drain at most this many steps (the printer may
// never take the bytes).
constexpr int kDrainSteps = 50;
constexpr DWORD kErrorIoPending = 997;
constexpr int32_t kMoreToSend = -2;

}  // namespace

class CEscpComm::Impl final : public portline::LineObjectBase,
                              public escp::OutputIo,
                              public escp::DecoderActions {
  public:
    explicit Impl(const ServiceEnvironment& environment)
        : LineObjectBase(environment),
          decoder_(*this),
          output_(*this, decoder_),
          drawer2_(*this),
          sendEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          pollWake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          neverSet_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~Impl() override { Close(true); }

    long Open();
    long Close(bool evenWithClients);

    long GetModemStatus(DWORD* status);
    // Under the port lock: the modem lines; a query that fails on an LPT or USB port counts as CTS
    // and DSR on. False when it fails on a COM port.
    bool ReadModem(DWORD* bits);
    long LineTrouble() { return PowerFailSignalled() || IsNamedSet(kNotExist) ? OPOS_E_NOHARDWARE : 0; }
    long WaitReady();
    long ResetPrinter();
    long SetPollInterval(long milliseconds) {
        pollInterval_ = milliseconds;
        if (milliseconds > 0) ::SetEvent(pollWake_.Get());  // the poll thread sleeps without one
        return OPOS_SUCCESS;
    }

    // escp::OutputIo
    bool PrinterBusy() override { return IsNamedSet(kBusy) || !IsNamedSet(kCtsEvent); }
    uint32_t ModemStatus() override { return modem_.load(); }
    int32_t WriteRaw(const uint8_t* bytes, size_t size) override;
    int32_t WriteChunk(escp::Request& record) override;
    void PurgeOutput() override;
    void SignalSend() override { ::SetEvent(sendEvent_.Get()); }
    void Route(escp::RequestPtr record) override { clients_.Route(record); }
    bool MayReachPrinter(const escp::Request& record) override { return clients_.MayReachPrinter(record); }

    // escp::DecoderActions
    void SetBusy(bool busy) override {
        if (busy) {
            SetNamed(kBusy, true);
            return;
        }
        ReadyAgain();
        SignalSend();  // a printer back online takes the output that waited (DSR need not change)
    }
    void ResetNotExist() override { SetNamed(kNotExist, false); }
    void SetPrinterChanged() override { SetNamed(kPrtChange, true); }
    void SetDrawerStatus(int32_t unit, bool level) override {
        SetNamed(unit == escp::kUnitDrawer2 ? kDr2Status : kDr1Status, level);
    }
    void PulseDrawerChange(int32_t unit) override {
        PulseNamed(unit == escp::kUnitDrawer2 ? kDr2Change : kDr1Change);
    }
    void Resume() override {
        PulseNamed(kResume);
        SignalSend();  // with nothing queued the send step finds nothing to do
    }
    void DisarmReadyTimer() override { recovery_.Ready().Disarm(); }
    void SetOnlineConfirmed() override { recovery_.Confirmed(); }
    void WriteAcknowledge() override { WriteRaw(&escp::kAcknowledge, 1); }
    void AnswerFrame(const uint8_t* frame, size_t size) override {
        clients_.PostToOwner(escp::kKindData, 0, frame, size);
    }
    void StrayByte(uint8_t byte) override { clients_.PostToOwner(escp::kKindDirectIo, byte, nullptr, 0); }
    void PowerNotice(int32_t code) override;
    void Drawer2Answer(uint8_t byte) override { drawer2_.Answer(byte, IsNamedSet(kDr2Status)); }
    void ConfirmationAnswer(uint64_t tag, bool confirms) override {
        output_.ConfirmationAnswer(tag, confirms);
    }

    std::atomic<long> modelFlag_{CEscpComm::kConfirmingModel};
    std::atomic<long> portKind_{CEscpComm::kPortCom};
    std::atomic<long> offlineTimeout_{static_cast<long>(escp::kDefaultOfflineTimeoutMs)};
    std::atomic<long> pollInterval_{0};
    escp::PowerNotice powerNotice_;
    std::atomic<uint32_t> modem_{0};

    escp::StatusDecoder decoder_;
    escp::OutputQueue output_;
    escp::Drawer2Reporter drawer2_;
    escp::PrinterClients clients_;
    escp::LineRecovery recovery_;

  private:
    enum Wake { kCommEvent, kWriteDone, kPowerFailEvent, kSendEvent, kStopEvent, kTimeout, kWaitFailed };

    bool Cts() const { return (modem_.load() & escp::kModemCts) != 0; }
    bool CtsAndDsr() const {
        const uint32_t both = escp::kModemCts | escp::kModemDsr;
        return (modem_.load() & both) == both;
    }
    // Lets output through again (Busy reset); the owner of a printer that was lost meanwhile hears
    // of its restart first.
    void ReadyAgain();
    // The printer took its initialisation: ready again, and the output that waited goes.
    void PrinterSetUp() {
        ReadyAgain();
        Resume();
    }

    bool ConfigurePort();
    bool CreateLineObjects();
    bool ProbeCts();
    void ShutDown();

    // Writes with the flow control of Open, waiting for the end: 0, 107 or 111.
    long WriteWithFlow(const uint8_t* bytes, size_t size);
    // Waits on the clock without moving it; false when the reader's stop came.
    bool PauseReader(platform::WorkerThread& self, uint32_t milliseconds);

    // The reader/status thread and its steps.
    void ReaderThread(platform::WorkerThread& self);
    Wake WaitForWork(platform::WorkerThread& self);
    escp::CtsChange ModemStep(bool ctsReported);
    void LineLost();
    void ResumePrinter();
    void ReadInput();
    void WriteDone();
    void IdleCheck();
    bool StartDleEotQuery();

    void PollThread(platform::WorkerThread& self);

    // The record in flight's background write (the line port keeps its own for the waiting writes).
    platform::OverlappedIo chunkIo_{clock_};
    platform::UniqueHandle sendEvent_;
    // Auto-reset: a positive poll interval was set (the poll thread sleeps without one).
    platform::UniqueHandle pollWake_;
    // Stands in for the write event while no write runs (a wait may not hold one handle twice).
    platform::UniqueHandle neverSet_;

    // The reader thread's own state.
    // Set by a power notice during a decode; the output fails once the scan is over, so that no
    // record completes under the decoder's feet.
    bool failAfterDecode_ = false;
    // Set by the modem step under the port lock (CTS lost during a power failure); status-seen is
    // cleared once that lock is let go, as the decoder's locks come before it.
    bool clearStatusSeen_ = false;

    // Last, so that they stop before anything they use goes.
    platform::WorkerThread reader_;
    platform::WorkerThread poll_;
};

// ---- Open and Close --------------------------------------------------------------------------------

long CEscpComm::Impl::Open() {
    platform::ScopedLock openHold(openLock_);
    platform::ScopedLock portHold(line_.Lock());
    if (OpenOrOpening()) return OPOS_SUCCESS;

    OSVERSIONINFOA version;
    if (!portline::ReadPlatformVersion(&version)) return OPOS_E_FAILURE;
    opening_ = true;

    // A port that cannot be opened answers 106; a line setting no port takes, 107.
    const long opened = OpenPort(OPOS_E_ILLEGAL);
    if (opened != OPOS_SUCCESS) {
        opening_ = false;
        return opened;
    }

    const bool seen = ProbeCts();
    if (!ConfigurePort() || !CreateLineObjects()) {
        portHold.Unlock();
        ShutDown();
        opening_ = false;
        return OPOS_E_ILLEGAL;
    }
    SetNamed(kBusy, true);
    powerNotice_.Reset();
    open_ = true;
    portHold.Unlock();

    recovery_.AwaitPrinter(clock_.TickCount());
    bool present = false;
    for (int i = 0; seen && !present && i < kProbeTries; ++i) {
        DWORD status = 0;
        GetModemStatus(&status);
        present = Cts() || portKind_ != CEscpComm::kPortCom;
        if (!present) clock_.Sleep(kProbeStepMs);
    }
    SetNamed(kNotExist, !present);

    const bool started = StartThread(reader_, [this](platform::WorkerThread& self) { ReaderThread(self); }) &&
                         StartThread(poll_, [this](platform::WorkerThread& self) { PollThread(self); });
    if (!started) {
        ShutDown();
        opening_ = false;
        return OPOS_E_ILLEGAL;
    }
    opening_ = false;
    return OPOS_SUCCESS;
}

// Under the port lock: purge, and whether the printer holds CTS. A driver port without serial
// properties counts as a printer that is there.
bool CEscpComm::Impl::ProbeCts() {
    platform::SerialPort& port = *line_.Port();
    port.PurgeComm(kPurgeAll);
    DWORD errors = 0;
    COMSTAT status = {};
    port.ClearCommError(&errors, &status);
    COMMPROP properties = {};
    if (!port.GetCommProperties(&properties)) {
        // No reader runs yet to race the decoder.
        decoder_.AssumeDriverPortOnline();
        modem_ = modem_.load() | escp::kModemCts;
        clock_.Sleep(kDriverPortSettleMs);
        return true;
    }
    for (int i = 0; i < kProbeTries; ++i) {
        DWORD bits = 0;
        if (port.GetCommModemStatus(&bits)) modem_ = bits;
        if (Cts()) return true;
        clock_.Sleep(kProbeStepMs);
    }
    return false;
}

// Under the port lock: the line's set-up with the printer's flow control (CTS and DSR output flow,
// DTR on).
bool CEscpComm::Impl::ConfigurePort() {
    portline::LineSettings settings = BaseSettings(kOutQueue);
    settings.dsrOutputFlow = true;
    settings.dtrControl = DTR_CONTROL_ENABLE;
    return line_.Configure(settings);
}

// Under the port lock: the power-fail event and the port's named events.
bool CEscpComm::Impl::CreateLineObjects() {
    if (!sendEvent_.Valid() || !pollWake_.Valid() || !neverSet_.Valid() || !chunkIo_.Valid()) return false;
    return CreateNamedObjects(kNamedEvents, kNamedEventCount);
}

// With the open lock held and the port lock not: both threads stop, the port closes and everything
// Open made goes again.
void CEscpComm::Impl::ShutDown() {
    poll_.Stop();
    reader_.Stop();
    ClosePort(true);
}

long CEscpComm::Impl::Close(bool evenWithClients) {
    platform::ScopedLock openHold(openLock_);
    if (!open_) return OPOS_SUCCESS;
    if (!evenWithClients && clients_.ClientCount() > 0) return OPOS_SUCCESS;
    ShutDown();
    return OPOS_SUCCESS;
}

// ---- Line state --------------------------------------------------------------------------------------

bool CEscpComm::Impl::ReadModem(DWORD* bits) {
    if (line_.GetModemStatus(bits)) return true;
    *bits = escp::kModemCts | escp::kModemDsr;
    return portKind_ != CEscpComm::kPortCom;
}

long CEscpComm::Impl::GetModemStatus(DWORD* status) {
    platform::ScopedLock lock(line_.Lock());
    DWORD bits = 0;
    if (!ReadModem(&bits)) return OPOS_E_NOHARDWARE;
    modem_ = bits;
    SetNamed(kCtsEvent, (bits & escp::kModemDsr) != 0);
    if (status) *status = bits;
    return OPOS_SUCCESS;
}

long CEscpComm::Impl::WaitReady() {
    while (recovery_.StillWaiting(clock_.TickCount()) && LineTrouble() == 0) clock_.Sleep(kReadyStepMs);
    return recovery_.ReadyAnswer(LineTrouble() != 0, (modem_.load() & escp::kModemDsr) != 0);
}

long CEscpComm::Impl::ResetPrinter() {
    bool ctsStayed = false;
    {
        platform::ScopedLock lock(line_.Lock());
        if (!line_.Port()) return OPOS_E_FAILURE;
        DWORD bits = 0;
        line_.Port()->GetCommModemStatus(&bits);
        line_.Port()->EscapeCommFunction(CLRDTR);
    }
    // Waited on the clock without moving it: the printer's lines must have time to follow DTR.
    platform::WaitForHandle(clock_, neverSet_.Get(), kDtrPulseMs);
    {
        platform::ScopedLock lock(line_.Lock());
        DWORD bits = 0;
        if (line_.Port() && line_.Port()->GetCommModemStatus(&bits)) modem_ = bits;
        ctsStayed = Cts();
        if (!ctsStayed) SetNamed(kNotExist, true);
        line_.ApplyDcb();  // DTR back on
    }
    if (ctsStayed) return OPOS_E_FAILURE;
    // The reader may have taken the reset for a loss before "OlePosPO_NotExist_" was set; from
    // then on it takes none.
    powerNotice_.ResetByOwner();
    // The decoder belongs to the reader, which uses it under the output's locks (never under the
    // port lock, hence after it).
    output_.Locked([&] { decoder_.PrinterReset(); });
    SetNamed(kBusy, true);
    recovery_.AwaitPrinter(clock_.TickCount());
    return OPOS_SUCCESS;
}

void CEscpComm::Impl::PowerNotice(int32_t code) {
    if (code == escp::kPowerNoticeOn) {
        decoder_.ClearStatusSeen();
        recovery_.PowerOnNotice(decoder_.DleEotRunning(), PowerFailSignalled());
    }
    powerNotice_.Heard(code);
    clients_.PostToOwner(escp::kKindPowerNotice, code, nullptr, 0);
    failAfterDecode_ = true;
}

void CEscpComm::Impl::ReadyAgain() {
    // Held before Busy goes, so that no ordinary request of the owner slips past the notice; told
    // once the power is back (a printer on a UPS may still report meanwhile).
    const int32_t notice = PowerFailSignalled() ? 0 : powerNotice_.ReadyAgain();
    if (notice != 0) clients_.PostToOwner(escp::kKindPowerNotice, notice, nullptr, 0);
    SetNamed(kBusy, false);
}

// ---- Writes ------------------------------------------------------------------------------------------

long CEscpComm::Impl::WriteWithFlow(const uint8_t* bytes, size_t size) {
    trace_.WriteBytes(channel_, "PWrD", bytes, static_cast<int>(size));
    DWORD written = 0;
    // A printer that holds its flow control would keep the reader here: power failure or the
    // printer's absence (LineTrouble) ends the wait as the stop does.
    const long result =
        line_.Write(bytes, static_cast<DWORD>(size),
                    {reader_.StopEvent(), powerFail_.Get(), named_.Event(kNotExist)}, &written);
    trace_.Write(channel_, "pWrD", 2, result, static_cast<long>(written));
    return result;
}

// Past flow control: CTS and DSR output flow off, RTS and DTR on, then Open's settings again once
// the driver has sent the bytes.
int32_t CEscpComm::Impl::WriteRaw(const uint8_t* bytes, size_t size) {
    platform::ScopedLock lock(line_.Lock());
    if (!line_.Port()) return OPOS_E_FAILURE;
    trace_.WriteBytes(channel_, "PWrR", bytes, static_cast<int>(size));
    DCB raw = line_.Dcb();
    raw.fOutxCtsFlow = FALSE;
    raw.fOutxDsrFlow = FALSE;
    raw.fRtsControl = RTS_CONTROL_ENABLE;
    raw.fDtrControl = DTR_CONTROL_ENABLE;
    line_.Port()->SetCommState(&raw);
    DWORD written = 0;
    long result =
        line_.Write(bytes, static_cast<DWORD>(size), {reader_.StopEvent(), powerFail_.Get()}, &written);
    if (result == OPOS_SUCCESS) {
        for (int step = 0; step < kDrainSteps; ++step) {
            COMSTAT status = {};
            if (!line_.ClearErrors(&status) || status.cbOutQue == 0) break;
            clock_.Sleep(kDrainStepMs);
        }
    } else if (PowerFailSignalled()) {
        result = OPOS_E_NOHARDWARE;
    }
    line_.ApplyDcb();
    trace_.Write(channel_, "pWrR", 2, result, static_cast<long>(written));
    return result;
}

int32_t CEscpComm::Impl::WriteChunk(escp::Request& record) {
    platform::ScopedLock lock(line_.Lock());
    if (!line_.Port()) return OPOS_E_FAILURE;
    const size_t sent = std::min<size_t>(record.sent, record.data.size());
    const size_t size = std::min<size_t>(record.remaining, record.data.size() - sent);
    trace_.WriteBytes(channel_, "PWrt", record.data.data() + sent, static_cast<int>(size));
    const std::optional<platform::IoResult> ended =
        chunkIo_.StartWrite(*line_.Port(), record.data.data() + sent, static_cast<DWORD>(size));
    if (!ended) {
        trace_.Write(channel_, "pWrt", 1, static_cast<long>(kErrorIoPending));
        return static_cast<int32_t>(kErrorIoPending);
    }
    if (!ended->Done()) {
        trace_.Write(channel_, "pWrt", 1, static_cast<long>(ended->error));
        return ended->error != 0 ? static_cast<int32_t>(ended->error) : OPOS_E_FAILURE;
    }
    const uint32_t moved = std::min<uint32_t>(ended->transferred, static_cast<uint32_t>(size));
    record.sent += moved;
    record.remaining = static_cast<uint32_t>(size) - moved;
    trace_.Write(channel_, "pWrt", 2, 0, static_cast<long>(moved));
    return record.remaining == 0 ? 0 : kMoreToSend;
}

void CEscpComm::Impl::PurgeOutput() {
    platform::ScopedLock lock(line_.Lock());
    line_.Purge(kPurgeOutput);
    if (chunkIo_.Running()) chunkIo_.Abandon(platform::IoEnd::kStopped);
}

// ---- The reader/status thread --------------------------------------------------------------------

bool CEscpComm::Impl::PauseReader(platform::WorkerThread& self, uint32_t milliseconds) {
    return !platform::WaitForHandle(clock_, self.StopEvent(), milliseconds);
}

void CEscpComm::Impl::ReaderThread(platform::WorkerThread& self) {
    output_.Locked([&] { decoder_.Restart(); });
    const escp::ByteString init = escp::Initialisation(modelFlag_ != 0);
    recovery_.ReaderStarted(LineTrouble(), clock_.TickCount());
    comm_.Reset();
    readPending_ = false;
    {
        platform::ScopedLock lock(line_.Lock());
        DWORD bits = 0;
        if (line_.Port()) {
            if (line_.Port()->GetCommModemStatus(&bits)) modem_ = bits;
            line_.Port()->PurgeComm(kPurgeAll);
            line_.Port()->SetCommMask(kCommMask);
        }
        SetNamed(kBusy, false);
        SetNamed(kNotExist, false);
    }
    comm_.Start();
    SignalThreadStarted();

    if (CtsAndDsr() && !IsNamedSet(kNotExist) && WriteWithFlow(init.data, init.size) == OPOS_SUCCESS)
        recovery_.StartedOnline();

    while (!self.StopRequested()) {
        if (decoder_.ConfirmingModel()) output_.Expire(clock_.TickCount());
        const Wake wake = WaitForWork(self);
        if (wake == kWaitFailed) break;

        bool ctsLost = false;
        if ((wake == kCommEvent && (comm_.Events() & (EV_CTS | EV_DSR)) != 0) || wake == kTimeout)
            ctsLost =
                ModemStep(wake == kCommEvent && (comm_.Events() & EV_CTS) != 0) == escp::CtsChange::kLost;
        if (clearStatusSeen_) {
            clearStatusSeen_ = false;
            output_.Locked([&] { decoder_.ClearStatusSeen(); });
        }
        const bool powerFailed = PowerFailSignalled();
        if (powerFailed || ctsLost) {
            // Offline before any client hears of its failed output: one that acts on the 107 finds
            // the printer busy, not the line as it was.
            if (recovery_.Lost()) LineLost();
            // The printer may come back with its own settings, saying nothing.
            powerNotice_.PrinterLost();
            output_.FailEverything();
            if (!PauseReader(self, kPowerFailPauseMs)) break;
        } else if (recovery_.TroubleCleared(LineTrouble(), clock_.TickCount())) {
            trace_.Write(channel_, "pPFl", 0);
            line_.Purge(kPurgeAll);
            line_.ClearErrors(nullptr);
        }
        const uint32_t now = clock_.TickCount();
        if (!powerFailed && !ctsLost && recovery_.ResumeDue(decoder_.DleEotRunning(), now)) ResumePrinter();
        recovery_.AwaitIfForgotten(decoder_.DleEotRunning(), PowerFailSignalled(), now);

        if (wake == kCommEvent) {
            ReadInput();
            comm_.Events() = 0;
            comm_.Start();
        }
        if (wake == kWriteDone) WriteDone();
        if (wake == kSendEvent || output_.InFlightHasMore()) {
            // Reset before the step looks at the queue, so that a request queued meanwhile sets it
            // again or is taken by this step.
            if (wake == kSendEvent) ::ResetEvent(sendEvent_.Get());
            output_.SendStep(clock_.TickCount());
        }
        if (wake == kStopEvent) break;
        IdleCheck();
    }

    {
        platform::ScopedLock lock(line_.Lock());
        if (line_.Port()) line_.Port()->SetCommMask(0);
        comm_.Stop();
        if (chunkIo_.Running()) chunkIo_.Abandon(platform::IoEnd::kStopped);
    }
    output_.DropQueue();
}

CEscpComm::Impl::Wake CEscpComm::Impl::WaitForWork(platform::WorkerThread& self) {
    const bool ready = comm_.TakeReady();
    if (readPending_ || ready) return kCommEvent;
    const HANDLE write = chunkIo_.Running() ? chunkIo_.Event() : neverSet_.Get();
    DWORD wait;
    if (comm_.Running()) {
        wait = comm_.Await({write, powerFail_.Get(), sendEvent_.Get(), self.StopEvent()}, kReaderWakeMs);
        if (wait == WAIT_OBJECT_0) return kCommEvent;
    } else {
        // The port refused the comm-event wait (a removed port): the rest only.
        wait = platform::WaitForAny(clock_, {write, powerFail_.Get(), sendEvent_.Get(), self.StopEvent()},
                                    kReaderWakeMs);
        if (wait != WAIT_TIMEOUT && wait != WAIT_FAILED) wait += 1;
    }
    if (wait == WAIT_TIMEOUT) return kTimeout;
    static constexpr Wake kByHandle[] = {kCommEvent, kWriteDone, kPowerFailEvent, kSendEvent, kStopEvent};
    const DWORD index = wait - WAIT_OBJECT_0;
    return wait != WAIT_FAILED && index < 5 ? kByHandle[index] : kWaitFailed;
}

// The modem lines: "OlePosPO_NotExist_" follows CTS, set at once when it goes (or went and came
// back: `ctsReported`) and reset once it is back after the ready timer; "OlePosPO_CTS_" follows DSR.
escp::CtsChange CEscpComm::Impl::ModemStep(bool ctsReported) {
    platform::ScopedLock lock(line_.Lock());
    const uint32_t old = modem_.load();
    DWORD bits = 0;
    if (!ReadModem(&bits)) return escp::CtsChange::kNone;
    modem_ = bits;
    const escp::CtsChange change = escp::LookAtCts(
        {(old & escp::kModemCts) != 0, (bits & escp::kModemCts) != 0, ctsReported, IsNamedSet(kNotExist),
         recovery_.Ready().Over(clock_.TickCount()), PowerFailSignalled()});
    if (change != escp::CtsChange::kNone) SetNamed(kNotExist, change == escp::CtsChange::kLost);
    if (change == escp::CtsChange::kLost) clearStatusSeen_ = true;
    if (change == escp::CtsChange::kBack) recovery_.CtsBack();
    const uint32_t changed = old ^ bits;
    const bool dsr = (bits & escp::kModemDsr) != 0;
    if ((changed & escp::kModemDsr) != 0 || dsr != IsNamedSet(kCtsEvent)) {
        SetNamed(kCtsEvent, dsr);
        if (dsr) Resume();
    }
    return change;
}

// Power failure or CTS lost, seen for the first time: the line marks itself offline.
void CEscpComm::Impl::LineLost() {
    trace_.Write(channel_, "PPFl", 0);
    output_.Locked([&] { decoder_.PrinterLost(); });
    SetNamed(kBusy, true);
}

// The ready timer ran out: initialise a printer that is there and ready, else ask it for its status.
void CEscpComm::Impl::ResumePrinter() {
    recovery_.Resuming(clock_.TickCount());
    const bool initialise = escp::ResumeStep(CtsAndDsr(), LineTrouble() != 0) == escp::SetUpStep::kInitialise;
    const escp::ByteString init = escp::Initialisation(modelFlag_ != 0);
    if (!(initialise ? WriteRaw(init.data, init.size) == OPOS_SUCCESS : StartDleEotQuery())) {
        recovery_.ResumeFailed();
        return;
    }
    recovery_.Confirmed();
    if (initialise) PrinterSetUp();
}

// Writes DLE EOT 1 to 4 past flow control; false (and no query running) when the write failed.
bool CEscpComm::Impl::StartDleEotQuery() {
    output_.Locked([&] { decoder_.StartDleEotQuery(); });
    if (WriteRaw(escp::kStatusQuery.data(), escp::kStatusQuery.size()) == OPOS_SUCCESS) return true;
    output_.Locked([&] { decoder_.ClearDleEotQuery(); });
    return false;
}

// Reads what waits, at most the receive buffer's free space, and decodes it under the queue and
// pending locks; newly set printer-state bits fail the output as they map.
void CEscpComm::Impl::ReadInput() {
    const bool wantRead = readPending_ || (comm_.Events() & EV_RXCHAR) != 0;
    if (!wantRead && (comm_.Events() & (EV_ERR | EV_PERR)) == 0) return;
    readPending_ = false;
    COMSTAT status = {};
    if (!line_.ClearErrors(&status) || !wantRead || status.cbInQue == 0) return;
    size_t count = output_.Locked([&] { return decoder_.Buffer().PrepareRead(status.cbInQue); });
    if (count == 0) return;
    readPending_ = status.cbInQue > count;
    std::array<uint8_t, escp::ReceiveBuffer::kCapacity> bytes{};
    count = std::min(count, bytes.size());
    DWORD got = 0;
    ReadTraced(bytes.data(), static_cast<DWORD>(count), reader_.StopEvent(), &got);
    got = std::min<DWORD>(got, static_cast<DWORD>(count));
    if (got < count) readPending_ = got > 0;  // the rest of a short read is read next
    if (got == 0) return;
    const uint32_t newBits = output_.Locked([&] {
        decoder_.Buffer().Append(bytes.data(), got);
        return decoder_.Decode();
    });
    output_.AfterDecode(newBits, std::exchange(failAfterDecode_, false));
}

void CEscpComm::Impl::WriteDone() {
    platform::IoResult io;
    {
        platform::ScopedLock lock(line_.Lock());
        if (!chunkIo_.Running()) return;
        io = chunkIo_.Finish();
    }
    if (!io.Done()) trace_.Write(channel_, "pWtE", 1, static_cast<long>(io.error));
    if (output_.WriteCompleted(io.Done(), io.transferred, static_cast<int32_t>(io.error), clock_.TickCount()))
        trace_.Write(channel_, "pWtO", 1, static_cast<long>(io.transferred));
}

// A printer that has sent no status block since it was last (re)started is initialised again every
// 1.5 s, and an offline one asked for its status.
void CEscpComm::Impl::IdleCheck() {
    if (!recovery_.IdleCheckDue(
            {decoder_.StatusSeen(), output_.HasInFlight(), clients_.AnyOutputError(), PowerFailSignalled()},
            clock_.TickCount()))
        return;
    switch (escp::IdleStep({decoder_.AnswersAwaited(), decoder_.DleEotRunning(), IsNamedSet(kNotExist),
                            (decoder_.StatusBlock() & escp::kBlockOffline) != 0, CtsAndDsr()})) {
        case escp::SetUpStep::kAbandonAnswers:
            output_.Locked([&] { decoder_.AbandonDleEotAnswers(); });
            break;
        case escp::SetUpStep::kEndQuery:
            output_.Locked([&] { decoder_.ClearDleEotQuery(); });
            break;
        case escp::SetUpStep::kAskStatus:
            if (StartDleEotQuery()) recovery_.Confirmed();
            break;
        case escp::SetUpStep::kInitialise:
            if (WriteWithFlow(escp::kShortInit.data(), escp::kShortInit.size()) != OPOS_SUCCESS) break;
            recovery_.Confirmed();
            PrinterSetUp();
            break;
        case escp::SetUpStep::kNone:
            break;
    }
}

// ---- The drawer-2 poll thread --------------------------------------------------------------------

void CEscpComm::Impl::PollThread(platform::WorkerThread& self) {
    SignalThreadStarted();
    while (!self.StopRequested()) {
        const long interval = pollInterval_.load();
        if (interval <= 0) {
            // Sleeps until a positive interval is set (SetPollInterval) or the line closes.
            platform::WaitForAny(clock_, {self.StopEvent(), pollWake_.Get()}, INFINITE);
            continue;
        }
        const DWORD wait =
            platform::WaitForAny(clock_, {self.StopEvent(), named_.Event(kNotExist), powerFail_.Get()},
                                 static_cast<DWORD>(interval));
        if (self.StopRequested() || wait == WAIT_FAILED) break;
        if (wait != WAIT_TIMEOUT) {
            if (!PauseReader(self, kPollPauseMs)) break;
            continue;
        }
        output_.PollDrawer2(clients_.UnitEnabled(escp::kUnitDrawer2));
    }
}

// ---- CEscpComm ---------------------------------------------------------------------------------------

CEscpComm::CEscpComm(const ServiceEnvironment& environment) : impl_(std::make_unique<Impl>(environment)) {}
CEscpComm::~CEscpComm() = default;

void CEscpComm::SetPortName(const std::string& port) {
    impl_->port_ = port;
}
const std::string& CEscpComm::GetPortName() const {
    return impl_->port_;
}
void CEscpComm::SetInitString(const std::string& initString) {
    impl_->initString_ = initString;
}
CKvTrace& CEscpComm::GetTrace() {
    return impl_->trace_;
}
long& CEscpComm::TraceChannel() {
    return impl_->channel_;
}
long CEscpComm::CreateDeviceSlots() {
    return OPOS_SUCCESS;
}
long CEscpComm::DestroyDeviceSlots() {
    return OPOS_SUCCESS;
}

void CEscpComm::SetModelFlag(long flag) {
    impl_->modelFlag_ = flag;
    impl_->decoder_.SetConfirmingModel(flag != 0);
}
long CEscpComm::GetModelFlag() const {
    return impl_->modelFlag_.load();
}
void CEscpComm::SetPortKind(long kind) {
    impl_->portKind_ = kind;
}
long CEscpComm::GetPortKind() const {
    return impl_->portKind_.load();
}
void CEscpComm::SetDrawerSense(long unit, bool normal) {
    if (unit == escp::kUnitDrawer1) impl_->decoder_.SetDrawer1Sense(normal);
    if (unit == escp::kUnitDrawer2) impl_->drawer2_.SetSense(normal);
}
void CEscpComm::SetCommandTimeout(long milliseconds) {
    impl_->output_.SetCommandTimeoutMs(static_cast<uint32_t>(std::max<long>(milliseconds, 0)));
}
long CEscpComm::GetCommandTimeout() const {
    return static_cast<long>(impl_->output_.CommandTimeoutMs());
}
void CEscpComm::SetOfflineTimeout(long milliseconds) {
    impl_->offlineTimeout_ = milliseconds;
}
long CEscpComm::GetOfflineTimeout() const {
    return impl_->offlineTimeout_.load();
}

long CEscpComm::Open() {
    return impl_->Open();
}
long CEscpComm::Close() {
    return impl_->Close(false);
}
bool CEscpComm::IsOpen() const {
    return impl_->IsOpen();
}

long CEscpComm::AddClient(long unit, long* clientId, escp::RecordSink* sink) {
    int32_t id = 0;
    const long result = impl_->clients_.AddClient(static_cast<int32_t>(unit), &id, sink);
    if (clientId) *clientId = id;
    return result;
}
long CEscpComm::RemoveClient(long clientId, long* remaining) {
    // The drawer-2 poll follows the drawer-2 unit's enabled flag, which the clients keep.
    int32_t left = 0;
    bool disabled = false, unusedWanted = false;
    const long result =
        impl_->clients_.RemoveClient(static_cast<int32_t>(clientId), &left, &disabled, &unusedWanted);
    if (remaining) *remaining = left;
    return result;
}
long CEscpComm::Claim(long clientId) {
    return impl_->clients_.Claim(static_cast<int32_t>(clientId));
}
long CEscpComm::Release(long clientId) {
    return impl_->clients_.Release(static_cast<int32_t>(clientId));
}
long CEscpComm::SetDeviceEnable(long clientId, bool enable) {
    bool unusedWanted = false;
    return impl_->clients_.SetDeviceEnable(static_cast<int32_t>(clientId), enable, &unusedWanted);
}
long CEscpComm::CheckReady(long clientId) {
    const long valid = impl_->clients_.CheckClient(static_cast<int32_t>(clientId));
    if (valid != OPOS_SUCCESS) return valid;
    return impl_->WaitReady() != 0 ? OPOS_SUCCESS : OPOS_E_NOHARDWARE;
}

long CEscpComm::GetModemStatus(DWORD* status) {
    return impl_->GetModemStatus(status);
}
DWORD CEscpComm::GetLastModemStatus() const {
    return impl_->modem_.load();
}
long CEscpComm::LineTrouble() {
    return impl_->LineTrouble();
}
bool CEscpComm::PrinterBusy() {
    return impl_->PrinterBusy();
}
long CEscpComm::WaitReady() {
    return impl_->WaitReady();
}
long CEscpComm::ResetPrinter() {
    return impl_->ResetPrinter();
}
long CEscpComm::SetPollInterval(long milliseconds) {
    return impl_->SetPollInterval(milliseconds);
}
long CEscpComm::GetPollInterval() const {
    return impl_->pollInterval_.load();
}

uint32_t CEscpComm::GetStatusBlock() const {
    return impl_->decoder_.StatusBlock();
}
uint32_t CEscpComm::GetPrinterState() const {
    return impl_->decoder_.PrinterState();
}
long CEscpComm::GetSlotConfiguration(long unit) const {
    return static_cast<long>(impl_->clients_.UnitConfiguration(static_cast<int32_t>(unit)));
}
bool CEscpComm::GetSlotPresent(long unit) const {
    return impl_->clients_.UnitPresent(static_cast<int32_t>(unit));
}
long CEscpComm::GetPrinterOwner() const {
    return impl_->clients_.PrinterOwner();
}

bool CEscpComm::GetOutputErrorFlag(long clientId) const {
    return impl_->clients_.OutputError(static_cast<int32_t>(clientId));
}
void CEscpComm::SetOutputErrorFlag(long clientId, bool set) {
    impl_->clients_.SetOutputError(static_cast<int32_t>(clientId), set);
}
escp::PowerNotice& CEscpComm::GetPowerNotice() {
    return impl_->powerNotice_;
}
void CEscpComm::RequestDrawer2Report() {
    impl_->drawer2_.RequestReport();
}

long CEscpComm::QueueRequest(escp::RequestPtr record, bool atHead) {
    if (!record) return OPOS_E_ILLEGAL;
    return impl_->output_.QueueRequest(std::move(record), atHead);
}
long CEscpComm::CancelOutput(long clientId, escp::RequestList* cancelled, bool keepWritten) {
    const int32_t id = static_cast<int32_t>(clientId);
    return impl_->output_.CancelOutput(portline::DeviceOfClient(id), portline::IndexOfClient(id), cancelled,
                                       keepWritten);
}
uint32_t CEscpComm::RemoveTransaction(escp::RequestList& target, uint32_t flags, long sequence, long station,
                                      long clientId, long* count) {
    int32_t moved = 0;
    const int32_t id = static_cast<int32_t>(clientId);
    const uint32_t last = impl_->output_.RemoveTransaction(
        target, flags, static_cast<int32_t>(sequence), static_cast<int32_t>(station),
        portline::DeviceOfClient(id), portline::IndexOfClient(id), &moved);
    if (count) *count = moved;
    return last;
}
long CEscpComm::TakeSyncRecord(escp::RequestList& target, long result, long extended, long clientId,
                               long* count) {
    int32_t taken = 0;
    const int32_t id = static_cast<int32_t>(clientId);
    const long answer =
        impl_->output_.TakeSyncRecord(target, static_cast<int32_t>(result), static_cast<int32_t>(extended),
                                      portline::DeviceOfClient(id), portline::IndexOfClient(id), &taken);
    if (count) *count = taken;
    return answer;
}
