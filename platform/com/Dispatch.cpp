/*
 * Variant helpers for the argument loaders of the dispatch tables: Deref unwraps one level of
 * by-reference variant, ChangeType converts into a separate result, and ChangeInPlace converts the
 * caller's own variant.
 */
#include "platform/com/Dispatch.h"

namespace platform::dispatch_detail {

const VARIANT& Deref(const VARIANT& value) {
    // A null pointer leaves the outer variant itself as the answer.
    if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal != nullptr) return *value.pvarVal;
    return value;
}

HRESULT ChangeType(const VARIANT& value, VARTYPE type, UniqueVariant& out) {
    // VariantChangeType follows VT_BYREF itself.
    return ::VariantChangeType(out.Get(), const_cast<VARIANT*>(&Deref(value)), 0, type);
}

HRESULT ChangeInPlace(VARIANT& value, VARTYPE type) {
    if (value.vt == type) return S_OK;
    if ((value.vt & VT_BYREF) != 0) return DISP_E_TYPEMISMATCH;  // not the caller's own storage
    return ::VariantChangeType(&value, &value, 0, type);
}

}  // namespace platform::dispatch_detail
