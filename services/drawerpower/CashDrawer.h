// CCashDrawer: the OPOS CashDrawer service object of one of the Tarn board's two drawers
// (DrawerPowerService's CashDrawer.1 drives drawer 1, CashDrawer.2 drawer 2). The drawer is pulsed
// through the board link, whichever process owns the board's port; its open state comes back from
// the port owner and is reported as StatusUpdate 1 (opened) and 0 (closed).
//
// Threads: the control object's thread runs every method; the link's input thread runs the drawer
// status step; the power watch thread turns the machine-wide power-fail event into PowerState; the
// statistics thread counts the drawer's openings while this instance is the drawer's watcher.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/WorkerThread.h"
#include "services/drawerpower/BoardLink.h"
#include "services/drawerpower/DrawerPowerShared.h"

extern const CLSID CLSID_CashDrawer;
extern const CLSID CLSID_CashDrawer2;

// The sound WaitForDrawerClose makes while the drawer stays open: Beep(frequency, duration), which
// returns when the sound has ended. Tests observe it.
using DrawerBeeper = std::function<void(DWORD frequency, DWORD duration)>;

class CCashDrawer final : public platform::DispatchObject<CCashDrawer>,
                          public drawerpower::CBoardServiceObject {
  public:
    static const platform::DispatchTable<CCashDrawer>& Dispatch();

    // The class factories' entry points: drawer 1 and drawer 2.
    static HRESULT CreateFirst(REFIID iid, void** object);
    static HRESULT CreateSecond(REFIID iid, void** object);

    // drawer: 0 or 1. An empty beeper sounds the machine's speaker.
    CCashDrawer(uint8_t drawer, ServiceEnvironment environment = {}, DrawerBeeper beeper = {});
    ~CCashDrawer() override;

    long OpenDrawer();
    long WaitForDrawerClose(long beepTimeout, long beepFrequency, long beepDuration, long beepDelay);

  private:
    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    std::string ClaimMutexName() const override;
    long OnOpened() override;
    void OnClosing() override;
    int32_t CheckHealthExternal() override;
    std::optional<long> GetNumber(long index) override;
    std::optional<long> SetNumber(long index, long value) override;

    // On the link's input thread.
    void DrawerStatusStep(bool open, bool answer) override;

    long StartLink();
    // After a reset that a failed command needed: the open drawer is reported again.
    long ResetAfterFailure();
    void PowerWatch(platform::WorkerThread& self);

    const uint8_t drawer_;
    const DrawerBeeper beeper_;

    // From OpenService to Close.
    uint32_t openDrawerTimeout_ = 3000;
    platform::WorkerThread powerWatch_;
    platform::UniqueHandle drawerOpenedEvent_;  // manual reset: the board reported the drawer open
    platform::UniqueHandle drawerClosedEvent_;  // manual reset: ... closed

    std::atomic<bool> drawerOpened_{false};
    std::atomic<int32_t> capStatus_{0};
};
