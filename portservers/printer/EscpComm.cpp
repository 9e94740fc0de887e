#include "portservers/printer/EscpComm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "framework/core/ResultCodes.h"
#include "platform/win32/ClockWait.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/line/LineObjectBase.h"
#include "portservers/printer/core/EscpClients.h"
#include "portservers/printer/core/EscpDrawers.h"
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
constexpr DWORD kErrorIoIncomplete = 996;
constexpr DWORD kErrorIoPending = 997;
constexpr int32_t kMoreToSend = -2;

// The ready timer: armed while start or deadline is non-zero, expired once the widened tick is past
// the deadline. Read by the documents' thread (WaitReady), set by the reader.
class ReadyTimer {
  public:
    void Arm(uint32_t now, uint32_t delayMs) {
        std::lock_guard<std::mutex> lock(mutex_);
        start_ = now;
        deadline_ = static_cast<uint64_t>(now) + delayMs;
    }
    void Disarm() {
        std::lock_guard<std::mutex> lock(mutex_);
        start_ = deadline_ = 0;
    }
    bool Armed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return start_ != 0 || deadline_ != 0;
    }
    bool Expired(uint32_t now) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return escp::TickExpired(start_, deadline_, now);
    }

  private:
    mutable std::mutex mutex_;
    uint64_t start_ = 0;
    uint64_t deadline_ = 0;
};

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

    // Clients, under the slot lock.
    long AddClient(long unit, long* clientId, escp::RecordSink* sink);
    long RemoveClient(long clientId, long* remaining);
    long Claim(long clientId);
    long Release(long clientId);
    long SetDeviceEnable(long clientId, bool enable);
    long CheckClient(long clientId);
    long PrinterOwner();
    bool SlotPresent(long unit);

    long GetModemStatus(DWORD* status);
    long LineTrouble() { return PowerFailSignalled() || IsNamedSet(kNotExist) ? OPOS_E_NOHARDWARE : 0; }
    long WaitReady();
    long ResetPrinter();
    long SetPollInterval(long milliseconds);

    void SetModelFlag(long flag) {
        modelFlag_ = flag;
        decoder_.SetConfirmingModel(flag != 0);
    }

    // escp::OutputIo
    bool PrinterBusy() override { return IsNamedSet(kBusy) || !IsNamedSet(kCtsEvent); }
    uint32_t ModemStatus() override { return modem_.load(); }
    int32_t WriteRaw(const uint8_t* bytes, size_t size) override;
    int32_t WriteChunk(escp::Request& record) override;
    void PurgeOutput() override;
    void SignalSend() override { ::SetEvent(sendEvent_.Get()); }
    void Route(escp::RequestPtr record) override {
        std::lock_guard<std::recursive_mutex> lock(slotLock_);
        clients_.Route(record);
    }

    // escp::DecoderActions
    void SetBusy(bool busy) override {
        if (busy) {
            SetNamed(kBusy, true);
            return;
        }
        ReadyAgain();
        // A printer back online takes the output that waited for it (DSR need not have changed).
        SignalSend();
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
    void DisarmReadyTimer() override { ready_.Disarm(); }
    void SetOnlineConfirmed() override { onlineConfirmed_ = true; }
    void WriteAcknowledge() override { WriteRaw(&escp::kAcknowledge, 1); }
    void AnswerFrame(const uint8_t* frame, size_t size) override {
        PostToOwner(escp::kKindData, 0, frame, size);
    }
    void StrayByte(uint8_t byte) override { PostToOwner(escp::kKindDirectIo, byte, nullptr, 0); }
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
    std::recursive_mutex slotLock_;
    escp::PrinterClients clients_;

  private:
    enum Wake { kCommEvent, kWriteDone, kPowerFailEvent, kSendEvent, kStopEvent, kTimeout, kWaitFailed };

    bool Cts() const { return (modem_.load() & escp::kModemCts) != 0; }
    bool CtsAndDsr() const {
        const uint32_t both = escp::kModemCts | escp::kModemDsr;
        return (modem_.load() & both) == both;
    }
    void PostToOwner(uint32_t kind, int32_t value, const uint8_t* data, size_t size);
    // Lets output through again (Busy reset); the owner of a printer that was lost meanwhile hears
    // of its restart first.
    void ReadyAgain();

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
    bool ModemStep();
    void LineLost();
    void ResumePrinter();
    void ReadInput();
    void WriteDone();
    void IdleCheck();
    bool StartDleEotQuery();
    void FailEverything();

    void PollThread(platform::WorkerThread& self);

    // The record in flight's background write (the line port keeps its own for the waiting writes).
    platform::OverlappedIo chunkIo_{clock_};
    ReadyTimer ready_;
    platform::UniqueHandle sendEvent_;
    // Auto-reset: a positive poll interval was set (the poll thread sleeps without one).
    platform::UniqueHandle pollWake_;
    // Stands in for the write event while no write runs (a wait may not hold one handle twice).
    platform::UniqueHandle neverSet_;

    std::atomic<bool> waitingReady_{false};
    std::atomic<bool> onlineConfirmed_{false};
    // 0 or 107: power failure or absence, as the reader saw it.
    std::atomic<long> lineTrouble_{0};

    // The reader thread's own state.
    // Set by a power notice during a decode; the output fails once the scan is over, so that no
    // record completes under the decoder's feet.
    bool failAfterDecode_ = false;
    // Set by the modem step under the port lock (CTS lost during a power failure); status-seen is
    // cleared once that lock is let go, as the decoder's locks come before it.
    bool clearStatusSeen_ = false;
    uint32_t lastIdleCheck_ = 0;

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

    if (OpenPort(OPOS_E_ILLEGAL) != OPOS_SUCCESS) {
        opening_ = false;
        return OPOS_E_ILLEGAL;
    }

    waitingReady_ = true;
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

    ready_.Arm(clock_.TickCount(), escp::kReadyDelayMs);
    if (seen) {
        for (int i = 0; i < kProbeTries; ++i) {
            DWORD status = 0;
            GetModemStatus(&status);
            if (Cts() || portKind_ != CEscpComm::kPortCom) {
                SetNamed(kNotExist, false);
                break;
            }
            SetNamed(kNotExist, true);
            clock_.Sleep(kProbeStepMs);
        }
    } else {
        SetNamed(kNotExist, true);
    }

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
    if (!evenWithClients) {
        std::lock_guard<std::recursive_mutex> lock(slotLock_);
        if (clients_.ClientCount() > 0) return OPOS_SUCCESS;
    }
    ShutDown();
    return OPOS_SUCCESS;
}

// ---- Clients ---------------------------------------------------------------------------------------

long CEscpComm::Impl::AddClient(long unit, long* clientId, escp::RecordSink* sink) {
    std::lock_guard<std::recursive_mutex> lock(slotLock_);
    int32_t id = 0;
    const long result = clients_.AddClient(static_cast<int32_t>(unit), &id, sink);
    if (clientId) *clientId = id;
    return result;
}

long CEscpComm::Impl::RemoveClient(long clientId, long* remaining) {
    int32_t left = 0;
    long result;
    {
        std::lock_guard<std::recursive_mutex> lock(slotLock_);
        bool disabled = false;
        bool drawer2Wanted = output_.Drawer2PollingWanted();
        result = clients_.RemoveClient(static_cast<int32_t>(clientId), &left, &disabled, &drawer2Wanted);
        // No drawer-2 poll once its last enabled client has gone.
        if (disabled) output_.SetDrawer2PollingWanted(drawer2Wanted);
    }
    if (remaining) *remaining = left;
    return result;
}

long CEscpComm::Impl::Claim(long clientId) {
    std::lock_guard<std::recursive_mutex> lock(slotLock_);
    return clients_.Claim(static_cast<int32_t>(clientId));
}

long CEscpComm::Impl::Release(long clientId) {
    std::lock_guard<std::recursive_mutex> lock(slotLock_);
    return clients_.Release(static_cast<int32_t>(clientId));
}

long CEscpComm::Impl::SetDeviceEnable(long clientId, bool enable) {
    std::lock_guard<std::recursive_mutex> lock(slotLock_);
    bool drawer2Wanted = output_.Drawer2PollingWanted();
    const long result = clients_.SetDeviceEnable(static_cast<int32_t>(clientId), enable, &drawer2Wanted);
    if (result == OPOS_SUCCESS) output_.SetDrawer2PollingWanted(drawer2Wanted);
    return result;
}

long CEscpComm::Impl::CheckClient(long clientId) {
    std::lock_guard<std::recursive_mutex> lock(slotLock_);
    return clients_.CheckClient(static_cast<int32_t>(clientId));
}

long CEscpComm::Impl::PrinterOwner() {
    std::lock_guard<std::recursive_mutex> lock(slotLock_);
    return clients_.PrinterOwner();
}

bool CEscpComm::Impl::SlotPresent(long unit) {
    std::lock_guard<std::recursive_mutex> lock(slotLock_);
    return clients_.UnitPresent(static_cast<int32_t>(unit));
}

// Events for the printer owner; none while no client holds the printer's claim.
void CEscpComm::Impl::PostToOwner(uint32_t kind, int32_t value, const uint8_t* data, size_t size) {
    const long owner = PrinterOwner();
    if (owner < 0) return;
    escp::RequestPtr record;
    try {
        record = escp::MakeOwnerEvent(kind, static_cast<int32_t>(owner), value, data, size);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (record) Route(std::move(record));
}

// ---- Line state --------------------------------------------------------------------------------------

long CEscpComm::Impl::GetModemStatus(DWORD* status) {
    platform::ScopedLock lock(line_.Lock());
    DWORD bits = 0;
    if (!line_.GetModemStatus(&bits)) {
        if (portKind_ == CEscpComm::kPortCom) return OPOS_E_NOHARDWARE;
        bits = escp::kModemCts | escp::kModemDsr;
    }
    modem_ = bits;
    SetNamed(kCtsEvent, (bits & escp::kModemDsr) != 0);
    if (status) *status = bits;
    return OPOS_SUCCESS;
}

long CEscpComm::Impl::WaitReady() {
    while (ready_.Armed() && !ready_.Expired(clock_.TickCount()) && LineTrouble() == 0)
        clock_.Sleep(kReadyStepMs);
    if (LineTrouble() != 0) return 0;
    if (onlineConfirmed_) return 1;
    return (modem_.load() & escp::kModemDsr) != 0 ? 1 : 0;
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
        if (!ctsStayed) {
            SetNamed(kNotExist, true);
            waitingReady_ = true;
            onlineConfirmed_ = false;
        }
        line_.ApplyDcb();  // DTR back on
    }
    if (ctsStayed) return OPOS_E_FAILURE;
    // The reader may have taken the reset for a loss before "OlePosPO_NotExist_" was set; from
    // then on it takes none.
    powerNotice_.ResetByOwner();
    {
        // The decoder belongs to the reader, which uses it under these locks (never under the port
        // lock, hence after it).
        std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
        std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
        decoder_.ClearStatusSeen();
        decoder_.MarkOffline();
        decoder_.Queries().Clear();
    }
    SetNamed(kBusy, true);
    ready_.Arm(clock_.TickCount(), escp::kReadyDelayMs);
    return OPOS_SUCCESS;
}

long CEscpComm::Impl::SetPollInterval(long milliseconds) {
    pollInterval_ = milliseconds;
    if (milliseconds > 0) ::SetEvent(pollWake_.Get());
    return OPOS_SUCCESS;
}

void CEscpComm::Impl::PowerNotice(int32_t code) {
    if (code == escp::kPowerNoticeOn) {
        decoder_.ClearStatusSeen();
        if (!decoder_.DleEotRunning() && !PowerFailSignalled() && !waitingReady_ && !onlineConfirmed_ &&
            !ready_.Armed())
            lineTrouble_ = OPOS_E_NOHARDWARE;
    }
    powerNotice_.Heard(code);
    PostToOwner(escp::kKindPowerNotice, code, nullptr, 0);
    failAfterDecode_ = true;
}

void CEscpComm::Impl::ReadyAgain() {
    // Held before Busy goes, so that no ordinary request of the owner slips past the notice; told
    // once the power is back (a printer on a UPS may still report meanwhile).
    const int32_t notice = PowerFailSignalled() ? 0 : powerNotice_.ReadyAgain();
    if (notice != 0) PostToOwner(escp::kKindPowerNotice, notice, nullptr, 0);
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
    {
        std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
        std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
        decoder_.Restart();
    }
    const bool longInit = modelFlag_ != 0;
    const uint8_t* init = longInit ? escp::kLongInit.data() : escp::kShortInit.data();
    const size_t initSize = longInit ? escp::kLongInit.size() : escp::kShortInit.size();
    lineTrouble_ = LineTrouble();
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

    if (CtsAndDsr() && !IsNamedSet(kNotExist) && WriteWithFlow(init, initSize) == OPOS_SUCCESS) {
        onlineConfirmed_ = true;
        ready_.Disarm();
    }
    lastIdleCheck_ = clock_.TickCount();

    while (!self.StopRequested()) {
        if (decoder_.ConfirmingModel()) output_.Expire(clock_.TickCount());
        const Wake wake = WaitForWork(self);
        if (wake == kWaitFailed) break;

        bool ctsLost = false;
        if ((wake == kCommEvent && (comm_.Events() & (EV_CTS | EV_DSR)) != 0) || wake == kTimeout)
            ctsLost = ModemStep() && !Cts();
        if (clearStatusSeen_) {
            clearStatusSeen_ = false;
            std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
            std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
            decoder_.ClearStatusSeen();
        }
        const bool powerFailed = PowerFailSignalled();
        if (powerFailed || ctsLost) {
            FailEverything();
            // The printer may come back with its own settings, saying nothing.
            powerNotice_.PrinterLost();
            if (lineTrouble_ == 0) LineLost();
            if (!PauseReader(self, kPowerFailPauseMs)) break;
        } else if (lineTrouble_ == OPOS_E_NOHARDWARE) {
            lineTrouble_ = LineTrouble();
            if (lineTrouble_ == 0) {
                trace_.Write(channel_, "pPFl", 0);
                line_.Purge(kPurgeAll);
                line_.ClearErrors(nullptr);
                waitingReady_ = true;
                onlineConfirmed_ = false;
                ready_.Arm(clock_.TickCount(), escp::kReadyDelayMs);
            }
        }
        const uint32_t now = clock_.TickCount();
        if (!powerFailed && !ctsLost && !decoder_.DleEotRunning() && ready_.Armed() && ready_.Expired(now))
            ResumePrinter();
        if (!decoder_.DleEotRunning() && !PowerFailSignalled() && !waitingReady_ && !onlineConfirmed_ &&
            !ready_.Armed()) {
            waitingReady_ = true;
            ready_.Arm(now, escp::kReadyDelayMs);
        }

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
    if (wait == WAIT_FAILED) return kWaitFailed;
    switch (wait - WAIT_OBJECT_0) {
        case 1:
            return kWriteDone;
        case 2:
            return kPowerFailEvent;
        case 3:
            return kSendEvent;
        case 4:
            return kStopEvent;
        default:
            return kWaitFailed;
    }
}

// The modem lines: "OlePosPO_NotExist_" follows CTS, set at once when it goes and reset once it is
// back after the ready timer; "OlePosPO_CTS_" follows DSR. True when a change is to be acted on.
bool CEscpComm::Impl::ModemStep() {
    platform::ScopedLock lock(line_.Lock());
    const uint32_t old = modem_.load();
    DWORD bits = 0;
    if (!line_.Port() || !line_.Port()->GetCommModemStatus(&bits)) {
        if (portKind_ == CEscpComm::kPortCom) return false;
        bits = escp::kModemCts | escp::kModemDsr;
    }
    modem_ = bits;
    const uint32_t changed = old ^ bits;
    bool change = false;

    const bool cts = (bits & escp::kModemCts) != 0;
    const bool notExist = IsNamedSet(kNotExist);
    if ((changed & escp::kModemCts) != 0 || cts == notExist) {
        const bool powerFailed = PowerFailSignalled();
        if (!cts) {
            // No CTS: the printer is switched off or gone, power failure or not. Absent until it
            // is back (the ready timer below), so that nobody takes it for there.
            if (!notExist) {
                SetNamed(kNotExist, true);
                change = true;
                clearStatusSeen_ = true;
            }
        } else if ((!ready_.Armed() || ready_.Expired(clock_.TickCount())) && !powerFailed && notExist) {
            SetNamed(kNotExist, false);
            lineTrouble_ = OPOS_E_NOHARDWARE;
            change = true;
        }
    }
    const bool dsr = (bits & escp::kModemDsr) != 0;
    if ((changed & escp::kModemDsr) != 0 || dsr != IsNamedSet(kCtsEvent)) {
        SetNamed(kCtsEvent, dsr);
        if (dsr) {
            PulseNamed(kResume);
            SignalSend();
        }
    }
    return change;
}

// Power failure or CTS lost, seen for the first time: the line marks itself offline.
void CEscpComm::Impl::LineLost() {
    trace_.Write(channel_, "PPFl", 0);
    lineTrouble_ = OPOS_E_NOHARDWARE;
    onlineConfirmed_ = false;
    waitingReady_ = false;
    ready_.Disarm();
    {
        std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
        std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
        decoder_.Buffer().Clear();
        decoder_.MarkOffline();
    }
    SetNamed(kBusy, true);
}

void CEscpComm::Impl::FailEverything() {
    output_.FailEverything();
}

// The ready timer ran out: initialise a printer that is there and ready, else ask it for its status.
void CEscpComm::Impl::ResumePrinter() {
    ready_.Arm(clock_.TickCount(), escp::kReadyDelayMs);
    const bool longInit = modelFlag_ != 0;
    bool query = false;
    int32_t result;
    if (CtsAndDsr() && LineTrouble() == 0) {
        result = longInit ? WriteRaw(escp::kLongInit.data(), escp::kLongInit.size())
                          : WriteRaw(escp::kShortInit.data(), escp::kShortInit.size());
    } else {
        query = true;
        result = StartDleEotQuery() ? OPOS_SUCCESS : OPOS_E_FAILURE;
    }
    if (result != OPOS_SUCCESS) {
        ready_.Disarm();
        return;
    }
    onlineConfirmed_ = true;
    if (!query) {
        ReadyAgain();
        PulseNamed(kResume);
        SignalSend();
    }
}

// Writes DLE EOT 1 to 4 past flow control; false (and no query running) when the write failed.
bool CEscpComm::Impl::StartDleEotQuery() {
    {
        std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
        std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
        decoder_.StartDleEotQuery();
    }
    if (WriteRaw(escp::kStatusQuery.data(), escp::kStatusQuery.size()) == OPOS_SUCCESS) return true;
    std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
    std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
    decoder_.ClearDleEotQuery();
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
    size_t count;
    {
        std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
        std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
        count = decoder_.Buffer().PrepareRead(status.cbInQue);
    }
    if (count == 0) return;
    readPending_ = status.cbInQue > count;
    std::array<uint8_t, escp::ReceiveBuffer::kCapacity> bytes{};
    count = std::min(count, bytes.size());
    DWORD got = 0;
    ReadTraced(bytes.data(), static_cast<DWORD>(count), reader_.StopEvent(), &got);
    got = std::min<DWORD>(got, static_cast<DWORD>(count));
    if (got == 0) {
        readPending_ = false;
        return;
    }
    if (got < count) readPending_ = true;
    uint32_t newBits;
    {
        std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
        std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
        decoder_.Buffer().Append(bytes.data(), got);
        newBits = decoder_.Decode();
    }
    if (failAfterDecode_) {
        failAfterDecode_ = false;
        FailEverything();
    }
    const escp::Outcome outcome = escp::MapNewStateBits(newBits);
    if (outcome.result != 0) output_.FailOnStatus(outcome);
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
    const uint32_t now = clock_.TickCount();
    if (decoder_.StatusSeen() || output_.HasInFlight() || output_.OutputErrorFlag() || PowerFailSignalled() ||
        lineTrouble_ != 0)
        return;
    if (ready_.Armed() && !ready_.Expired(now)) return;
    if (platform::TicksElapsed(lastIdleCheck_, now) < escp::kIdleCheckMs) return;
    lastIdleCheck_ = now;

    const int32_t awaited = decoder_.AnswersAwaited();
    if (awaited >= 1 && awaited <= 3) {
        std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
        std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
        decoder_.AbandonDleEotAnswers();
    } else if (!decoder_.DleEotRunning() && !IsNamedSet(kNotExist)) {
        if ((decoder_.StatusBlock() & escp::kBlockOffline) != 0) {
            if (StartDleEotQuery()) onlineConfirmed_ = true;
        } else if (CtsAndDsr()) {
            if (WriteWithFlow(escp::kShortInit.data(), escp::kShortInit.size()) == OPOS_SUCCESS) {
                onlineConfirmed_ = true;
                ReadyAgain();
                PulseNamed(kResume);
                SignalSend();
            }
        }
    } else {
        std::lock_guard<std::recursive_mutex> queue(output_.QueueLock());
        std::lock_guard<std::recursive_mutex> pending(output_.PendingLock());
        decoder_.ClearDleEotQuery();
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
        output_.PollDrawer2();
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
    impl_->SetModelFlag(flag);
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
    return impl_->AddClient(unit, clientId, sink);
}
long CEscpComm::RemoveClient(long clientId, long* remaining) {
    return impl_->RemoveClient(clientId, remaining);
}
long CEscpComm::Claim(long clientId) {
    return impl_->Claim(clientId);
}
long CEscpComm::Release(long clientId) {
    return impl_->Release(clientId);
}
long CEscpComm::SetDeviceEnable(long clientId, bool enable) {
    return impl_->SetDeviceEnable(clientId, enable);
}
long CEscpComm::CheckReady(long clientId) {
    const long valid = impl_->CheckClient(clientId);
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
    std::lock_guard<std::recursive_mutex> lock(impl_->slotLock_);
    return static_cast<long>(impl_->clients_.UnitConfiguration(static_cast<int32_t>(unit)));
}
bool CEscpComm::GetSlotPresent(long unit) const {
    return impl_->SlotPresent(unit);
}
long CEscpComm::GetPrinterOwner() const {
    return impl_->PrinterOwner();
}

bool CEscpComm::GetOutputErrorFlag() const {
    return impl_->output_.OutputErrorFlag();
}
void CEscpComm::SetOutputErrorFlag(bool set) {
    impl_->output_.SetOutputErrorFlag(set);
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
long CEscpComm::CancelOutput(long clientId, escp::RequestList* cancelled) {
    return impl_->output_.CancelOutput(portline::DeviceOfClient(static_cast<int32_t>(clientId)),
                                       portline::IndexOfClient(static_cast<int32_t>(clientId)), cancelled);
}
uint32_t CEscpComm::RemoveTransaction(escp::RequestList& target, uint32_t flags, long sequence, long station,
                                      long clientId, long* count) {
    int32_t moved = 0;
    const uint32_t last = impl_->output_.RemoveTransaction(
        target, flags, static_cast<int32_t>(sequence), static_cast<int32_t>(station),
        portline::DeviceOfClient(static_cast<int32_t>(clientId)),
        portline::IndexOfClient(static_cast<int32_t>(clientId)), &moved);
    if (count) *count = moved;
    return last;
}
long CEscpComm::TakeSyncRecord(escp::RequestList& target, long result, long extended, long clientId,
                               long* count) {
    int32_t taken = 0;
    const long answer =
        impl_->output_.TakeSyncRecord(target, static_cast<int32_t>(result), static_cast<int32_t>(extended),
                                      portline::DeviceOfClient(static_cast<int32_t>(clientId)),
                                      portline::IndexOfClient(static_cast<int32_t>(clientId)), &taken);
    if (count) *count = taken;
    return answer;
}
