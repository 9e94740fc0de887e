// The device side of the Tarn board's serial protocol: two cash drawers and the power supply unit
// behind one line. Portable and without threads, so native tests drive it against the host's board
// core with a manual clock; a Windows device can later serve it on the serial seam.
//
// It is written from the board's point of view and shares no code with the host's command builders
// or packet assembler, so a fault on either side shows up as a disagreement.
//
// The board:
// - reads ESC, a command byte and an argument byte; any byte where a command should begin is stray;
//   a command it does not know, or a drawer it does not have, is refused (kept apart for the tests);
// - answers the firmware query with 1B 00 00 v and the status query with 1B 01 P D X E;
// - reports a changed status on its own only in running mode (ASB mode 1) and only for the changes
//   its interrupt mask lets through (0x04: the drawer byte; 0x7A: the power byte);
// - is ready while CTS is on; it drops CTS while it resets and ignores whatever arrives meanwhile;
// - resets on the reset command or on a DTR pulse of at least kDtrResetMinMs, and comes back in its
//   power-on configuration (starting mode, nothing reported on its own) after the reset time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace boardsim {

// The bits of the power byte P.
enum PowerSignal : uint8_t {
    kCpuFanAlarm = 0x01,
    kFanAlarm = 0x02,
    kDumpSwitch = 0x04,
    kAcFail = 0x08,
    kBatteryLow = 0x10,
    kLithiumLow = 0x20,
    kChargeError = 0x40,
    kChassisFanAlarm = 0x80,
};

// The shortest DTR pulse the board takes as a hardware reset.
constexpr uint32_t kDtrResetMinMs = 100;
constexpr uint32_t kDefaultResetMs = 1000;
constexpr uint8_t kDrawers = 2;

struct Command {
    uint8_t command = 0;
    uint8_t argument = 0;
    uint32_t at = 0;
};

// A power-off the host asked for: at once (battery-backup setting with its power-off bit) or after
// a delay in seconds.
struct PowerOff {
    uint32_t delaySeconds = 0;
    uint32_t at = 0;
};

class BoardSimulator {
  public:
    // One host write at time now (milliseconds). Commands may be split over writes.
    void OnWrite(const uint8_t* data, size_t size, uint32_t now);
    // The bytes the board has sent by now.
    std::vector<uint8_t> TakeOutput(uint32_t now);

    // The modem lines: CTS is the board's ready signal; DTR held long enough resets it.
    bool Cts(uint32_t now) const;
    void OnDtr(bool on, uint32_t now);

    // The physical world. A change is reported on its own when the mode and mask allow it.
    void SetPower(PowerSignal signal, bool on, uint32_t now);
    void CloseDrawer(uint8_t drawer, uint32_t now);
    // A stuck drawer takes its pulse and stays shut.
    void SetDrawerStuck(uint8_t drawer, bool stuck) {
        if (drawer < kDrawers) stuck_[drawer] = stuck;
    }
    void SetPsuPresent(bool present, uint32_t now);
    // Below 0x10 the board has one fan, from 0x10 three.
    void SetFirmwareByte(uint8_t value) { firmware_ = value; }
    // A register report, 1B 03 r v and one closing byte, sent at once.
    void SendRegisterReport(uint8_t reg, uint8_t value, uint32_t now);

    // Scripted faults.
    void SetSilent(bool silent) { silent_ = silent; }
    void SetAnswerDelay(uint32_t ms) { delay_ = ms; }
    void SetResetTime(uint32_t ms) { resetMs_ = ms; }

    // What the tests inspect.
    uint8_t PowerByte() const { return power_; }
    uint8_t DrawerByte() const;
    bool DrawerOpen(uint8_t drawer) const { return drawer < kDrawers && open_[drawer]; }
    int DrawerPulses(uint8_t drawer) const { return drawer < kDrawers ? pulses_[drawer] : 0; }
    const std::vector<Command>& commands() const { return commands_; }
    // Commands a real board would not take: an unknown command byte, a drawer it does not have.
    // They do nothing; a test that sees one has found a host fault.
    const std::vector<Command>& refused() const { return refused_; }
    const std::vector<PowerOff>& powerOffs() const { return powerOffs_; }
    uint8_t interruptMask() const { return mask_; }
    uint8_t asbMode() const { return mode_; }
    uint8_t batterySetting() const { return battery_; }
    uint8_t fanMode() const { return fanMode_; }
    bool executeMode() const { return executeMode_; }
    int resets() const { return resets_; }
    // Bytes where a command should have begun (an escape request written to the line lands here).
    size_t strayBytes() const { return stray_; }
    // Bytes that arrived while the board was resetting.
    size_t ignoredBytes() const { return ignored_; }

  private:
    void Execute(uint8_t command, uint8_t argument, uint32_t now);
    void Reset(uint32_t now);
    bool Ready(uint32_t now) const;
    // Ends a reset whose time is over, so that a clock wrapping much later cannot revive it.
    void Settle(uint32_t now);
    void Send(std::vector<uint8_t> bytes, uint32_t now);
    void SendStatus(uint32_t now);
    // A status change the mask bits let through goes out on its own in running mode.
    void Report(uint8_t maskBits, uint32_t now);

    struct Out {
        uint32_t due;
        std::vector<uint8_t> bytes;
    };
    std::deque<Out> out_;
    std::vector<Command> commands_;
    std::vector<Command> refused_;
    std::vector<PowerOff> powerOffs_;

    // The command being read: ESC, command byte, argument.
    uint8_t command_[3] = {};
    size_t commandLength_ = 0;

    // The board's configuration, back to these at every reset.
    uint8_t mode_ = 2;
    uint8_t mask_ = 0;
    uint8_t battery_ = 0;
    uint8_t fanMode_ = 0;
    bool executeMode_ = false;

    uint8_t power_ = 0;
    bool open_[kDrawers] = {};
    bool stuck_[kDrawers] = {};
    int pulses_[kDrawers] = {};
    bool psuPresent_ = true;
    uint8_t firmware_ = 0x0A;

    bool dtr_ = false;
    uint32_t dtrSince_ = 0;
    bool resetting_ = false;  // a reset began at resetAt_ and ends resetMs_ later
    uint32_t resetAt_ = 0;
    uint32_t resetMs_ = kDefaultResetMs;
    int resets_ = 0;

    bool silent_ = false;
    uint32_t delay_ = 0;
    size_t stray_ = 0, ignored_ = 0;
};

}  // namespace boardsim
