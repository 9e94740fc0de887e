#include "control/standin/StandInControl.h"

#include <iterator>
#include <vector>

namespace standin {

StandInControl::StandInControl(const StandInClass& kind)
    : ControlObject(kind.description),
      table_(kind.table()),
      engine_(table_, *this),
      creation_(engine_.Create()),
      offersNames_(kind.offersNames) {}

STDMETHODIMP StandInControl::GetTypeInfoCount(UINT* count) {
    if (offersNames_) return ControlObject::GetTypeInfoCount(count);
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP StandInControl::GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) {
    if (offersNames_) return ControlObject::GetTypeInfo(index, locale, info);
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP StandInControl::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                           DISPID* ids) {
    const HRESULT hr = ControlObject::GetIDsOfNames(iid, names, count, locale, ids);
    if (offersNames_ || FAILED(hr)) return hr;
    // The service object still finds the callbacks by name: only the application's members are
    // reached by their identifiers alone.
    const control::MethodRow* method = table_.Method(ids[0]);
    const bool callback = method != nullptr && (method->role == control::MethodRole::kCallback ||
                                                method->role == control::MethodRole::kProcessId);
    if (callback) return hr;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

StandInControl::~StandInControl() {
    // Closes an opened control while it can still fire the events its service object's Close sends.
    engine_.Shutdown();
}

HRESULT StandInControl::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) {
    return engine_.Invoke(id, flags, params, result, exception, argError);
}

void StandInControl::FireControlEvent(DISPID dispid, DISPPARAMS& params) {
    // DISPPARAMS holds the arguments last first; the connection point takes them first to last.
    const std::vector<VARIANT> args(std::make_reverse_iterator(params.rgvarg + params.cArgs),
                                    std::make_reverse_iterator(params.rgvarg));
    FireEvent(dispid, args);
}

}  // namespace standin
