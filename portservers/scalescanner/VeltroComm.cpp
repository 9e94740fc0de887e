#include "portservers/scalescanner/VeltroComm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/DeviceThreads.h"
#include "platform/win32/ClockWait.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/line/LineCommEvents.h"
#include "portservers/line/LineNamedObjects.h"
#include "portservers/line/LinePort.h"
#include "portservers/line/LineThread.h"
#include "portservers/line/SendQueue.h"
#include "portservers/line/core/LineClients.h"
#include "portservers/scalescanner/core/VeltroCommands.h"
#include "portservers/scalescanner/core/VeltroLineCore.h"
#include "portservers/scalescanner/core/VeltroRecord.h"

namespace {

// The port's named objects, in this order.
enum NamedObject : size_t {
    kNotExist,
    kBusy,
    kCtsEvent,
    kKeyPosition,
    kQueueCount,
    kNamedObjectCount,
};

constexpr portline::NamedObjectSpec kNamedObjects[kNamedObjectCount] = {
    {"OlePosPO_NotExist_", portline::NamedKind::kEvent},
    {"OlePosPO_Busy_", portline::NamedKind::kEvent},
    {"OlePosPO_CTS_", portline::NamedKind::kEvent},
    {"OlePosPO_KeyPosition_", portline::NamedKind::kMapping},
    {"OlePosPO_QueueCount_", portline::NamedKind::kMapping},
};

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kInQueue = 512;
constexpr DWORD kQlnInQueue = 124;
constexpr DWORD kOutQueue = 8192;

bool IsSet(HANDLE event) {
    return event != nullptr && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// A document's byte queue as the core's record sink: the document passes on only the record's
// characters (the scanner service finds the symbology from the prefix itself).
class SinkBridge final : public veltro::RecordSink {
  public:
    explicit SinkBridge(portline::InputSink& sink) : sink_(sink) {}
    bool Take(const veltro::VeltroRecord& record) override {
        return sink_.Deliver(record.data.data(), record.data.size());
    }
    portline::InputSink& Sink() { return sink_; }

  private:
    portline::InputSink& sink_;
};

}  // namespace

class CVeltroComm::Impl final : public veltro::VeltroLink {
  public:
    explicit Impl(const ServiceEnvironment& environment)
        : environment_(environment.WithDefaults()),
          clock_(environment_.Clock()),
          line_(environment_.serialPorts, clock_),
          core_(*this, clock_),
          threadStarted_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~Impl() override {
        Close(true);
        long* channels[] = {&channel_};
        trace_.CloseChannels(1, channels);
    }

    long Open();
    long Close(bool evenWithClients);
    bool IsOpen() const { return open_.load(); }

    long AddClient(long unit, long* clientId, portline::InputSink* sink);
    long RemoveClient(long clientId, long* remaining);
    void WakeClients();

    long QueueFrame(long clientId, std::vector<uint8_t> record);
    long CancelOutput(long clientId);
    long WaitAck();
    long GetModemStatus(DWORD* status);
    void PurgePort() { line_.Purge(kPurgeAll); }
    CVeltroComm::LineCondition TakeCondition(long unit);

    veltro::VeltroLineCore& Core() { return core_; }
    const veltro::VeltroLineCore& Core() const { return core_; }

    // veltro::VeltroLink
    int32_t QueueFrame(int32_t clientId, std::vector<uint8_t> record) override {
        return QueueFrame(static_cast<long>(clientId), std::move(record));
    }
    bool IsLineBlocked() override { return IsSet(named_.Event(kBusy)) || !IsSet(named_.Event(kCtsEvent)); }
    bool IsPowerFailed() override { return IsSet(powerFail_.Get()); }

    std::string port_;
    std::string initString_ = "9600,E,7,2";
    CKvTrace trace_;
    long channel_ = CKvTrace::kNoChannel;

  private:
    enum Wake { kCommEvent, kSendEvent, kStopEvent, kPowerFailEvent, kWaitFailed };

    void SetNamed(NamedObject object, bool set) {
        const HANDLE event = named_.Event(object);
        if (event != nullptr) set ? ::SetEvent(event) : ::ResetEvent(event);
    }

    bool ConfigurePort();
    bool CreateLineObjects();
    long WaitForCts();
    bool ShutDown(bool purge);

    long WriteFrame(const std::vector<uint8_t>& record);
    long ReadBytes(uint8_t* buffer, DWORD count, DWORD* got);

    // The reader thread and its steps.
    void ReaderThread(platform::WorkerThread& self);
    Wake WaitForWork(platform::WorkerThread& self);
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
    veltro::VeltroLineCore core_;
    // The core's sink of each registered client, by client id; under the core's slot lock.
    std::map<long, std::unique_ptr<SinkBridge>> bridges_;

    platform::Mutex openLock_;
    std::atomic<bool> open_{false};
    bool opening_ = false;
    bool ordinaryPort_ = true;
    platform::UniqueHandle powerFail_;
    platform::UniqueHandle threadStarted_;

    // The reader thread's own state.
    portline::LineCommEvents comm_{line_};
    bool readPending_ = false;
    bool powerFailed_ = false;

    // Last, so that it stops before anything it uses goes.
    std::unique_ptr<platform::WorkerThread> reader_;
};

// ---- Open and Close --------------------------------------------------------------------------------

long CVeltroComm::Impl::Open() {
    platform::ScopedLock openHold(openLock_);
    platform::ScopedLock portHold(line_.Lock());
    ordinaryPort_ = port_.find("QLN") == std::string::npos;
    if (open_ || opening_) return OPOS_SUCCESS;
    opening_ = true;

    trace_.WriteString(channel_, "PCrt", port_.c_str(), 0);
    const DWORD error = line_.Open(port_);
    if (error != 0) {
        trace_.Write(channel_, "pCrt", 2, OPOS_E_FAILURE, static_cast<long>(error));
        opening_ = false;
        return OPOS_E_FAILURE;
    }
    trace_.Write(channel_, "pCrt", 2, OPOS_SUCCESS, 0);

    long result = OPOS_E_FAILURE;
    if (ConfigurePort() && CreateLineObjects()) {
        open_ = true;
        portHold.Unlock();
        GetModemStatus(nullptr);
        try {
            reader_ = std::make_unique<platform::WorkerThread>();
        } catch (const std::bad_alloc&) {
            reader_.reset();
        }
        if (reader_ && portline::StartLineThread(
                           *reader_, [this](platform::WorkerThread& self) { ReaderThread(self); },
                           threadStarted_.Get())) {
            result = WaitForCts();
        }
    }
    portHold.Unlock();
    if (result != OPOS_SUCCESS) ShutDown(false);
    opening_ = false;
    return result;
}

// Under the port lock: the set-up of a scale and scanner line (RTS dropped without a pause on every
// kind of port, CTS output flow, DTR on), then the port purged and its errors cleared.
bool CVeltroComm::Impl::ConfigurePort() {
    portline::LineSettings settings;
    settings.inQueue = ordinaryPort_ ? kInQueue : kQlnInQueue;
    settings.outQueue = kOutQueue;
    settings.dropRts = true;
    settings.rtsDropMs = 0;
    settings.initString = initString_;
    settings.dsrOutputFlow = false;
    settings.dtrControl = DTR_CONTROL_ENABLE;
    if (!line_.Configure(settings)) return false;
    line_.Port()->PurgeComm(kPurgeAll);
    DWORD errors = 0;
    line_.Port()->ClearCommError(&errors, nullptr);
    return true;
}

// Under the port lock: the power-fail event, the port's named objects and the state they start with.
bool CVeltroComm::Impl::CreateLineObjects() {
    if (!sendQueue_.Valid() || !threadStarted_.Valid()) return false;
    powerFail_ = environment_.powerFailEvent();
    if (!powerFail_.Valid() || !named_.Create(port_, kNamedObjects, kNamedObjectCount)) return false;
    sendQueue_.AttachCount(&named_.Value(kQueueCount));
    sendQueue_.Clear();
    SetNamed(kNotExist, true);
    return true;
}

// Open does not talk to the unit: it announces itself once CTS is up. The wait polls on the clock.
long CVeltroComm::Impl::WaitForCts() {
    veltro::CommandWindow& window = core_.Window();
    window.Open(clock_.TickCount(), veltro::kAckTimeoutMs);
    long result = OPOS_E_NOHARDWARE;
    for (;;) {
        GetModemStatus(nullptr);
        if ((core_.ModemStatus() & veltro::kModemCts) != 0) {
            core_.Conditions().SetCtsUp(true);
            SetNamed(kNotExist, false);
            result = OPOS_SUCCESS;
            break;
        }
        if (window.Expired(clock_.TickCount()) || IsPowerFailed()) {
            core_.Conditions().SetCtsUp(false);
            break;
        }
        clock_.Sleep(veltro::kPollStepMs);
    }
    window.Close();
    return result;
}

// With the open lock held and the port lock not: the reader stops, the port closes (purged first on
// a regular Close) and everything Open made goes again. NotExist stays set for the processes that
// hold it. True when the port closed.
bool CVeltroComm::Impl::ShutDown(bool purge) {
    WaitThreadEnd(reader_);
    platform::ScopedLock portHold(line_.Lock());
    if (purge) line_.Purge(kPurgeAll);
    trace_.Write(channel_, "PCls", 0);
    line_.Escape(CLRRTS);
    const bool closed = line_.Close();
    trace_.Write(channel_, "pCls", 1, closed ? OPOS_SUCCESS : OPOS_E_FAILURE);
    sendQueue_.AttachCount(nullptr);
    sendQueue_.Clear();
    named_.Close();
    powerFail_.Reset();
    core_.Conditions().SetCtsUp(false);
    open_ = false;
    return closed;
}

long CVeltroComm::Impl::Close(bool evenWithClients) {
    platform::ScopedLock openHold(openLock_);
    {
        platform::ScopedLock portHold(line_.Lock());
        if (!open_ || (!evenWithClients && core_.ClientCount() > 0)) return OPOS_SUCCESS;
    }
    return ShutDown(true) ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

// ---- Clients -----------------------------------------------------------------------------------------

long CVeltroComm::Impl::AddClient(long unit, long* clientId, portline::InputSink* sink) {
    std::lock_guard<std::recursive_mutex> slots(core_.SlotLock());
    int32_t id = 0;
    long result = OPOS_E_FAILURE;
    if (sink != nullptr) {
        try {
            auto bridge = std::make_unique<SinkBridge>(*sink);
            result = core_.AddClient(static_cast<int32_t>(unit), &id, bridge.get());
            if (result == OPOS_SUCCESS) {
                bridges_[id] = std::move(bridge);
                core_.MarkUnitPresent(static_cast<int32_t>(unit));
            }
        } catch (const std::bad_alloc&) {
            if (id != 0) {
                int32_t remaining = 0;
                core_.RemoveClient(id, &remaining);
            }
            id = 0;
            result = OPOS_E_FAILURE;
        }
    }
    if (clientId) *clientId = id;
    return result;
}

long CVeltroComm::Impl::RemoveClient(long clientId, long* remaining) {
    std::lock_guard<std::recursive_mutex> slots(core_.SlotLock());
    int32_t left = 0;
    const long result = core_.RemoveClient(static_cast<int32_t>(clientId), &left);
    if (result == OPOS_SUCCESS) bridges_.erase(clientId);
    if (remaining) *remaining = left;
    return result;
}

// One document per unit is woken, so that it reports the line's condition: the first enabled client
// (the lowest client id) of each enabled unit.
void CVeltroComm::Impl::WakeClients() {
    std::lock_guard<std::recursive_mutex> slots(core_.SlotLock());
    for (int32_t unit : {veltro::kUnitScanner, veltro::kUnitScale}) {
        if (!core_.SlotExists(unit) || !core_.SlotEnabled(unit)) continue;
        for (auto& [id, bridge] : bridges_) {
            if (portline::DeviceOfClient(static_cast<int32_t>(id)) != unit) continue;
            if (!core_.ClientEnabled(static_cast<int32_t>(id))) continue;
            bridge->Sink().Wake();
            break;
        }
    }
}

// ---- The send queue and the unit's answers -----------------------------------------------------------

long CVeltroComm::Impl::QueueFrame(long clientId, std::vector<uint8_t> record) {
    portline::SendRecord queued;
    queued.device = portline::DeviceOfClient(clientId);
    queued.clientIndex = portline::IndexOfClient(clientId);
    queued.frame = std::move(record);
    try {
        sendQueue_.Push(std::move(queued));
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

long CVeltroComm::Impl::CancelOutput(long clientId) {
    sendQueue_.RemoveClient(portline::DeviceOfClient(clientId), portline::IndexOfClient(clientId));
    return OPOS_SUCCESS;
}

// Any acknowledgement that comes within 750 ms of the call ends the wait.
long CVeltroComm::Impl::WaitAck() {
    veltro::Signal& ack = core_.Acknowledgement();
    veltro::CommandWindow& window = core_.Window();
    ack.Reset();
    window.Open(clock_.TickCount(), veltro::kAckTimeoutMs);
    long result = OPOS_E_TIMEOUT;
    for (;;) {
        if (ack.WaitFor(clock_, veltro::kPollStepMs)) {
            result = ack.Value() == '1' ? OPOS_E_FAILURE : OPOS_SUCCESS;
            ack.Reset();
            break;
        }
        if (window.Expired(clock_.TickCount())) break;
    }
    window.Close();
    return result;
}

// ---- Line state ----------------------------------------------------------------------------------

long CVeltroComm::Impl::GetModemStatus(DWORD* status) {
    platform::ScopedLock lock(line_.Lock());
    DWORD bits = 0;
    if (!line_.GetModemStatus(&bits)) return OPOS_E_NOHARDWARE;
    core_.SetModemStatus(bits);
    SetNamed(kCtsEvent, (bits & veltro::kModemCts) != 0);
    if (status) *status = bits;
    return OPOS_SUCCESS;
}

CVeltroComm::LineCondition CVeltroComm::Impl::TakeCondition(long unit) {
    const veltro::LineConditions& conditions = core_.Conditions();
    const int32_t u = static_cast<int32_t>(unit);
    LineCondition seen;
    seen.writeFailed = conditions.WriteFailed(u);
    seen.readFailed = conditions.ReadFailed(u);
    const veltro::LineReport report = core_.Conditions().Take(u);
    seen.ctsUp = report.ctsUp;
    // A failure the reader set between the look and the take is reported now, as the take cleared
    // it; which of the two it was does not change the report.
    if (report.pending && seen.ctsUp && !seen.writeFailed && !seen.readFailed) seen.writeFailed = true;
    return seen;
}

// ---- The port primitives -------------------------------------------------------------------------

long CVeltroComm::Impl::WriteFrame(const std::vector<uint8_t>& record) {
    const DWORD length = static_cast<DWORD>(record.size());
    trace_.WriteBytes(channel_, "PWrt", record.data(), static_cast<int>(length));
    DWORD written = 0;
    DWORD error = 0;
    const long result = line_.Write(record.data(), length, reader_->StopEvent(), &written, &error);
    trace_.Write(channel_, "pWrt", 3, result, static_cast<long>(written), static_cast<long>(error));
    return result;
}

long CVeltroComm::Impl::ReadBytes(uint8_t* buffer, DWORD count, DWORD* got) {
    trace_.Write(channel_, "PRed", 1, static_cast<long>(count));
    const long result = line_.Read(buffer, count, reader_->StopEvent(), got);
    trace_.WriteBytes(channel_, "pRed", buffer, static_cast<int>(std::min<DWORD>(*got, 8)));
    return result;
}

// ---- The reader thread -----------------------------------------------------------------------------

void CVeltroComm::Impl::ReaderThread(platform::WorkerThread& self) {
    core_.ClearReceiveBuffer();
    comm_.Reset();
    {
        platform::ScopedLock lock(line_.Lock());
        if (line_.Port()) line_.Port()->SetCommMask(EV_RXCHAR | EV_CTS | EV_ERR);
    }
    comm_.Start();
    // Whatever came before the mask was set is read in the first round.
    readPending_ = true;
    powerFailed_ = IsPowerFailed();
    ::SetEvent(threadStarted_.Get());

    for (;;) {
        Wake wake = WaitForWork(self);
        if (wake == kWaitFailed) break;
        if (wake == kPowerFailEvent) {
            if (!powerFailed_) PowerFailed();
            // Polled: the event stays set while power is off.
            platform::WaitForHandle(clock_, self.StopEvent(), veltro::kPollStepMs);
            if (IsPowerFailed()) {
                if (self.StopRequested()) break;
                continue;
            }
            PowerReturned();
            wake = kCommEvent;
            comm_.Events() |= EV_CTS;
        } else if (powerFailed_ && !IsPowerFailed()) {
            PowerReturned();
            if (wake != kStopEvent) {
                wake = kCommEvent;
                comm_.Events() |= EV_CTS;
            }
        }

        if (wake == kCommEvent) {
            ReadInput();
            if ((comm_.Events() & EV_CTS) != 0) FollowCts();
            comm_.Events() = 0;
            comm_.Start();
        } else if (wake == kSendEvent) {
            SendNext();
        }
        if (wake == kStopEvent || self.StopRequested()) break;
    }

    {
        platform::ScopedLock lock(line_.Lock());
        if (line_.Port()) line_.Port()->SetCommMask(0);
        comm_.Stop();
    }
    sendQueue_.Clear();
}

CVeltroComm::Impl::Wake CVeltroComm::Impl::WaitForWork(platform::WorkerThread& self) {
    const bool ready = comm_.TakeReady();
    if (readPending_ || ready) return kCommEvent;
    DWORD wait;
    if (comm_.Running()) {
        wait = comm_.Await({sendQueue_.SendEvent(), self.StopEvent(), powerFail_.Get()}, INFINITE);
        if (wait == WAIT_OBJECT_0) return kCommEvent;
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

// Reads what is waiting, at most one chunk and never more than the receive buffer has room for, and
// cuts records out of it. A short read keeps what it brought; the rest is read in the next round.
void CVeltroComm::Impl::ReadInput() {
    const bool wantRead = readPending_ || (comm_.Events() & EV_RXCHAR) != 0;
    if (!wantRead && (comm_.Events() & EV_ERR) == 0) return;
    readPending_ = false;
    COMSTAT status = {};
    if (!line_.ClearErrors(&status) || !wantRead || status.cbInQue == 0) return;
    std::array<uint8_t, veltro::RecordReader::kReadChunk> buffer{};
    const DWORD count = std::min<DWORD>(
        {status.cbInQue, static_cast<DWORD>(core_.ReadSpace()), static_cast<DWORD>(buffer.size())});
    if (count == 0) return;
    DWORD got = 0;
    const long result = ReadBytes(buffer.data(), count, &got);
    got = std::min<DWORD>(got, count);
    if (result == OPOS_E_NOHARDWARE) return;  // the thread is stopping
    if (result == OPOS_E_FAILURE || got == 0) {
        // The bytes are dropped; each unit's document reports the failed read.
        core_.Conditions().SetReadFailed();
        WakeClients();
        return;
    }
    readPending_ = status.cbInQue > got;
    const uint64_t droppedBefore = core_.DroppedRecords();
    core_.Receive(buffer.data(), got);
    const uint64_t dropped = core_.DroppedRecords();
    if (dropped != droppedBefore) trace_.Write(channel_, "PDrp", 1, static_cast<long>(dropped));
}

// The CTS named event mirrors CTS; a drop is reported by one document of each unit.
void CVeltroComm::Impl::FollowCts() {
    if (GetModemStatus(nullptr) != OPOS_SUCCESS) return;
    if ((core_.ModemStatus() & veltro::kModemCts) != 0) {
        core_.Conditions().SetCtsUp(true);
        SetNamed(kNotExist, false);
        // Records that waited for CTS go now.
        sendQueue_.Wake();
    } else {
        core_.Conditions().SetCtsUp(false);
        WakeClients();
        SetNamed(kNotExist, true);
    }
}

// Takes the first queued record when the line is free and writes it; a record the unit cannot take
// is dropped, one whose write fails goes back to the head of the queue, to be tried first.
void CVeltroComm::Impl::SendNext() {
    std::optional<portline::SendRecord> record = sendQueue_.TakeFirstIf([this] { return !IsLineBlocked(); });
    if (!record) return;
    if (!veltro::IsSendable(record->frame.size(), record->device)) return;  // its document is not told
    DWORD status = 0;
    long result = OPOS_E_ILLEGAL;
    if (GetModemStatus(&status) == OPOS_SUCCESS && (status & veltro::kModemCts) != 0)
        result = WriteFrame(record->frame);
    if (result == OPOS_SUCCESS) return;
    try {
        sendQueue_.PushFront(std::move(*record));
    } catch (const std::bad_alloc&) {
        // Lost as on a power failure; its document is not told.
    }
    core_.Conditions().SetWriteFailed();
    WakeClients();
}

void CVeltroComm::Impl::PowerFailed() {
    trace_.Write(channel_, "PPFl", 0);
    powerFailed_ = true;
    core_.ClearReceiveBuffer();
    core_.SetPowerState(veltro::kPowerFailed);
    SetNamed(kNotExist, true);
    sendQueue_.Clear();
}

void CVeltroComm::Impl::PowerReturned() {
    trace_.Write(channel_, "pPFl", 0);
    powerFailed_ = false;
    line_.Purge(kPurgeAll);
    core_.Window().Close();
    SetNamed(kNotExist, false);
}

// ---- CVeltroComm -------------------------------------------------------------------------------------

CVeltroComm::CVeltroComm(const ServiceEnvironment& environment)
    : impl_(std::make_unique<Impl>(environment)) {}
CVeltroComm::~CVeltroComm() = default;

void CVeltroComm::SetPortName(const std::string& port) {
    impl_->port_ = port;
}
void CVeltroComm::SetInitString(const std::string& initString) {
    impl_->initString_ = initString;
}
const std::string& CVeltroComm::PortName() const {
    return impl_->port_;
}
CKvTrace& CVeltroComm::Trace() {
    return impl_->trace_;
}
long* CVeltroComm::TraceChannel() {
    return &impl_->channel_;
}
// The slots live as long as the line object, in its core.
long CVeltroComm::CreateDeviceSlots() {
    return OPOS_SUCCESS;
}
long CVeltroComm::DeleteDeviceSlots() {
    return OPOS_SUCCESS;
}

long CVeltroComm::Open() {
    return impl_->Open();
}
long CVeltroComm::Close() {
    return impl_->Close(false);
}
bool CVeltroComm::IsOpen() const {
    return impl_->IsOpen();
}

long CVeltroComm::AddClient(long unit, long* clientId, portline::InputSink* sink) {
    return impl_->AddClient(unit, clientId, sink);
}
long CVeltroComm::RemoveClient(long clientId, long* remaining) {
    return impl_->RemoveClient(clientId, remaining);
}
long CVeltroComm::Claim(long clientId) {
    return impl_->Core().Claim(static_cast<int32_t>(clientId));
}
long CVeltroComm::Release(long clientId) {
    return impl_->Core().Release(static_cast<int32_t>(clientId));
}
long CVeltroComm::GetSlotConfiguration(long unit) const {
    return static_cast<long>(impl_->Core().SlotConfiguration(static_cast<int32_t>(unit)));
}
bool CVeltroComm::GetSlotExists(long unit) const {
    return impl_->Core().SlotExists(static_cast<int32_t>(unit));
}

long CVeltroComm::QueueFrame(long clientId, std::vector<uint8_t> record) {
    return impl_->QueueFrame(clientId, std::move(record));
}
long CVeltroComm::QueueFrame(long clientId, const uint8_t* record, long length) {
    if (record == nullptr || length < 0) return OPOS_E_ILLEGAL;
    std::vector<uint8_t> copy;
    try {
        copy.assign(record, record + length);
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    return impl_->QueueFrame(clientId, std::move(copy));
}
long CVeltroComm::CancelOutput(long clientId) {
    return impl_->CancelOutput(clientId);
}

long CVeltroComm::SetDeviceEnabled(long clientId, bool on) {
    return impl_->Core().SetDeviceEnabled(static_cast<int32_t>(clientId), on);
}
long CVeltroComm::SendSetting(long clientId, const std::string& text, long count) {
    if (veltro::CheckSettingCount(count, text.size()) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
    return impl_->Core().SendSetting(static_cast<int32_t>(clientId),
                                     reinterpret_cast<const uint8_t*>(text.data()),
                                     static_cast<size_t>(count));
}
long CVeltroComm::RememberSetting(const std::string& text, long count) {
    if (veltro::CheckSettingCount(count, text.size()) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
    impl_->Core().RememberSetting(reinterpret_cast<const uint8_t*>(text.data()), static_cast<size_t>(count));
    return OPOS_SUCCESS;
}
long CVeltroComm::Reinitialise(long clientId, bool enabled) {
    return impl_->Core().Reinitialise(static_cast<int32_t>(clientId), enabled);
}
void CVeltroComm::RequestIdentification(long clientId) {
    impl_->Core().RequestIdentification(static_cast<int32_t>(clientId));
}
long CVeltroComm::WaitAck() {
    return impl_->WaitAck();
}
long CVeltroComm::WaitReady() {
    return impl_->Core().WaitReady();
}

long CVeltroComm::GetModemStatus(DWORD* status) {
    return impl_->GetModemStatus(status);
}
long CVeltroComm::IsPowerFailed() {
    return impl_->IsPowerFailed() ? OPOS_E_NOHARDWARE : OPOS_SUCCESS;
}
bool CVeltroComm::IsLineBlocked() {
    return impl_->IsLineBlocked();
}
void CVeltroComm::WakeClients() {
    impl_->WakeClients();
}
void CVeltroComm::PurgePort() {
    impl_->PurgePort();
}
CVeltroComm::LineCondition CVeltroComm::GetLineCondition(long unit) const {
    const veltro::LineConditions& conditions = impl_->Core().Conditions();
    const int32_t u = static_cast<int32_t>(unit);
    LineCondition seen;
    seen.ctsUp = conditions.CtsUp(u);
    seen.writeFailed = conditions.WriteFailed(u);
    seen.readFailed = conditions.ReadFailed(u);
    return seen;
}
CVeltroComm::LineCondition CVeltroComm::TakeLineCondition(long unit) {
    return impl_->TakeCondition(unit);
}

bool CVeltroComm::IsIdentificationPending() const {
    return impl_->Core().IdentificationPending();
}
void CVeltroComm::ClearIdentification() {
    impl_->Core().ClearIdentification();
}
bool CVeltroComm::IsInitialised() const {
    return impl_->Core().Initialised();
}
void CVeltroComm::ClearInitialised() {
    impl_->Core().ClearInitialised();
}
long CVeltroComm::GetPowerState() const {
    return static_cast<long>(impl_->Core().PowerState());
}
void CVeltroComm::SetPowerState(long state) {
    impl_->Core().SetPowerState(static_cast<int32_t>(state));
}
uint64_t CVeltroComm::DroppedRecords() const {
    return impl_->Core().DroppedRecords();
}
