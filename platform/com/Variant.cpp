/*
 * Builds and reads VARIANT values at the dispatch boundary, and moves bytes in and out of
 * one-dimensional byte SAFEARRAYs. The From factories fill a fresh UniqueVariant, so its
 * destructor frees whatever it took. The As readers convert into a separate VARIANT and leave the
 * held value unchanged. The byte functions locate the array through FindByteArray, so they accept
 * a value held directly, by reference, or inside a by-reference VARIANT.
 */
#include "platform/com/Variant.h"

#include <climits>
#include <cstring>

#include "platform/win32/Strings.h"

namespace platform {

UniqueVariant UniqueVariant::FromLong(long value) {
    UniqueVariant v;
    v.value_.vt = VT_I4;
    v.value_.lVal = value;
    return v;
}

UniqueVariant UniqueVariant::FromBool(bool value) {
    UniqueVariant v;
    v.value_.vt = VT_BOOL;
    v.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

UniqueVariant UniqueVariant::FromAnsi(std::string_view text) {
    UniqueVariant v;
    v.value_.vt = VT_BSTR;
    // Release hands the BSTR to the variant, whose VariantClear frees it.
    v.value_.bstrVal = BstrFromAnsi(text).Release();
    return v;
}

UniqueVariant UniqueVariant::FromWide(std::wstring_view text) {
    UniqueVariant v;
    v.value_.vt = VT_BSTR;
    v.value_.bstrVal = BstrFromWide(text).Release();
    return v;
}

UniqueVariant UniqueVariant::FromDispatch(IDispatch* dispatch) {
    UniqueVariant v;
    v.value_.vt = VT_DISPATCH;
    v.value_.pdispVal = dispatch;
    // The AddRef balances the Release that VariantClear makes when the variant goes.
    if (dispatch != nullptr) dispatch->AddRef();
    return v;
}

UniqueVariant UniqueVariant::FromBytes(const uint8_t* bytes, size_t length) {
    UniqueVariant v;
    UniqueSafeArray array = SafeArrayFromBytes(bytes, length);
    // On failure the variant stays VT_EMPTY instead of holding a null array.
    if (array.Get() != nullptr) {
        v.value_.vt = VT_ARRAY | VT_UI1;
        v.value_.parray = array.Release();
    }
    return v;
}

std::optional<long> UniqueVariant::AsLong() const {
    VARIANT converted;
    ::VariantInit(&converted);
    // VariantChangeType takes a non-const source but only reads it here. A VT_I4 result holds no
    // resource to clear.
    if (FAILED(::VariantChangeType(&converted, const_cast<VARIANT*>(&value_), 0, VT_I4))) return std::nullopt;
    return converted.lVal;
}

std::optional<bool> UniqueVariant::AsBool() const {
    VARIANT converted;
    ::VariantInit(&converted);
    if (FAILED(::VariantChangeType(&converted, const_cast<VARIANT*>(&value_), 0, VT_BOOL)))
        return std::nullopt;
    return converted.boolVal != VARIANT_FALSE;
}

std::optional<std::string> UniqueVariant::AsAnsi() const {
    UniqueVariant converted;
    // The converted BSTR lives in a UniqueVariant, so it is freed once AnsiFromBstr has built the
    // string from it.
    if (FAILED(::VariantChangeType(converted.Get(), const_cast<VARIANT*>(&value_), 0, VT_BSTR)))
        return std::nullopt;
    return AnsiFromBstr(converted.value_.bstrVal);
}

UniqueSafeArray SafeArrayFromBytes(const uint8_t* bytes, size_t length) {
    // SafeArrayCreateVector takes a ULONG count, so a longer input cannot be represented. A null
    // pointer is refused unless there is nothing to copy.
    if (length > ULONG_MAX || (bytes == nullptr && length != 0)) return UniqueSafeArray();
    UniqueSafeArray array(::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length)));
    // A zero-length array is returned without locking its data.
    if (array.Get() == nullptr || length == 0) return array;
    void* data = nullptr;
    if (FAILED(::SafeArrayAccessData(array.Get(), &data))) return UniqueSafeArray();
    std::memcpy(data, bytes, length);
    ::SafeArrayUnaccessData(array.Get());
    return array;
}

namespace {

// Where a VARIANT keeps its byte array: by value, by reference, or through a VT_BYREF|VT_VARIANT.
// False for anything else; a held null array is true with `array` null.
bool FindByteArray(const VARIANT& value, SAFEARRAY** array) {
    const VARIANT* v = &value;
    if (v->vt == (VT_BYREF | VT_VARIANT)) {
        if (v->pvarVal == nullptr) return false;
        v = v->pvarVal;
    }
    if (v->vt == (VT_ARRAY | VT_UI1)) {
        *array = v->parray;
    } else if (v->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v->pparray != nullptr) {
        *array = *v->pparray;
    } else {
        return false;
    }
    return true;
}

// The element count of a one-dimensional array of one-byte elements; nullopt for another shape.
std::optional<size_t> ByteArrayLength(SAFEARRAY* array) {
    if (::SafeArrayGetDim(array) != 1 || ::SafeArrayGetElemsize(array) != 1) return std::nullopt;
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(::SafeArrayGetLBound(array, 1, &lower)) || FAILED(::SafeArrayGetUBound(array, 1, &upper))) {
        return std::nullopt;
    }
    if (upper < lower) return 0;
    // The sum is widened to 64 bits so extreme bounds cannot overflow. Lower 0 and upper 9 give
    // 10; lower LONG_MIN and upper LONG_MAX give 2^32.
    return static_cast<size_t>(static_cast<int64_t>(upper) - lower + 1);
}

}  // namespace

std::optional<std::vector<uint8_t>> BytesFromVariant(const VARIANT& value, size_t limit) {
    SAFEARRAY* array = nullptr;
    if (!FindByteArray(value, &array)) return std::nullopt;
    if (array == nullptr) return std::vector<uint8_t>();
    std::optional<size_t> count = ByteArrayLength(array);
    if (!count) return std::nullopt;
    // Only the leading bytes are copied: a 100-element array with a limit of 16 gives its first 16
    // bytes.
    if (*count > limit) *count = limit;
    std::vector<uint8_t> bytes(*count);
    if (*count == 0) return bytes;
    void* data = nullptr;
    if (FAILED(::SafeArrayAccessData(array, &data))) return std::nullopt;
    std::memcpy(bytes.data(), data, *count);
    ::SafeArrayUnaccessData(array);
    return bytes;
}

std::optional<size_t> ByteArrayCapacity(const VARIANT& value) {
    SAFEARRAY* array = nullptr;
    if (!FindByteArray(value, &array)) return std::nullopt;
    if (array == nullptr) return 0;
    return ByteArrayLength(array);
}

bool CopyBytesIntoVariant(const VARIANT& value, const uint8_t* bytes, size_t length) {
    const std::optional<size_t> capacity = ByteArrayCapacity(value);
    if (!capacity || *capacity < length) return false;
    if (length == 0) return true;
    SAFEARRAY* array = nullptr;
    // ByteArrayCapacity has already found the array, so this lookup succeeds. A null array never
    // reaches this point: its capacity of 0 ends the call for any positive length, and a length of
    // 0 has already returned.
    FindByteArray(value, &array);
    void* data = nullptr;
    if (FAILED(::SafeArrayAccessData(array, &data))) return false;
    std::memcpy(data, bytes, length);
    ::SafeArrayUnaccessData(array);
    return true;
}

}  // namespace platform
