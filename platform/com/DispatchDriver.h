// Calls an automation object through IDispatch by name. Arguments are given first to last;
// by-reference arguments are VARIANTs made with ByRef().
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <optional>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"

namespace platform {

// A VT_I4 argument passed by value.
VARIANT ByValue(long value);
// A VT_BYREF argument pointing at the caller's variable; the callee may write through it.
VARIANT ByRef(long* value);
VARIANT ByRef(BSTR* value);
// VT_BYREF|VT_VARIANT: the callee may replace the whole variant (a returned array, say).
VARIANT ByRef(VARIANT* value);

// How a call through IDispatch ended, in the classes the OPOS layers record: 0 it succeeded, 1 the
// call failed (`result` holds the HRESULT), 2 the callee raised an exception inside the method
// (`exceptionCode` and `exceptionScode` from its EXCEPINFO), 3 memory ran short, 4 a failure of
// this layer, 5 anything else that was thrown.
struct CallOutcome {
    enum Kind : int32_t { kSucceeded = 0, kOle = 1, kDispatch = 2, kMemory = 3, kFramework = 4, kOther = 5 };
    int32_t kind = kSucceeded;
    HRESULT result = S_OK;
    WORD exceptionCode = 0;
    SCODE exceptionScode = 0;
    bool Succeeded() const { return kind == kSucceeded; }
};

class DispatchDriver {
  public:
    DispatchDriver() = default;
    explicit DispatchDriver(IDispatch* target) : target_(target) {}

    void Attach(IDispatch* target) { target_ = ComPtr<IDispatch>(target); }
    void Release() { target_.Reset(); }
    IDispatch* Get() const { return target_.Get(); }
    explicit operator bool() const { return static_cast<bool>(target_); }

    // The dispatch identifier of a name, looked up in LOCALE_SYSTEM_DEFAULT; nullopt when the
    // object does not know it.
    std::optional<DISPID> IdOf(const wchar_t* name) const;
    // The same with the lookup's answer: DISP_E_UNKNOWNNAME when the object does not know the name,
    // or the failure of the call (an object in a process that has gone).
    HRESULT IdOf(const wchar_t* name, DISPID* id) const;

    // Invokes `id`; `args` are first to last. `exception` may be null.
    HRESULT Invoke(DISPID id, WORD flags, const std::vector<VARIANT>& args, UniqueVariant* result,
                   EXCEPINFO* exception = nullptr) const;
    HRESULT CallMethod(DISPID id, const std::vector<VARIANT>& args, UniqueVariant* result = nullptr) const {
        return Invoke(id, DISPATCH_METHOD, args, result);
    }
    HRESULT GetProperty(DISPID id, UniqueVariant* result) const {
        return Invoke(id, DISPATCH_PROPERTYGET, {}, result);
    }
    HRESULT PutProperty(DISPID id, const VARIANT& value) const;
    // Invoke that lets nothing escape: every failure becomes its class.
    CallOutcome InvokeCaught(DISPID id, WORD flags, const std::vector<VARIANT>& args,
                             UniqueVariant* result) const noexcept;

    // By name: resolves, then calls. DISP_E_UNKNOWNNAME when the name is unknown.
    HRESULT CallMethod(const wchar_t* name, const std::vector<VARIANT>& args,
                       UniqueVariant* result = nullptr) const;

  private:
    ComPtr<IDispatch> target_;
};

}  // namespace platform
