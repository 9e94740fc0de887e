/*
 * Holds a service object's dispatch interface and one DISPID per row of a service-method table,
 * which it keeps by reference, so the table must outlive the binding. Create makes the object from
 * a ProgID, ResolveNames then fills the identifiers in table order, and Call and CallLong invoke
 * by row index. Release and each new Create set every identifier back to DISPID_UNKNOWN, so the
 * names must be resolved again after either.
 */
#include "control/engine/ServiceBinding.h"

#include "control/engine/core/ControlRules.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Strings.h"

namespace control {

HRESULT ServiceBinding::Create(const std::string& progId) {
    // Dropping the old object first also clears every identifier, so a failed Create leaves the
    // binding unbound and unresolved.
    Release();
    CLSID clsid{};
    HRESULT hr = ::CLSIDFromProgID(platform::WideFromAnsi(progId).c_str(), &clsid);
    if (FAILED(hr)) return hr;
    platform::ComPtr<IDispatch> service;
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, service.ReceiveVoid());
    if (FAILED(hr)) return hr;
    service_.Attach(service.Get());
    return S_OK;
}

bool ServiceBinding::ResolveNames() {
    // Reset first so that rows after the first missing optional name, which ResolveServiceNames
    // never visits, stay unknown and do not keep identifiers from a previous binding.
    ids_.assign(names_.size(), DISPID_UNKNOWN);
    std::vector<bool> resolved;
    return ResolveServiceNames(
        names_,
        [this](size_t i) {
            const std::optional<DISPID> id = service_.IdOf(platform::WideFromAnsi(names_[i].name).c_str());
            if (id) ids_[i] = *id;
            return id.has_value();
        },
        resolved);
}

void ServiceBinding::Release() {
    service_.Release();
    ids_.assign(names_.size(), DISPID_UNKNOWN);
}

DISPID ServiceBinding::Id(int32_t method) const {
    // An index that is negative or past the table reads as unresolved, so Call answers
    // DISP_E_UNKNOWNNAME for it.
    if (method < 0 || static_cast<size_t>(method) >= ids_.size()) return DISPID_UNKNOWN;
    return ids_[static_cast<size_t>(method)];
}

HRESULT ServiceBinding::Call(int32_t method, const std::vector<VARIANT>& args,
                             platform::UniqueVariant* result, EXCEPINFO* exception) const {
    if (!service_) return E_UNEXPECTED;
    const DISPID id = Id(method);
    if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    return service_.Invoke(id, DISPATCH_METHOD, args, result, exception);
}

HRESULT ServiceBinding::CallLong(int32_t method, const std::vector<VARIANT>& args, long& answer,
                                 EXCEPINFO* exception) const {
    platform::UniqueVariant result;
    const HRESULT hr = Call(method, args, &result, exception);
    if (FAILED(hr)) return hr;
    const std::optional<long> number = result.AsLong();
    if (!number) return DISP_E_TYPEMISMATCH;
    answer = *number;
    return S_OK;
}

}  // namespace control
