/*
 * Drives an automation object through its IDispatch. Names resolve to dispatch identifiers, and
 * argument lists given first to last are reversed into DISPPARAMS. Invoke either hands the
 * callee's EXCEPINFO to the caller or frees it itself. InvokeCaught wraps Invoke so that thrown
 * exceptions and failed results both end as a CallOutcome class. The ByValue and ByRef helpers
 * build the VARIANTs these calls take.
 */
#include "platform/com/DispatchDriver.h"

#include <algorithm>
#include <new>

namespace platform {

VARIANT ByValue(long value) {
    // VariantInit clears the variant before the type and value are set; the result owns nothing,
    // so nothing needs clearing after the call.
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT ByRef(long* value) {
    VARIANT v;
    ::VariantInit(&v);
    // The variant only points at the caller's long, so that variable must outlive the call, and
    // anything the callee writes lands in it.
    v.vt = VT_BYREF | VT_I4;
    v.plVal = value;
    return v;
}

VARIANT ByRef(BSTR* value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = value;
    return v;
}

VARIANT ByRef(VARIANT* value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = value;
    return v;
}

std::optional<DISPID> DispatchDriver::IdOf(const wchar_t* name) const {
    DISPID id = DISPID_UNKNOWN;
    // Any failed lookup, not only an unknown name, ends as nullopt; callers that need the reason
    // use the HRESULT overload.
    if (FAILED(IdOf(name, &id))) return std::nullopt;
    return id;
}

HRESULT DispatchDriver::IdOf(const wchar_t* name, DISPID* id) const {
    *id = DISPID_UNKNOWN;
    if (!target_) return E_POINTER;
    if (name == nullptr) return DISP_E_UNKNOWNNAME;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // Names are looked up as OPOS objects look each other's names up: in the system default locale,
    // so that the answer does not depend on the user who runs the application.
    return target_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
}

HRESULT DispatchDriver::Invoke(DISPID id, WORD flags, const std::vector<VARIANT>& args, UniqueVariant* result,
                               EXCEPINFO* exception) const {
    if (!target_) return E_POINTER;
    // DISPPARAMS lists the arguments last first. The variants are shallow copies: the caller owns
    // what they point at.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // With args {a, b, c}, rgvarg is {c, b, a}; an empty list passes a null array with a count of
    // zero.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    DISPID putId = DISPID_PROPERTYPUT;
    // A property put must name its value argument DISPID_PROPERTYPUT, so the one named argument is
    // the last one given, which is first in rgvarg.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    UniqueVariant ignored;
    EXCEPINFO localException{};
    UINT argError = 0;
    const HRESULT hr = target_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                       result != nullptr ? result->Get() : ignored.Get(),
                                       exception != nullptr ? exception : &localException, &argError);
    // When the caller passed its own EXCEPINFO, the strings are the caller's to free; otherwise
    // they are freed here so they do not leak.
    if (exception == nullptr) {
        ::SysFreeString(localException.bstrSource);
        ::SysFreeString(localException.bstrDescription);
        ::SysFreeString(localException.bstrHelpFile);
    }
    return hr;
}

CallOutcome DispatchDriver::InvokeCaught(DISPID id, WORD flags, const std::vector<VARIANT>& args,
                                         UniqueVariant* result) const noexcept {
    CallOutcome outcome;
    EXCEPINFO exception{};
    try {
        outcome.result = Invoke(id, flags, args, result, &exception);
    } catch (const std::bad_alloc&) {
        outcome.kind = CallOutcome::kMemory;
        return outcome;
    } catch (...) {
        outcome.kind = CallOutcome::kOther;
        return outcome;
    }
    // The deferred fill-in runs before wCode and scode are read, since it may be what fills them;
    // the strings are freed because the outcome keeps only the codes.
    if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
    if (SUCCEEDED(outcome.result)) return outcome;
    if (outcome.result == DISP_E_EXCEPTION) {
        outcome.kind = CallOutcome::kDispatch;
        outcome.exceptionCode = exception.wCode;
        outcome.exceptionScode = exception.scode;
    } else if (outcome.result == E_OUTOFMEMORY) {
        outcome.kind = CallOutcome::kMemory;
    } else {
        outcome.kind = CallOutcome::kOle;
    }
    return outcome;
}

HRESULT DispatchDriver::PutProperty(DISPID id, const VARIANT& value) const {
    return Invoke(id, DISPATCH_PROPERTYPUT, {value}, nullptr);
}

HRESULT DispatchDriver::CallMethod(const wchar_t* name, const std::vector<VARIANT>& args,
                                   UniqueVariant* result) const {
    const std::optional<DISPID> id = IdOf(name);
    // Any lookup failure, including a driver with no target, answers DISP_E_UNKNOWNNAME.
    if (!id) return DISP_E_UNKNOWNNAME;
    return CallMethod(*id, args, result);
}

}  // namespace platform
