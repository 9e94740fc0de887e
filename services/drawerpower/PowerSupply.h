// CPSU: the service object of the terminal's power supply unit on the Tarn board, a device class of
// its own beside the OPOS ones. It reports the power status word (masked with EventMask) as
// StatusUpdate events, sets the power-save mode and the shutdown warning times that every instance
// on the machine shares, switches the terminal off (SoftPowerOff) and saves the trace (SoftDump,
// DirectIO 0). One CPSU on the machine turns the board's power events into statistics counters and
// event-log entries.
//
// Threads: the control object's thread runs every method; the link's input thread runs the power
// status step; the statistics thread reads the power events while this instance is the watcher.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/events/ClaimMutex.h"
#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"
#include "services/drawerpower/BoardLink.h"
#include "services/drawerpower/DrawerPowerShared.h"
#include "services/drawerpower/core/BoardStatus.h"

extern const CLSID CLSID_PowerSupplyUnit;

class CPSU final : public platform::DispatchObject<CPSU>, public drawerpower::CBoardServiceObject {
  public:
    static const platform::DispatchTable<CPSU>& Dispatch();

    CPSU();
    explicit CPSU(ServiceEnvironment environment);
    ~CPSU() override;

    // Where the class's rules differ from the common ones.
    long GetPropertyNumber(long index);
    void SetPropertyNumber(long index, long value);
    long Claim(long timeout);

    long SoftPowerOff(long delay);
    long SoftDump();

  private:
    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    long OnOpened() override;
    void OnClosing() override;
    void CloseLine() override;
    std::string ClaimMutexName() const override;
    void ReportOpenFailure(OpenFailure failure) override;
    std::optional<long> GetNumber(long index) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;

    // On the link's input thread.
    void PowerStatusStep(uint32_t word, bool answer) override;

    long StartLink();
    // The first power instance after the board was started by a drawer configures the board for
    // power reports once.
    long ConfigureBoard();
    void StoreSharedSettings();
    long SetPowerNumber(long index, long value);
    long SetPowerSaveMode(long mode);
    long SilentSoftDump(BSTR* text);
    // On the statistics thread: every queued power event into its counter and entry.
    void CountPowerEvents();
    void EndBatteryDrive();

    // From OpenService to Close.
    drawerpower::WarningTimes warnings_;
    platform::UniqueHandle claimAbort_;  // manual reset: a power alarm cuts a waiting Claim short
    platform::UniqueHandle dumpMutex_;   // one SoftDump at a time on the machine

    // From Claim to Release.
    CClaimMutex claim_;

    std::atomic<bool> claimWaiting_{false};
    std::atomic<uint32_t> eventMask_;
    std::atomic<uint32_t> status_{1};  // the word last reported
};
