// The board record every process that loads the drawer and power service shares (TarnSharedData),
// and the named kernel objects that guard and signal it. Each instance opens its own handles to the
// same objects; the fields marked with a guard are changed only under that mutex.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/win32/Handles.h"
#include "services/drawerpower/core/BoardStatus.h"
#include "services/drawerpower/core/PowerEventQueue.h"

namespace drawerpower {

// The record's layout is fixed: every process maps the same 404 bytes.
struct TarnSharedData {
    int32_t drawerOpen[2];        // "Shared CashDrawer Open Status"
    int32_t ownerExists;          // "Shared CashDrawer Watched"
    int32_t psuConfigured;        // "Shared CashDrawer Watched"; never cleared
    int32_t psuAbsent;            // never cleared
    int32_t batteryBackupOn;      // bit 0 of the last ESC 02 setting sent
    int32_t powerUpdateCounter;   // "Shared Power PowerStatus"
    int32_t powerInstances;       // running power input threads
    int32_t powerAcksDue;         // "Shared Power PowerStatus"
    int32_t drawerUpdateCounter;  // "Shared CashDrawer Open Status"
    int32_t drawerInstances;      // running drawer input threads
    int32_t drawerAcksDue;        // "Shared CashDrawer Open Status"
    int32_t requestResult;        // "Tallyra CashDrawer Output Request"
    int32_t resetInProgress;
    int32_t answerAwaited;
    int32_t modemStatus;          // the owner's last GetCommModemStatus
    int32_t powerStatusWord;      // "Shared Power PowerStatus"
    int32_t powerSaveMode;        // "Shared Power PowerSaveMode"
    int32_t warningPowerFail;     // "Shared Power WarningTimeoutPF", seconds
    int32_t warningBatteryLow;    // "Shared Power WarningTimeoutBL"
    int32_t warningFanAlarm;      // "Shared Power WarningTimeoutFA"
    int32_t requestLength;        // "Tallyra CashDrawer Output Request"
    uint8_t request[16];          // "Tallyra CashDrawer Output Request"
    int32_t powerWatcher;         // "Tallyra RAS Power Update Watched"
    int32_t drawerWatcher[2];     // "Tallyra RAS CD1/CD2 Update Watched"
    int32_t batteryDriveStart;    // tick count of the AC failure, 0 when none
    PowerEventQueue powerEvents;  // "Tallyra RAS Power Event Queue"
    uint8_t firmwareByte;
    uint8_t boardType;            // 1, or 3 for a board with three fans
    uint8_t padding[2];
    int32_t powerProcessing;      // "Shared Power PowerStatus"
    int32_t lastPowerStatus;
    int32_t ignoreCts;            // "Tallyra CashDrawer Output Request"
};

static_assert(sizeof(TarnSharedData) == 404, "the shared board record is 404 bytes");
static_assert(offsetof(TarnSharedData, powerStatusWord) == 0x040, "layout");
static_assert(offsetof(TarnSharedData, request) == 0x058, "layout");
static_assert(offsetof(TarnSharedData, powerEvents) == 0x078, "layout");
static_assert(offsetof(TarnSharedData, firmwareByte) == 0x184, "layout");
static_assert(offsetof(TarnSharedData, ignoreCts) == 0x190, "layout");

// Beside the record, in a data section of its own so that the record keeps its layout: which
// process runs how many instances ("Korvane Tarn Link Instances"), which process holds each
// statistics role (under that role's mutex), and the owner state that moves with the port (written
// by the owner only; the owner mutex orders one owner after the next).
struct InstanceSlot {
    uint32_t process;
    int32_t drawers;
    int32_t powers;
};
struct LinkSideRecord {
    static constexpr size_t kInstanceSlots = 64;
    InstanceSlot instances[kInstanceSlots];
    uint32_t watcherProcess[3];  // Watcher order: drawer 1, drawer 2, power
    int32_t ownerStateHeld;      // 1 while an owner state waits for the next owner
    OwnerState ownerState;
};
static_assert(sizeof(InstanceSlot) == 12, "layout");
static_assert(sizeof(LinkSideRecord) == 64 * 12 + 3 * 4 + 4 + 28, "the side record's layout is fixed");
static_assert(offsetof(LinkSideRecord, ownerState) == 0x310, "layout");
static_assert(std::is_trivially_copyable<LinkSideRecord>::value, "the side record lives in shared memory");

// The names of the link's kernel objects. The record and the state beside it are per build (each
// build of the library has its own data section), so every object that belongs to them has a name
// per build too: the x86 build, the terminals' own, keeps the plain names, the x64 build adds
// " 64" (as the wedge libraries do). The two builds then meet only at the board's port, which one of them owns. The claim
// mutexes and the power-fail event stay machine-wide on purpose.
#if defined(_WIN64)
#define TARN_BUILD_NAME(name) name " 64"
#else
#define TARN_BUILD_NAME(name) name
#endif
namespace board_names {
constexpr char kWatched[] = TARN_BUILD_NAME("Shared CashDrawer Watched");
constexpr char kOutputRequestMutex[] = TARN_BUILD_NAME("Tallyra CashDrawer Output Request");
constexpr char kPortOwner[] = TARN_BUILD_NAME("Korvane Tarn Port Owner");
constexpr char kOutputReady[] = TARN_BUILD_NAME("Korvane Tarn-CD Output Ready Event");
constexpr char kOutputRequest[] = TARN_BUILD_NAME("Korvane Tarn-CD Output Request Event");
constexpr char kOutputComplete[] = TARN_BUILD_NAME("Korvane Tarn-CD Output Complete Event");
constexpr char kResponseReceived[] = TARN_BUILD_NAME("Korvane Tarn Response Received Event");
constexpr char kDrawerStatusUpdate[] = TARN_BUILD_NAME("Korvane Tarn-CD Status Update Event");
constexpr char kPowerStatusUpdate[] = TARN_BUILD_NAME("Korvane Tarn POWER Status Update Event");
constexpr char kPortStatusUpdate[] = TARN_BUILD_NAME("Korvane Tarn Port Status Update Event");
constexpr char kOpenStatus[] = TARN_BUILD_NAME("Shared CashDrawer Open Status");
constexpr char kPowerStatus[] = TARN_BUILD_NAME("Shared Power PowerStatus");
constexpr char kPowerSaveMode[] = TARN_BUILD_NAME("Shared Power PowerSaveMode");
constexpr char kWarningPF[] = TARN_BUILD_NAME("Shared Power WarningTimeoutPF");
constexpr char kWarningBL[] = TARN_BUILD_NAME("Shared Power WarningTimeoutBL");
constexpr char kWarningFA[] = TARN_BUILD_NAME("Shared Power WarningTimeoutFA");
constexpr char kPowerEventQueue[] = TARN_BUILD_NAME("Tallyra RAS Power Event Queue");
constexpr char kCD1Watched[] = TARN_BUILD_NAME("Tallyra RAS CD1 Update Watched");
constexpr char kCD2Watched[] = TARN_BUILD_NAME("Tallyra RAS CD2 Update Watched");
constexpr char kPowerWatched[] = TARN_BUILD_NAME("Tallyra RAS Power Update Watched");
constexpr char kDrawerRasWakeup[] = TARN_BUILD_NAME("Tallyra DRW RAS Update Thread Wakeup");
constexpr char kPowerRasWakeup[] = TARN_BUILD_NAME("Tallyra PWR RAS Update Thread Wakeup");
constexpr char kPowerChange[] = TARN_BUILD_NAME("Tallyra RAS Power Change Event");
constexpr char kCD1Open[] = TARN_BUILD_NAME("Tallyra RAS CD1 Open Event");
constexpr char kCD2Open[] = TARN_BUILD_NAME("Tallyra RAS CD2 Open Event");
constexpr char kInstanceTable[] = TARN_BUILD_NAME("Korvane Tarn Link Instances");
constexpr char kDump[] = TARN_BUILD_NAME("Korvane Tarn DUMP");
// Machine-wide: every service object and port server of either build waits on it.
constexpr char kPowerFail[] = "Tallyra PowerFail Event";
}  // namespace board_names
#undef TARN_BUILD_NAME

// Holds a named mutex for its lifetime. A mutex left abandoned by a process that ended counts as
// taken: the fields it guards are plain values that the next writer sets whole.
class NamedLock {
  public:
    NamedLock() = default;
    // Waits for the mutex at most `timeoutMs`; Held() tells whether it was taken.
    explicit NamedLock(HANDLE mutex, DWORD timeoutMs = INFINITE);
    ~NamedLock() { Unlock(); }
    NamedLock(NamedLock&& other) noexcept : mutex_(other.mutex_) { other.mutex_ = nullptr; }
    NamedLock& operator=(NamedLock&& other) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool Held() const { return mutex_ != nullptr; }
    void Unlock();

  private:
    HANDLE mutex_ = nullptr;
};

enum class WarningField { kPowerFail, kBatteryLow, kFanAlarm };
enum class Watcher { kDrawer1, kDrawer2, kPower };

// One instance's view of the shared record and its handles to the named objects.
class BoardShared {
  public:
    BoardShared() = default;
    BoardShared(const BoardShared&) = delete;
    BoardShared& operator=(const BoardShared&) = delete;

    // Creates or opens every named object and maps the record; false when one failed (the Win32
    // error in GetLastError()), with nothing left open.
    bool Open();
    void Close();
    bool IsOpen() const { return data_ != nullptr; }

    // The raw record; fields with a guard are touched only under it.
    TarnSharedData& Data() { return *data_; }

    NamedLock LockWatched() { return NamedLock(watched_.Get()); }
    HANDLE WatchedMutex() const { return watched_.Get(); }
    NamedLock LockOpenStatus() { return NamedLock(openStatus_.Get()); }
    NamedLock LockPowerStatus() { return NamedLock(powerStatus_.Get()); }
    NamedLock LockPowerSaveMode() { return NamedLock(powerSaveMode_.Get()); }
    NamedLock LockRequest() { return NamedLock(requestMutex_.Get()); }
    NamedLock TryLockRequest() { return NamedLock(requestMutex_.Get(), 0); }
    NamedLock LockPowerEventQueue() { return NamedLock(eventQueue_.Get()); }

    // Guarded reads and writes of single fields.
    bool DrawerOpen(uint8_t drawer);
    uint32_t PowerStatusWord();
    uint8_t BoardType() const;
    uint8_t FirmwareByte() const;
    bool PSUAbsent() const;
    bool PSUConfigured();
    void SetPSUConfigured();  // with "Shared CashDrawer Watched" held
    int32_t PowerSaveMode();
    void SetPowerSaveMode(int32_t mode);  // with LockPowerSaveMode() held, or alone
    int32_t WarningTime(WarningField field);
    void SetWarningTime(WarningField field, int32_t seconds);
    int32_t PowerInstances() const;
    int32_t DrawerInstances() const;
    int32_t LastPowerStatus() const;
    int32_t BatteryDriveStart() const;
    void SetBatteryDriveStart(int32_t tick);

    // The running input threads of each kind are counted in the record; the count of a process is
    // also kept apart, so that the instances of a process that ended without Close can be taken off
    // again (a broadcast would otherwise wait for their acknowledgements each time). Counted under
    // the kind's guard, so that no broadcast falls between the count and the update counter this
    // answers: the one an instance counted now has seen.
    int32_t CountInstance(bool power, int32_t delta);
    // Takes off the instances of processes known to have ended, and frees the statistics roles they
    // held, waking the statistics threads so that one takes each role.
    void ForgetEndedProcesses();

    // Statistics watcher flags: true when this caller became the watcher (the flag was 0, or its
    // holder's process has ended).
    bool TryBecomeWatcher(Watcher which);
    void ClearWatcher(Watcher which);

    // The owner state the last owner handed over; false when there is none (no instance stayed
    // open since, or no owner ever saved one).
    bool HandedOverOwnerState(OwnerState& state) const;
    void SaveOwnerState(const OwnerState& state);
    void DropOwnerState();

    // The oldest queued power event; false when none waits.
    bool DequeuePowerEvent(PowerEvent& event);
    void QueuePowerEvent(const PowerEvent& event);  // and sets "Tallyra RAS Power Change Event"

    // Events of the named objects.
    HANDLE PowerFailEvent() const { return powerFail_.Get(); }
    HANDLE PowerChangeEvent() const { return powerChange_.Get(); }
    HANDLE DrawerOpenEvent(uint8_t drawer) const { return drawer == 0 ? cd1Open_.Get() : cd2Open_.Get(); }
    HANDLE DrawerRasWakeup() const { return drawerRasWakeup_.Get(); }
    HANDLE PowerRasWakeup() const { return powerRasWakeup_.Get(); }
    HANDLE OutputReadyEvent() const { return outputReady_.Get(); }
    HANDLE OutputRequestEvent() const { return outputRequest_.Get(); }
    HANDLE OutputCompleteEvent() const { return outputComplete_.Get(); }
    HANDLE ResponseReceivedEvent() const { return responseReceived_.Get(); }
    HANDLE StatusUpdateEvent(bool power) const { return power ? powerUpdate_.Get() : drawerUpdate_.Get(); }
    HANDLE PortStatusUpdateEvent() const { return portStatusUpdate_.Get(); }
    HANDLE PortOwnerMutex() const { return portOwner_.Get(); }

  private:
    HANDLE WarningMutex(WarningField field) const;
    HANDLE WatcherMutex(Watcher which) const;
    int32_t& WatcherField(Watcher which);
    // With the role's mutex held: frees the role of a holder whose process has ended.
    bool FreeRoleOfEndedProcess(Watcher which);

    TarnSharedData* data_ = nullptr;
    platform::UniqueHandle watched_, requestMutex_, portOwner_, openStatus_, powerStatus_, powerSaveMode_;
    platform::UniqueHandle warningPF_, warningBL_, warningFA_, eventQueue_;
    platform::UniqueHandle cd1Watched_, cd2Watched_, powerWatched_;
    platform::UniqueHandle outputReady_, outputRequest_, outputComplete_, responseReceived_;
    platform::UniqueHandle drawerUpdate_, powerUpdate_, portStatusUpdate_, powerFail_;
    platform::UniqueHandle drawerRasWakeup_, powerRasWakeup_, powerChange_, cd1Open_, cd2Open_;
    platform::UniqueHandle instanceTable_;
};

}  // namespace drawerpower
