#include "portservers/remotekeyboard/core/RKbdLineCore.h"

#include <algorithm>
#include <new>

#include "framework/core/ResultCodes.h"

namespace rkbd {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using portline::DeviceOfClient;
using portline::MakeClientId;

constexpr uint8_t kCommandEnable = 0x01;
constexpr uint8_t kCommandResponseMode = 0x03;
constexpr uint8_t kCommandSelectTouchAreas = 0x05;
constexpr uint8_t kMsrTracksSelector = 0x01;
constexpr int32_t kResyncCountLimit = 255;  // the count saturates; only "above 1" and "below 6" matter

// Client ids under which the line queues its own frames.
constexpr int32_t kKeylockLineClient = 2 * portline::kClientIdDeviceStep;
constexpr int32_t kMsrLineClient = 3 * portline::kClientIdDeviceStep;

portline::LineLayout RKbdLayout() {
    portline::LineLayout layout;
    layout.deviceCount = kDeviceCount;
    layout.firstClientDevice = kKeyboard;
    layout.sharedEnableDevice = kKeylock;
    return layout;
}

uint8_t Byte(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

void TickWindow::Open(uint32_t now, uint32_t timeoutMs) {
    const uint64_t start = now;
    const uint64_t deadline = start + timeoutMs;
    start_ = start;
    deadline_ = deadline == 0 ? 1 : deadline;
}

void TickWindow::Close() {
    start_ = 0;
    deadline_ = 0;
}

bool TickWindow::Expired(uint32_t now) const {
    const uint64_t deadline = deadline_.load();
    if (deadline == 0) return false;
    const uint64_t start = start_.load();
    const uint64_t widened = now < start ? uint64_t{now} + (uint64_t{1} << 32) : uint64_t{now};
    return widened > deadline;
}

RKbdLineCore::RKbdLineCore(LineIo& io, const platform::Clock& clock)
    : io_(io), clock_(clock), clients_(RKbdLayout()) {
    clients_.Slot(kUnit).exists = true;
    clients_.Slot(kUnit).enabled = true;
    clients_.Slot(kBuzzer).responseMode = true;
}

RememberedSettings RKbdLineCore::Settings() const {
    Lock lock(slotLock_);
    return settings_;
}

PendingFlags RKbdLineCore::Pending() const {
    Lock lock(slotLock_);
    return pending_;
}

void RKbdLineCore::ClearTouchAreas() {
    Lock lock(slotLock_);
    settings_.touchAreas = {};
    settings_.definedAreaMask = 0;
    settings_.enabledAreaMask = 0;
}

// ---------------------------------------------------------------------------------------------
// Slots and clients

int32_t RKbdLineCore::AddClient(int32_t device, int32_t* clientId, portline::InputSink* sink) {
    Lock lock(slotLock_);
    return clients_.AddClient(device, clientId, sink);
}

int32_t RKbdLineCore::RemoveClient(int32_t clientId, int32_t* remaining) {
    bool switchOff = false;
    int32_t result;
    {
        Lock lock(slotLock_);
        result = clients_.RemoveClient(clientId, remaining, &switchOff);
    }
    if (result != OPOS_SUCCESS || !switchOff) return result;
    return SetDeviceEnabled(clientId, false);
}

int32_t RKbdLineCore::Claim(int32_t clientId) {
    Lock lock(slotLock_);
    bool sendResponseMode = false;
    const int32_t result = clients_.Claim(clientId, &sendResponseMode);
    if (sendResponseMode) {
        // Its answer is not Claim's: the mode is sent again with every restore.
        SetResponseMode(clientId, clients_.Slot(DeviceOfClient(clientId)).responseMode);
    }
    return result;
}

int32_t RKbdLineCore::Release(int32_t clientId) {
    Lock lock(slotLock_);
    return clients_.Release(clientId);
}

int32_t RKbdLineCore::ClientCount() const {
    Lock lock(slotLock_);
    return clients_.ClientCount();
}

uint32_t RKbdLineCore::SlotConfiguration(int32_t device) const {
    Lock lock(slotLock_);
    return clients_.IsDevice(device) ? clients_.Slot(device).configuration : kUnknown;
}

bool RKbdLineCore::SlotExists(int32_t device) const {
    Lock lock(slotLock_);
    return SlotExistsLocked(device);
}

bool RKbdLineCore::SlotEnabled(int32_t device) const {
    Lock lock(slotLock_);
    return clients_.IsDevice(device) && clients_.Slot(device).enabled;
}

bool RKbdLineCore::SlotExistsLocked(int32_t device) const {
    return clients_.IsDevice(device) && clients_.Slot(device).exists;
}

bool RKbdLineCore::TouchPanelConfigured() const {
    return unit_.touchPanel.load() != kUnknown;
}

// ---------------------------------------------------------------------------------------------
// Line state and bringing the unit up

bool RKbdLineCore::IsLineBlocked() {
    return !flags_.ready.load() || io_.BusySet() || (modemStatus_.load() & kModemCts) == 0;
}

int32_t RKbdLineCore::WaitReady() {
    while (resetWindow_.IsOpen() && !resetWindow_.Expired(clock_.TickCount()) && !io_.IsPowerFailed()) {
        clock_.Sleep(kPollStepMs);
    }
    if (io_.IsPowerFailed()) return 0;
    if (flags_.ready.load() || flags_.configured.load()) return 1;
    return (modemStatus_.load() & kModemCts) != 0 ? 1 : 0;
}

int32_t RKbdLineCore::SendReset() {
    if ((modemStatus_.load() & kModemCts) == 0) return OPOS_E_NOHARDWARE;
    std::vector<uint8_t> frame;
    try {
        frame = BuildFrame(kMinFrame, kUnit, kCommandReset);
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    io_.PrepareReset();
    io_.ClearResetAcknowledged();
    flags_.resetSent = true;
    flags_.ready = false;
    const int32_t result = io_.WriteFrame(std::move(frame));
    if (result == OPOS_SUCCESS) {
        resetWindow_.Open(clock_.TickCount(), responseTimeoutMs_.load());
    } else {
        flags_.resetSent = false;
        resetWindow_.Close();
    }
    return result;
}

int32_t RKbdLineCore::RequestStatus() {
    if (IsLineBlocked()) return OPOS_E_NOHARDWARE;
    std::vector<uint8_t> frame;
    try {
        frame = BuildFrame(kMinFrame, kUnit, kCommandStatus);
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    flags_.statusRequestSent = true;
    flags_.configured = false;
    const int32_t result = io_.WriteFrame(std::move(frame));
    if (result != OPOS_SUCCESS) flags_.statusRequestSent = false;
    return result;
}

void RKbdLineCore::AcknowledgeReset() {
    sequence_.Restart();
    flags_.ready = true;
    resetWindow_.Close();
    io_.ResetAcknowledged();
}

void RKbdLineCore::HandleCtsOn() {
    if (flags_.resetSent.load() && !flags_.ready.load()) {
        AcknowledgeReset();
        if (flags_.configured.load()) RestoreDevices();
    } else if (!flags_.resetSent.load() && !flags_.ready.load() && !resetWindow_.IsOpen()) {
        SendReset();
    }
    if (flags_.ready.load() && unit_.unitType.load() != kUnitType128 && !flags_.statusRequestSent.load() &&
        !flags_.configured.load()) {
        RequestStatus();
    }
    if (flags_.ready.load() && io_.BusySet()) {
        io_.SetBusy(false);
        ResendPending();
    }
}

void RKbdLineCore::MarkPowerFailed() {
    receiver_.Clear();
    resyncCount_ = 0;
    flags_.ready = false;
    flags_.resetSent = false;
    Lock lock(slotLock_);
    MarkSettingsPending();
}

void RKbdLineCore::MarkSettingsPending() {
    pending_.keyboardEnable = true;
    pending_.msrEnable = true;
    pending_.keylockEnable = true;
    pending_.keyPositionRequest = true;
    if (unit_.unitType.load() != kUnitType128) {
        pending_.keyClick = true;
        pending_.typematic = true;
        pending_.msrTracks = true;
    }
    if (TouchPanelConfigured()) {
        pending_.touchClick = true;
        pending_.enabledTouchAreas = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Received frames

void RKbdLineCore::Receive(const uint8_t* bytes, size_t count) {
    receiver_.Receive(bytes, count,
                      [this](const uint8_t* frame, size_t size) { DispatchFrame(frame, size); });
}

void RKbdLineCore::DispatchFrame(const uint8_t* frame, size_t size) {
    if (frame == nullptr || size < kMinFrame || size > kMaxReceivedFrame || frame[kOffLength] != size) return;
    // The dispatcher adjusts keylock bytes before it delivers them; the caller's bytes stay as read.
    std::array<uint8_t, kMaxReceivedFrame> copy;
    std::copy(frame, frame + size, copy.begin());
    const int32_t device = copy[kOffDevice];
    if (device >= kDeviceCount) return;
    const int32_t d = device == kMainDisplay ? kKeyboard : device;  // the touch panel's frames
    if (copy[kOffSequence] == 0) {
        DispatchUnsolicited(d, copy.data(), size);
    } else {
        DispatchAnswer(d, copy.data(), size);
    }
}

void RKbdLineCore::DispatchUnsolicited(int32_t d, uint8_t* frame, size_t size) {
    Lock lock(slotLock_);
    const portline::DeviceSlot& slot = clients_.Slot(d);
    if (!slot.exists || !slot.enabled) return;
    switch (d) {
        case kUnit:
            if (frame[kOffCommand] != kStatusOk) {
                SendReset();
                return;
            }
            resyncCount_ = 0;
            AcknowledgeReset();
            if (flags_.configured.load()) {
                RestoreDevices();
            } else {
                MarkSettingsPending();
                RequestStatus();
            }
            return;
        case kKeylock: {
            if (unit_.keylock.load() == kUnitType128) {
                for (size_t i = kOffData; i + 1 < size; ++i) ++frame[i];
            }
            if (size > kMinFrame) {
                const uint32_t position = frame[size - 2];
                if (position >= 1 && position <= 6) TakeKeyPosition(position, true);
            }
            clients_.DeliverToEvery(kKeylock, frame, size, true);
            return;
        }
        case kKeyboard:
        case kMsr:
            clients_.DeliverToFirst(d, frame, size);
            return;
        default:  // buzzer and customer display send nothing of interest
            return;
    }
}

void RKbdLineCore::DispatchAnswer(int32_t d, uint8_t* frame, size_t size) {
    const uint8_t status = frame[kOffCommand];
    const bool busy = status == kStatusBusy;
    const bool busyChanged = io_.BusySet() != busy;
    io_.SetBusy(busy);
    const int32_t resync = status == kStatusResync ? std::min(resyncCount_.load() + 1, kResyncCountLimit) : 0;
    resyncCount_ = resync;

    if (status != kStatusOk && status != kStatusBusy) {
        if (status == kStatusResync) {
            if (resync > 1 || unit_.unitType.load() == kUnitType12) sequence_.Adopt(frame[kOffSequence]);
            if (resync <= kResyncResets) SendReset();
        } else if (status == kStatusAbsent || status == kStatusAbsentToo) {
            Lock lock(slotLock_);
            clients_.Slot(d).exists = false;
            clients_.Slot(d).enabled = false;
        }
        return;
    }

    if (busyChanged) ResendPending();
    switch (size) {
        case 7: {
            if (d != kUnit) return;
            const uint32_t keylock = unit_.keylock.load();
            uint32_t position = frame[kOffData];
            if (keylock == kUnitType128) {
                if (position > 5) return;
                frame[kOffData] = static_cast<uint8_t>(++position);
                TakeKeyPosition(position, true);
            } else if (keylock != kUnknown) {
                if (position < 1 || position > 4) return;
                TakeKeyPosition(position, true);
            }
            Lock lock(slotLock_);
            if (clients_.Slot(kKeylock).exists) clients_.DeliverToEvery(kKeylock, frame, size, false);
            return;
        }
        case 9:
        case 12:
        case 19:
        case 26:
            TakeConfiguration(frame, size);
            return;
        case 27:
            TakeType128Report(false);
            return;
        case 35:
            TakeType128Report(true);
            return;
        default:  // the answer only acknowledges
            return;
    }
}

void RKbdLineCore::TakeKeyPosition(uint32_t position, bool pulse) {
    keyPosition_ = position;
    io_.KeyPositionReported(position, pulse);
}

void RKbdLineCore::TakeConfiguration(const uint8_t* frame, size_t size) {
    Lock lock(slotLock_);
    auto present = [this](int32_t device, uint32_t configuration) {
        clients_.Slot(device).exists = true;
        clients_.Slot(device).configuration = configuration;
    };
    const uint32_t unitType = frame[kOffData];
    unit_.unitType = unitType;
    present(kKeyboard, unitType);
    present(kBuzzer, unitType);
    unit_.secondByte = frame[kOffData + 1];

    const uint32_t msr = frame[kOffData + 2];
    unit_.msr = msr;
    clients_.Slot(kMsr).configuration = msr;
    clients_.Slot(kMsr).exists = msr != 0xFF;
    if (msr == 0xFF) {
        pending_.msrEnable = false;
        pending_.msrTracks = false;
    }

    if (size == 9) {
        unit_.keylock = 1;
        present(kKeylock, unitType);
    } else {
        const uint32_t keylock = frame[kOffData + 3];
        unit_.keylock = keylock;
        clients_.Slot(kKeylock).configuration = keylock;
        clients_.Slot(kKeylock).exists = keylock != 0xFF;
        if (keylock != 0xFF) {
            TakeKeyPosition(1, false);
        } else {
            pending_.keylockEnable = false;
            pending_.keyPositionRequest = false;
        }

        const uint32_t main = frame[kOffData + 4];
        portline::DeviceSlot& mainSlot = clients_.Slot(kMainDisplay);
        if (main <= 3 || main == 0xFF) {
            unit_.mainDisplay = main;
            mainSlot.configuration = main;
            mainSlot.exists = main != 0xFF;
            settings_.touchClickHz = 0;
            settings_.enabledAreaMask = 0;
            pending_.touchClick = false;
            pending_.enabledTouchAreas = false;
        } else {  // no main display but a touch panel
            unit_.touchPanel = main;
            unit_.mainDisplay = 0xFF;
            mainSlot.configuration = 0xFF;
            mainSlot.exists = false;
        }

        const uint32_t customer = frame[kOffData + 5];
        unit_.customerDisplay = customer;
        clients_.Slot(kCustomerDisplay).configuration = customer;
        clients_.Slot(kCustomerDisplay).exists = customer != 0xFF;
    }
    RestoreDevices();
    flags_.configured = true;
}

void RKbdLineCore::TakeType128Report(bool customerDisplay) {
    Lock lock(slotLock_);
    if (customerDisplay) {
        unit_.customerDisplay = kUnitType128;
        clients_.Slot(kCustomerDisplay).exists = true;
        clients_.Slot(kCustomerDisplay).configuration = kUnitType128;
    }
    unit_.unitType = kUnitType128;
    unit_.msr = kUnitType128;
    unit_.keylock = kUnitType128;
    for (int32_t device : {kKeyboard, kKeylock, kMsr, kBuzzer}) {
        clients_.Slot(device).exists = true;
        clients_.Slot(device).configuration = kUnitType128;
    }
    TakeKeyPosition(1, false);
    RestoreDevices();
    flags_.configured = true;
}

// ---------------------------------------------------------------------------------------------
// Device commands

int32_t RKbdLineCore::Queue(int32_t clientId, size_t length, int32_t device, uint8_t command, uint8_t data1,
                            uint8_t data2) {
    try {
        std::vector<uint8_t> frame = BuildFrame(length, Byte(device), command, data1, data2);
        if (frame.empty()) return OPOS_E_FAILURE;
        return io_.QueueFrame(clientId, std::move(frame));
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
}

portline::ClientRecord* RKbdLineCore::CommandClient(int32_t clientId) {
    const int32_t device = DeviceOfClient(clientId);
    if (clientId < 0 || !clients_.IsClientDevice(device) || !clients_.Slot(device).exists) return nullptr;
    return clients_.Record(clientId);
}

int32_t RKbdLineCore::SetDeviceEnabled(int32_t clientId, bool enable) {
    Lock lock(slotLock_);
    portline::ClientRecord* record = CommandClient(clientId);
    if (record == nullptr) return OPOS_E_ILLEGAL;
    const int32_t d = DeviceOfClient(clientId);
    portline::DeviceSlot& slot = clients_.Slot(d);
    auto settle = [&](bool on) {
        record->enabled = on;
        slot.enabled = d == kKeylock ? clients_.AnyClientEnabled(kKeylock) : on;
    };

    if (IsLineBlocked()) {
        settle(enable);
        if (d == kKeyboard) pending_.keyboardEnable = true;
        if (d == kKeylock) pending_.keylockEnable = true;
        if (d == kMsr) pending_.msrEnable = true;
        return OPOS_SUCCESS;
    }

    int32_t result = OPOS_SUCCESS;
    const uint8_t e = enable ? 1 : 0;
    if (d == kMsr && enable && unit_.unitType.load() != kUnitType128) {
        slot.enabled = true;  // SetMsrTracks sends only to an enabled MSR
        result = SetMsrTracks(settings_.msrTracks);
    } else if (d <= kMsr) {
        result = Queue(clientId, 7, d, kCommandEnable, e);
        if (result == OPOS_SUCCESS && d == kKeyboard && TouchPanelConfigured()) {
            result = Queue(clientId, 7, kMainDisplay, kCommandEnable, e);
            if (result == OPOS_SUCCESS) {
                result =
                    Queue(clientId, 7, kMainDisplay, kCommandSelectTouchAreas, settings_.enabledAreaMask);
            }
        }
    }
    if (result == OPOS_SUCCESS) {
        settle(enable);
        if (d == kKeyboard) pending_.keyboardEnable = false;
        if (d == kKeylock) pending_.keylockEnable = false;
        if (d == kMsr) pending_.msrEnable = false;
    } else {
        settle(false);
    }
    return result;
}

int32_t RKbdLineCore::SetResponseMode(int32_t clientId, bool mode) {
    Lock lock(slotLock_);
    if (CommandClient(clientId) == nullptr) return OPOS_E_ILLEGAL;
    if (WaitReady() == 0) return OPOS_E_NOHARDWARE;
    const int32_t d = DeviceOfClient(clientId);
    const uint8_t m = mode ? 1 : 0;
    int32_t result;
    if (unit_.unitType.load() != kUnitType128 && d >= kCustomerDisplay) {
        result = Queue(clientId, 8, kCustomerDisplay, kCommandResponseMode, m, Byte(d - 4));
    } else {
        result = Queue(clientId, 7, std::min(d, int32_t{kCustomerDisplay}), kCommandResponseMode, m);
    }
    if (result == OPOS_SUCCESS && d == kKeyboard && TouchPanelConfigured()) {
        result = Queue(clientId, 7, kMainDisplay, kCommandResponseMode, m);
    }
    return result;
}

int32_t RKbdLineCore::ResetDevice(int32_t clientId) {
    Lock lock(slotLock_);
    if (CommandClient(clientId) == nullptr) return OPOS_E_ILLEGAL;
    if (WaitReady() == 0) return OPOS_E_NOHARDWARE;
    const int32_t d = DeviceOfClient(clientId);
    if (unit_.unitType.load() != kUnitType128 && d >= kCustomerDisplay) {
        return Queue(clientId, 7, kCustomerDisplay, kCommandReset, Byte(d - 4));
    }
    return Queue(clientId, 6, std::min(d, int32_t{kCustomerDisplay}), kCommandReset);
}

int32_t RKbdLineCore::SetMsrTracks(uint32_t tracks) {
    Lock lock(slotLock_);
    if (!clients_.Slot(kMsr).exists) return OPOS_E_ILLEGAL;
    settings_.msrTracks = tracks;
    if (unit_.unitType.load() == kUnitType128 || !clients_.Slot(kMsr).enabled) return OPOS_SUCCESS;
    if (IsLineBlocked()) {
        pending_.msrTracks = true;
        return OPOS_SUCCESS;
    }
    const int32_t result = Queue(kMsrLineClient, 8, kMsr, kCommandEnable, kMsrTracksSelector, Byte(tracks));
    if (result == OPOS_SUCCESS) pending_.msrTracks = false;
    return result;
}

int32_t RKbdLineCore::RequestKeyPosition() {
    Lock lock(slotLock_);
    if (!clients_.Slot(kKeylock).exists) return OPOS_E_ILLEGAL;
    if (IsLineBlocked()) {
        pending_.keyPositionRequest = true;
        return OPOS_SUCCESS;
    }
    const int32_t result = Queue(kKeylockLineClient, 6, kUnit, kCommandKeyPosition);
    if (result == OPOS_SUCCESS) pending_.keyPositionRequest = false;
    return result;
}

int32_t RKbdLineCore::RestoreDevices() {
    Lock lock(slotLock_);
    if (IsLineBlocked()) return OPOS_E_NOHARDWARE;
    for (int32_t d = kKeyboard; d < kDeviceCount; ++d) {
        const portline::DeviceSlot& slot = clients_.Slot(d);
        if (!slot.exists || slot.clientsInUse == 0) continue;
        int32_t actor = slot.claimer;
        if (actor == 0) {
            actor = MakeClientId(d, 0);
            if (d == kKeylock) {
                const int32_t lastEnabled = clients_.LastEnabledClient(kKeylock);
                if (lastEnabled != 0) actor = lastEnabled;
            }
        }
        SetResponseMode(actor, slot.responseMode);
        if (d <= kMsr) SetDeviceEnabled(actor, slot.enabled);
    }
    if (unit_.unitType.load() != kUnitType128) {
        // Key click and typematic are sent again here, with the output path's commands.
        if (unit_.msr.load() != kUnknown) SetMsrTracks(settings_.msrTracks);
        // A configured touch panel gets its touch click and touch areas again here, likewise.
    }
    return OPOS_SUCCESS;
}

int32_t RKbdLineCore::ResendPending() {
    Lock lock(slotLock_);
    if (IsLineBlocked()) return OPOS_E_NOHARDWARE;
    const bool msrConfigured = unit_.msr.load() != kUnknown;
    const bool keylockConfigured = unit_.keylock.load() != kUnknown;
    if (pending_.keyboardEnable) {
        SetDeviceEnabled(clients_.Slot(kKeyboard).claimer, clients_.Slot(kKeyboard).enabled);
    }
    if (pending_.msrEnable && msrConfigured) {
        SetDeviceEnabled(clients_.Slot(kMsr).claimer, clients_.Slot(kMsr).enabled);
    }
    if (pending_.keylockEnable && keylockConfigured) {
        SetDeviceEnabled(clients_.LastEnabledClient(kKeylock), clients_.Slot(kKeylock).enabled);
    }
    if (pending_.keyPositionRequest && keylockConfigured && clients_.Slot(kKeylock).enabled) {
        RequestKeyPosition();
    }
    if (unit_.unitType.load() != kUnitType128) {
        // Pending key click and typematic settings go out here, with the output path's commands.
        if (pending_.msrTracks && msrConfigured) SetMsrTracks(settings_.msrTracks);
        // Pending touch click and touch areas of a configured touch panel, likewise.
    }
    return OPOS_SUCCESS;
}

}  // namespace rkbd
