#include "portservers/scalescanner/VeltroComm.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/DeviceThreads.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/line/LineCommEvents.h"
#include "portservers/line/LineNamedObjects.h"
#include "portservers/line/LineObjectBase.h"
#include "portservers/line/LinePort.h"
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

constexpr DWORD kOutQueue = 8192;

// A document's byte queue as the core's record sink: the document passes on only the record's
// characters (the scanner service finds the symbology from the prefix itself).
class SinkBridge final : public veltro::RecordSink {
  public:
    explicit SinkBridge(portline::InputSink& sink) : sink_(sink) {}
    bool Take(const veltro::VeltroRecord& record) override {
        return sink_.Deliver(record.data.data(), record.data.size());
    }
    void Wake() override { sink_.Wake(); }

  private:
    portline::InputSink& sink_;
};

}  // namespace

class CVeltroComm::Impl final : public portline::LineObjectBase, public veltro::VeltroLink {
  public:
    explicit Impl(const ServiceEnvironment& environment) : LineObjectBase(environment), core_(*this, clock_) {
        initString_ = "9600,E,7,2";
    }

    ~Impl() override { Close(true); }

    long Open();
    long Close(bool evenWithClients);

    long AddClient(long unit, long* clientId, portline::InputSink* sink);
    long RemoveClient(long clientId, long* remaining);

    long QueueFrame(long clientId, std::vector<uint8_t> record);
    long CancelOutput(long clientId);
    long WaitAck();
    long GetModemStatus(DWORD* status);
    void PurgePort() { line_.Purge(portline::kPurgeAll); }
    CVeltroComm::LineCondition TakeCondition(long unit);

    veltro::VeltroLineCore& Core() { return core_; }
    const veltro::VeltroLineCore& Core() const { return core_; }

    // veltro::VeltroLink
    int32_t QueueFrame(int32_t clientId, std::vector<uint8_t> record) override {
        return QueueFrame(static_cast<long>(clientId), std::move(record));
    }
    bool IsLineBlocked() override { return IsNamedSet(kBusy) || !IsNamedSet(kCtsEvent); }
    bool IsPowerFailed() override { return PowerFailSignalled(); }

  private:
    bool ConfigurePort();
    bool CreateLineObjects();
    long WaitForCts();
    bool ShutDown(bool purge);

    long WriteFrame(const std::vector<uint8_t>& record);

    // The reader thread and its steps.
    void ReaderThread(platform::WorkerThread& self);
    void ReadInput();
    void FollowCts();
    void SendNext();
    void PowerFailed();
    void PowerReturned();

    portline::SendQueue sendQueue_;
    veltro::VeltroLineCore core_;
    // The core's sink of each registered client, by client id; under the core's slot lock.
    std::map<long, std::unique_ptr<SinkBridge>> bridges_;

    // Last, so that it stops before anything it uses goes.
    std::unique_ptr<platform::WorkerThread> reader_;
};

// ---- Open and Close --------------------------------------------------------------------------------

long CVeltroComm::Impl::Open() {
    platform::ScopedLock openHold(openLock_);
    platform::ScopedLock portHold(line_.Lock());
    if (OpenOrOpening()) return OPOS_SUCCESS;
    OSVERSIONINFOA version;
    if (!portline::ReadPlatformVersion(&version)) return OPOS_E_FAILURE;
    opening_ = true;
    const long opened = OpenPort(OPOS_E_FAILURE);
    if (opened != OPOS_SUCCESS) {
        opening_ = false;
        return opened;
    }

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
        if (reader_ && StartThread(*reader_, [this](platform::WorkerThread& self) { ReaderThread(self); })) {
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
    portline::LineSettings settings = BaseSettings(kOutQueue);
    settings.dropRts = true;
    settings.rtsDropMs = 0;
    settings.dsrOutputFlow = false;
    settings.dtrControl = DTR_CONTROL_ENABLE;
    if (!line_.Configure(settings)) return false;
    line_.Port()->PurgeComm(portline::kPurgeAll);
    DWORD errors = 0;
    line_.Port()->ClearCommError(&errors, nullptr);
    return true;
}

// Under the port lock: the power-fail event, the port's named objects and the state they start with.
bool CVeltroComm::Impl::CreateLineObjects() {
    if (!sendQueue_.Valid() || !CreateNamedObjects(kNamedObjects, kNamedObjectCount)) return false;
    sendQueue_.AttachCount(&named_.Value(kQueueCount));
    sendQueue_.Clear();
    SetNamed(kNotExist, true);
    // A line that went with the unit busy (a port server that died) leaves Busy set in the service
    // objects' handles; a new line starts from a unit that is not.
    SetNamed(kBusy, false);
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
    // The queue lets go of the QueueCount mapping before the mapping goes.
    sendQueue_.AttachCount(nullptr);
    sendQueue_.Clear();
    const bool closed = ClosePort(purge);
    core_.Conditions().SetCtsUp(false);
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

// A client without a sink is registered but gets no records (and is never woken).
long CVeltroComm::Impl::AddClient(long unit, long* clientId, portline::InputSink* sink) {
    std::lock_guard<std::recursive_mutex> slots(core_.SlotLock());
    int32_t id = 0;
    long result = OPOS_E_FAILURE;
    try {
        std::unique_ptr<SinkBridge> bridge;
        if (sink != nullptr) bridge = std::make_unique<SinkBridge>(*sink);
        result = core_.AddClient(static_cast<int32_t>(unit), &id, bridge.get());
        if (result == OPOS_SUCCESS) {
            if (bridge) bridges_[id] = std::move(bridge);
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
    SignalThreadStarted();

    for (;;) {
        ReaderWake wake = WaitForReaderWork(sendQueue_.SendEvent(), self.StopEvent(), veltro::kPollStepMs);
        if (wake == ReaderWake::kWaitFailed) break;
        wake = FollowPower(
            wake, self, veltro::kPollStepMs, [this] { PowerFailed(); }, [this] { PowerReturned(); });
        if (wake == ReaderWake::kPowerFailEvent) {
            if (self.StopRequested()) break;
            continue;
        }

        if (wake == ReaderWake::kCommEvent) {
            ReadInput();
            if ((comm_.Events() & EV_CTS) != 0) FollowCts();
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
    const long result = ReadTraced(buffer.data(), count, reader_->StopEvent(), &got);
    got = std::min<DWORD>(got, count);
    if (result == OPOS_E_NOHARDWARE) return;  // the thread is stopping
    if (result == OPOS_E_FAILURE || got == 0) {
        // The bytes are dropped; each unit's document reports the failed read.
        core_.Conditions().SetReadFailed();
        core_.WakeClients();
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
        // NotExist is set before the documents are woken, so a woken document finds it.
        core_.Conditions().SetCtsUp(false);
        SetNamed(kNotExist, true);
        core_.WakeClients();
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
    core_.WakeClients();
}

void CVeltroComm::Impl::PowerFailed() {
    trace_.Write(channel_, "PPFl", 0);
    core_.ClearReceiveBuffer();
    core_.SetPowerState(veltro::kPowerFailed);
    SetNamed(kNotExist, true);
    sendQueue_.Clear();
}

void CVeltroComm::Impl::PowerReturned() {
    trace_.Write(channel_, "pPFl", 0);
    line_.Purge(portline::kPurgeAll);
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
    impl_->Core().WakeClients();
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
