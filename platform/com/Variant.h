// VARIANT and SAFEARRAY helpers for the dispatch boundary.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/UniqueResource.h"

namespace platform {

// Owns a VARIANT and clears it on destruction.
class UniqueVariant {
  public:
    UniqueVariant() { ::VariantInit(&value_); }
    ~UniqueVariant() { ::VariantClear(&value_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    UniqueVariant(UniqueVariant&& other) noexcept {
        value_ = other.value_;
        ::VariantInit(&other.value_);
    }
    UniqueVariant& operator=(UniqueVariant&& other) noexcept {
        if (this != &other) {
            ::VariantClear(&value_);
            value_ = other.value_;
            ::VariantInit(&other.value_);
        }
        return *this;
    }

    static UniqueVariant FromLong(long value);
    static UniqueVariant FromBool(bool value);
    static UniqueVariant FromAnsi(std::string_view text);
    static UniqueVariant FromWide(std::wstring_view text);
    // Takes a new reference to `dispatch` (which may be null).
    static UniqueVariant FromDispatch(IDispatch* dispatch);
    // A one-dimensional VT_UI1 array holding the bytes.
    static UniqueVariant FromBytes(const uint8_t* bytes, size_t length);

    VARIANT* Get() { return &value_; }
    const VARIANT* Get() const { return &value_; }
    VARTYPE Type() const { return value_.vt; }

    // The value converted as OLE Automation would; nullopt when it does not convert.
    std::optional<long> AsLong() const;
    std::optional<bool> AsBool() const;
    std::optional<std::string> AsAnsi() const;

  private:
    VARIANT value_;
};

struct SafeArrayTraits {
    using Type = SAFEARRAY*;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type array) { return array != nullptr; }
    static void Close(Type array) { ::SafeArrayDestroy(array); }
};
// Owns a SAFEARRAY.
using UniqueSafeArray = UniqueResource<SafeArrayTraits>;

// A new one-dimensional VT_UI1 SAFEARRAY with the bytes; null when allocation fails.
UniqueSafeArray SafeArrayFromBytes(const uint8_t* bytes, size_t length);
// The bytes of a one-dimensional VT_UI1 SAFEARRAY (a VT_ARRAY|VT_UI1 VARIANT, possibly by
// reference); nullopt for anything else. At most `limit` bytes are taken.
std::optional<std::vector<uint8_t>> BytesFromVariant(const VARIANT& value, size_t limit = SIZE_MAX);
// The element count of the byte array such a VARIANT holds (0 for a null array); nullopt for
// anything else.
std::optional<size_t> ByteArrayCapacity(const VARIANT& value);
// Copies `length` bytes to the start of the caller's byte array that `value` holds. False, with
// nothing written, unless it is such an array of at least `length` elements.
bool CopyBytesIntoVariant(const VARIANT& value, const uint8_t* bytes, size_t length);

}  // namespace platform
