// A control object hosted on a form: created by ProgID or class id on the form's thread, its members
// called through IDispatch by name (or by the fixed dispatch identifiers it is given), its events
// received through its connection point and handed to handlers bound by event name. The events arrive on the
// thread that created it (an apartment-threaded object raises them there), so handlers run one at a time with
// the form's other handlers.
//
// A call that fails below the OPOS level (unknown member, automation error) throws AutomationError;
// the form shows it in a message box and goes on.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/core/ControlObject.h"
#include "forms/core/FormDescription.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"

namespace forms {

class AutomationError : public std::runtime_error {
  public:
    AutomationError(const std::string& what, HRESULT result) : std::runtime_error(what), result_(result) {}
    HRESULT Result() const { return result_; }

  private:
    HRESULT result_;
};

class EventSink;

class HostedControl : public ControlObject {
  public:
    HostedControl();
    ~HostedControl() override;
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // Creates the object; the failure's HRESULT when the ProgID is unknown or creation fails.
    HRESULT Create(const std::string& progId);
    // The same by the class id in braces; only that class is ever created.
    HRESULT CreateByClassId(const std::string& classId);
    // Calls these members by their fixed dispatch identifiers from now on, and no other member;
    // empty: every member by name, as the object resolves it.
    void UseMemberIds(const std::vector<MemberId>& ids);
    // Connects to the object's default event interface. Handlers may be bound before or after.
    HRESULT ConnectEvents();
    void OnEvent(const std::string& event, EventHandler handler) { handlers_[event] = std::move(handler); }
    // Receives what an event handler let out (an automation error of a call it made): it must not
    // cross back into the control object that raised the event. Without one it is dropped.
    void OnHandlerFailure(std::function<void(const std::string&)> report) { onFailure_ = std::move(report); }
    // Disconnects the events and releases the object (also done on destruction).
    void Release();
    bool Created() const { return static_cast<bool>(driver_); }

    // ControlObject
    int32_t Call(const std::string& method, const std::vector<Argument>& args) override;
    int32_t GetNumber(const std::string& property) override;
    bool GetBool(const std::string& property) override;
    std::string GetText(const std::string& property) override;
    void SetNumber(const std::string& property, int32_t value) override;
    void SetBool(const std::string& property, bool value) override;

  private:
    friend class EventSink;
    HRESULT CreateInstance(const CLSID& classId);
    DISPID IdOf(const std::string& member) const;
    platform::UniqueVariant Get(const std::string& property);
    void Put(const std::string& property, const VARIANT& value);
    void Deliver(const std::string& event, EventArguments& args);

    platform::DispatchDriver driver_;
    platform::ComPtr<IConnectionPoint> connection_;
    platform::ComPtr<EventSink> sink_;
    DWORD cookie_ = 0;
    std::map<std::string, EventHandler> handlers_;
    std::map<std::string, DISPID> fixedIds_;
    std::function<void(const std::string&)> onFailure_;
};

}  // namespace forms
