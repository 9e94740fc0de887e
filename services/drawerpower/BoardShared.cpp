/*
 * Places the shared board record and a side record in loader-shared sections, so every process
 * that loads the module reads and writes the same bytes, and gives each instance its own handles
 * to the named mutexes and events that guard and signal them. BoardShared::Open must succeed
 * before any accessor runs, because data_ stays null until then. Guarded accessors take the
 * field's named mutex for one read or write. Instance counts are kept per process beside the
 * record, so ForgetEndedProcesses can subtract the counts of processes that ended. Statistics
 * roles are claimed under each role's mutex and freed once the holder's process has ended.
 */
#include "services/drawerpower/BoardShared.h"

namespace drawerpower {

namespace {

// Every field is zero except boardType, which starts at 1; being constexpr, this is the section's
// content in the image before any process runs.
constexpr TarnSharedData InitialRecord() {
    TarnSharedData record{};
    record.boardType = 1;
    return record;
}

// The record lives in a section that the loader maps once for every process that loads this module
// (shared, readable, writable), so it needs no named mapping and starts as the image holds it.
TarnSharedData g_tarnShared __attribute__((section(".KVTRNDT"), shared)) = InitialRecord();

// Zero-filled, so every instance slot, watcher process and ownerStateHeld starts at 0, meaning
// free or none.
LinkSideRecord g_side __attribute__((section(".KVTRNIN"), shared)) = {};

// An interlocked add, because the counts live in memory shared across processes and PowerInstances
// and DrawerInstances read them without a lock.
void Add(int32_t& field, int32_t delta) {
    ::InterlockedExchangeAdd(reinterpret_cast<volatile LONG*>(&field), delta);
}

// Only a process known to have ended: one this process may not open (another user's, a service)
// is alive.
bool ProcessEnded(uint32_t id) {
    // When OpenProcess fails for another reason, such as access denied, the process is treated as
    // alive, so its counts and roles are kept.
    platform::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
    if (!process.Valid()) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    return ::WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
}

// Follows the order of g_side.watcherProcess; kPower, and any value outside the enum, maps to slot
// 2.
size_t WatcherIndex(Watcher which) {
    switch (which) {
        case Watcher::kDrawer1:
            return 0;
        case Watcher::kDrawer2:
            return 1;
        case Watcher::kPower:
            break;
    }
    return 2;
}

// Not taken at creation; if the name already exists, this opens the same mutex, so every instance
// shares it.
HANDLE NamedMutex(const char* name) {
    return ::CreateMutexA(nullptr, FALSE, name);
}

// Manual-reset and created unsignalled: once set, it stays set for every waiter until something
// resets it.
HANDLE NamedEvent(const char* name) {
    return ::CreateEventA(nullptr, TRUE, FALSE, name);
}

}  // namespace

// On WAIT_TIMEOUT or WAIT_FAILED, mutex_ stays null, so Held() is false and the destructor
// releases nothing.
NamedLock::NamedLock(HANDLE mutex, DWORD timeoutMs) {
    if (mutex == nullptr) return;
    const DWORD wait = ::WaitForSingleObject(mutex, timeoutMs);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) mutex_ = mutex;
}

// Releases any mutex this lock already holds before taking over the other's, so assigning over a
// held lock never keeps a mutex held with no owner; self-assignment changes nothing.
NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
    if (this != &other) {
        Unlock();
        mutex_ = other.mutex_;
        other.mutex_ = nullptr;
    }
    return *this;
}

// Nulls the handle after releasing it, so a second call, or the destructor after an explicit
// Unlock, releases nothing twice.
void NamedLock::Unlock() {
    if (mutex_ != nullptr) ::ReleaseMutex(mutex_);
    mutex_ = nullptr;
}

// The table pairs each handle with its name and kind, so Open and Close cover the same set of
// objects.
bool BoardShared::Open() {
    namespace n = board_names;
    struct Named {
        platform::UniqueHandle& handle;
        const char* name;
        bool mutex;
    };
    const Named objects[] = {
        {watched_, n::kWatched, true},
        {requestMutex_, n::kOutputRequestMutex, true},
        {portOwner_, n::kPortOwner, true},
        {openStatus_, n::kOpenStatus, true},
        {powerStatus_, n::kPowerStatus, true},
        {powerSaveMode_, n::kPowerSaveMode, true},
        {warningPF_, n::kWarningPF, true},
        {warningBL_, n::kWarningBL, true},
        {warningFA_, n::kWarningFA, true},
        {eventQueue_, n::kPowerEventQueue, true},
        {cd1Watched_, n::kCD1Watched, true},
        {cd2Watched_, n::kCD2Watched, true},
        {powerWatched_, n::kPowerWatched, true},
        {outputReady_, n::kOutputReady, false},
        {outputRequest_, n::kOutputRequest, false},
        {outputComplete_, n::kOutputComplete, false},
        {responseReceived_, n::kResponseReceived, false},
        {drawerUpdate_, n::kDrawerStatusUpdate, false},
        {powerUpdate_, n::kPowerStatusUpdate, false},
        {portStatusUpdate_, n::kPortStatusUpdate, false},
        {powerFail_, n::kPowerFail, false},
        {drawerRasWakeup_, n::kDrawerRasWakeup, false},
        {powerRasWakeup_, n::kPowerRasWakeup, false},
        {powerChange_, n::kPowerChange, false},
        {cd1Open_, n::kCD1Open, false},
        {cd2Open_, n::kCD2Open, false},
        {instanceTable_, n::kInstanceTable, true},
    };
    // Reset closes any handle left from an earlier Open before storing the new one.
    for (const Named& object : objects) {
        object.handle.Reset(object.mutex ? NamedMutex(object.name) : NamedEvent(object.name));
        if (!object.handle.Valid()) {
            // The error is captured before Close, whose handle resets may change GetLastError, and
            // is restored for the caller.
            const DWORD error = ::GetLastError();
            Close();
            ::SetLastError(error);
            return false;
        }
    }
    // Set only after every object opened, so IsOpen() stays false after a failed Open.
    data_ = &g_tarnShared;
    return true;
}

// Clears data_ first, so IsOpen() is false before the handles go; resetting an empty handle is
// harmless, so this works after a partial Open.
void BoardShared::Close() {
    data_ = nullptr;
    for (platform::UniqueHandle* handle :
         {&watched_, &requestMutex_, &portOwner_, &openStatus_, &powerStatus_, &powerSaveMode_, &warningPF_,
          &warningBL_, &warningFA_, &eventQueue_, &cd1Watched_, &cd2Watched_, &powerWatched_, &outputReady_,
          &outputRequest_, &outputComplete_, &responseReceived_, &drawerUpdate_, &powerUpdate_,
          &portStatusUpdate_, &powerFail_, &drawerRasWakeup_, &powerRasWakeup_, &powerChange_, &cd1Open_,
          &cd2Open_, &instanceTable_}) {
        handle->Reset();
    }
}

// Any nonzero drawer reads slot 1: drawer 2 reads drawerOpen[1], as drawer 1 does.
bool BoardShared::DrawerOpen(uint8_t drawer) {
    NamedLock lock = LockOpenStatus();
    return data_->drawerOpen[drawer == 0 ? 0 : 1] != 0;
}

uint32_t BoardShared::PowerStatusWord() {
    NamedLock lock = LockPowerStatus();
    return static_cast<uint32_t>(data_->powerStatusWord);
}

uint8_t BoardShared::BoardType() const {
    return data_->boardType;
}

uint8_t BoardShared::FirmwareByte() const {
    return data_->firmwareByte;
}

bool BoardShared::PSUAbsent() const {
    return data_->psuAbsent != 0;
}

// A Win32 mutex can be re-entered by the thread that holds it, so a caller already holding "Shared
// CashDrawer Watched" can call this.
bool BoardShared::PSUConfigured() {
    NamedLock lock = LockWatched();
    return data_->psuConfigured != 0;
}

void BoardShared::SetPSUConfigured() {
    data_->psuConfigured = 1;
}

int32_t BoardShared::PowerSaveMode() {
    NamedLock lock = LockPowerSaveMode();
    return data_->powerSaveMode;
}

void BoardShared::SetPowerSaveMode(int32_t mode) {
    NamedLock lock = LockPowerSaveMode();  // recursive for a caller that holds it
    data_->powerSaveMode = mode;
}

// Any value other than kPowerFail or kBatteryLow gets the fan-alarm mutex.
HANDLE BoardShared::WarningMutex(WarningField field) const {
    switch (field) {
        case WarningField::kPowerFail: return warningPF_.Get();
        case WarningField::kBatteryLow: return warningBL_.Get();
        case WarningField::kFanAlarm: break;
    }
    return warningFA_.Get();
}

int32_t BoardShared::WarningTime(WarningField field) {
    NamedLock lock(WarningMutex(field));
    switch (field) {
        case WarningField::kPowerFail: return data_->warningPowerFail;
        case WarningField::kBatteryLow: return data_->warningBatteryLow;
        case WarningField::kFanAlarm: break;
    }
    return data_->warningFanAlarm;
}

void BoardShared::SetWarningTime(WarningField field, int32_t seconds) {
    NamedLock lock(WarningMutex(field));
    switch (field) {
        case WarningField::kPowerFail: data_->warningPowerFail = seconds; return;
        case WarningField::kBatteryLow: data_->warningBatteryLow = seconds; return;
        // A value outside the enum writes no field.
        case WarningField::kFanAlarm: data_->warningFanAlarm = seconds; return;
    }
}

int32_t BoardShared::PowerInstances() const {
    return data_->powerInstances;
}

int32_t BoardShared::DrawerInstances() const {
    return data_->drawerInstances;
}

int32_t BoardShared::LastPowerStatus() const {
    return data_->lastPowerStatus;
}

int32_t BoardShared::BatteryDriveStart() const {
    return data_->batteryDriveStart;
}

void BoardShared::SetBatteryDriveStart(int32_t tick) {
    data_->batteryDriveStart = tick;
}

// Takes the kind's guard before the instance table; ForgetEndedProcesses takes the table without
// that guard.
int32_t BoardShared::CountInstance(bool power, int32_t delta) {
    NamedLock guard = power ? LockPowerStatus() : LockOpenStatus();
    NamedLock lock(instanceTable_.Get());
    Add(power ? data_->powerInstances : data_->drawerInstances, delta);
    const uint32_t self = ::GetCurrentProcessId();
    InstanceSlot* slot = nullptr;
    // Keeps scanning past the first free slot so that this process's own slot wins: with slots
    // [other, free, self], the own slot at index 2 is updated and the free slot at index 1 is left
    // alone.
    for (InstanceSlot& candidate : g_side.instances) {
        if (candidate.process == self) {
            slot = &candidate;
            break;
        }
        if (slot == nullptr && candidate.process == 0) slot = &candidate;
    }
    if (slot != nullptr) {  // a full table only loses the clean-up after a crash
        slot->process = self;
        (power ? slot->powers : slot->drawers) += delta;
        // A slot whose counts both drop to zero or below is emptied, so its process id no longer
        // blocks reuse.
        if (slot->drawers <= 0 && slot->powers <= 0) *slot = InstanceSlot{};
    }
    // Read while the kind's guard is still held, so no broadcast can change it between the count
    // and this value.
    return power ? data_->powerUpdateCounter : data_->drawerUpdateCounter;
}

void BoardShared::ForgetEndedProcesses() {
    {
        NamedLock lock(instanceTable_.Get());
        const uint32_t self = ::GetCurrentProcessId();
        for (InstanceSlot& slot : g_side.instances) {
            // Skips free slots, this process's own slot, and any process not known to have ended.
            if (slot.process == 0 || slot.process == self || !ProcessEnded(slot.process)) continue;
            Add(data_->drawerInstances, -slot.drawers);
            Add(data_->powerInstances, -slot.powers);
            slot = InstanceSlot{};
        }
    }
    bool freed = false;
    for (Watcher which : {Watcher::kDrawer1, Watcher::kDrawer2, Watcher::kPower}) {
        NamedLock lock(WatcherMutex(which));
        // The call comes before ||, so every role is checked even after an earlier one was freed.
        freed = FreeRoleOfEndedProcess(which) || freed;
    }
    if (freed) {
        ::SetEvent(drawerRasWakeup_.Get());
        ::SetEvent(powerRasWakeup_.Get());
    }
}

HANDLE BoardShared::WatcherMutex(Watcher which) const {
    switch (which) {
        case Watcher::kDrawer1: return cd1Watched_.Get();
        case Watcher::kDrawer2: return cd2Watched_.Get();
        case Watcher::kPower: break;
    }
    return powerWatched_.Get();
}

int32_t& BoardShared::WatcherField(Watcher which) {
    switch (which) {
        case Watcher::kDrawer1: return data_->drawerWatcher[0];
        case Watcher::kDrawer2: return data_->drawerWatcher[1];
        case Watcher::kPower: break;
    }
    return data_->powerWatcher;
}

bool BoardShared::FreeRoleOfEndedProcess(Watcher which) {
    uint32_t& holder = g_side.watcherProcess[WatcherIndex(which)];
    int32_t& field = WatcherField(which);
    // Frees nothing when the role is unheld, its holder is unknown, the holder is this process, or
    // the holder may still be alive.
    if (field == 0 || holder == 0 || holder == ::GetCurrentProcessId() || !ProcessEnded(holder)) return false;
    field = 0;
    holder = 0;
    return true;
}

bool BoardShared::TryBecomeWatcher(Watcher which) {
    NamedLock lock(WatcherMutex(which));
    // Clears a role left by an ended process first, so the claim below can take it over.
    FreeRoleOfEndedProcess(which);
    int32_t& field = WatcherField(which);
    if (field != 0) return false;
    field = 1;
    g_side.watcherProcess[WatcherIndex(which)] = ::GetCurrentProcessId();
    return true;
}

void BoardShared::ClearWatcher(Watcher which) {
    NamedLock lock(WatcherMutex(which));
    WatcherField(which) = 0;
    g_side.watcherProcess[WatcherIndex(which)] = 0;
}

bool BoardShared::HandedOverOwnerState(OwnerState& state) const {
    // Reading does not clear the state; only DropOwnerState does, so the next owner that reads it
    // gets the same copy.
    if (g_side.ownerStateHeld != 1) return false;
    state = g_side.ownerState;
    return true;
}

void BoardShared::SaveOwnerState(const OwnerState& state) {
    g_side.ownerState = state;
    g_side.ownerStateHeld = 1;
}

void BoardShared::DropOwnerState() {
    g_side.ownerStateHeld = 0;
    g_side.ownerState = OwnerState{};
}

bool BoardShared::DequeuePowerEvent(PowerEvent& event) {
    NamedLock lock = LockPowerEventQueue();
    const int32_t index = data_->powerEvents.DequeuePowerEvent();
    // A negative index means the queue is empty, and event is left unchanged.
    if (index < 0) return false;
    event = data_->powerEvents.At(index);
    return true;
}

void BoardShared::QueuePowerEvent(const PowerEvent& event) {
    {
        // The lock is released before the event is set, so a woken reader can take the queue at
        // once.
        NamedLock lock = LockPowerEventQueue();
        data_->powerEvents.QueuePowerEvent(event);
    }
    ::SetEvent(powerChange_.Get());
}

}  // namespace drawerpower
