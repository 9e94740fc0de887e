/*
 * Implements the scale and scanner line's core: it keeps the units' slots and document sinks,
 * turns received bytes into records and routes each one, and runs the unit commands that wait for
 * an acknowledgement. Records go from Receive through the reader's parser to HandleRecord, which
 * either sets the acknowledgement signal or passes the record to DeliverRecord, which hands it to
 * the unit's sinks under the slot lock. Commands hold the command lock for their whole run and
 * take the slot lock only briefly, so the reader thread can set the acknowledgement that a waiting
 * command polls for. The window opened by each wait is what WaitReady later waits out.
 */
#include "portservers/scalescanner/core/VeltroLineCore.h"

#include <algorithm>
#include <new>

#include "framework/core/ResultCodes.h"

namespace veltro {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using portline::DeviceOfClient;
using portline::IndexOfClient;

// The acknowledgement character that counts as a failure under AckRule::kNegativeFails; under
// kAnyAnswer every character is accepted.
constexpr uint8_t kNegativeAck = '1';

// Slots for kUnitCount devices, with documents registered from the scanner unit upwards.
portline::LineLayout VeltroLayout() {
    portline::LineLayout layout;
    layout.deviceCount = kUnitCount;
    layout.firstClientDevice = kUnitScanner;
    return layout;
}

// Only the scanner and the scale receive records or accept commands; every other unit number is
// turned away.
bool IsDocumentUnit(int32_t unit) {
    return unit == kUnitScanner || unit == kUnitScale;
}

}  // namespace

void Signal::Set(uint8_t value) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        set_ = true;
        value_ = value;
    }
    // The notification is sent after the lock is released; waiters check set_ again under the
    // lock, so a Set made before a wait starts is still seen.
    changed_.notify_all();
}

void Signal::Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    set_ = false;
}

bool Signal::IsSet() const {
    std::lock_guard<std::mutex> lock(lock_);
    return set_;
}

uint8_t Signal::Value() const {
    std::lock_guard<std::mutex> lock(lock_);
    return value_;
}

bool Signal::WaitFor(uint32_t realMs) {
    std::unique_lock<std::mutex> lock(lock_);
    // kNoTimeout waits with no limit and so always returns true.
    if (realMs == platform::kNoTimeout) {
        changed_.wait(lock, [this] { return set_; });
        return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(realMs), [this] { return set_; });
}

bool Signal::WaitFor(const platform::Clock& clock, uint32_t timeoutMs) {
    // The clock's timeout is cut into slices, and each slice is a real-time wait, so a clock that
    // runs faster or slower than real time still limits the wait.
    return platform::WaitInSlices(clock, timeoutMs, [this](uint32_t slice) { return WaitFor(slice); });
}

void CommandWindow::Open(uint32_t now, uint32_t durationMs) {
    start_ = now;
    duration_ = durationMs;
    open_ = true;
}

void CommandWindow::Close() {
    open_ = false;
}

bool CommandWindow::Expired(uint32_t now) const {
    // The test is strictly greater than: a 750 ms window opened at tick 1000 is not expired at
    // 1750 but is at 1751. A window that was never opened, or was closed, never expires.
    return open_.load() && platform::TicksElapsed(start_.load(), now) > duration_.load();
}

void LineConditions::SetCtsUp(bool up) {
    for (Flags& flags : units_) flags.ctsUp = up;
}

void LineConditions::SetWriteFailed() {
    for (Flags& flags : units_) flags.writeFailed = true;
}

void LineConditions::SetReadFailed() {
    for (Flags& flags : units_) flags.readFailed = true;
}

// An out-of-range unit reports nothing. For example, after a lost CTS (ctsUp false) the result is
// pending with ctsUp false. After a failed write with CTS up, the result is pending with ctsUp
// true.
LineReport LineConditions::Take(int32_t unit) {
    Flags* flags = Of(unit);
    if (flags == nullptr) return {};
    // Exchanges, so that a condition the reader sets meanwhile stays for the next wake.
    const bool ctsUp = flags->ctsUp.exchange(true);
    const bool writeFailed = flags->writeFailed.exchange(false);
    const bool readFailed = flags->readFailed.exchange(false);
    return {!ctsUp || writeFailed || readFailed, ctsUp};
}

void LineConditions::Clear(int32_t unit) {
    Flags* flags = Of(unit);
    if (flags == nullptr) return;
    flags->ctsUp = true;
    flags->writeFailed = false;
    flags->readFailed = false;
}

bool LineConditions::CtsUp(int32_t unit) const {
    const Flags* flags = Of(unit);
    return flags != nullptr && flags->ctsUp.load();
}

bool LineConditions::WriteFailed(int32_t unit) const {
    const Flags* flags = Of(unit);
    return flags != nullptr && flags->writeFailed.load();
}

bool LineConditions::ReadFailed(int32_t unit) const {
    const Flags* flags = Of(unit);
    return flags != nullptr && flags->readFailed.load();
}

LineConditions::Flags* LineConditions::Of(int32_t unit) {
    return unit >= 0 && unit < kUnitCount ? &units_[static_cast<size_t>(unit)] : nullptr;
}

const LineConditions::Flags* LineConditions::Of(int32_t unit) const {
    return unit >= 0 && unit < kUnitCount ? &units_[static_cast<size_t>(unit)] : nullptr;
}

int32_t ScaleReportResult(const LineReport& report) {
    // No pending condition means success. A pending one maps to OPOS_E_NOHARDWARE when CTS was up
    // and OPOS_E_FAILURE when it was lost.
    if (!report.pending) return OPOS_SUCCESS;
    return report.ctsUp ? OPOS_E_NOHARDWARE : OPOS_E_FAILURE;
}

VeltroLineCore::VeltroLineCore(VeltroLink& link, const platform::Clock& clock)
    : link_(link), clock_(clock), clients_(VeltroLayout()), sinks_(kUnitCount) {
    // The line's own slot exists and is enabled from the start; document slots become so only
    // through MarkUnitPresent.
    clients_.Slot(kUnitLine).exists = true;
    clients_.Slot(kUnitLine).enabled = true;
}

int32_t VeltroLineCore::AddClient(int32_t unit, int32_t* clientId, RecordSink* sink) {
    Lock lock(slotLock_);
    // This is computed before the add, because afterwards clientsInUse is no longer zero.
    const bool first = clients_.IsClientDevice(unit) && clients_.Slot(unit).clientsInUse == 0;
    const int32_t result = sinks_.AddClient(clients_, unit, clientId, sink);
    // A unit's first document reports what happens from now on, not what the line saw while none
    // of the unit's documents was open to take it.
    if (result == OPOS_SUCCESS && first) conditions_.Clear(unit);
    return result;
}

int32_t VeltroLineCore::RemoveClient(int32_t clientId, int32_t* remaining) {
    Lock lock(slotLock_);
    bool unusedSwitchOff = false;  // the unit is not told
    const int32_t result = clients_.RemoveClient(clientId, remaining, &unusedSwitchOff);
    // The sink is dropped only when the client really existed, so an unknown id leaves the other
    // sinks untouched.
    if (result == OPOS_SUCCESS) sinks_.Forget(clientId);
    return result;
}

int32_t VeltroLineCore::Claim(int32_t clientId) {
    Lock lock(slotLock_);
    const portline::ClientRecord* record = clients_.Client(clientId);
    // This is read before Claim, so that a repeated claim by a client that already holds it keeps
    // a pending identification.
    const bool wasClaimed = record != nullptr && record->claimed;
    bool unusedResponseMode = false;  // the unit has no response mode to send
    const int32_t result = clients_.Claim(clientId, &unusedResponseMode);
    if (result == OPOS_SUCCESS && !wasClaimed) identification_ = false;
    return result;
}

int32_t VeltroLineCore::Release(int32_t clientId) {
    Lock lock(slotLock_);
    return clients_.Release(clientId);
}

int32_t VeltroLineCore::ClientCount() const {
    Lock lock(slotLock_);
    return clients_.ClientCount();
}

void VeltroLineCore::MarkUnitPresent(int32_t unit) {
    Lock lock(slotLock_);
    if (!IsDocumentUnit(unit)) return;
    clients_.Slot(unit).exists = true;
    clients_.Slot(unit).enabled = true;
}

bool VeltroLineCore::SlotExists(int32_t unit) const {
    Lock lock(slotLock_);
    return clients_.IsDevice(unit) && clients_.Slot(unit).exists;
}

bool VeltroLineCore::SlotEnabled(int32_t unit) const {
    Lock lock(slotLock_);
    return clients_.IsDevice(unit) && clients_.Slot(unit).enabled;
}

uint32_t VeltroLineCore::SlotConfiguration(int32_t unit) const {
    Lock lock(slotLock_);
    return clients_.IsDevice(unit) ? clients_.Slot(unit).configuration : 255;
}

bool VeltroLineCore::ClientEnabled(int32_t clientId) const {
    Lock lock(slotLock_);
    const int32_t unit = DeviceOfClient(clientId);
    // A negative id is rejected before its index is used; an index past the slot's records counts
    // as not enabled.
    if (clientId < 0 || !clients_.IsDevice(unit)) return false;
    const auto& records = clients_.Slot(unit).clients;
    const size_t index = static_cast<size_t>(IndexOfClient(clientId));
    return index < records.size() && records[index].inUse && records[index].enabled;
}

int32_t VeltroLineCore::SelectIdentUnit() const {
    Lock lock(slotLock_);
    // The scanner is checked first. Only an in-use client that has a sink counts, because
    // DeliverRecord skips clients without one.
    for (int32_t unit : {kUnitScanner, kUnitScale}) {
        const portline::DeviceSlot& slot = clients_.Slot(unit);
        if (!slot.exists) continue;
        for (size_t i = 0; i < slot.clients.size(); ++i) {
            if (slot.clients[i].inUse && sinks_.Of(unit, static_cast<int32_t>(i)) != nullptr) return unit;
        }
    }
    return kUnitScanner;
}

int32_t VeltroLineCore::WaitReady() {
    // This returns at the first of: the window closed or expired, or the power failing.
    while (window_.IsOpen() && !window_.Expired(clock_.TickCount()) && !link_.IsPowerFailed()) {
        clock_.Sleep(kPollStepMs);
    }
    // A power failure gives 0 whatever the CTS bit says.
    if (link_.IsPowerFailed()) return 0;
    return (modemStatus_.load() & kModemCts) != 0 ? 1 : 0;
}

void VeltroLineCore::RememberSetting(const uint8_t* text, size_t count) {
    Lock lock(slotLock_);
    // An out-of-memory error is absorbed here, so a caller that has already sent the setting never
    // fails because of it.
    try {
        settings_.Remember(text, count);
    } catch (const std::bad_alloc&) {
        // Not remembered: the setting still went out, only its replay is lost.
    }
}

ScannerSettings VeltroLineCore::Settings() const {
    Lock lock(slotLock_);
    // A copy is returned so that callers can build and send the replay without holding the slot
    // lock during the acknowledgement waits.
    return settings_;
}

size_t VeltroLineCore::ReadSpace() {
    return reader_.ReadSpace();
}

size_t VeltroLineCore::Receive(const uint8_t* bytes, size_t count) {
    // Bytes beyond the free space are not taken; the caller must pass the rest again, counting
    // from the returned number. Every record the append completes is handled on this thread before
    // the return.
    const size_t taken = reader_.Append(bytes, std::min(count, reader_.ReadSpace()));
    reader_.ParseBuffer([this](const uint8_t* chars, size_t n) { HandleRecord(chars, n); });
    return taken;
}

void VeltroLineCore::ClearReceiveBuffer() {
    reader_.Clear();
}

uint64_t VeltroLineCore::DroppedRecords() const {
    return reader_.DroppedRecords();
}

void VeltroLineCore::HandleRecord(const uint8_t* chars, size_t n) {
    Classification classification;
    try {
        // record_ is reused for each record. If memory runs out, the record is dropped without
        // setting any flag.
        classification = ParseRecord(chars, n, &record_);
    } catch (const std::bad_alloc&) {
        return;
    }
    switch (classification.kind) {
        case RecordKind::kAcknowledgement:
            // Acknowledgements go only to the waiting command, never to documents.
            ack_.Set(classification.ackCharacter);
            return;
        case RecordKind::kIdentification:
            // An identification has no unit of its own, so it is sent to the unit SelectIdentUnit
            // picks. The flag is set before delivery, so that DeliverRecord also passes it to
            // disabled slots and clients.
            record_.unit = SelectIdentUnit();
            identification_ = true;
            break;
        case RecordKind::kDropped:
            return;
        case RecordKind::kScaleAnswer:
        case RecordKind::kLabel:
            break;
    }
    DeliverRecord(record_);
}

void VeltroLineCore::DeliverRecord(const VeltroRecord& record) {
    // The unit is checked before clients_.Slot, so an out-of-range unit never indexes the slots.
    if (!IsDocumentUnit(record.unit)) return;
    Lock lock(slotLock_);
    const portline::DeviceSlot& slot = clients_.Slot(record.unit);
    // The flag is read once, so every client of this delivery sees the same decision.
    const bool identifying = identification_.load();
    if (!(slot.exists && slot.enabled) && !identifying) return;

    const bool twoLabels = IsTwoLabelCode(record.code);
    // Both parts are copied out before any client is served, so every enabled client gets the same
    // two records. If memory runs out, nothing is delivered to anyone.
    if (twoLabels) {
        try {
            const auto parts = SplitTwoLabels(record);
            for (size_t p = 0; p < parts.size(); ++p) {
                const auto from = record.data.begin() + static_cast<std::ptrdiff_t>(parts[p].offset);
                labels_[p].data.assign(from, from + static_cast<std::ptrdiff_t>(parts[p].length));
                labels_[p].code = parts[p].code;
                labels_[p].unit = record.unit;
            }
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    for (size_t i = 0; i < slot.clients.size(); ++i) {
        const portline::ClientRecord& client = slot.clients[i];
        RecordSink* sink = sinks_.Of(record.unit, static_cast<int32_t>(i));
        if (!client.inUse || sink == nullptr) continue;
        if (twoLabels) {
            // Disabled clients never get a two-label read, even while an identification is
            // pending.
            if (!client.enabled) continue;
            // The first sink that cannot take a record ends delivery for all remaining clients.
            if (!sink->Take(labels_[0]) || !sink->Take(labels_[1])) return;
        } else {
            if (!client.enabled && !identifying) continue;
            if (!sink->Take(record)) return;
        }
    }
}

void VeltroLineCore::WakeClients() {
    Lock lock(slotLock_);
    for (int32_t unit : {kUnitScanner, kUnitScale}) {
        const portline::DeviceSlot& slot = clients_.Slot(unit);
        if (!slot.exists || !slot.enabled) continue;
        for (size_t i = 0; i < slot.clients.size(); ++i) {
            RecordSink* sink = sinks_.Of(unit, static_cast<int32_t>(i));
            if (slot.clients[i].inUse && slot.clients[i].enabled && sink != nullptr) {
                sink->Wake();
                // Only the first matching client of each unit is woken, so one document per unit
                // reports the condition.
                break;
            }
        }
    }
}

// Callers hold the slot lock when they use the returned pointer.
portline::ClientRecord* VeltroLineCore::CommandClient(int32_t clientId) {
    const int32_t unit = DeviceOfClient(clientId);
    if (!IsDocumentUnit(unit) || !clients_.Slot(unit).exists) return nullptr;
    return clients_.Client(clientId);
}

void VeltroLineCore::SetEnabledFlags(int32_t clientId, bool on) {
    Lock lock(slotLock_);
    portline::ClientRecord* record = CommandClient(clientId);
    if (record == nullptr) return;
    record->enabled = on;
    const int32_t unit = DeviceOfClient(clientId);
    // The slot counts as enabled as long as any of its clients is, so turning one client off keeps
    // the slot on while another is still enabled.
    clients_.Slot(unit).enabled = clients_.AnyClientEnabled(unit);
}

int32_t VeltroLineCore::QueueAndWaitAck(int32_t clientId, std::vector<uint8_t> record, AckRule rule,
                                        bool stopOnPowerFail) {
    // Reset before the record is queued: the reader may write it and read the answer before this
    // thread runs again.
    ack_.Reset();
    const int32_t queued = link_.QueueFrame(clientId, std::move(record));
    if (queued != OPOS_SUCCESS) return queued;
    // The window opens only after the record is queued, so a failed queue leaves the window as it
    // was.
    window_.Open(clock_.TickCount(), kAckTimeoutMs);
    for (;;) {
        if (ack_.WaitFor(clock_, kPollStepMs)) {
            const uint8_t answer = ack_.Value();
            ack_.Reset();
            // Under kAnyAnswer, or for any character other than the negative one, this returns
            // queued (success). The value is read before the reset, so the next wait starts clear.
            return rule == AckRule::kNegativeFails && answer == kNegativeAck ? OPOS_E_FAILURE : queued;
        }
        if (window_.Expired(clock_.TickCount())) return OPOS_E_TIMEOUT;
        // A power failure counts as success here, not as a timeout.
        if (stopOnPowerFail && link_.IsPowerFailed()) return queued;
    }
}

int32_t VeltroLineCore::ReplaySettings(int32_t clientId) {
    std::vector<std::vector<uint8_t>> records;
    try {
        records = Settings().Replay();
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    for (auto& record : records) {
        // Power-failure stops are turned off here, so each replayed setting either gets its
        // acknowledgement or times out. The first failure stops the rest of the replay.
        const int32_t result = QueueAndWaitAck(clientId, std::move(record), AckRule::kNegativeFails, false);
        if (result != OPOS_SUCCESS) return result;
    }
    return OPOS_SUCCESS;
}

int32_t VeltroLineCore::SetDeviceEnabled(int32_t clientId, bool on) {
    // The command lock stays held through the acknowledgement waits below, while the slot lock is
    // released before them.
    std::lock_guard<std::mutex> command(commandLock_);
    {
        Lock lock(slotLock_);
        if (CommandClient(clientId) == nullptr) return OPOS_E_ILLEGAL;
        // The unit learns the state at its next re-initialisation.
        if (link_.IsLineBlocked()) {
            SetEnabledFlags(clientId, on);
            return OPOS_SUCCESS;
        }
        // Another document of the unit still has it enabled (a dead application's, before its
        // binding goes): only this client's flag changes; the unit stays on.
        if (!on) {
            SetEnabledFlags(clientId, false);
            if (clients_.Slot(DeviceOfClient(clientId)).enabled) return OPOS_SUCCESS;
        }
    }
    // The scale is never sent a command; only its flags change. SetEnabledFlags takes the slot
    // lock again by itself.
    if (DeviceOfClient(clientId) == kUnitScale) {
        SetEnabledFlags(clientId, on);
        return OPOS_SUCCESS;
    }
    std::vector<uint8_t> record;
    try {
        record = BuildCommand(on ? Command::kScannerEnable : Command::kScannerDisable);
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    int32_t result = QueueAndWaitAck(clientId, std::move(record), AckRule::kAnyAnswer, true);
    if (result == OPOS_SUCCESS && on) {
        result = ReplaySettings(clientId);
        // The unit took the enable but not a setting: the flags stay as they were.
        if (result != OPOS_SUCCESS) return result;
    }
    // Whenever the command failed, the client ends up disabled. For example, an enable that times
    // out leaves the client with on set to false, and so does a failed disable.
    SetEnabledFlags(clientId, result == OPOS_SUCCESS && on);
    return result;
}

int32_t VeltroLineCore::SendSetting(int32_t clientId, const uint8_t* text, size_t length) {
    // The length is checked before any lock is taken, so a bad argument never waits behind another
    // command.
    if (text == nullptr || length < 1 || length > kMaxSendChars) return OPOS_E_ILLEGAL;
    std::lock_guard<std::mutex> command(commandLock_);
    {
        Lock lock(slotLock_);
        if (CommandClient(clientId) == nullptr) return OPOS_E_ILLEGAL;
    }
    std::vector<uint8_t> record;
    try {
        record = BuildSetting(text, length);
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    return QueueAndWaitAck(clientId, std::move(record), AckRule::kNegativeFails, true);
}

int32_t VeltroLineCore::Reinitialise(int32_t clientId, bool scannerEnabled) {
    std::lock_guard<std::mutex> command(commandLock_);
    std::vector<uint8_t> reinitialise;
    std::vector<uint8_t> enable;
    try {
        // Both records are built before anything is queued, so running out of memory sends
        // nothing.
        reinitialise = BuildCommand(Command::kReinitialise);
        enable = BuildCommand(Command::kScannerEnable);
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    // The re-initialise record is queued without an acknowledgement wait, because the unit answers
    // nothing while it restarts.
    int32_t result = link_.QueueFrame(clientId, std::move(reinitialise));
    if (result != OPOS_SUCCESS) return result;
    powerState_ = 0;
    clock_.Sleep(kReinitialisePauseMs);
    if (scannerEnabled) {
        result = QueueAndWaitAck(clientId, std::move(enable), AckRule::kNegativeFails, false);
        if (result == OPOS_SUCCESS) result = ReplaySettings(clientId);
        if (result != OPOS_SUCCESS) return result;
    }
    // The initialised flag is set only when every step succeeded; this is what
    // RequestIdentification waits for.
    initialised_.Set();
    return OPOS_SUCCESS;
}

void VeltroLineCore::RequestIdentification(int32_t clientId) {
    std::vector<uint8_t> identify;
    try {
        identify = BuildCommand(Command::kIdentify);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Nothing went out: no identification will come.
    if (link_.QueueFrame(clientId, std::move(identify)) != OPOS_SUCCESS) return;
    // The delivery thread that receives the identification re-initialises the unit; no command
    // lock is held here, since that re-initialisation takes it.
    initialised_.WaitFor(clock_, kIdentifyStepMs * kIdentifySteps);
}

}  // namespace veltro
