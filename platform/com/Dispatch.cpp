#include "platform/com/Dispatch.h"

namespace platform::dispatch_detail {

const VARIANT& Deref(const VARIANT& value) {
    if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal != nullptr) return *value.pvarVal;
    return value;
}

HRESULT ChangeType(const VARIANT& value, VARTYPE type, UniqueVariant& out) {
    // VariantChangeType follows VT_BYREF itself.
    return ::VariantChangeType(out.Get(), const_cast<VARIANT*>(&Deref(value)), 0, type);
}

}  // namespace platform::dispatch_detail
