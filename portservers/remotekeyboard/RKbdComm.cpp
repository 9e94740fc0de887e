#include "portservers/remotekeyboard/RKbdComm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/win32/ClockWait.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/line/LineNamedObjects.h"
#include "portservers/line/LinePort.h"
#include "portservers/line/LineThread.h"
#include "portservers/line/SendQueue.h"
#include "portservers/remotekeyboard/core/RKbdLineCore.h"

namespace {

// The port's named objects, in this order.
enum NamedObject : size_t {
    kNotExist,
    kBusy,
    kCtsEvent,
    kKeyLock,
    kKeyPosition,
    kQueueCount,
    kBuzzerBusy,
    kNamedObjectCount,
};

constexpr portline::NamedObjectSpec kNamedObjects[kNamedObjectCount] = {
    {"OlePosPO_NotExist_", portline::NamedKind::kEvent},
    {"OlePosPO_Busy_", portline::NamedKind::kEvent},
    {"OlePosPO_CTS_", portline::NamedKind::kEvent},
    {"OlePosPO_KeyLock_", portline::NamedKind::kEvent},
    {"OlePosPO_KeyPosition_", portline::NamedKind::kMapping},
    {"OlePosPO_QueueCount_", portline::NamedKind::kMapping},
    {"OlePosPO_BuzzerBusy_", portline::NamedKind::kEvent},
};

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kInQueue = 512;
constexpr DWORD kQlnInQueue = 124;
constexpr DWORD kOutQueue = 8192;
constexpr uint32_t kRtsDropMs = 100;
// Ordinary ports write every frame out of a zero-filled buffer of this size.
constexpr size_t kWriteBuffer = 128;
constexpr DWORD kDefaultDelayMs = 30;

bool IsSet(HANDLE event) {
    return event != nullptr && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// The delay every write is followed by: a negative request takes the system's default (30 ms on the
// NT family from version 5 and on the 9x family from 4.10, else none). False when the version
// cannot be had.
bool InterCommandDelay(long requested, long* delay) {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(&version)) return false;
#pragma GCC diagnostic pop
    if (requested < 0) {
        const bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
        const bool recent =
            nt ? version.dwMajorVersion >= 5
               : version.dwMajorVersion > 4 || (version.dwMajorVersion == 4 && version.dwMinorVersion >= 10);
        requested = recent ? kDefaultDelayMs : 0;
    }
    *delay = std::max<long>(requested, 0);
    return true;
}

}  // namespace

class CRKbdComm::Impl final : public rkbd::LineIo {
  public:
    explicit Impl(const ServiceEnvironment& environment)
        : environment_(environment.WithDefaults()),
          clock_(environment_.Clock()),
          line_(environment_.serialPorts, clock_),
          core_(*this, clock_),
          threadStarted_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          resetAcknowledged_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          received_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    ~Impl() override {
        Close(true);
        long* channels[] = {&channel_};
        trace_.CloseChannels(1, channels);
    }

    long Open(long interCommandDelay);
    long Close(bool evenWithClients);

    long GetModemStatus(DWORD* status);
    long QueueFrame(long clientId, std::vector<uint8_t> frame);
    long CancelOutput(long clientId);

    rkbd::RKbdLineCore& Core() { return core_; }
    bool IsOpen() const { return open_.load(); }

    std::string port_;
    std::string initString_;
    CKvTrace trace_;
    long channel_ = CKvTrace::kNoChannel;

    // rkbd::LineIo
    bool BusySet() override { return IsSet(named_.Event(kBusy)); }
    void SetBusy(bool busy) override { SetNamed(kBusy, busy); }
    bool IsPowerFailed() override { return PowerFailSignalled(); }
    int32_t QueueFrame(int32_t clientId, std::vector<uint8_t> frame) override {
        return QueueFrame(static_cast<long>(clientId), std::move(frame));
    }
    int32_t WriteFrame(std::vector<uint8_t> frame) override { return WriteFrameBytes(frame); }
    void PrepareReset() override;
    void ClearResetAcknowledged() override { ::ResetEvent(resetAcknowledged_.Get()); }
    void ResetAcknowledged() override;
    void KeyPositionReported(uint32_t position, bool pulse) override;

  private:
    enum Wake { kCommEvent, kSendEvent, kStopEvent, kPowerFailEvent, kWaitFailed };

    bool PowerFailSignalled() const { return IsSet(powerFail_.Get()); }
    void SetNamed(NamedObject object, bool set) {
        const HANDLE event = named_.Event(object);
        if (event != nullptr) set ? ::SetEvent(event) : ::ResetEvent(event);
    }

    bool ConfigurePort();
    bool CreateLineObjects();
    long BringUp();
    bool ShutDown(bool purge);
    void StopThreads();

    long WriteFrameBytes(std::vector<uint8_t>& frame);
    long ReadBytes(uint8_t* buffer, DWORD count, DWORD* got);

    // The reader thread and its steps.
    void ReaderThread(platform::WorkerThread& self);
    Wake WaitForWork(platform::WorkerThread& self);
    void StartCommWait();
    void ReadInput();
    void FollowCts();
    void SendNext();
    void PowerFailed();
    void PowerReturned();

    ServiceEnvironment environment_;
    const platform::Clock& clock_;
    portline::LinePort line_;
    portline::SendQueue sendQueue_;
    portline::LineNamedObjects named_;
    rkbd::RKbdLineCore core_;
    platform::Mutex openLock_;
    std::atomic<bool> open_{false};
    bool opening_ = false;
    std::atomic<bool> ordinaryPort_{true};
    platform::UniqueHandle powerFail_;
    platform::UniqueHandle threadStarted_;
    platform::UniqueHandle resetAcknowledged_;
    // Auto-reset: the reader took input (Open waits on it for the configuration).
    platform::UniqueHandle received_;

    // The reader thread's own state.
    DWORD commEvents_ = 0;  // filled in by the running comm-event wait
    DWORD events_ = 0;      // the events of the round
    bool commWaitRunning_ = false;
    bool commEventReady_ = false;  // a wait that ended at once
    bool readPending_ = false;
    bool powerFailed_ = false;

    // Last, so that it stops before anything it uses goes.
    platform::WorkerThread reader_;
    // The output thread of the tone queue joins here, started after the reader and stopped before it.
};

// ---- Open and Close --------------------------------------------------------------------------------

long CRKbdComm::Impl::Open(long interCommandDelay) {
    platform::ScopedLock openHold(openLock_);
    platform::ScopedLock portHold(line_.Lock());
    ordinaryPort_ = port_.find("QLN") == std::string::npos;
    if (open_ || opening_) return OPOS_SUCCESS;

    long delay = 0;
    if (!InterCommandDelay(interCommandDelay, &delay)) return OPOS_E_FAILURE;
    line_.SetInterCommandDelay(static_cast<uint32_t>(delay));
    opening_ = true;

    trace_.WriteString(channel_, "PCrt", port_.c_str(), 0);
    const DWORD error = line_.Open(port_);
    if (error != 0) {
        trace_.Write(channel_, "pCrt", 2, OPOS_E_FAILURE, static_cast<long>(error));
        opening_ = false;
        return OPOS_E_FAILURE;
    }
    trace_.Write(channel_, "pCrt", 2, OPOS_SUCCESS, 0);

    long result = OPOS_SUCCESS;
    if (!ConfigurePort() || !CreateLineObjects()) {
        result = OPOS_E_FAILURE;
    } else {
        open_ = true;
        ::ResetEvent(resetAcknowledged_.Get());
        // A unit on a freshly opened port has acknowledged nothing yet, also when an earlier Open of
        // this line failed half way (its configuration, once reported, is kept).
        core_.Flags().resetSent = false;
        core_.Flags().ready = false;
        core_.Flags().statusRequestSent = false;
        portHold.Unlock();
        DWORD status = 0;
        GetModemStatus(&status);
        if (!portline::StartLineThread(
                reader_, [this](platform::WorkerThread& self) { ReaderThread(self); },
                threadStarted_.Get())) {
            result = OPOS_E_FAILURE;
        } else {
            result = BringUp();
        }
    }

    portHold.Unlock();
    if (result != OPOS_SUCCESS) {
        ShutDown(false);
    } else if (core_.Unit().unitType.load() != rkbd::kUnitType128 &&
               core_.Unit().msr.load() != rkbd::kUnknown) {
        // An MSR unit may hold the line while a card is read.
        platform::ScopedLock lock(line_.Lock());
        COMMTIMEOUTS timeouts = {};
        if (line_.Port() && line_.Port()->GetCommTimeouts(&timeouts)) {
            timeouts.WriteTotalTimeoutMultiplier = 1500;
            timeouts.WriteTotalTimeoutConstant = 2000;
            line_.Port()->SetCommTimeouts(&timeouts);
        }
    }
    core_.ClearTouchAreas();
    opening_ = false;
    return result;
}

// Under the port lock: purge, time-outs, driver queues, and the control block from the initialise
// string with the line's own flow control over it.
bool CRKbdComm::Impl::ConfigurePort() {
    platform::SerialPort& port = *line_.Port();
    port.PurgeComm(kPurgeAll);
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = 15;
    timeouts.ReadTotalTimeoutMultiplier = 5;
    timeouts.ReadTotalTimeoutConstant = 10;
    timeouts.WriteTotalTimeoutMultiplier = 20;
    timeouts.WriteTotalTimeoutConstant = 20;
    port.SetCommTimeouts(&timeouts);
    port.SetupComm(ordinaryPort_ ? kInQueue : kQlnInQueue, kOutQueue);
    DCB& dcb = line_.Dcb();
    dcb = {};
    dcb.DCBlength = sizeof(dcb);
    port.GetCommState(&dcb);
    if (ordinaryPort_) {
        port.EscapeCommFunction(CLRRTS);
        clock_.Sleep(kRtsDropMs);
    }
    // A text BuildCommDCB cannot read leaves the port's own rate and framing.
    ::BuildCommDCBA(initString_.c_str(), &dcb);
    dcb.fBinary = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    return port.SetCommState(&dcb) != FALSE;
}

// Under the port lock: the power-fail event, the port's named objects and the line state they start
// with.
bool CRKbdComm::Impl::CreateLineObjects() {
    if (!sendQueue_.Valid() || !threadStarted_.Valid() || !resetAcknowledged_.Valid() || !received_.Valid())
        return false;
    powerFail_ = environment_.powerFailEvent();
    if (!powerFail_.Valid() || !named_.Create(port_, kNamedObjects, kNamedObjectCount)) return false;
    sendQueue_.AttachCount(&named_.Value(kQueueCount));
    sendQueue_.Clear();
    SetNamed(kNotExist, true);
    SetNamed(kBuzzerBusy, false);
    return true;
}

// CTS, the reset and its acknowledgement, the configuration.
long CRKbdComm::Impl::BringUp() {
    if (core_.Unit().unitType.load() == rkbd::kUnitType128)
        core_.SetResponseTimeoutMs(rkbd::kResponseTimeout128Ms);
    const uint32_t timeout = core_.ResponseTimeoutMs();
    rkbd::TickWindow window;
    window.Open(clock_.TickCount(), timeout);

    for (;;) {
        DWORD status = 0;
        GetModemStatus(&status);
        if ((core_.ModemStatus() & rkbd::kModemCts) != 0) {
            std::lock_guard<std::recursive_mutex> slots(core_.SlotLock());
            const rkbd::HandshakeFlags& flags = core_.Flags();
            if (!flags.resetSent.load() && !flags.ready.load()) {
                SetNamed(kNotExist, true);
                const long sent = core_.SendReset();
                if (sent != OPOS_SUCCESS) return sent;
                window.Open(clock_.TickCount(), timeout);
            }
            break;
        }
        if (window.Expired(clock_.TickCount()) || PowerFailSignalled()) return OPOS_E_NOHARDWARE;
        clock_.Sleep(rkbd::kPollStepMs);
    }

    if (!platform::WaitForHandle(clock_, resetAcknowledged_.Get(), timeout) || !core_.Flags().ready.load()) {
        SetNamed(kNotExist, true);
        return OPOS_E_NOHARDWARE;
    }
    const auto needsRequest = [this] {
        return !core_.Flags().statusRequestSent.load() && !core_.Flags().configured.load();
    };
    if (needsRequest() && core_.Unit().unitType.load() == rkbd::kUnitType128) {
        // A unit of this type reports itself once the reset window has passed.
        while (!window.Expired(clock_.TickCount())) {
            if (PowerFailSignalled()) return OPOS_E_NOHARDWARE;
            clock_.Sleep(rkbd::kPollStepMs);
        }
    }
    {
        // The reader's dispatcher asks for the configuration itself when it takes the acknowledgement
        // (under the slot lock): asked once, not twice.
        std::lock_guard<std::recursive_mutex> slots(core_.SlotLock());
        if (needsRequest()) {
            const long requested = core_.RequestStatus();
            if (requested != OPOS_SUCCESS) return requested;
        }
    }

    const uint32_t start = clock_.TickCount();
    for (;;) {
        if (core_.Flags().configured.load()) return OPOS_SUCCESS;
        const uint32_t elapsed = platform::TicksElapsed(start, clock_.TickCount());
        if (elapsed > timeout || PowerFailSignalled()) return OPOS_E_FAILURE;
        // Woken by each input the reader takes; the time-out is measured on the clock.
        platform::WaitForAny(clock_, {received_.Get(), powerFail_.Get()}, timeout - elapsed + 1);
    }
}

void CRKbdComm::Impl::StopThreads() {
    // The output thread stops here first once it exists.
    reader_.Stop();
}

// With the open lock held and the port lock not: the threads stop, the port closes (purged first on
// a regular Close) and everything Open made goes again. True when the port closed.
bool CRKbdComm::Impl::ShutDown(bool purge) {
    StopThreads();
    platform::ScopedLock portHold(line_.Lock());
    if (purge) line_.Purge(kPurgeAll);
    trace_.Write(channel_, "PCls", 0);
    line_.Escape(CLRRTS);
    const bool closed = line_.Close();
    trace_.Write(channel_, "pCls", 1, closed ? OPOS_SUCCESS : OPOS_E_FAILURE);
    sendQueue_.AttachCount(nullptr);
    named_.Close();
    powerFail_.Reset();
    open_ = false;
    return closed;
}

long CRKbdComm::Impl::Close(bool evenWithClients) {
    platform::ScopedLock openHold(openLock_);
    {
        platform::ScopedLock portHold(line_.Lock());
        if (!open_ || (!evenWithClients && core_.ClientCount() > 0)) return OPOS_SUCCESS;
    }
    return ShutDown(true) ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

// ---- What the documents and the core call ----------------------------------------------------------

long CRKbdComm::Impl::GetModemStatus(DWORD* status) {
    platform::ScopedLock lock(line_.Lock());
    DWORD bits = 0;
    if (!line_.GetModemStatus(&bits)) return OPOS_E_NOHARDWARE;
    core_.SetModemStatus(bits);
    SetNamed(kCtsEvent, (bits & rkbd::kModemCts) != 0);
    if (status) *status = bits;
    return OPOS_SUCCESS;
}

long CRKbdComm::Impl::QueueFrame(long clientId, std::vector<uint8_t> frame) {
    portline::SendRecord record;
    record.device = portline::DeviceOfClient(clientId);
    record.clientIndex = portline::IndexOfClient(clientId);
    record.frame = std::move(frame);
    try {
        sendQueue_.Push(std::move(record));
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

long CRKbdComm::Impl::CancelOutput(long clientId) {
    sendQueue_.RemoveClient(portline::DeviceOfClient(clientId), portline::IndexOfClient(clientId));
    // The buzzer's queued tone requests go here too once the tone queue exists.
    return OPOS_SUCCESS;
}

void CRKbdComm::Impl::PrepareReset() {
    if (!ordinaryPort_) return;
    platform::ScopedLock lock(line_.Lock());
    line_.Escape(CLRRTS);
    clock_.Sleep(kRtsDropMs);
    line_.ApplyDcb();
}

void CRKbdComm::Impl::ResetAcknowledged() {
    SetNamed(kNotExist, false);
    ::SetEvent(resetAcknowledged_.Get());
}

void CRKbdComm::Impl::KeyPositionReported(uint32_t position, bool pulse) {
    ::InterlockedExchange(&named_.Value(kKeyPosition), static_cast<LONG>(position));
    const HANDLE keyLock = named_.Event(kKeyLock);
    if (pulse && keyLock != nullptr) ::PulseEvent(keyLock);
}

// Stamps the sequence number and check byte and writes the frame under the port lock. A frame whose
// length byte is not its size is refused: its check byte would land elsewhere than its end. A failed
// write gives its sequence number back, so that the retry carries the same one.
long CRKbdComm::Impl::WriteFrameBytes(std::vector<uint8_t>& frame) {
    platform::ScopedLock lock(line_.Lock());
    const size_t length = frame.size();
    if (!rkbd::StampFrame(frame.data(), length, core_.Sequence())) {
        trace_.Write(channel_, "pWrt", 2, OPOS_E_ILLEGAL, static_cast<long>(length));
        return OPOS_E_ILLEGAL;
    }
    std::array<uint8_t, kWriteBuffer> padded{};
    const uint8_t* bytes = frame.data();
    if (ordinaryPort_) {
        std::copy(frame.begin(), frame.end(), padded.begin());
        bytes = padded.data();
    }
    trace_.WriteBytes(channel_, "PWrt", bytes, static_cast<int>(length));
    DWORD written = 0;
    DWORD error = 0;
    const long result = line_.Write(bytes, static_cast<DWORD>(length), reader_.StopEvent(), &written, &error);
    trace_.Write(channel_, "pWrt", 3, result, static_cast<long>(written), static_cast<long>(error));
    if (result != OPOS_SUCCESS) core_.Sequence().StepBack();
    return result;
}

long CRKbdComm::Impl::ReadBytes(uint8_t* buffer, DWORD count, DWORD* got) {
    trace_.Write(channel_, "PRed", 1, static_cast<long>(count));
    const long result = line_.Read(buffer, count, reader_.StopEvent(), got);
    trace_.Write(channel_, "pRed", 2, result, static_cast<long>(*got));
    return result;
}

// ---- The reader thread -----------------------------------------------------------------------------

void CRKbdComm::Impl::ReaderThread(platform::WorkerThread& self) {
    core_.ClearReceiveBuffer();
    commWaitRunning_ = false;
    commEventReady_ = false;
    events_ = 0;
    // Watching before the opener goes on to send the reset: an answer that came before the mask
    // was set would raise no event. Whatever is waiting already is read in the first round.
    {
        platform::ScopedLock lock(line_.Lock());
        if (line_.Port()) line_.Port()->SetCommMask(EV_RXCHAR | EV_CTS | EV_ERR);
    }
    StartCommWait();
    readPending_ = true;
    powerFailed_ = PowerFailSignalled();
    ::SetEvent(threadStarted_.Get());

    for (;;) {
        Wake wake = WaitForWork(self);
        if (wake == kWaitFailed) break;
        if (wake == kPowerFailEvent) {
            if (!powerFailed_) PowerFailed();
            // Polled: the event stays set while power is off.
            platform::WaitForHandle(clock_, self.StopEvent(), rkbd::kPollStepMs);
            if (PowerFailSignalled()) {
                if (self.StopRequested()) break;
                continue;
            }
            PowerReturned();
            wake = kCommEvent;
            events_ |= EV_CTS;
        } else if (powerFailed_ && !PowerFailSignalled()) {
            PowerReturned();
            if (wake != kStopEvent) {
                wake = kCommEvent;
                events_ |= EV_CTS;
            }
        }

        if (wake == kCommEvent) {
            ReadInput();
            if ((events_ & EV_CTS) != 0) {
                FollowCts();
            } else if (core_.Flags().ready.load() && core_.Flags().configured.load()) {
                core_.ResendPending();
            }
            events_ = 0;
            StartCommWait();
        } else if (wake == kSendEvent) {
            SendNext();
        }
        if (wake == kStopEvent || self.StopRequested()) break;
    }

    {
        platform::ScopedLock lock(line_.Lock());
        if (line_.Port()) line_.Port()->SetCommMask(0);
        if (commWaitRunning_) line_.CommWait().Abandon(platform::IoEnd::kStopped);
        commWaitRunning_ = false;
    }
    sendQueue_.Clear();
}

CRKbdComm::Impl::Wake CRKbdComm::Impl::WaitForWork(platform::WorkerThread& self) {
    // Input still waiting from the last round, or a comm-event wait that ended at once.
    if (readPending_ || commEventReady_) {
        commEventReady_ = false;
        return kCommEvent;
    }
    DWORD wait;
    if (commWaitRunning_) {
        wait = line_.CommWait().Await({sendQueue_.SendEvent(), self.StopEvent(), powerFail_.Get()}, INFINITE);
        if (wait == WAIT_OBJECT_0) {
            platform::ScopedLock lock(line_.Lock());
            line_.CommWait().Finish();
            commWaitRunning_ = false;
            events_ |= commEvents_;
            return kCommEvent;
        }
        if (wait == WAIT_FAILED) return kWaitFailed;
        wait -= 1;
    } else {
        // The port refused the comm-event wait (a removed port): the queue, stop and power only.
        wait = platform::WaitForAny(clock_, {sendQueue_.SendEvent(), self.StopEvent(), powerFail_.Get()},
                                    INFINITE);
        if (wait == WAIT_FAILED) return kWaitFailed;
    }
    switch (wait - WAIT_OBJECT_0) {
        case 0:
            return kSendEvent;
        case 1:
            return kStopEvent;
        case 2:
            return kPowerFailEvent;
        default:
            return kWaitFailed;
    }
}

void CRKbdComm::Impl::StartCommWait() {
    if (commWaitRunning_) return;
    platform::ScopedLock lock(line_.Lock());
    if (!line_.Port()) return;
    commEvents_ = 0;
    const std::optional<platform::IoResult> ended =
        line_.CommWait().StartCommEventWait(*line_.Port(), &commEvents_);
    if (!ended) {
        commWaitRunning_ = true;
    } else if (ended->Done()) {
        events_ |= commEvents_;
        commEventReady_ = true;
    }
}

// Reads what is waiting, at most one chunk a round, and hands it to the frame parser. A read that
// brings fewer bytes than were waiting keeps what it brought.
void CRKbdComm::Impl::ReadInput() {
    const bool wantRead = readPending_ || (events_ & EV_RXCHAR) != 0;
    if (!wantRead && (events_ & EV_ERR) == 0) return;
    readPending_ = false;
    COMSTAT status = {};
    if (!line_.ClearErrors(&status) || !wantRead || status.cbInQue == 0) return;
    const DWORD count = std::min<DWORD>(status.cbInQue, rkbd::Receiver::kReadChunk);
    readPending_ = status.cbInQue > count;
    std::array<uint8_t, rkbd::Receiver::kReadChunk> buffer{};
    DWORD got = 0;
    const long result = ReadBytes(buffer.data(), count, &got);
    got = std::min<DWORD>(got, count);
    if (got == 0 || result == OPOS_E_NOHARDWARE) {
        readPending_ = false;
        if (got == 0) return;
    } else if (got < count) {
        // What the short read left in the driver is read in the next round, not when more comes.
        readPending_ = true;
    }
    core_.Receive(buffer.data(), got);
    ::SetEvent(received_.Get());
}

void CRKbdComm::Impl::FollowCts() {
    DWORD status = 0;
    GetModemStatus(&status);
    if ((core_.ModemStatus() & rkbd::kModemCts) == 0) return;
    {
        // Under the slot lock, as the dispatcher takes an acknowledgement frame: Open looks at the
        // handshake flags under it.
        std::lock_guard<std::recursive_mutex> slots(core_.SlotLock());
        core_.HandleCtsOn();
    }
    if (core_.Flags().ready.load()) sendQueue_.Wake();
}

// Takes the first queued frame when the line is free and writes it; a frame that fails goes back
// to the head of the queue, to be tried first.
void CRKbdComm::Impl::SendNext() {
    std::optional<portline::SendRecord> record =
        sendQueue_.TakeFirstIf([this] { return !core_.IsLineBlocked(); });
    if (!record) return;
    const std::vector<uint8_t>& frame = record->frame;
    const size_t length = frame.size();
    const bool valid = length >= rkbd::kMinFrame && length <= rkbd::kMaxWrittenFrame && record->device >= 0 &&
                       record->device < rkbd::kDeviceCount && frame[rkbd::kOffLength] == length;
    if (!valid) return;  // its document is not told
    DWORD status = 0;
    long result = OPOS_E_ILLEGAL;
    if (GetModemStatus(&status) != OPOS_SUCCESS) {
        // A port whose modem status cannot be read (a removed adapter) counts as without CTS, so
        // that the frame waits instead of being retried without pause.
        core_.SetModemStatus(core_.ModemStatus() & ~rkbd::kModemCts);
        SetNamed(kCtsEvent, false);
    } else if ((status & rkbd::kModemCts) != 0) {
        result = WriteFrameBytes(record->frame);
    }
    if (result == OPOS_SUCCESS) {
        if (core_.Flags().ready.load() && core_.Flags().configured.load()) core_.ResendPending();
    } else {
        try {
            sendQueue_.PushFront(std::move(*record));
        } catch (const std::bad_alloc&) {
            // Lost as on a power failure; its document is not told.
        }
    }
}

void CRKbdComm::Impl::PowerFailed() {
    trace_.Write(channel_, "PPFl", 0);
    powerFailed_ = true;
    core_.MarkPowerFailed();
    sendQueue_.Clear();
    SetNamed(kNotExist, true);
}

// The port is purged and the unit brought up again through the CTS path.
void CRKbdComm::Impl::PowerReturned() {
    trace_.Write(channel_, "pPFl", 0);
    powerFailed_ = false;
    line_.Purge(kPurgeAll);
    core_.ResetWindow().Close();
}

// ---- CRKbdComm ---------------------------------------------------------------------------------------

CRKbdComm::CRKbdComm(const ServiceEnvironment& environment) : impl_(std::make_unique<Impl>(environment)) {}
CRKbdComm::~CRKbdComm() = default;

void CRKbdComm::SetPortName(const std::string& port) {
    impl_->port_ = port;
}
void CRKbdComm::SetInitString(const std::string& initString) {
    impl_->initString_ = initString;
}
const std::string& CRKbdComm::PortName() const {
    return impl_->port_;
}
CKvTrace& CRKbdComm::Trace() {
    return impl_->trace_;
}
long* CRKbdComm::TraceChannel() {
    return &impl_->channel_;
}

// The slots live as long as the line object, in its core.
long CRKbdComm::CreateDeviceSlots() {
    return OPOS_SUCCESS;
}
long CRKbdComm::DeleteDeviceSlots() {
    return OPOS_SUCCESS;
}

long CRKbdComm::Open(long interCommandDelay) {
    return impl_->Open(interCommandDelay);
}
long CRKbdComm::Close() {
    return impl_->Close(false);
}

long CRKbdComm::AddClient(long device, long* clientId, portline::InputSink* sink) {
    int32_t id = 0;
    const long result = impl_->Core().AddClient(static_cast<int32_t>(device), &id, sink);
    if (clientId) *clientId = id;
    return result;
}
long CRKbdComm::RemoveClient(long clientId, long* remaining) {
    int32_t left = 0;
    const long result = impl_->Core().RemoveClient(static_cast<int32_t>(clientId), &left);
    if (remaining) *remaining = left;
    return result;
}
long CRKbdComm::Claim(long clientId) {
    return impl_->Core().Claim(static_cast<int32_t>(clientId));
}
long CRKbdComm::Release(long clientId) {
    return impl_->Core().Release(static_cast<int32_t>(clientId));
}

long CRKbdComm::SetDeviceEnabled(long clientId, bool enable) {
    return impl_->Core().SetDeviceEnabled(static_cast<int32_t>(clientId), enable);
}
long CRKbdComm::SetResponseMode(long clientId, bool mode) {
    return impl_->Core().SetResponseMode(static_cast<int32_t>(clientId), mode);
}
long CRKbdComm::SetMsrTracks(long tracks) {
    return impl_->Core().SetMsrTracks(static_cast<uint32_t>(tracks));
}

long CRKbdComm::QueueFrame(long clientId, std::vector<uint8_t> frame) {
    return impl_->QueueFrame(clientId, std::move(frame));
}
long CRKbdComm::QueueFrame(long clientId, const uint8_t* frame, long length) {
    if (frame == nullptr || length < 0) return OPOS_E_ILLEGAL;
    std::vector<uint8_t> copy;
    try {
        copy.assign(frame, frame + length);
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    return impl_->QueueFrame(clientId, std::move(copy));
}
long CRKbdComm::CancelOutput(long clientId) {
    return impl_->CancelOutput(clientId);
}

long CRKbdComm::SendReset() {
    return impl_->Core().SendReset();
}
long CRKbdComm::RequestStatus() {
    return impl_->Core().RequestStatus();
}

long CRKbdComm::GetModemStatus(DWORD* status) {
    return impl_->GetModemStatus(status);
}
long CRKbdComm::WaitReady() {
    return impl_->Core().WaitReady();
}
long CRKbdComm::IsPowerFailed() {
    return impl_->IsPowerFailed() ? OPOS_E_NOHARDWARE : OPOS_SUCCESS;
}
bool CRKbdComm::IsLineBlocked() {
    return impl_->Core().IsLineBlocked();
}

long CRKbdComm::GetUnitType() const {
    return static_cast<long>(impl_->Core().Unit().unitType.load());
}
void CRKbdComm::SetUnitType(long unitType) {
    impl_->Core().Unit().unitType = static_cast<uint32_t>(unitType);
}
long CRKbdComm::GetMsrConfiguration() const {
    return static_cast<long>(impl_->Core().Unit().msr.load());
}
long CRKbdComm::GetKeyPosition() const {
    return static_cast<long>(impl_->Core().KeyPosition());
}
long CRKbdComm::GetSlotConfiguration(long device) const {
    return static_cast<long>(impl_->Core().SlotConfiguration(static_cast<int32_t>(device)));
}
bool CRKbdComm::GetSlotExists(long device) const {
    return impl_->Core().SlotExists(static_cast<int32_t>(device));
}
bool CRKbdComm::IsOpen() const {
    return impl_->IsOpen();
}
bool CRKbdComm::IsReady() const {
    return impl_->Core().Flags().ready.load();
}
bool CRKbdComm::IsConfigured() const {
    return impl_->Core().Flags().configured.load();
}
