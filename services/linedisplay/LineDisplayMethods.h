// The display methods and properties of a line display service object, whichever way its display
// is reached (a serial line of its own, or the remote keyboard unit's port server): each method's
// state and argument checks, the commands it hands to the display device, the window properties,
// CharacterSet and DeviceBrightness. The service object forwards its dispatch methods and property
// hooks here and keeps its life cycle, line, power and CheckHealth.
#pragma once

// First: it keeps windows.h's CreateWindow macro away from the method of that name.
#include "services/linedisplay/DisplayDevice.h"

#include <oleauto.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/events/core/TraceHook.h"
#include "framework/service/core/DeviceClassBase.h"
#include "platform/com/Dispatch.h"
#include "platform/core/Clock.h"
#include "services/linedisplay/core/CommandQueue.h"
#include "services/linedisplay/core/ProfileRules.h"

namespace linedisplay {

class DisplayMethods {
  public:
    // The display needs this long after a blank before it takes rows again.
    static constexpr uint32_t kAfterBlankMs = 700;

    // `owner` and `trace` belong to the service object, which outlives this.
    DisplayMethods(CDeviceClassBase& owner, const CTraceChannel& trace, const platform::Clock& clock)
        : owner_(owner), trace_(trace), clock_(clock) {}

    // OpenService: the profile, CapBlink and the display device made for them; Close: gone.
    void Open(const Profile& profile, int32_t capBlink, std::unique_ptr<DisplayDevice> device);
    void Close() { device_.reset(); }
    DisplayDevice* Device() const { return device_.get(); }
    const Profile& DisplayProfile() const { return profile_; }
    int32_t DeviceBrightness() const { return deviceBrightness_; }

    // Enabling: the first enable of the object takes the configured character set.
    void OnEnabling();

    // The service object's property hooks.
    std::optional<long> GetNumber(long index);
    std::optional<std::string> GetString(long index);
    std::optional<long> SetNumber(long index, long value);
    // A property read right after a display method sees the method's work done.
    void BeforeNumberRead();
    long CurrentState() const;
    // The output thread's trace of each command.
    void TraceCommand(const DisplayCommand& command) const;

    // The display methods.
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
    CharacterMode Mode() const { return CharacterMode{characterSet_, profile_.capCharacterSet}; }
    void ApplyMode();
    long WindowProperty(long index);
    int32_t SetWindowProperty(long index, long value);
    int32_t SetCharacterSet(long value);
    int32_t SetDeviceBrightness(long value);
    long QueueText(CommandType type, long row, long column, BSTR data, long attribute);
    long QueueCommand(DisplayCommand command);
    // A command that carries nothing but its type and the values `fill` gives it, queued when the
    // engine's check passes.
    template <class Check, class Fill>
    long CheckAndQueue(const char* method, CommandType type, Check check, Fill fill);

    CDeviceClassBase& owner_;
    const CTraceChannel& trace_;
    const platform::Clock& clock_;

    Profile profile_;
    int32_t capBlink_ = 2;
    int32_t characterSet_ = 101;
    int32_t deviceBrightness_ = 100;
    bool firstEnable_ = true;  // the configured character set comes in at the first enable of the object

    // From OpenService to Close.
    std::unique_ptr<DisplayDevice> device_;
};

// The display methods as dispatch methods of the service object Owner, which derives from this and
// hands out its DisplayMethods through DisplayMethodsObject().
template <class Owner>
class DisplayDispatch {
  public:
    long ClearDescriptors() { return Methods().ClearDescriptors(); }
    long ClearText() { return Methods().ClearText(); }
    long CreateWindow(long viewportRow, long viewportColumn, long viewportHeight, long viewportWidth,
                      long windowHeight, long windowWidth) {
        return Methods().CreateWindow(viewportRow, viewportColumn, viewportHeight, viewportWidth,
                                      windowHeight, windowWidth);
    }
    long DestroyWindow() { return Methods().DestroyWindow(); }
    long DisplayText(BSTR data, long attribute) { return Methods().DisplayText(data, attribute); }
    long DisplayTextAt(long row, long column, BSTR data, long attribute) {
        return Methods().DisplayTextAt(row, column, data, attribute);
    }
    long RefreshWindow(long window) { return Methods().RefreshWindow(window); }
    long ScrollText(long direction, long units) { return Methods().ScrollText(direction, units); }
    long SetDescriptor(long descriptor, long attribute) {
        return Methods().SetDescriptor(descriptor, attribute);
    }

    // `common` followed by the display methods, in their dispatch order.
    static std::vector<platform::DispatchEntry<Owner>> Entries(
        std::vector<platform::DispatchEntry<Owner>> common) {
        using C = Owner;
        for (auto&& entry : {
                 platform::DispMethod<C>(L"ClearDescriptors", &C::ClearDescriptors),
                 platform::DispMethod<C>(L"ClearText", &C::ClearText),
                 platform::DispMethod<C>(L"CreateWindow", &C::CreateWindow),
                 platform::DispMethod<C>(L"DestroyWindow", &C::DestroyWindow),
                 platform::DispMethod<C>(L"DisplayText", &C::DisplayText),
                 platform::DispMethod<C>(L"DisplayTextAt", &C::DisplayTextAt),
                 platform::DispMethod<C>(L"RefreshWindow", &C::RefreshWindow),
                 platform::DispMethod<C>(L"ScrollText", &C::ScrollText),
                 platform::DispMethod<C>(L"SetDescriptor", &C::SetDescriptor),
             }) {
            common.push_back(entry);
        }
        return common;
    }

  private:
    DisplayMethods& Methods() { return static_cast<Owner&>(*this).DisplayMethodsObject(); }
};

}  // namespace linedisplay
