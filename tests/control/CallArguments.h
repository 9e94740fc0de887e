// Arguments of the control tests' calls by name, as VARIANTs that point at the caller's values.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "platform/win32/Strings.h"

namespace controltest {

// A VT_BSTR argument; `text` stays the caller's.
inline VARIANT Text(platform::UniqueBstr& text) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text.Get();
    return v;
}

inline VARIANT Bool(bool value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

}  // namespace controltest
