#include "portservers/remotekeyboard/RKbdComm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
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
#include "portservers/line/LineObjectBase.h"
#include "portservers/line/SendQueue.h"
#include "portservers/remotekeyboard/core/RKbdLineCore.h"
#include "portservers/remotekeyboard/core/ToneQueue.h"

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

using portline::kPurgeAll;
constexpr DWORD kOutQueue = 8192;
// Ordinary ports write every frame out of a zero-filled buffer of this size.
constexpr size_t kWriteBuffer = 128;
constexpr DWORD kDefaultDelayMs = 30;
// The output thread looks at its tone at least this often, and pauses this long in a fault.
constexpr DWORD kOutputWaitMs = 10;
constexpr DWORD kFaultPauseMs = 20;

// The delay every write is followed by: a negative request takes the system's default (30 ms on the
// NT family from version 5 and on the 9x family from 4.10, else none). False when the version
// cannot be had.
bool InterCommandDelay(long requested, long* delay) {
    OSVERSIONINFOA version;
    if (!portline::ReadPlatformVersion(&version)) return false;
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

// The tone player's buzzer frames, through the line core's SendTone.
class CoreToneOutput final : public rkbd::ToneOutput {
  public:
    explicit CoreToneOutput(rkbd::RKbdLineCore& core) : core_(core) {}
    int32_t SendTone(int32_t on, int32_t hz, int32_t durationMs, int32_t volume, int32_t clientId) override {
        return core_.SendTone(on, hz, durationMs, volume, clientId);
    }
    int32_t ToneFrequency() override { return core_.ToneFrequency(); }

  private:
    rkbd::RKbdLineCore& core_;
};

}  // namespace

class CRKbdComm::Impl final : public portline::LineObjectBase, public rkbd::LineIo {
  public:
    explicit Impl(const ServiceEnvironment& environment)
        : LineObjectBase(environment),
          core_(*this, clock_),
          toneOutput_(core_),
          tones_(toneOutput_,
                 [this](std::unique_ptr<rkbd::CToneCtrl> request, int32_t result, int32_t extended) {
                     core_.CompleteTone(std::move(request), result, extended);
                 }),
          resetAcknowledged_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          received_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          clearEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          immediateEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          toneEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          resumeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~Impl() override { Close(true); }

    long Open(long interCommandDelay);
    long Close(bool evenWithClients);

    long GetModemStatus(DWORD* status);
    long QueueFrame(long clientId, std::vector<uint8_t> frame);
    long CancelOutput(long clientId);
    long QueueTone(std::unique_ptr<rkbd::CToneCtrl> request, long kind, long position);
    long ResumeTone();
    void EndTones(long clientId);
    bool HasTones(long clientId);

    rkbd::RKbdLineCore& Core() { return core_; }

    // rkbd::LineIo
    bool BusySet() override { return IsNamedSet(kBusy); }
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
    bool ConfigurePort();
    bool CreateLineObjects();
    long BringUp();
    bool ShutDown(bool purge);
    void StopThreads();
    // The unit is up and a setting still has to reach it.
    bool Resending() {
        return core_.Flags().ready.load() && core_.Flags().configured.load() && core_.HasSettingsToResend();
    }

    long WriteFrameBytes(std::vector<uint8_t>& frame);

    // The reader thread and its steps.
    void ReaderThread(platform::WorkerThread& self);
    void ReadInput();
    void FollowCts();
    void SendNext();
    void PowerFailed();
    void PowerReturned();

    // The output thread and its steps (the tone queue), each under the tone-queue lock.
    void OutputThread(platform::WorkerThread& self);
    bool UnitFaulted();
    DWORD ToneWait(uint64_t now, bool fault);
    void EnterFault();
    void QueueEmptied();
    void HandleToneEvent(DWORD event, uint64_t now);
    void TakeNextTone();
    void SetBuzzerBusy(bool busy) { SetNamed(kBuzzerBusy, busy); }

    portline::SendQueue sendQueue_;
    rkbd::RKbdLineCore core_;
    // The tone queue and the request playing, under the tone-queue lock, which the output thread
    // holds while it acts on them (not while it waits). Lock order: tone-queue lock before the slot
    // lock.
    platform::Mutex toneLock_;
    CoreToneOutput toneOutput_;
    rkbd::ToneQueue tones_;
    platform::UniqueHandle resetAcknowledged_;
    // Auto-reset: the reader took input while the configuration was not known (Open waits on it).
    platform::UniqueHandle received_;

    // The reader thread's own state.

    // The tone queue's events: clear (a clear marker was queued), immediate (an immediate request
    // was), tone (another request was, or the queue should be looked at), resume (a request was put
    // back, or the document answered an error).
    platform::UniqueHandle clearEvent_;
    platform::UniqueHandle immediateEvent_;
    platform::UniqueHandle toneEvent_;
    platform::UniqueHandle resumeEvent_;

    // Last, so that they stop before anything they use goes: the output thread first.
    platform::WorkerThread reader_;
    platform::WorkerThread output_;
};

// ---- Open and Close --------------------------------------------------------------------------------

long CRKbdComm::Impl::Open(long interCommandDelay) {
    platform::ScopedLock openHold(openLock_);
    platform::ScopedLock portHold(line_.Lock());
    if (OpenOrOpening()) return OPOS_SUCCESS;

    long delay = 0;
    if (!InterCommandDelay(interCommandDelay, &delay)) return OPOS_E_FAILURE;
    line_.SetInterCommandDelay(static_cast<uint32_t>(delay));
    opening_ = true;

    const long opened = OpenPort(OPOS_E_FAILURE);
    if (opened != OPOS_SUCCESS) {
        opening_ = false;
        return opened;
    }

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
        if (!StartThread(reader_, [this](platform::WorkerThread& self) { ReaderThread(self); }) ||
            !StartThread(output_, [this](platform::WorkerThread& self) { OutputThread(self); })) {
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

// Under the port lock: purge, then the line's set-up with the keyboard's flow control (CTS output
// flow only, DTR off).
bool CRKbdComm::Impl::ConfigurePort() {
    line_.Port()->PurgeComm(kPurgeAll);
    portline::LineSettings settings = BaseSettings(kOutQueue);
    settings.dsrOutputFlow = false;
    settings.dtrControl = DTR_CONTROL_DISABLE;
    return line_.Configure(settings);
}

// Under the port lock: the power-fail event, the port's named objects and the line state they start
// with.
bool CRKbdComm::Impl::CreateLineObjects() {
    if (!sendQueue_.Valid() || !resetAcknowledged_.Valid() || !received_.Valid()) return false;
    if (!CreateNamedObjects(kNamedObjects, kNamedObjectCount)) return false;
    sendQueue_.AttachCount(&named_.Value(kQueueCount));
    sendQueue_.Clear();
    SetNamed(kNotExist, true);
    // A line that went with the unit busy (a port server that died) leaves Busy set in the service
    // objects' handles; a new line starts from a unit that is not.
    SetNamed(kBusy, false);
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
    // The output thread sends through the reader's queue: it stops first.
    output_.Stop();
    reader_.Stop();
}

// With the open lock held and the port lock not: the threads stop, the port closes (purged first on
// a regular Close) and everything Open made goes again. True when the port closed.
bool CRKbdComm::Impl::ShutDown(bool purge) {
    StopThreads();
    // QueueCount lives here again before its mapping goes.
    sendQueue_.AttachCount(nullptr);
    return ClosePort(purge);
}

long CRKbdComm::Impl::Close(bool evenWithClients) {
    platform::ScopedLock openHold(openLock_);
    // The clients are counted before the port lock is taken: the reader takes the port lock under
    // the slot lock (a reset it sends as CTS comes back), so the reverse order could wait for ever.
    const bool inUse = !evenWithClients && core_.ClientCount() > 0;
    {
        platform::ScopedLock portHold(line_.Lock());
        if (!open_ || inUse) return OPOS_SUCCESS;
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
    // Its queued tone requests too (not the one playing), deleted without being reported.
    platform::ScopedLock lock(toneLock_);
    tones_.CancelQueued(clientId);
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

// ---- The reader thread -----------------------------------------------------------------------------

void CRKbdComm::Impl::ReaderThread(platform::WorkerThread& self) {
    core_.ClearReceiveBuffer();
    comm_.Reset();
    // Watching before the opener goes on to send the reset: an answer that came before the mask
    // was set would raise no event. Whatever is waiting already is read in the first round.
    {
        platform::ScopedLock lock(line_.Lock());
        if (line_.Port()) line_.Port()->SetCommMask(EV_RXCHAR | EV_CTS | EV_ERR);
    }
    comm_.Start();
    readPending_ = true;
    powerFailed_ = PowerFailSignalled();
    SignalThreadStarted();

    for (;;) {
        const uint32_t resetDue = core_.ResetIfUnanswered();
        ReaderWake wake =
            WaitForReaderWork(sendQueue_.SendEvent(), self.StopEvent(), rkbd::kPollStepMs, resetDue);
        if (wake == ReaderWake::kWaitFailed) break;
        wake = FollowPower(
            wake, self, rkbd::kPollStepMs, [this] { PowerFailed(); }, [this] { PowerReturned(); });
        if (wake == ReaderWake::kPowerFailEvent) {
            if (self.StopRequested()) break;
            continue;
        }

        if (wake == ReaderWake::kCommEvent) {
            ReadInput();
            if ((comm_.Events() & EV_CTS) != 0) {
                FollowCts();
            } else if (Resending()) {
                core_.ResendPending();
            }
            comm_.Events() = 0;
            comm_.Start();
        } else if (wake == ReaderWake::kSendEvent) {
            SendNext();
        }
        if (wake == ReaderWake::kStopEvent || self.StopRequested()) break;
    }

    {
        platform::ScopedLock lock(line_.Lock());
        if (line_.Port()) line_.Port()->SetCommMask(0);
        comm_.Stop();
    }
    sendQueue_.Clear();
}

// Reads what is waiting, at most one chunk a round, and hands it to the frame parser. A read that
// brings fewer bytes than were waiting keeps what it brought.
void CRKbdComm::Impl::ReadInput() {
    const bool wantRead = readPending_ || (comm_.Events() & EV_RXCHAR) != 0;
    if (!wantRead && (comm_.Events() & EV_ERR) == 0) return;
    readPending_ = false;
    COMSTAT status = {};
    if (!line_.ClearErrors(&status) || !wantRead || status.cbInQue == 0) return;
    const DWORD count = std::min<DWORD>(status.cbInQue, rkbd::Receiver::kReadChunk);
    readPending_ = status.cbInQue > count;
    std::array<uint8_t, rkbd::Receiver::kReadChunk> buffer{};
    DWORD got = 0;
    const long result = ReadTraced(buffer.data(), count, reader_.StopEvent(), &got);
    got = std::min<DWORD>(got, count);
    if (got == 0 || result == OPOS_E_NOHARDWARE) {
        readPending_ = false;
        if (got == 0) return;
    } else if (got < count) {
        // What the short read left in the driver is read in the next round, not when more comes.
        readPending_ = true;
    }
    // Only Open waits for input, until the unit has reported its configuration.
    const bool configured = core_.Flags().configured.load();
    core_.Receive(buffer.data(), got);
    if (!configured) ::SetEvent(received_.Get());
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
        if (Resending()) core_.ResendPending();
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
    core_.MarkPowerFailed();
    sendQueue_.Clear();
    SetNamed(kNotExist, true);
}

// The port is purged and the unit brought up again through the CTS path.
void CRKbdComm::Impl::PowerReturned() {
    trace_.Write(channel_, "pPFl", 0);
    line_.Purge(kPurgeAll);
    core_.ResetWindow().Close();
}

// ---- The tone queue and the output thread -------------------------------------------------------

long CRKbdComm::Impl::QueueTone(std::unique_ptr<rkbd::CToneCtrl> request, long kind, long position) {
    if (!request) return OPOS_E_ILLEGAL;
    platform::ScopedLock lock(toneLock_);
    try {
        tones_.Add(std::move(request), position);
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    HANDLE event = toneEvent_.Get();
    if (position >= 0) {
        event = resumeEvent_.Get();
    } else if (kind == rkbd::kToneClear) {
        event = clearEvent_.Get();
    } else if (kind == rkbd::kToneImmediate) {
        event = immediateEvent_.Get();
    }
    ::SetEvent(event);
    SetBuzzerBusy(true);
    return OPOS_SUCCESS;
}

long CRKbdComm::Impl::ResumeTone() {
    ::SetEvent(resumeEvent_.Get());
    return OPOS_SUCCESS;
}

// A client leaves: its tone stops at once, its queued requests go, and a hold its failed request
// made is released, so that the next application's tone plays.
void CRKbdComm::Impl::EndTones(long clientId) {
    platform::ScopedLock lock(toneLock_);
    if (!tones_.EndClient(static_cast<int32_t>(clientId))) return;
    if (!tones_.Empty()) ::SetEvent(toneEvent_.Get());
    if (!tones_.Playing() && tones_.Empty()) SetBuzzerBusy(false);
}

bool CRKbdComm::Impl::HasTones(long clientId) {
    platform::ScopedLock lock(toneLock_);
    return tones_.HasWork(static_cast<int32_t>(clientId));
}

// Power has failed or the unit is absent (NotExist set: it has not acknowledged a reset since).
bool CRKbdComm::Impl::UnitFaulted() {
    return PowerFailSignalled() || IsNamedSet(kNotExist);
}

// How long the output thread may wait: until the playing request's next edge, at most its wait.
DWORD CRKbdComm::Impl::ToneWait(uint64_t now, bool fault) {
    platform::ScopedLock lock(toneLock_);
    if (fault) return kOutputWaitMs;
    // Nothing to play and nothing waiting for the line: a request's own event wakes the thread.
    if (!tones_.Playing()) return tones_.Empty() ? INFINITE : kOutputWaitMs;
    const uint64_t due = tones_.NextEdge();
    return due <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(due - now, kOutputWaitMs));
}

// The request playing ends with 107 (an asynchronous one holds the queue until its client answers),
// and so does every queued one: no caller waits for a tone that cannot sound.
void CRKbdComm::Impl::EnterFault() {
    platform::ScopedLock lock(toneLock_);
    tones_.Fault();
    QueueEmptied();
}

// Nothing is queued or plays any more: no event asks the output thread to look, and the buzzer is
// not busy.
void CRKbdComm::Impl::QueueEmptied() {
    ::ResetEvent(clearEvent_.Get());
    ::ResetEvent(immediateEvent_.Get());
    ::ResetEvent(toneEvent_.Get());
    SetBuzzerBusy(false);
}

// What woke the output thread, in its handles' order.
enum ToneWake : DWORD { kClear, kImmediate, kTone, kResume, kStop, kNothing = 0xFF };

// Under the tone-queue lock: one wake-up's work, then the playing request's edges due by `now`.
void CRKbdComm::Impl::HandleToneEvent(DWORD event, uint64_t now) {
    platform::ScopedLock lock(toneLock_);
    if (event > kResume) {
        // Nothing woke the thread: a request waiting for a line that was blocked is taken now.
        event = !tones_.Playing() && !tones_.Empty() && !core_.IsLineBlocked() ? kTone : kNothing;
    }
    if (event == kClear) {
        tones_.HandleClears();
        ::ResetEvent(clearEvent_.Get());
        if (!tones_.Playing()) SetBuzzerBusy(false);
        if (!tones_.Empty()) ::SetEvent(toneEvent_.Get());
    } else if (event == kImmediate) {
        tones_.HandleImmediate();
        ::ResetEvent(immediateEvent_.Get());
    } else if (event == kTone || event == kResume) {
        if (event == kResume) {
            tones_.Resume();
            ::ResetEvent(resumeEvent_.Get());
        }
        if (tones_.Playing() || tones_.Held() || (core_.ModemStatus() & rkbd::kModemCts) == 0) {
            ::ResetEvent(toneEvent_.Get());
        } else {
            TakeNextTone();
        }
    }
    if (tones_.Advance(now) && tones_.Empty()) {
        ::ResetEvent(toneEvent_.Get());
        SetBuzzerBusy(false);
    }
}

// The first queued request starts when the line can take its frames; otherwise there is nothing to
// do until the queue changes or the thread looks again.
void CRKbdComm::Impl::TakeNextTone() {
    if (core_.IsLineBlocked() || !tones_.TakeNext()) {
        ::ResetEvent(toneEvent_.Get());
        SetBuzzerBusy(false);
    }
}

void CRKbdComm::Impl::OutputThread(platform::WorkerThread& self) {
    const HANDLE handles[] = {clearEvent_.Get(),      immediateEvent_.Get(), toneEvent_.Get(),
                              resumeEvent_.Get(),     self.StopEvent(),      powerFail_.Get(),
                              named_.Event(kNotExist)};
    // The power-fail and NotExist events are looked at directly each round; they only wake the
    // thread here (a line without them waits for the others alone).
    DWORD count = 5;
    while (count < 7 && handles[count] != nullptr) ++count;
    bool fault = false;
    uint32_t lastTick = clock_.TickCount();
    uint64_t high = 0;
    // The tick count widened to 64 bits, so that a request spanning its wrap keeps its times.
    auto now64 = [&] {
        const uint32_t tick = clock_.TickCount();
        if (tick < lastTick) high += uint64_t{1} << 32;
        lastTick = tick;
        return high + tick;
    };
    SignalThreadStarted();

    while (!self.StopRequested()) {
        const DWORD wait = platform::WaitForAny(clock_, handles, count, ToneWait(now64(), fault));
        if (wait == WAIT_OBJECT_0 + kStop || self.StopRequested()) break;

        if (UnitFaulted()) {
            fault = true;
            EnterFault();
            // A pause, as the fault's events stay set; a request or a resume ends it early (the
            // unit may have come back: Open sets NotExist until the unit answers its reset).
            const DWORD paused = platform::WaitForAny(clock_, handles, kStop + 1, kFaultPauseMs);
            if (paused == WAIT_OBJECT_0 + kResume) {
                platform::ScopedLock lock(toneLock_);
                tones_.Resume();
                ::ResetEvent(resumeEvent_.Get());
            }
            continue;
        }
        fault = false;
        HandleToneEvent(wait == WAIT_TIMEOUT ? kNothing : wait - WAIT_OBJECT_0, now64());
    }

    // Nothing plays once the line closes: what is left completes with 111, so no caller waits.
    platform::ScopedLock lock(toneLock_);
    tones_.Drain();
    QueueEmptied();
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
    // A client that leaves takes its tones with it: nothing sounds on for a document that is gone.
    if (portline::DeviceOfClient(clientId) == rkbd::kBuzzer) impl_->EndTones(clientId);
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
bool CRKbdComm::IsTouchPanelConfigured() const {
    return impl_->Core().Unit().touchPanel.load() != rkbd::kUnknown;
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

long CRKbdComm::ResetDevice(long clientId) {
    return impl_->Core().ResetDevice(static_cast<int32_t>(clientId));
}
long CRKbdComm::RequestKeyPosition() {
    return impl_->Core().RequestKeyPosition();
}
long CRKbdComm::SetTypematicEnable(bool on) {
    return impl_->Core().SetTypematicEnable(on);
}
long CRKbdComm::SetTypematic(long rate, long delay) {
    return impl_->Core().SetTypematic(static_cast<int32_t>(rate), static_cast<int32_t>(delay));
}
long CRKbdComm::SetKeyClick(bool on, long hz) {
    return impl_->Core().SetKeyClick(on, static_cast<int32_t>(hz));
}
long CRKbdComm::SetTouchClick(long hz) {
    return impl_->Core().SetTouchClick(static_cast<int32_t>(hz));
}
long CRKbdComm::LoadTouchEntries(long mask, long count, const uint8_t* records) {
    if (count < 0 || (records == nullptr && count != 0)) return OPOS_E_ILLEGAL;
    return impl_->Core().LoadTouchEntries(static_cast<uint8_t>(mask & 0xFF), records,
                                          static_cast<size_t>(count));
}
long CRKbdComm::SendTouchEntries(long mask) {
    return impl_->Core().SendTouchEntries(static_cast<uint8_t>(mask & 0xFF));
}
long CRKbdComm::AccessTouchEntries(bool get, long* definedMask, rkbd::TouchAreaTable* table) {
    if (definedMask == nullptr) return OPOS_E_ILLEGAL;
    uint8_t mask = static_cast<uint8_t>(*definedMask & 0xFF);
    const long result = impl_->Core().AccessTouchEntries(get, &mask, table);
    if (get && result == OPOS_SUCCESS) *definedMask = mask;
    return result;
}
long CRKbdComm::SelectTouchEntries(long value) {
    return impl_->Core().SelectTouchEntries(static_cast<uint32_t>(value));
}
long CRKbdComm::SendTone(long on, long hz, long duration, long volume, long clientId) {
    return impl_->Core().SendTone(static_cast<int32_t>(on), static_cast<int32_t>(hz),
                                  static_cast<int32_t>(duration), static_cast<int32_t>(volume),
                                  static_cast<int32_t>(clientId));
}
long CRKbdComm::QueueTone(std::unique_ptr<rkbd::CToneCtrl> request, long kind, long position) {
    return impl_->QueueTone(std::move(request), kind, position);
}
long CRKbdComm::ResumeTone() {
    return impl_->ResumeTone();
}
void CRKbdComm::EndTones(long clientId) {
    impl_->EndTones(clientId);
}
bool CRKbdComm::HasTones(long clientId) {
    return impl_->HasTones(clientId);
}
