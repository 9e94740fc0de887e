// CLineDisplay: the OPOS line display service object for a display on a serial line of its own.
// The service-object base carries the OPOS life cycle; this class reads the display's profile, opens
// its line at Claim, keeps the display's properties, checks each display method's state and
// arguments, and hands display work to DisplayDevice as commands. Power states reach the
// application as StatusUpdate events.
#pragma once

// First: it keeps windows.h's CreateWindow macro away from the method of that name.
#include "services/linedisplay/DisplayDevice.h"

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

class CLineDisplay : public platform::DispatchObject<CLineDisplay>, public CServiceObject {
  public:
    static const platform::DispatchTable<CLineDisplay>& Dispatch();

    CLineDisplay();
    explicit CLineDisplay(ServiceEnvironment services);
    ~CLineDisplay() override;

    // The display methods, in dispatch order after the common ones.
    long ClearDescriptors();
    long ClearText();
    long CreateWindow(long viewportRow, long viewportColumn, long viewportHeight, long viewportWidth,
                      long windowHeight, long windowWidth);
    long DestroyWindow();
    long DisplayText(BSTR data, long attribute);
    long DisplayTextAt(long row, long column, BSTR data, long attribute);
    long RefreshWindow(long window);
    long ScrollText(long direction, long units);
    long SetDescriptor(long descriptor, long attribute);

  private:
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
    void BeforeNumberRead() override;
    long CurrentState() override;
    std::optional<long> GetNumber(long index) override;
    std::optional<std::string> GetString(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    int32_t CheckHealthInternal() override;
    int32_t CheckHealthExternal() override;

    int32_t SetWindowProperty(long index, long value);
    int32_t SetCharacterSet(long value);
    int32_t SetDeviceBrightness(long value);
    long QueueText(CommandType type, long row, long column, BSTR data, long attribute);
    long QueueCommand(DisplayCommand command);
    long WindowProperty(long index);
    PowerMonitor::Round OnPowerWait(bool signalled);
    void TraceCommand(const DisplayCommand& command);
    CharacterMode Mode() const { return CharacterMode{characterSet_, profile_.capCharacterSet}; }

    Profile profile_;

    // Properties of this class.
    int32_t characterSet_ = 101;
    int32_t deviceBrightness_ = 100;
    bool firstEnable_ = true;  // the configured character set comes in at the first enable of the object
    uint32_t claimTick_ = 0;
    // Frames are numbered across the object's life, not from each OpenService.
    std::shared_ptr<SequenceCounter> frameSequence_ = std::make_shared<SequenceCounter>();

    // Shared with the marquee and power thread.
    std::mutex powerLock_;
    bool powerFailed_ = false;
    std::unique_ptr<PowerMonitor> powerMonitor_;

    // From OpenService to Close; its threads use the events, the power-fail event and the trace.
    std::unique_ptr<DisplayDevice> device_;
};

}  // namespace linedisplay
