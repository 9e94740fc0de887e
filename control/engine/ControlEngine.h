// The engine of a control object: binds a service object at Open, forwards every property and
// method of its member table to it, and turns the service object's callbacks into the control's
// events through the control's own window. The control around it (an ActiveX control, or a stand-in
// for the testers) answers IDispatch through Invoke and supplies what the engine needs of it.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "control/engine/EventWindow.h"
#include "control/engine/ServiceBinding.h"
#include "control/engine/ServiceProfile.h"
#include "control/engine/core/ControlRules.h"
#include "control/engine/core/MemberTable.h"

namespace control {

class ControlHost {
  public:
    // The control's own dispatch interface, handed to OpenService for the callbacks (no reference
    // is added).
    virtual IDispatch* ControlDispatch() = 0;
    // Fires event `dispid` to the application; `params` as IDispatch::Invoke takes them (last
    // first). By-reference arguments point at the service object's variables, so whatever the
    // handler writes reaches the service object.
    virtual void FireControlEvent(DISPID dispid, DISPPARAMS& params) = 0;
    // A write changed something the container may want to save.
    virtual void MarkModified() = 0;

  protected:
    ~ControlHost() = default;
};

class ControlEngine {
  public:
    ControlEngine(const ClassTable& table, ControlHost& host);
    ~ControlEngine();
    ControlEngine(const ControlEngine&) = delete;
    ControlEngine& operator=(const ControlEngine&) = delete;

    // Makes the control's own window, a child of `parent`. By default it is a message-only window:
    // it is never shown and only receives the commands its callbacks send, and it needs no display
    // (a terminal's service may run the application without a desktop). A control without it could
    // deliver no event, so its creation fails with this HRESULT instead.
    HRESULT Create(HWND parent = HWND_MESSAGE);
    // Closes an opened control and releases the service object; the control calls it while it is
    // still whole (events may fire during the service object's Close).
    void Shutdown();

    // IDispatch::Invoke of the control for every member of the table.
    HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError);
    // IDispatch::GetIDsOfNames of the control: the table's names, case-insensitive; named arguments
    // are not offered.
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
    // The container froze (true) or thawed (false) the control's events.
    void OnFreezeEvents(bool freeze);

    long Open(const std::string& deviceName);
    // 111 when the service object's Close itself failed (through Invoke, the failure reaches the
    // application as it is).
    long Close();

    const ClassTable& Table() const { return table_; }
    bool Opened() const { return state_.opened; }
    HWND Window() const { return window_.Handle(); }

  private:
    class Arguments;
    struct PendingCallback {
        const MethodRow* row;
        Arguments* args;
    };

    HRESULT GetProperty(const PropertyRow& row, VARIANT* result, EXCEPINFO* exception);
    HRESULT PutProperty(const PropertyRow& row, DISPPARAMS& params, EXCEPINFO* exception, UINT* argError);
    HRESULT CallMethod(const MethodRow& row, DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argError);
    HRESULT Callback(const MethodRow& row, DISPPARAMS& params, UINT* argError);
    HRESULT Close(long& answer, EXCEPINFO* exception);
    bool OnCommand(WPARAM command);
    // COFreezeEvents(freeze) to the service object.
    void ForwardFreeze(bool freeze);
    // Closes (answer not looked at) and releases a service object whose Open went wrong after
    // OpenService succeeded.
    long AbandonOpenedService(OpenFailure failure);
    long FailOpen(OpenFailure failure, int32_t serviceAnswer = 0);

    const ClassTable& table_;
    ControlHost& host_;
    ControlState state_;
    ServiceBinding service_;
    EventWindow window_;
    const PendingCallback* pending_ = nullptr;  // the callback in progress, while it runs
};

}  // namespace control
