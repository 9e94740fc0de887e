/*
 * Runs the host side of one line to the remote keyboard unit. Bring-up goes SendReset, then an
 * acknowledgement (an unsolicited OK from device 0, or CTS coming on), then RequestStatus, whose
 * configuration answer fills the device slots and calls RestoreDevices. Received frames go through
 * DispatchFrame either to clients or to that bring-up, and client commands become frames queued on
 * io_. While the line is blocked, a command only records its value in settings_ and a flag in
 * pending_, and ResendPending or RestoreDevices sends it later. slotLock_ is recursive because
 * those senders call the other locked commands while holding it.
 */
#include "portservers/remotekeyboard/core/RKbdLineCore.h"

#include <algorithm>
#include <new>

#include "framework/core/ResultCodes.h"

namespace rkbd {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using portline::DeviceOfClient;
using portline::MakeClientId;

// Codes are per device, so equal values do not clash: 0x05 is typematic enable on the keyboard but
// area selection on the main display, and 0x06 is typematic on the keyboard but a tone on the
// buzzer.
constexpr uint8_t kCommandEnable = 0x01;
constexpr uint8_t kCommandResponseMode = 0x03;
constexpr uint8_t kCommandTouchArea = 0x04;
constexpr uint8_t kCommandSelectTouchAreas = 0x05;
constexpr uint8_t kCommandTypematicEnable = 0x05;
constexpr uint8_t kCommandTypematic = 0x06;
constexpr uint8_t kCommandTone = 0x06;
constexpr uint8_t kCommandKeyClick = 0x07;
constexpr uint8_t kCommandTouchClick = 0x08;
constexpr uint8_t kMsrTracksSelector = 0x01;
constexpr uint8_t kClickOn = 0x01;
// Five header bytes, seven tone data bytes and the check byte.
constexpr size_t kToneFrame128 = 13;
// One touch area record between the header and the check byte.
constexpr size_t kTouchAreaFrame = kFrameHeader + kTouchAreaRecord + 1;
constexpr int32_t kResyncCountLimit = 255;  // the count saturates; only "above 1" and "below 6" matter

// Client ids under which the line queues its own frames.
constexpr int32_t kKeylockLineClient = 2 * portline::kClientIdDeviceStep;
constexpr int32_t kMsrLineClient = 3 * portline::kClientIdDeviceStep;
// The keyboard's, click and touch settings go out under the first keyboard client id.
constexpr int32_t kSettingsLineClient = 1 * portline::kClientIdDeviceStep;

// The unit's typematic rate codes for 2..30 characters per second.
constexpr uint8_t kTypematicRateCodes[kTypematicRateMax - kTypematicRateMin + 1] = {
    31, 26, 23, 20, 18, 17, 15, 13, 12, 11, 10, 9, 9, 8, 7, 6, 5, 5, 4, 4, 3, 3, 2, 2, 2, 1, 1, 1, 0};

portline::LineLayout RKbdLayout() {
    portline::LineLayout layout;
    layout.deviceCount = kDeviceCount;
    layout.firstClientDevice = kKeyboard;
    return layout;
}

// Keeps only the low eight bits, so 0x1234 becomes 0x34. Displays are addressed as d - 4: 1 for
// the customer display and 2 for the main display.
uint8_t Byte(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// A value that goes into one byte of a frame, kept within 0..255 instead of wrapping to another
// pitch or volume.
uint8_t ClampedByte(int64_t value) {
    // For example, 3000 gives 255 and -5 gives 0.
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

// The unit's code for a click or tone frequency (units other than type 128): 600 Hz 0, 1200 Hz 1,
// 2400 Hz 2.
uint8_t FrequencyCode(int32_t hz) {
    // Both divisions truncate: 1800 Hz gives 1, 3600 Hz gives 3, anything under 1200 Hz gives 0,
    // and a negative frequency is clamped to 0.
    return ClampedByte((hz / 600) / 2);
}

// The table position of a touch area record: the lowest bit set in its first byte; -1 for none.
int32_t TouchAreaPosition(uint8_t first) {
    // For example, a first byte of 0x0C has bits 2 and 3 set and gives position 2.
    for (int32_t bit = 0; bit < static_cast<int32_t>(kTouchAreas); ++bit) {
        if ((first >> bit) & 1) return bit;
    }
    return -1;
}

}  // namespace

void TickWindow::Open(uint32_t now, uint32_t timeoutMs) {
    // The deadline is kept in 64 bits so that start plus timeout cannot wrap. A deadline of 0
    // marks a closed window, so a computed 0 is stored as 1.
    const uint64_t start = now;
    const uint64_t deadline = start + timeoutMs;
    start_ = start;
    deadline_ = deadline == 0 ? 1 : deadline;
}

void TickWindow::Close() {
    start_ = 0;
    deadline_ = 0;
}

uint64_t TickWindow::Widened(uint32_t now) const {
    // A tick below the start means the 32-bit counter wrapped, so 2^32 is added. This holds while
    // less than one counter period has passed since Open.
    return now < start_.load() ? uint64_t{now} + (uint64_t{1} << 32) : uint64_t{now};
}

bool TickWindow::Expired(uint32_t now) const {
    const uint64_t deadline = deadline_.load();
    return deadline != 0 && Widened(now) > deadline;
}

uint32_t TickWindow::MsUntilExpired(uint32_t now) const {
    const uint64_t deadline = deadline_.load();
    const uint64_t widened = Widened(now);
    if (deadline == 0 || widened > deadline) return 0;
    // The +1 keeps the answer nonzero while the tick equals the deadline, which is not yet
    // expired. For example, start 0xFFFFFF00 with timeout 0x200 gives deadline 0x1_0000_0100; at
    // tick 0x50 the widened tick is 0x1_0000_0050, so 0xB0 + 1 = 177 ms remain.
    return static_cast<uint32_t>(deadline - widened + 1);
}

RKbdLineCore::RKbdLineCore(LineIo& io, const platform::Clock& clock)
    : io_(io), clock_(clock), clients_(RKbdLayout()) {
    // The unit's own slot is present and enabled from the start, so DispatchUnsolicited accepts
    // its reset acknowledgement before any configuration has arrived.
    clients_.Slot(kUnit).exists = true;
    clients_.Slot(kUnit).enabled = true;
    clients_.Slot(kBuzzer).responseMode = true;
}

RememberedSettings RKbdLineCore::Settings() const {
    Lock lock(slotLock_);
    // Returns a copy taken under the lock, so the caller gets a consistent snapshot.
    return settings_;
}

PendingFlags RKbdLineCore::Pending() const {
    Lock lock(slotLock_);
    return pending_;
}

bool RKbdLineCore::HasSettingsToResend() {
    // Resendable reads the client slots, so it needs the lock.
    Lock lock(slotLock_);
    return Resendable().Any();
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
    // If the removal reports that the device must be switched off, the disable goes out under the
    // removed client's id, and that switch's result becomes the result of the removal.
    if (result != OPOS_SUCCESS || !switchOff) return result;
    return SwitchDevice(clientId, false);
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
    // Gives kUnknown for a device number outside the table.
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
    // The caller must already hold slotLock_.
    return clients_.IsDevice(device) && clients_.Slot(device).exists;
}

bool RKbdLineCore::TouchPanelConfigured() const {
    // The touch panel value is set by TakeConfiguration only when the main display byte is above 3
    // and is not 0xFF.
    return unit_.touchPanel.load() != kUnknown;
}

// ---------------------------------------------------------------------------------------------
// Line state and bringing the unit up

bool RKbdLineCore::IsLineBlocked() {
    // Blocked means no reset has been acknowledged, the unit last answered busy, or CTS is low.
    // Commands then only remember their values and flag them pending.
    return !flags_.ready.load() || io_.BusySet() || (modemStatus_.load() & kModemCts) == 0;
}

int32_t RKbdLineCore::WaitReady() {
    // Polls in steps of kPollStepMs while a reset is out and still within its window.
    while (resetWindow_.IsOpen() && !resetWindow_.Expired(clock_.TickCount()) && !io_.IsPowerFailed()) {
        clock_.Sleep(kPollStepMs);
    }
    if (io_.IsPowerFailed()) return 0;
    // Even when the unit is not ready, CTS being up is answered with 1. Only a power failure, or
    // CTS down without readiness or a configuration, gives 0.
    if (flags_.ready.load() || flags_.configured.load()) return 1;
    return (modemStatus_.load() & kModemCts) != 0 ? 1 : 0;
}

int32_t RKbdLineCore::SendReset() {
    if ((modemStatus_.load() & kModemCts) == 0) return OPOS_E_NOHARDWARE;
    // The frame is built before any state changes, so an allocation failure leaves the flags and
    // windows untouched.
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
    // The answer window opens before the write and stays open if the write fails, so
    // ResetIfUnanswered tries again once it expires. resetWindow_, which WaitReady waits on, opens
    // only after a successful write.
    resetAnswer_.Open(clock_.TickCount(), responseTimeoutMs_.load());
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
    // The flag is set before the write and cleared if the write fails. While it is set,
    // HandleCtsOn sends no further request.
    flags_.statusRequestSent = true;
    flags_.configured = false;
    const int32_t result = io_.WriteFrame(std::move(frame));
    if (result != OPOS_SUCCESS) flags_.statusRequestSent = false;
    return result;
}

uint32_t RKbdLineCore::ResetIfUnanswered() {
    const auto awaited = [this] {
        return !flags_.ready.load() && resetAnswer_.IsOpen() && (modemStatus_.load() & kModemCts) != 0 &&
               !io_.IsPowerFailed();
    };
    // This first check runs without the lock, so the common case of nothing awaited costs no lock.
    if (!awaited()) return platform::kNoTimeout;
    const uint32_t due = resetAnswer_.MsUntilExpired(clock_.TickCount());
    if (due != 0) return due;
    // Looked at again under the slot lock, under which the dispatcher takes an acknowledgement.
    Lock lock(slotLock_);
    if (!awaited()) return platform::kNoTimeout;
    if (resetAnswer_.Expired(clock_.TickCount())) SendReset();
    // SendReset reopens the answer window. The answer is at least 1 because 0 from MsUntilExpired
    // means already expired.
    return resetAnswer_.IsOpen() ? std::max<uint32_t>(resetAnswer_.MsUntilExpired(clock_.TickCount()), 1)
                                 : platform::kNoTimeout;
}

void RKbdLineCore::AcknowledgeReset() {
    // Numbering restarts at 1 because the unit counts afresh after its reset.
    sequence_.Restart();
    flags_.ready = true;
    resetWindow_.Close();
    resetAnswer_.Close();
    io_.ResetAcknowledged();
}

void RKbdLineCore::HandleCtsOn() {
    // With a reset out and unanswered, CTS coming on counts as its acknowledgement. An already
    // configured unit then gets its devices back at once.
    if (flags_.resetSent.load() && !flags_.ready.load()) {
        AcknowledgeReset();
        if (flags_.configured.load()) RestoreDevices();
    } else if (!flags_.resetSent.load() && !flags_.ready.load() && !resetWindow_.IsOpen()) {
        SendReset();
    }
    // Type 128 units are not asked for a status: TakeType128Report configures them from their 27-
    // or 35-byte answers.
    if (flags_.ready.load() && unit_.unitType.load() != kUnitType128 && !flags_.statusRequestSent.load() &&
        !flags_.configured.load()) {
        RequestStatus();
    }
    // When CTS comes on with the unit marked busy, the busy mark is dropped, which unblocks the
    // line for the resend.
    if (flags_.ready.load() && io_.BusySet()) {
        io_.SetBusy(false);
        ResendPending();
    }
}

void RKbdLineCore::MarkPowerFailed() {
    // Partly received bytes are dropped, and resetSent is cleared so that the next CTS-on in
    // HandleCtsOn sends a fresh reset.
    receiver_.Clear();
    resyncCount_ = 0;
    flags_.ready = false;
    flags_.resetSent = false;
    resetAnswer_.Close();  // the power's return resets the unit afresh
    Lock lock(slotLock_);
    MarkSettingsPending();
}

void RKbdLineCore::MarkSettingsPending() {
    // The caller holds slotLock_. Click, typematic and track settings are not flagged for type 128
    // units, whose setters refuse them. The touch area records are not flagged here.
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
    // Called for each whole frame the receiver assembles from the byte stream.
    receiver_.Receive(bytes, count,
                      [this](const uint8_t* frame, size_t size) { DispatchFrame(frame, size); });
}

void RKbdLineCore::DispatchFrame(const uint8_t* frame, size_t size) {
    // Frames longer than kMaxReceivedFrame are dropped, which also bounds the copy below.
    if (frame == nullptr || size < kMinFrame || size > kMaxReceivedFrame || frame[0] != kFrameStart ||
        frame[kOffLength] != size) {
        return;
    }
    // The dispatcher adjusts keylock bytes before it delivers them; the caller's bytes stay as read.
    std::array<uint8_t, kMaxReceivedFrame> copy;
    std::copy(frame, frame + size, copy.begin());
    const int32_t device = copy[kOffDevice];
    if (device >= kDeviceCount) return;
    // Main display frames are handled in the keyboard's slot.
    const int32_t d = device == kMainDisplay ? kKeyboard : device;  // the touch panel's frames
    // The host never writes sequence 0, so 0 marks a frame the unit sent on its own, and any other
    // number marks an answer.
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
            // A nonzero status from the unit is answered with a new reset rather than taken as the
            // acknowledgement.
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
                // On a type 128 keylock every data byte is raised by one, and the check byte is
                // left out (i + 1 < size). This puts positions on the same 1-based scale as the
                // other units, so a 0 in a 7-byte frame becomes 1.
                for (size_t i = kOffData; i + 1 < size; ++i) ++frame[i];
            }
            if (size > kMinFrame) {
                // The position is the last data byte, just before the check byte.
                const uint32_t position = frame[size - 2];
                if (position >= 1 && position <= 6) TakeKeyPosition(position, true);
            }
            clients_.DeliverToEvery(kKeylock, frame, size, true);
            return;
        }
        case kKeyboard:
        case kMsr:
            clients_.DeliverToOwner(d, frame, size);
            return;
        default:  // buzzer and customer display send nothing of interest
            return;
    }
}

void RKbdLineCore::DispatchAnswer(int32_t d, uint8_t* frame, size_t size) {
    const uint8_t status = frame[kOffCommand];
    const bool busy = status == kStatusBusy;
    // The busy change is measured before the flag is stored, so the next answer can tell that a
    // busy spell ended.
    const bool busyChanged = io_.BusySet() != busy;
    io_.SetBusy(busy);
    // Consecutive resync answers are counted, and any other status restarts the count at 0.
    const int32_t resync = status == kStatusResync ? std::min(resyncCount_.load() + 1, kResyncCountLimit) : 0;
    resyncCount_ = resync;

    if (status != kStatusOk && status != kStatusBusy) {
        if (status == kStatusResync) {
            // The unit's sequence number is adopted from the second resync in a row onward, or at
            // once on a type 12 unit.
            if (resync > 1 || unit_.unitType.load() == kUnitType12) sequence_.Adopt(frame[kOffSequence]);
            // A reset goes out only for the first kResyncResets resyncs in a row.
            if (resync <= kResyncResets) SendReset();
        } else if (status == kStatusAbsent || status == kStatusAbsentToo) {
            Lock lock(slotLock_);
            clients_.Slot(d).exists = false;
            clients_.Slot(d).enabled = false;
        }
        return;
    }

    // When busy has just been set, ResendPending returns at once because IsLineBlocked sees it. So
    // pending settings actually go out when an OK ends a busy spell.
    if (busyChanged) ResendPending();
    switch (size) {
        case 7: {
            if (d != kUnit) return;
            const uint32_t keylock = unit_.keylock.load();
            uint32_t position = frame[kOffData];
            // A type 128 keylock reports positions 0..5. The frame byte is raised to 1..6 before
            // delivery, so a reported 2 is delivered as 3.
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
        // Configuration answers come in several lengths. TakeConfiguration reads the keylock and
        // display bytes only from lengths above 9.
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
    // Data byte 0 is the unit type, which also becomes the keyboard's and buzzer's configuration.
    // Byte 2 is the MSR, and 0xFF there means no MSR, so its pending enable and tracks are
    // dropped.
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
        // A 9-byte answer has no keylock byte, so a keylock of type 1 is assumed, with the unit
        // type as its configuration.
        unit_.keylock = 1;
        present(kKeylock, unitType);
    } else {
        const uint32_t keylock = frame[kOffData + 3];
        unit_.keylock = keylock;
        clients_.Slot(kKeylock).configuration = keylock;
        clients_.Slot(kKeylock).exists = keylock != 0xFF;
        if (keylock != 0xFF) {
            // A present keylock starts at position 1, reported without a pulse.
            TakeKeyPosition(1, false);
        } else {
            pending_.keylockEnable = false;
            pending_.keyPositionRequest = false;
        }

        const uint32_t main = frame[kOffData + 4];
        portline::DeviceSlot& mainSlot = clients_.Slot(kMainDisplay);
        // Values 0..3 describe a main display and 0xFF means none; either way there is no touch
        // panel, so touch click and enabled areas are cleared and unflagged. Any other value is
        // the touch panel's.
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
    // Devices are restored before configured is set.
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
    // A type 128 unit always has a keyboard, keylock, MSR and buzzer. Only the 35-byte report adds
    // a customer display.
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
        // An out-of-range length gives an empty frame, reported as a failure. The device goes in
        // as its low byte.
        std::vector<uint8_t> frame = BuildFrame(length, Byte(device), command, data1, data2);
        if (frame.empty()) return OPOS_E_FAILURE;
        return io_.QueueFrame(clientId, std::move(frame));
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
}

portline::ClientRecord* RKbdLineCore::CommandClient(int32_t clientId) {
    const int32_t device = DeviceOfClient(clientId);
    // Gives null for a negative id, for a device outside the client devices, or for a device not
    // present; otherwise it gives whatever record clients_ holds for the id.
    if (clientId < 0 || !clients_.IsClientDevice(device) || !clients_.Slot(device).exists) return nullptr;
    return clients_.Record(clientId);
}

int32_t RKbdLineCore::SetDeviceEnabled(int32_t clientId, bool enable) {
    Lock lock(slotLock_);
    portline::ClientRecord* record = CommandClient(clientId);
    if (record == nullptr) return OPOS_E_ILLEGAL;
    const int32_t d = DeviceOfClient(clientId);
    // The record's flag is set first so that AnyClientEnabled sees it. A failed enable is undone
    // below.
    record->enabled = enable;
    // A device several applications use (the keylock, a keyboard a dead till still holds) stays on
    // at the unit while another client of it is enabled: its disable frame waits for the last.
    if (!enable && clients_.AnyClientEnabled(d)) return OPOS_SUCCESS;
    const int32_t result = SwitchDevice(clientId, enable);
    if (result != OPOS_SUCCESS && enable) record->enabled = false;
    return result;
}

int32_t RKbdLineCore::SwitchDevice(int32_t actorId, bool on) {
    Lock lock(slotLock_);
    if (CommandClient(actorId) == nullptr) return OPOS_E_ILLEGAL;
    const int32_t d = DeviceOfClient(actorId);
    portline::DeviceSlot& slot = clients_.Slot(d);
    auto settle = [&] {
        slot.enabled = on;
        if (d == kKeyboard) pending_.keyboardEnable = false;
        if (d == kKeylock) pending_.keylockEnable = false;
        if (d == kMsr) pending_.msrEnable = false;
    };

    // On a blocked line the wanted state is recorded and its enable is flagged pending, and the
    // call still succeeds.
    if (IsLineBlocked()) {
        slot.enabled = on;
        if (d == kKeyboard) pending_.keyboardEnable = true;
        if (d == kKeylock) pending_.keylockEnable = true;
        if (d == kMsr) pending_.msrEnable = true;
        return OPOS_SUCCESS;
    }

    int32_t result = OPOS_SUCCESS;
    const uint8_t e = on ? 1 : 0;
    // On units other than type 128 the MSR is switched on by its tracks frame. The slot is marked
    // enabled for SetMsrTracks and restored if that frame fails.
    if (d == kMsr && on && unit_.unitType.load() != kUnitType128) {
        const bool wasOn = slot.enabled;
        slot.enabled = true;  // SetMsrTracks sends only to an enabled MSR
        result = SetMsrTracks(settings_.msrTracks);
        if (result != OPOS_SUCCESS) slot.enabled = wasOn;
    } else if (d <= kMsr) {
        result = Queue(actorId, 7, d, kCommandEnable, e);
        if (result == OPOS_SUCCESS && d == kKeyboard && TouchPanelConfigured()) {
            result = Queue(actorId, 7, kMainDisplay, kCommandEnable, e);
            if (result == OPOS_SUCCESS) {
                result = Queue(actorId, 7, kMainDisplay, kCommandSelectTouchAreas, settings_.enabledAreaMask);
            }
        }
    }
    // Only a successful send records the new state and clears the pending enable.
    if (result == OPOS_SUCCESS) settle();
    return result;
}

int32_t RKbdLineCore::SetResponseMode(int32_t clientId, bool mode) {
    Lock lock(slotLock_);
    if (CommandClient(clientId) == nullptr) return OPOS_E_ILLEGAL;
    if (WaitReady() == 0) return OPOS_E_NOHARDWARE;
    const int32_t d = DeviceOfClient(clientId);
    const uint8_t m = mode ? 1 : 0;
    int32_t result;
    // On units other than type 128, both displays are addressed through the customer display
    // device with an index byte: d 5 gives 1 and d 6 gives 2. On a type 128 unit a main display
    // request goes to device 5 itself.
    if (unit_.unitType.load() != kUnitType128 && d >= kCustomerDisplay) {
        result = Queue(clientId, 8, kCustomerDisplay, kCommandResponseMode, m, Byte(d - 4));
    } else {
        result = Queue(clientId, 7, std::min(d, int32_t{kCustomerDisplay}), kCommandResponseMode, m);
    }
    // A keyboard with a touch panel also sets the main display's mode.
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
    // Addressing works as in SetResponseMode: a display is reset by a 7-byte frame carrying its
    // index, and other devices by a 6-byte frame.
    if (unit_.unitType.load() != kUnitType128 && d >= kCustomerDisplay) {
        return Queue(clientId, 7, kCustomerDisplay, kCommandReset, Byte(d - 4));
    }
    return Queue(clientId, 6, std::min(d, int32_t{kCustomerDisplay}), kCommandReset);
}

int32_t RKbdLineCore::SetMsrTracks(uint32_t tracks) {
    Lock lock(slotLock_);
    if (!clients_.Slot(kMsr).exists) return OPOS_E_ILLEGAL;
    // The tracks are remembered even when nothing is sent, for RestoreDevices and for the MSR's
    // next enable.
    settings_.msrTracks = tracks;
    // A type 128 unit or a disabled MSR gets no frame, and the pending flag is left as it was.
    if (unit_.unitType.load() == kUnitType128 || !clients_.Slot(kMsr).enabled) return OPOS_SUCCESS;
    if (IsLineBlocked()) {
        pending_.msrTracks = true;
        return OPOS_SUCCESS;
    }
    // Selector 1 with the track byte, sent under the enable command; only the low byte of the
    // tracks is sent.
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
    // A 6-byte request to device 0. The answer comes back as a 7-byte frame that DispatchAnswer
    // handles.
    const int32_t result = Queue(kKeylockLineClient, 6, kUnit, kCommandKeyPosition);
    if (result == OPOS_SUCCESS) pending_.keyPositionRequest = false;
    return result;
}

bool RKbdLineCore::KeyboardSettingsApply(int32_t device) const {
    return SlotExistsLocked(device) && unit_.unitType.load() != kUnitType128;
}

bool RKbdLineCore::TouchPanelApplies(int32_t device) const {
    return SlotExistsLocked(device) && unit_.unitType.load() == kUnitType16 && TouchPanelConfigured();
}

int32_t RKbdLineCore::SetTypematicEnable(bool on) {
    Lock lock(slotLock_);
    if (!KeyboardSettingsApply(kKeyboard)) return OPOS_E_ILLEGAL;
    if (IsLineBlocked()) {
        settings_.typematicEnable = on ? 1 : 0;
        pending_.typematic = true;
        return OPOS_SUCCESS;
    }
    // Unlike the other setters, the value is stored only after a successful send when the line is
    // open, so a failed send leaves the old setting in place.
    const int32_t result = Queue(kSettingsLineClient, 7, kKeyboard, kCommandTypematicEnable, on ? 1 : 0);
    if (result == OPOS_SUCCESS) settings_.typematicEnable = on ? 1 : 0;
    return result;
}

int32_t RKbdLineCore::SetTypematic(int32_t rate, int32_t delay) {
    Lock lock(slotLock_);
    if (!KeyboardSettingsApply(kKeyboard)) return OPOS_E_ILLEGAL;
    // Checked before it is stored: the rate indexes the code table.
    if (rate < kTypematicRateMin || rate > kTypematicRateMax || delay < kTypematicDelayMin ||
        delay > kTypematicDelayMax) {
        return OPOS_E_ILLEGAL;
    }
    settings_.typematicRate = static_cast<uint32_t>(rate);
    settings_.typematicDelay = static_cast<uint32_t>(delay);
    if (IsLineBlocked()) {
        pending_.typematic = true;
        return OPOS_SUCCESS;
    }
    const uint8_t code = kTypematicRateCodes[rate - kTypematicRateMin];
    // The delay minus one fills the top three bits and the rate code the low five. For example,
    // delay 3 with code c gives (2 << 5) | c = 64 + c.
    const uint8_t typematic = static_cast<uint8_t>(((delay - 1) << 5) | code);
    const int32_t result = Queue(kSettingsLineClient, 7, kKeyboard, kCommandTypematic, typematic);
    if (result == OPOS_SUCCESS) pending_.typematic = false;
    return result;
}

int32_t RKbdLineCore::SetKeyClick(bool on, int32_t hz) {
    Lock lock(slotLock_);
    if (!KeyboardSettingsApply(kBuzzer)) return OPOS_E_ILLEGAL;
    // The setting is stored before the line check, so a send that fails still leaves it remembered
    // but not flagged pending.
    settings_.keyClickOn = on ? 1 : 0;
    settings_.keyClickHz = static_cast<uint32_t>(hz);
    if (IsLineBlocked()) {
        pending_.keyClick = true;
        return OPOS_SUCCESS;
    }
    const int32_t result =
        on ? Queue(kSettingsLineClient, 8, kBuzzer, kCommandKeyClick, kClickOn, FrequencyCode(hz))
           : Queue(kSettingsLineClient, 7, kBuzzer, kCommandKeyClick, 0);
    if (result == OPOS_SUCCESS) pending_.keyClick = false;
    return result;
}

int32_t RKbdLineCore::SetTouchClick(int32_t hz) {
    Lock lock(slotLock_);
    if (!TouchPanelApplies(kBuzzer)) return OPOS_E_ILLEGAL;
    settings_.touchClickHz = static_cast<uint32_t>(hz);
    if (IsLineBlocked()) {
        pending_.touchClick = true;
        return OPOS_SUCCESS;
    }
    const int32_t result =
        hz != 0 ? Queue(kSettingsLineClient, 8, kBuzzer, kCommandTouchClick, kClickOn, FrequencyCode(hz))
                : Queue(kSettingsLineClient, 7, kBuzzer, kCommandTouchClick, 0);
    if (result == OPOS_SUCCESS) pending_.touchClick = false;
    return result;
}

int32_t RKbdLineCore::LoadTouchEntries(uint8_t mask, const uint8_t* records, size_t count) {
    Lock lock(slotLock_);
    if (!TouchPanelApplies(kKeyboard)) return OPOS_E_ILLEGAL;
    if (records == nullptr && count != 0) return OPOS_E_ILLEGAL;
    for (size_t i = 0; i < count; ++i) {
        // The caller passes count records of kTouchAreaRecord bytes each. Each record lands at the
        // position its first byte's lowest set bit names, and a record whose first byte is 0 is
        // skipped.
        const uint8_t* record = records + i * kTouchAreaRecord;
        const int32_t position = TouchAreaPosition(record[0]);
        if (position < 0) continue;
        std::copy(record, record + kTouchAreaRecord,
                  settings_.touchAreas[static_cast<size_t>(position)].begin());
    }
    // The mask, not the records, decides which positions count as defined and pending.
    settings_.definedAreaMask = static_cast<uint8_t>(settings_.definedAreaMask | mask);
    pending_.touchAreas = static_cast<uint8_t>(pending_.touchAreas | mask);
    return SendTouchEntries(pending_.touchAreas);
}

int32_t RKbdLineCore::SendTouchEntries(uint8_t mask) {
    Lock lock(slotLock_);
    if (!TouchPanelApplies(kBuzzer)) return OPOS_E_ILLEGAL;
    pending_.touchAreas = static_cast<uint8_t>(pending_.touchAreas | mask);
    // On a blocked line the areas stay pending in pending_.touchAreas for ResendPending.
    if (IsLineBlocked() || pending_.touchAreas == 0) return OPOS_SUCCESS;
    int32_t result = OPOS_SUCCESS;
    for (size_t position = 0; position < kTouchAreas; ++position) {
        const uint8_t bit = static_cast<uint8_t>(1u << position);
        if ((pending_.touchAreas & bit) == 0) continue;
        const std::array<uint8_t, kTouchAreaRecord>& record = settings_.touchAreas[position];
        try {
            std::vector<uint8_t> frame = BuildFrame(kTouchAreaFrame, kMainDisplay, kCommandTouchArea);
            std::copy(record.begin(), record.end(), frame.begin() + kOffData);
            result = io_.QueueFrame(kSettingsLineClient, std::move(frame));
        } catch (const std::bad_alloc&) {
            result = OPOS_E_FAILURE;
        }
        // A failed queue stops the loop, and the positions not yet sent stay pending.
        if (result != OPOS_SUCCESS) break;
        // A record sent leaves the pending areas its first byte names (and its own position, also
        // when that byte names none: it would otherwise be sent again at every occasion).
        pending_.touchAreas = static_cast<uint8_t>(pending_.touchAreas & ~(record[0] | bit));
    }
    return result;
}

int32_t RKbdLineCore::AccessTouchEntries(bool get, uint8_t* definedMask, TouchAreaTable* table) {
    Lock lock(slotLock_);
    if (!TouchPanelApplies(kBuzzer) || definedMask == nullptr || table == nullptr) return OPOS_E_ILLEGAL;
    if (get) {
        *definedMask = settings_.definedAreaMask;
        *table = settings_.touchAreas;
    } else {
        // Setting replaces the table and the defined mask but neither sends nor flags anything.
        settings_.definedAreaMask = *definedMask;
        settings_.touchAreas = *table;
    }
    return OPOS_SUCCESS;
}

int32_t RKbdLineCore::SelectTouchEntries(uint32_t value) {
    Lock lock(slotLock_);
    if (!TouchPanelApplies(kKeyboard)) return OPOS_E_ILLEGAL;
    // Only defined areas can be enabled: a value of 0x0F with defined areas 0x05 enables 0x05.
    settings_.enabledAreaMask = static_cast<uint8_t>(value & settings_.definedAreaMask);
    if (IsLineBlocked()) {
        pending_.enabledTouchAreas = true;
        return OPOS_SUCCESS;
    }
    const int32_t result =
        Queue(kSettingsLineClient, 7, kMainDisplay, kCommandSelectTouchAreas, settings_.enabledAreaMask);
    if (result == OPOS_SUCCESS) pending_.enabledTouchAreas = false;
    return result;
}

int32_t RKbdLineCore::SendTone(int32_t on, int32_t hz, int32_t durationMs, int32_t volume, int32_t clientId) {
    static_cast<void>(durationMs);  // the unit times nothing itself: the output thread switches off
    Lock lock(slotLock_);
    if (!SlotExistsLocked(kBuzzer)) return OPOS_E_ILLEGAL;
    // Not being ready fails here with OPOS_E_FAILURE, where the other commands give
    // OPOS_E_NOHARDWARE.
    if (WaitReady() == 0) return OPOS_E_FAILURE;
    settings_.toneOn = on != 0 ? 1 : 0;
    settings_.toneHz = static_cast<uint32_t>(hz);
    // Units other than type 128 take the same on/off layout as the key click, with the on value
    // itself as the flag byte.
    if (unit_.unitType.load() != kUnitType128) {
        return on != 0 ? Queue(clientId, 8, kBuzzer, kCommandTone, Byte(static_cast<uint32_t>(on)),
                               FrequencyCode(hz))
                       : Queue(clientId, 7, kBuzzer, kCommandTone, 0);
    }
    try {
        // On a type 128 unit a tone that is off is the frame all zero.
        std::vector<uint8_t> frame = BuildFrame(kToneFrame128, kBuzzer, kCommandTone);
        if (on != 0) {
            // The pitch is hz / 10, so 1000 Hz gives 100. The level is (volume + 32) / 33 * 64
            // clamped to 255: volume 1 gives 64, 50 gives 128, and 100 gives 256, clamped to 255.
            const uint8_t pitch = ClampedByte(hz / 10);
            const uint8_t level = ClampedByte((int64_t{volume} + 32) / 33 * 64);
            const uint8_t data[] = {0xFF, 0x00, pitch, level, 0x00, pitch, level};
            std::copy(std::begin(data), std::end(data), frame.begin() + kOffData);
        }
        return io_.QueueFrame(clientId, std::move(frame));
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
}

int32_t RKbdLineCore::ToneFrequency() const {
    Lock lock(slotLock_);
    return static_cast<int32_t>(settings_.toneHz);
}

void RKbdLineCore::CompleteTone(std::unique_ptr<CToneCtrl> request, int32_t result, int32_t extended) {
    if (!request) return;
    // The result is written before any check, and a request that finds no tone sink is destroyed
    // on return.
    request->result = result;
    request->extended = extended;
    Lock lock(slotLock_);
    // Delivery needs a present buzzer, a buzzer client, and a sink that is a ToneSink.
    if (!clients_.Slot(kBuzzer).exists || DeviceOfClient(request->clientId) != kBuzzer) return;
    const portline::ClientRecord* record = clients_.Client(request->clientId);
    if (record == nullptr) return;
    ToneSink* sink = dynamic_cast<ToneSink*>(record->sink);
    if (sink != nullptr) sink->DeliverTone(std::move(request));
}

int32_t RKbdLineCore::RestoreDevices() {
    Lock lock(slotLock_);
    // Only a blocked line fails this. The individual commands' results are ignored, and the call
    // returns OPOS_SUCCESS.
    if (IsLineBlocked()) return OPOS_E_NOHARDWARE;
    for (int32_t d = kKeyboard; d < kDeviceCount; ++d) {
        const portline::DeviceSlot& slot = clients_.Slot(d);
        if (!slot.exists || slot.clientsInUse == 0) continue;
        // Devices with clients in use are restored. The claimer acts; without one, the device's
        // client 0 acts, or for the keylock its last enabled client.
        int32_t actor = slot.claimer;
        if (actor == 0) {
            actor = MakeClientId(d, 0);
            if (d == kKeylock) {
                const int32_t lastEnabled = clients_.LastEnabledClient(kKeylock);
                if (lastEnabled != 0) actor = lastEnabled;
            }
        }
        SetResponseMode(actor, slot.responseMode);
        // Only keyboard, keylock and MSR get their enable state back; the displays and the buzzer
        // get only their response mode.
        if (d <= kMsr) SwitchDevice(actor, slot.enabled);
    }
    if (unit_.unitType.load() != kUnitType128) {
        SetKeyClick(settings_.keyClickOn != 0, static_cast<int32_t>(settings_.keyClickHz));
        SetTypematic(static_cast<int32_t>(settings_.typematicRate),
                     static_cast<int32_t>(settings_.typematicDelay));
        SetTypematicEnable(settings_.typematicEnable != 0);
        if (unit_.msr.load() != kUnknown) SetMsrTracks(settings_.msrTracks);
        if (TouchPanelConfigured()) {
            SetTouchClick(static_cast<int32_t>(settings_.touchClickHz));
            SendTouchEntries(settings_.definedAreaMask);
            SelectTouchEntries(settings_.enabledAreaMask);
        }
    }
    return OPOS_SUCCESS;
}

PendingFlags RKbdLineCore::Resendable() {
    // The caller holds slotLock_. A pending flag is due only when its device is known and present
    // and, for the enables, when a client exists to send under (the claimer, or the keylock's last
    // enabled client).
    const bool msrConfigured = unit_.msr.load() != kUnknown;
    const bool keylockConfigured = unit_.keylock.load() != kUnknown;
    const portline::DeviceSlot& msr = clients_.Slot(kMsr);
    const portline::DeviceSlot& keylock = clients_.Slot(kKeylock);
    PendingFlags due;
    due.keyboardEnable =
        pending_.keyboardEnable && CommandClient(clients_.Slot(kKeyboard).claimer) != nullptr;
    due.msrEnable = pending_.msrEnable && msrConfigured && CommandClient(msr.claimer) != nullptr;
    due.keylockEnable = pending_.keylockEnable && keylockConfigured &&
                        CommandClient(clients_.LastEnabledClient(kKeylock)) != nullptr;
    due.keyPositionRequest =
        pending_.keyPositionRequest && keylockConfigured && keylock.exists && keylock.enabled;
    if (unit_.unitType.load() != kUnitType128) {
        due.keyClick = pending_.keyClick && KeyboardSettingsApply(kBuzzer);
        due.typematic = pending_.typematic && KeyboardSettingsApply(kKeyboard);
        due.msrTracks = pending_.msrTracks && msrConfigured && msr.exists && msr.enabled;
        if (TouchPanelConfigured()) {
            due.touchClick = pending_.touchClick && TouchPanelApplies(kBuzzer);
            // The touch areas are passed on as the pending mask, not as a flag.
            due.touchAreas = TouchPanelApplies(kBuzzer) ? pending_.touchAreas : 0;
            due.enabledTouchAreas = pending_.enabledTouchAreas && TouchPanelApplies(kKeyboard);
        }
    }
    return due;
}

int32_t RKbdLineCore::ResendPending() {
    Lock lock(slotLock_);
    if (IsLineBlocked()) return OPOS_E_NOHARDWARE;
    // Asked again before each step: a step may send what a later one would (the MSR's switch
    // carries its tracks).
    if (Resendable().keyboardEnable)
        SwitchDevice(clients_.Slot(kKeyboard).claimer, clients_.Slot(kKeyboard).enabled);
    if (Resendable().msrEnable) SwitchDevice(clients_.Slot(kMsr).claimer, clients_.Slot(kMsr).enabled);
    if (Resendable().keylockEnable)
        SwitchDevice(clients_.LastEnabledClient(kKeylock), clients_.Slot(kKeylock).enabled);
    if (Resendable().keyPositionRequest) RequestKeyPosition();
    if (Resendable().keyClick)
        SetKeyClick(settings_.keyClickOn != 0, static_cast<int32_t>(settings_.keyClickHz));
    if (Resendable().typematic) {
        // The enable goes out before the rate and delay.
        SetTypematicEnable(settings_.typematicEnable != 0);
        SetTypematic(static_cast<int32_t>(settings_.typematicRate),
                     static_cast<int32_t>(settings_.typematicDelay));
    }
    if (Resendable().msrTracks) SetMsrTracks(settings_.msrTracks);
    if (Resendable().touchClick) SetTouchClick(static_cast<int32_t>(settings_.touchClickHz));
    // The mask of areas still pending is handed over, so only those records are sent.
    if (const uint8_t areas = Resendable().touchAreas; areas != 0) SendTouchEntries(areas);
    if (Resendable().enabledTouchAreas) SelectTouchEntries(settings_.enabledAreaMask);
    return OPOS_SUCCESS;
}

}  // namespace rkbd
