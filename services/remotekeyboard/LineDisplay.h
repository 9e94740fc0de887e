// remotekbd::CLineDisplay: the OPOS line display service object for the two displays of the remote
// keyboard unit, the customer display (unit 5) and the operator display (unit 6); the profile's
// Model says which. The display model is the local display's engine (windows, text, marquees,
// descriptors, brightness) with the settings of the unit's displays; its rows go to the unit as
// frames through the port server (SOIF WritePort), only the rows that changed.
//
// Threads: the control object's thread runs every method and queues the display commands; from
// Claim to Release the output thread executes them, the cleanup thread removes covered windows and,
// with MaxWindows, the marquee thread steps the marquees, sends the changed rows, follows the
// power-fail and NotExist events and redraws the display when the unit is back. The output and
// marquee threads call the port server each through a client of its own; the port-server thread
// only takes what the port server hands over; the event thread delivers the status updates.
#pragma once

// First: it keeps windows.h's CreateWindow macro away from the method of that name.
#include "services/linedisplay/LineDisplayMethods.h"

#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/Handles.h"
#include "services/linedisplay/core/PowerMonitor.h"
#include "services/remotekeyboard/RemoteDevice.h"
#include "services/remotekeyboard/core/PortFrameLine.h"
#include "services/remotekeyboard/core/RemoteDisplayRules.h"

extern const CLSID CLSID_RemoteLineDisplay;

namespace remotekbd {

class CLineDisplay final : public platform::DispatchObject<CLineDisplay>,
                           public CPortServerService,
                           public linedisplay::DisplayDispatch<CLineDisplay> {
  public:
    static constexpr long kServiceObjectVersion = 1003006;

    static const platform::DispatchTable<CLineDisplay>& Dispatch();

    CLineDisplay();
    // `portProgId`: the port server to bind to (tests bind to a scripted one).
    CLineDisplay(ServiceEnvironment environment, const char* portProgId);
    ~CLineDisplay() override;

  private:
    friend class linedisplay::DisplayDispatch<CLineDisplay>;
    linedisplay::DisplayMethods& DisplayMethodsObject() { return display_; }

    class Port;
    class ThreadClients;

    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    std::string ClaimMutexName() const override;
    void OnClaimed() override;
    void OnReleasing() override;
    void BeforeNumberRead() override { display_.BeforeNumberRead(); }
    long CurrentState() override { return display_.CurrentState(); }
    std::optional<long> GetNumber(long index) override { return display_.GetNumber(index); }
    std::optional<std::string> GetString(long index) override { return display_.GetString(index); }
    std::optional<long> SetNumber(long index, long value) override {
        return display_.SetNumber(index, value);
    }
    int32_t CheckHealthInternal() override;

    // The binding's hooks.
    int32_t PortDeviceType() const override { return profile_.model.deviceType; }
    int32_t PortUnit() const override { return profile_.model.unit; }
    long OnBound() override;
    void OnUnbinding() override;
    void OnSessionStart() override;
    void OnSessionEnd() override;
    void OnRebound() override;
    int32_t ClaimResponseMode() const override { return profile_.base.responseMode ? 1 : 0; }
    long OnPortClaimed() override;
    void OnPortReleasing() override;
    void AfterPortEnable(bool enabled, CSOIFDriver& soif) override;
    void OnEnableFoundDeviceAway() override { redrawNeeded_ = true; }

    // On the marquee thread: the round the power phases and the refused frames ask for.
    linedisplay::PowerMonitor::Round OnPowerWait(bool signalled);
    // The port server's send queue is short enough for the marquees to move.
    bool MarqueeStepsAllowed() const;
    linedisplay::DisplayDevice& Device() const { return *display_.Device(); }

    DisplayProfile profile_;
    // From OpenService to Close: the port server as the frames see it and the line through it, both
    // outliving the display that writes through them.
    std::unique_ptr<Port> port_;
    std::unique_ptr<PortFrameLine> line_;
    linedisplay::DisplayMethods display_{*this, MethodTrace(), Clock()};
    uint32_t claimTick_ = 0;
    // The display is redrawn at the next enable: the unit was gone or power failed meanwhile (seen
    // by the marquee thread, or by an enable), or a new port server opened the line.
    std::atomic<bool> redrawNeeded_{false};

    // Shared with the marquee thread.
    std::mutex powerLock_;
    std::unique_ptr<linedisplay::PowerMonitor> powerMonitor_;

    // Each binding's.
    platform::UniqueHandle queueCountMapping_;
    platform::MappedView queueCountView_;
    // From Claim to Release: the worker threads' port-server clients.
    std::unique_ptr<ThreadClients> threadClients_;
};

}  // namespace remotekbd
