// The service object a control object is bound to: its dispatch interface, created by ProgID, and
// the dispatch identifiers of the names the control calls, resolved once per binding.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "control/engine/core/MemberTable.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/Variant.h"

namespace control {

class ServiceBinding {
  public:
    explicit ServiceBinding(const std::vector<ServiceMethodRow>& names)
        : names_(names), ids_(names.size(), DISPID_UNKNOWN) {}

    // Creates the service object that `progId` names (any previous one is released first).
    HRESULT Create(const std::string& progId);
    // Resolves the names in table order; false when a required one is missing (see
    // ResolveServiceNames). Every identifier is unknown before.
    bool ResolveNames();
    // Releases the service object; every identifier becomes unknown.
    void Release();

    bool Bound() const { return static_cast<bool>(service_); }
    bool Resolved(int32_t method) const { return Id(method) != DISPID_UNKNOWN; }
    IDispatch* Get() const { return service_.Get(); }

    // Calls service method `method` with `args` first to last. A failure of the call itself (an
    // unknown name, a raised exception) is answered as its HRESULT; `exception` receives the
    // callee's EXCEPINFO when it raised one.
    HRESULT Call(int32_t method, const std::vector<VARIANT>& args, platform::UniqueVariant* result,
                 EXCEPINFO* exception = nullptr) const;
    // The same for a method that answers a long (a missing or non-numeric answer is a type mismatch).
    HRESULT CallLong(int32_t method, const std::vector<VARIANT>& args, long& answer,
                     EXCEPINFO* exception = nullptr) const;

  private:
    DISPID Id(int32_t method) const;

    const std::vector<ServiceMethodRow>& names_;
    std::vector<DISPID> ids_;
    platform::DispatchDriver service_;
};

}  // namespace control
