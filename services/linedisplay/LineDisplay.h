// CLineDisplay: the OPOS line display service object for a display on a serial line of its own.
// The service-object base carries the OPOS life cycle; this class reads the display's profile, opens
// its line at Claim, keeps the display's properties, checks each display method's state and
// arguments, and hands display work to DisplayDevice as commands. Power states reach the
// application as StatusUpdate events.
#pragma once

// First: it keeps windows.h's CreateWindow macro away from the method of that name.
#include "services/linedisplay/LineDisplayMethods.h"

#include <oleauto.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"
#include "services/linedisplay/core/PowerMonitor.h"
#include "services/linedisplay/core/ProfileRules.h"

namespace linedisplay {

class CLineDisplay : public platform::DispatchObject<CLineDisplay>,
                     public CServiceObject,
                     public DisplayDispatch<CLineDisplay> {
  public:
    static const platform::DispatchTable<CLineDisplay>& Dispatch();

    CLineDisplay();
    explicit CLineDisplay(ServiceEnvironment services);
    ~CLineDisplay() override;

  private:
    friend class DisplayDispatch<CLineDisplay>;
    DisplayMethods& DisplayMethodsObject() { return display_; }

    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    long OnOpened() override;
    void OnClosing() override;
    long OpenLine() override;
    void OnClaimed() override;
    void OnReleasing() override;
    void CloseLine() override;
    long EnableDevice(bool enable, bool onWorker) override;
    void BeforeNumberRead() override { display_.BeforeNumberRead(); }
    long CurrentState() override { return display_.CurrentState(); }
    std::optional<long> GetNumber(long index) override { return display_.GetNumber(index); }
    std::optional<std::string> GetString(long index) override { return display_.GetString(index); }
    std::optional<long> SetNumber(long index, long value) override {
        return display_.SetNumber(index, value);
    }
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    int32_t CheckHealthInternal() override;
    int32_t CheckHealthExternal() override;

    PowerMonitor::Round OnPowerWait(bool signalled);
    DisplayDevice& Device() const { return *display_.Device(); }

    Profile profile_;
    // The display methods and properties; the device from OpenService to Close (its threads use the
    // events, the power-fail event and the trace).
    DisplayMethods display_{*this, MethodTrace(), Clock()};
    uint32_t claimTick_ = 0;
    // Frames are numbered across the object's life, not from each OpenService.
    std::shared_ptr<SequenceCounter> frameSequence_ = std::make_shared<SequenceCounter>();

    // Shared with the marquee and power thread.
    std::mutex powerLock_;
    bool powerFailed_ = false;
    std::unique_ptr<PowerMonitor> powerMonitor_;
};

}  // namespace linedisplay
