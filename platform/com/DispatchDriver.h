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

    // By name: resolves, then calls. DISP_E_UNKNOWNNAME when the name is unknown.
    HRESULT CallMethod(const wchar_t* name, const std::vector<VARIANT>& args,
                       UniqueVariant* result = nullptr) const;

  private:
    ComPtr<IDispatch> target_;
};

}  // namespace platform
