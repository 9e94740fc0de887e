// Stand-ins for the control objects a terminal brings with it (the common control objects and the
// family's own), so that the testers run here: an invisible control that forwards every member of
// its class's member table through the control engine. They are registered only by the tests and
// the demo; a terminal has the real ones.
#pragma once

#include <windows.h>

#include "control/engine/ControlEngine.h"
#include "platform/com/Control.h"

namespace standin {

// One stand-in class: its member table and how the platform knows it.
struct StandInClass {
    const control::ClassTable& (*table)();
    const platform::ControlDescription& description;
    // False: the control resolves no names but its service-object callbacks' and offers no type
    // information through IDispatch, so that an application reaches its members by their dispatch
    // identifiers alone.
    bool offersNames = true;
};

class StandInControl : public platform::ControlObject, private control::ControlHost {
  public:
    explicit StandInControl(const StandInClass& kind);
    HRESULT CreationResult() const override { return creation_; }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;

  protected:
    ~StandInControl() override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         UINT* argError) override;
    void OnFreezeEvents(bool freeze) override { engine_.OnFreezeEvents(freeze); }

  private:
    IDispatch* ControlDispatch() override { return static_cast<platform::ControlObject*>(this); }
    void FireControlEvent(DISPID dispid, DISPPARAMS& params) override;
    void MarkModified() override { SetModified(); }

    const control::ClassTable& table_;
    control::ControlEngine engine_;
    HRESULT creation_;
    bool offersNames_;
};

// The class factory's entry point of the stand-in for `Kind` (a type with a static Class()).
template <class Kind>
class StandInOf final : public StandInControl {
  public:
    StandInOf() : StandInControl(Kind::Class()) {}
};

}  // namespace standin
