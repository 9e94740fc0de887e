// What the port owner makes of the board's status packets, without threads or kernel objects: the
// drawer bits and their changes, the power status word, the power events to queue, when the
// machine-wide power-fail signal is to be set or reset, the shutdown warning timer on an injected
// clock, and the dump request. The owner carries out each outcome: it writes the shared fields under
// their mutexes, queues the events, sets the named events, wakes the other instances and posts the
// dump request to the event window (posted, never sent: the board reader must not wait on the
// application's thread).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/core/Clock.h"
#include "services/drawerpower/core/PowerEventQueue.h"

namespace drawerpower {

// Power byte P of a status packet, and the power status word built on it.
constexpr uint32_t kPowerCpuFan = 0x001;
constexpr uint32_t kPowerFan = 0x002;  // the power fan on a board of type 3
constexpr uint32_t kPowerDumpSwitch = 0x004;
constexpr uint32_t kPowerAcFail = 0x008;
constexpr uint32_t kPowerMainBatteryLow = 0x010;
constexpr uint32_t kPowerLithiumBatteryLow = 0x020;
constexpr uint32_t kPowerChargeError = 0x040;
constexpr uint32_t kPowerChassisFan = 0x080;
constexpr uint32_t kPowerWarningExpired = 0x100;
constexpr uint32_t kPowerSoftDump = 0x200;
constexpr uint32_t kPowerFanType3 = 0x400;

// Drawer byte D.
constexpr uint8_t kDrawer1Open = 0x01;
constexpr uint8_t kDrawer2Open = 0x02;
constexpr uint8_t kPsuPresent = 0x80;

constexpr uint8_t kBoardTypeThreeFans = 3;

// The word a power object reports: on a board with three fans the power fan shows as bit 10 and any
// fan alarm as bit 1 (ORed in, so a bit 1 already set stays one bit).
uint32_t ReportedPowerStatus(uint32_t word, uint8_t boardType);

struct StatusPacket {
    uint8_t power = 0;   // P
    uint8_t drawer = 0;  // D
    uint8_t extra = 0;   // X, carried only
    uint8_t error = 0;   // E; a packet with E not 0 never gets here
    std::array<uint8_t, 4> Raw() const { return {power, drawer, extra, error}; }
};

// Shutdown warning seconds as the power objects stored them; an armed warning takes them as they are.
struct WarningTimes {
    int32_t powerFail = 0;
    int32_t batteryLow = 0;
    int32_t fanAlarm = 0;
};

// The shared board state that status processing reads.
struct BoardView {
    uint8_t boardType = 1;
    bool powerProcessing = false;  // off until the board has been started
    bool chargeErrorSuppressed = false;
    WarningTimes warnings;
};

enum class WarningKind : int32_t { kNone = 0, kFanAlarm = 1, kPowerFail = 2, kBatteryLow = 3 };

struct DrawerState {
    bool open = false;
    bool changed = false;  // report StatusUpdate 1 (open) or 0 (closed)
    bool opened = false;   // a new opening: count it once in the drawer's statistics
};

struct StatusOutcome {
    enum class Signal { kLeave, kSet, kReset };

    // Drawer bits, when the drawer byte changed: store them, set the open events of `opened`
    // drawers, wake the drawer instances.
    std::optional<std::array<DrawerState, 2>> drawers;
    bool psuAbsent = false;
    // The power status word changed: apply to the shared word and wake the power instances.
    bool powerChanged = false;
    std::optional<uint8_t> powerByte;          // the new low byte
    std::optional<bool> warningExpiredBit;     // bit 8 set or cleared
    uint32_t ApplyTo(uint32_t word) const;
    // Queue these, then set the power change event.
    std::vector<PowerEvent> events;
    Signal powerFail = Signal::kLeave;
    bool postDumpRequest = false;

    void Merge(const StatusOutcome& later);
};

// What the port owner knows beyond the shared record: the bytes it last saw, its latches and the
// shutdown warning running or run out. It moves with the ownership, so that an owner that takes the
// port over goes on where the last one stopped and a running warning keeps its deadline (tick
// counts are machine-wide). Fixed layout without pointers: it lives in memory that processes of
// either build share, and any of them may have written it.
struct OwnerState {
    uint8_t lastDrawer = 0xFF;  // 0xFF with drawerSeen 0: none seen
    uint8_t drawerSeen = 0;
    uint8_t lastRawPower = 0;
    uint8_t lastPower = 0;
    int32_t chargeErrorReads = 0;
    uint8_t acFailBatteryLow = 0;
    uint8_t batteryLow = 0;
    uint8_t padding[2] = {};
    int32_t armed = 0;  // WarningKind
    uint32_t armedSeconds = 0;
    uint32_t armedStart = 0;  // tick count
    int32_t expired = 0;      // WarningKind
};
static_assert(sizeof(OwnerState) == 28, "the owner state's layout is the same in every build");
static_assert(std::is_trivially_copyable<OwnerState>::value, "the owner state lives in shared memory");

class BoardStatus {
  public:
    explicit BoardStatus(const platform::Clock& clock) : clock_(clock) {}
    // Goes on from a state another owner left; values out of range read as none.
    BoardStatus(const platform::Clock& clock, const OwnerState& from);

    // One status packet (error byte 0) as the owner's reader dispatched it. A warning that ran out
    // before the packet is taken into account first.
    StatusOutcome ProcessASB(const StatusPacket& packet, const BoardView& board);
    // The armed warning, if it has run out on the clock: its outcome (event 256, bit 8, power fail).
    StatusOutcome CheckWarningTimer();
    // Milliseconds until the armed warning runs out (0: now), or none while no warning is armed.
    std::optional<uint32_t> WarningDue() const;

    // A new owner starts from what the machine knows, not from zero: the power byte of the shared
    // record and the power-fail signal as it stands (set with no failure known: a failure whose
    // owner state is gone). Its first status answer is then taken whole, as a difference from that:
    // AC power that came back while nobody read the board clears the signal, a failure still on
    // sets it, and the warnings the board's state calls for are armed unless one runs already.
    void TakeOwnership(uint8_t sharedPower, bool powerFailSet);

    // The state to hand over, as it stands after the last call.
    OwnerState State() const;

    WarningKind ArmedWarning() const { return armed_; }
    WarningKind ExpiredWarning() const { return expired_; }

  private:
    struct Wanted {
        bool fan = false;
        bool powerFail = false;
        bool batteryLow = false;
    };

    void ProcessDrawers(uint8_t drawer, StatusOutcome& out);
    void ProcessTransitions(uint8_t& p, uint8_t old, const StatusPacket& packet, const BoardView& board,
                            Wanted& wanted, StatusOutcome& out);
    void WantWhatTheStateCallsFor(uint8_t p, Wanted& wanted, StatusOutcome& out);
    void ArmWarning(const Wanted& wanted, const WarningTimes& times);
    void Cancel(WarningKind kind);
    void ClearExpired(StatusOutcome& out);
    uint64_t RemainingMs() const;

    const platform::Clock& clock_;
    uint8_t lastDrawer_ = 0xFF;
    bool drawerSeen_ = false;
    uint8_t lastRawPower_ = 0;
    uint8_t lastPower_ = 0;
    int32_t chargeErrorReads_ = 0;
    bool acFailBatteryLow_ = false;
    bool batteryLow_ = false;
    WarningKind armed_ = WarningKind::kNone;
    uint32_t armedSeconds_ = 0;
    uint32_t armedStart_ = 0;
    WarningKind expired_ = WarningKind::kNone;
    bool firstAnswer_ = false;  // the first answer since TakeOwnership is still to come
};

}  // namespace drawerpower
