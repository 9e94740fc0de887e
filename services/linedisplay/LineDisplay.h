// CLineDisplay: the OPOS line display service object for a display on a serial line of its own.
// The control object creates it by ProgID and calls it by name; it reads the device profile, claims
// the port across processes, keeps the OPOS properties, checks each method's state and arguments,
// and hands display work to DisplayDevice as commands. Power states reach the application as
// StatusUpdate events through the event window.
#pragma once

// First: it keeps windows.h's CreateWindow macro away from the method of that name.
#include "services/linedisplay/DisplayDevice.h"

#include <oleauto.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framework/core/DeviceClassBase.h"
#include "framework/events/ClaimMutex.h"
#include "framework/events/DllToCO.h"
#include "framework/events/EventThread.h"
#include "framework/events/KvTraceWriter.h"
#include "framework/events/core/TraceHook.h"
#include "framework/ras/KvRAS.h"
#include "framework/shell/ServiceEnvironment.h"
#include "platform/com/Dispatch.h"
#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "services/linedisplay/core/PowerMonitor.h"
#include "services/linedisplay/core/ProfileRules.h"

namespace linedisplay {

class CLineDisplay : public platform::DispatchObject<CLineDisplay>, public CDeviceClassBase {
  public:
    static const platform::DispatchTable<CLineDisplay>& Dispatch();

    CLineDisplay();
    explicit CLineDisplay(ServiceEnvironment services);
    ~CLineDisplay() override;

    // The OPOS interface, in dispatch order.
    long GetPropertyNumber(long index);
    void SetPropertyNumber(long index, long value);
    std::string GetPropertyString(long index);
    void SetPropertyString(long index, const std::string& value);
    long OpenService(const std::string& deviceClass, const std::string& deviceName, IDispatch* controlObject);
    long Close();
    long Claim(long timeout);
    long ReleaseClaim();  // OPOS Release
    long CheckHealth(long level);
    long DirectIO(long command, long* data, BSTR* text);
    long COFreezeEvents(bool freeze);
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
    long OpenServiceSteps(const std::string& deviceClass, const std::string& deviceName,
                          IDispatch* controlObject);
    bool ReadProfile(const std::string& deviceName);
    long OpenLineAndThreads();
    int32_t SetDeviceEnabled(long value);
    int32_t SetWindowProperty(long index, long value);
    int32_t SetCharacterSet(long value);
    int32_t SetDeviceBrightness(long value);
    long QueueText(CommandType type, long row, long column, BSTR data, long attribute);
    long QueueCommand(DisplayCommand command);
    long DirectIOCommand(long command, BSTR* text);
    long WindowProperty(long index);
    PowerMonitor::Round OnPowerWait(bool signalled);
    void QueueStatusUpdate(int32_t status);
    void TraceCommand(const DisplayCommand& command);
    CharacterMode Mode() const { return CharacterMode{characterSet_, profile_.capCharacterSet}; }
    void CloseServiceObjects();
    void ReleaseSteps();

    ServiceEnvironment services_;
    const platform::Clock& clock_;
    Profile profile_;
    std::string profileName_;
    std::string characterSetListText_;

    // Properties of this class.
    bool freezeEvents_ = false;
    int32_t characterSet_ = 101;
    int32_t deviceBrightness_ = 100;
    bool firstEnable_ = true;
    uint32_t claimTick_ = 0;

    // Shared with the marquee and power thread.
    std::mutex powerLock_;
    PowerProperties power_;
    std::unique_ptr<PowerMonitor> powerMonitor_;

    CDllToCO window_;
    std::unique_ptr<CEventThread> events_;
    platform::UniqueHandle powerFail_;
    CClaimMutex claim_;
    CKvRAS ras_;
    CKvTrace trace_;
    CKvTraceWriter traceWriter_{trace_};
    long mainChannel_ = CKvTrace::kNoChannel;
    CTraceChannel methodTrace_;

    // Last, so that it goes first: its threads use the events, the power-fail event and the trace.
    std::unique_ptr<DisplayDevice> device_;
};

}  // namespace linedisplay
