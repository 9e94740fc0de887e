// Dispatch tables: OPOS names bound to member functions, and an IDispatch base that answers
// through them. Control objects call service objects by name (GetIDsOfNames, then Invoke), so
// the table is what a service object offers to the world.
//
//   class CScanner : public platform::DispatchObject<CScanner> {
//   public:
//       static const platform::DispatchTable<CScanner>& Dispatch();
//       long OpenService(const std::string& deviceClass, const std::string& deviceName, IDispatch* co);
//       ...
//   };
//   const platform::DispatchTable<CScanner>& CScanner::Dispatch() {
//       static const platform::DispatchTable<CScanner> table{
//           platform::DispMethod(L"OpenService", &CScanner::OpenService), ...};
//       return table;
//   }
//
// Argument types a bound member may take: long, bool, BSTR, std::string (ANSI text, by value or
// const reference), IDispatch*, const VARIANT&, and the by-reference forms long*, BSTR*,
// std::string* and VARIANT*, and CY (currency). A by-reference argument passed by value (as a script may) is
// given to the member as a local copy and not written back. Results: void, long, bool, std::string (ANSI),
// std::wstring, CY.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ServerModule.h"
#include "platform/com/Variant.h"
#include "platform/win32/Strings.h"

namespace platform {

namespace dispatch_detail {

// Follows VT_BYREF|VT_VARIANT to the variant it points at.
const VARIANT& Deref(const VARIANT& value);
HRESULT ChangeType(const VARIANT& value, VARTYPE type, UniqueVariant& out);
// Converts a caller's variant (an uninitialised one becomes 0 or the empty text) in place.
HRESULT ChangeInPlace(VARIANT& value, VARTYPE type);

template <class A>
struct Arg;

template <>
struct Arg<long> {
    long value = 0;
    HRESULT Load(VARIANT& v) {
        UniqueVariant converted;
        HRESULT hr = ChangeType(v, VT_I4, converted);
        if (SUCCEEDED(hr)) value = converted.Get()->lVal;
        return hr;
    }
    long Get() { return value; }
    void WriteBack() {}
};

template <>
struct Arg<bool> {
    bool value = false;
    HRESULT Load(VARIANT& v) {
        UniqueVariant converted;
        HRESULT hr = ChangeType(v, VT_BOOL, converted);
        if (SUCCEEDED(hr)) value = converted.Get()->boolVal != VARIANT_FALSE;
        return hr;
    }
    bool Get() { return value; }
    void WriteBack() {}
};

template <>
struct Arg<BSTR> {
    UniqueVariant converted;
    HRESULT Load(VARIANT& v) { return ChangeType(v, VT_BSTR, converted); }
    BSTR Get() { return converted.Get()->bstrVal; }
    void WriteBack() {}
};

template <>
struct Arg<std::string> {
    std::string value;
    HRESULT Load(VARIANT& v) {
        UniqueVariant converted;
        HRESULT hr = ChangeType(v, VT_BSTR, converted);
        if (SUCCEEDED(hr)) value = AnsiFromBstr(converted.Get()->bstrVal);
        return hr;
    }
    const std::string& Get() { return value; }
    void WriteBack() {}
};

template <>
struct Arg<IDispatch*> {
    IDispatch* value = nullptr;
    UniqueVariant converted;
    HRESULT Load(VARIANT& v) {
        const VARIANT& d = Deref(v);
        if (d.vt == VT_EMPTY || d.vt == VT_NULL) return S_OK;
        if (d.vt == VT_DISPATCH) {
            value = d.pdispVal;
            return S_OK;
        }
        if (d.vt == (VT_BYREF | VT_DISPATCH)) {
            value = d.ppdispVal != nullptr ? *d.ppdispVal : nullptr;
            return S_OK;
        }
        HRESULT hr = ChangeType(d, VT_DISPATCH, converted);
        if (SUCCEEDED(hr)) value = converted.Get()->pdispVal;
        return hr;
    }
    IDispatch* Get() { return value; }
    void WriteBack() {}
};

template <>
struct Arg<VARIANT> {
    const VARIANT* value = nullptr;
    HRESULT Load(VARIANT& v) {
        value = &Deref(v);
        return S_OK;
    }
    const VARIANT& Get() { return *value; }
    void WriteBack() {}
};

// A VARIANT passed by reference (VT_BYREF|VT_VARIANT): the member writes the caller's variant. A
// variant passed by value is given to the member as a local copy and not written back.
template <>
struct Arg<VARIANT*> {
    VARIANT* target = nullptr;
    UniqueVariant local;
    HRESULT Load(VARIANT& v) {
        if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal != nullptr) {
            target = v.pvarVal;
            return S_OK;
        }
        const HRESULT hr = ::VariantCopyInd(local.Get(), &v);
        target = local.Get();
        return hr;
    }
    VARIANT* Get() { return target; }
    void WriteBack() {}
};

template <>
struct Arg<long*> {
    long* target = nullptr;
    long local = 0;
    HRESULT Load(VARIANT& v) {
        if (v.vt == (VT_BYREF | VT_I4) && v.plVal != nullptr) {
            target = v.plVal;
            return S_OK;
        }
        // A Variant variable passed by reference takes the number, whatever it held before.
        if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal != nullptr &&
            SUCCEEDED(ChangeInPlace(*v.pvarVal, VT_I4))) {
            target = &v.pvarVal->lVal;
            return S_OK;
        }
        Arg<long> byValue;
        HRESULT hr = byValue.Load(v);
        local = byValue.value;
        target = &local;
        return hr;
    }
    long* Get() { return target; }
    void WriteBack() {}
};

template <>
struct Arg<BSTR*> {
    BSTR* target = nullptr;
    BSTR local = nullptr;  // owned; used when the caller passed the text by value
    Arg() = default;
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    ~Arg() {
        if (local != nullptr) ::SysFreeString(local);
    }
    HRESULT Load(VARIANT& v) {
        if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal != nullptr) {
            target = v.pbstrVal;
            return S_OK;
        }
        if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal != nullptr &&
            SUCCEEDED(ChangeInPlace(*v.pvarVal, VT_BSTR))) {
            target = &v.pvarVal->bstrVal;
            return S_OK;
        }
        UniqueVariant converted;
        HRESULT hr = ChangeType(v, VT_BSTR, converted);
        if (SUCCEEDED(hr)) {
            local = converted.Get()->bstrVal;
            converted.Get()->vt = VT_EMPTY;
        }
        target = &local;
        return hr;
    }
    BSTR* Get() { return target; }
    void WriteBack() {}
};

template <>
struct Arg<std::string*> {
    Arg<BSTR*> slot;
    std::string value;
    HRESULT Load(VARIANT& v) {
        HRESULT hr = slot.Load(v);
        if (SUCCEEDED(hr)) value = AnsiFromBstr(*slot.Get());
        return hr;
    }
    std::string* Get() { return &value; }
    void WriteBack() {
        UniqueBstr text = BstrFromAnsi(value);
        if (*slot.Get() != nullptr) ::SysFreeString(*slot.Get());
        *slot.Get() = text.Release();
    }
};

// A currency value (64-bit, four decimal places), as the scale's prices are.
template <>
struct Arg<CY> {
    CY value{};
    HRESULT Load(VARIANT& v) {
        UniqueVariant converted;
        HRESULT hr = ChangeType(v, VT_CY, converted);
        if (SUCCEEDED(hr)) value = converted.Get()->cyVal;
        return hr;
    }
    CY Get() { return value; }
    void WriteBack() {}
};

template <class A>
using ArgFor = Arg<std::conditional_t<std::is_same_v<std::decay_t<A>, VARIANT>, VARIANT, std::decay_t<A>>>;

inline void StoreResult(long value, VARIANT* result) {
    result->vt = VT_I4;
    result->lVal = value;
}
inline void StoreResult(bool value, VARIANT* result) {
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
inline void StoreResult(const std::string& value, VARIANT* result) {
    result->vt = VT_BSTR;
    result->bstrVal = BstrFromAnsi(value).Release();
}
inline void StoreResult(const std::wstring& value, VARIANT* result) {
    result->vt = VT_BSTR;
    result->bstrVal = BstrFromWide(value).Release();
}
inline void StoreResult(const CY& value, VARIANT* result) {
    result->vt = VT_CY;
    result->cyVal = value;
}

// Converts the arguments (DISPPARAMS holds them last first), calls, stores the result and writes
// the by-reference arguments back.
template <class T, class Fn, class R, class... A, size_t... I>
HRESULT Call(T& self, Fn fn, DISPPARAMS& params, VARIANT* result, UINT* argError, std::index_sequence<I...>) {
    constexpr UINT count = sizeof...(A);
    if (params.cArgs != count) return DISP_E_BADPARAMCOUNT;
    std::tuple<ArgFor<A>...> args;
    HRESULT hr = S_OK;
    [[maybe_unused]] auto load = [&](auto& arg, UINT index) {
        if (FAILED(hr)) return;
        hr = arg.Load(params.rgvarg[count - 1 - index]);
        if (FAILED(hr) && argError != nullptr) *argError = count - 1 - index;
    };
    (load(std::get<I>(args), static_cast<UINT>(I)), ...);
    if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    if constexpr (std::is_void_v<R>) {
        (self.*fn)(std::get<I>(args).Get()...);
    } else {
        R value = (self.*fn)(std::get<I>(args).Get()...);
        if (result != nullptr) StoreResult(value, result);
    }
    (std::get<I>(args).WriteBack(), ...);
    return S_OK;
}

}  // namespace dispatch_detail

template <class T>
using DispInvoker = std::function<HRESULT(T&, DISPPARAMS&, VARIANT*, UINT*)>;

template <class T>
struct DispatchEntry {
    const wchar_t* name = nullptr;
    DISPID id = 0;  // 0: numbered by position in the table
    DispInvoker<T> method;
    DispInvoker<T> get;
    DispInvoker<T> put;
};

// `fn` may be a member of T or of one of its bases (a service object's common methods live in its
// base class).
template <class T, class C, class R, class... A>
DispInvoker<T> MakeInvoker(R (C::*fn)(A...)) {
    static_assert(std::is_base_of_v<C, T>, "a member of the dispatching class or of its base");
    return [fn](T& self, DISPPARAMS& params, VARIANT* result, UINT* argError) {
        return dispatch_detail::Call<T, decltype(fn), R, A...>(self, fn, params, result, argError,
                                                               std::index_sequence_for<A...>());
    };
}
template <class T, class C, class R, class... A>
DispInvoker<T> MakeInvoker(R (C::*fn)(A...) const) {
    static_assert(std::is_base_of_v<C, T>, "a member of the dispatching class or of its base");
    return [fn](T& self, DISPPARAMS& params, VARIANT* result, UINT* argError) {
        return dispatch_detail::Call<const T, decltype(fn), R, A...>(self, fn, params, result, argError,
                                                                     std::index_sequence_for<A...>());
    };
}

// A method, called with DISPATCH_METHOD (or DISPATCH_PROPERTYGET, as some callers do).
template <class T, class Fn>
DispatchEntry<T> DispMethod(const wchar_t* name, Fn fn, DISPID id = 0) {
    return DispatchEntry<T>{name, id, MakeInvoker<T>(fn), nullptr, nullptr};
}
// A property with a getter and an optional setter (pass nullptr for read-only).
template <class T, class Get, class Put>
DispatchEntry<T> DispProperty(const wchar_t* name, Get get, Put put, DISPID id = 0) {
    DispatchEntry<T> entry{name, id, nullptr, MakeInvoker<T>(get), nullptr};
    if constexpr (!std::is_null_pointer_v<Put>) entry.put = MakeInvoker<T>(put);
    return entry;
}

// Names to members, looked up case-insensitively as OLE Automation does.
template <class T>
class DispatchTable {
  public:
    DispatchTable(std::initializer_list<DispatchEntry<T>> entries)
        : DispatchTable(std::vector<DispatchEntry<T>>(entries)) {}
    // Shared entries first (a service object's common methods), then the class's own.
    DispatchTable(std::vector<DispatchEntry<T>> shared, std::initializer_list<DispatchEntry<T>> own)
        : DispatchTable(Join(std::move(shared), own)) {}
    explicit DispatchTable(std::vector<DispatchEntry<T>> entries) : entries_(std::move(entries)) {
        DISPID next = 1;
        for (auto& entry : entries_) {
            if (entry.id == 0) entry.id = next;
            next = entry.id + 1;
        }
    }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
        if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        const DispatchEntry<T>* entry = Find(names[0]);
        if (entry == nullptr) return DISP_E_UNKNOWNNAME;
        ids[0] = entry->id;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;  // named arguments are not offered
    }

    HRESULT Invoke(T& self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) const {
        const DispatchEntry<T>* entry = Find(id);
        if (entry == nullptr) return DISP_E_MEMBERNOTFOUND;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        DISPPARAMS& args = params != nullptr ? *params : none;
        const DispInvoker<T>* invoker = Select(*entry, flags, args);
        if (invoker == nullptr || *invoker == nullptr) return DISP_E_MEMBERNOTFOUND;
        if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) == 0 && args.cNamedArgs != 0) {
            return DISP_E_NONAMEDARGS;
        }
        UniqueVariant scratch;
        if (result != nullptr) ::VariantInit(result);
        try {
            return (*invoker)(self, args, result != nullptr ? result : scratch.Get(), argError);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            if (exception != nullptr) {
                *exception = EXCEPINFO{};
                exception->scode = E_FAIL;
            }
            return DISP_E_EXCEPTION;
        }
    }

  private:
    static std::vector<DispatchEntry<T>> Join(std::vector<DispatchEntry<T>> shared,
                                              std::initializer_list<DispatchEntry<T>> own) {
        shared.insert(shared.end(), own.begin(), own.end());
        return shared;
    }
    const DispatchEntry<T>* Find(const wchar_t* name) const {
        if (name == nullptr) return nullptr;
        for (const auto& entry : entries_) {
            if (::CompareStringOrdinal(entry.name, -1, name, -1, TRUE) == CSTR_EQUAL) return &entry;
        }
        return nullptr;
    }
    const DispatchEntry<T>* Find(DISPID id) const {
        for (const auto& entry : entries_) {
            if (entry.id == id) return &entry;
        }
        return nullptr;
    }
    static const DispInvoker<T>* Select(const DispatchEntry<T>& entry, WORD flags, const DISPPARAMS& args) {
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (args.cNamedArgs != 1 || args.rgdispidNamedArgs == nullptr ||
                args.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
                return nullptr;
            }
            return &entry.put;
        }
        if (entry.method) return (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) ? &entry.method : nullptr;
        return (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) ? &entry.get : nullptr;
    }

    std::vector<DispatchEntry<T>> entries_;
};

// IUnknown and IDispatch for a class that offers a DispatchTable through its static Dispatch().
// The object counts towards the module's live objects; it is deleted when its last reference goes.
template <class T>
class DispatchObject : public IDispatch {
  public:
    DispatchObject() = default;
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    // Creates a T and answers the requested interface of it; the class-factory entry point.
    static HRESULT CreateInstance(REFIID iid, void** object) { return CreateWith(iid, object); }

    // The same for a T made from `args`.
    template <class... Args>
    static HRESULT CreateWith(REFIID iid, void** object, Args&&... args) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        T* instance = new (std::nothrow) T(std::forward<Args>(args)...);
        if (instance == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = instance->QueryInterface(iid, object);
        instance->Release();
        return hr;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            static_cast<T*>(this)->OffersInterface(iid)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            // Held once more while the class finishes, so a reference it takes and gives back
            // meanwhile does not delete it a second time.
            references_ = 1;
            static_cast<T*>(this)->OnFinalRelease();
            delete this;
        }
        return left;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return T::Dispatch().GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        return T::Dispatch().Invoke(*static_cast<T*>(this), id, flags, params, result, exception, argError);
    }

    // A class that also answers a dispinterface IID of its own overrides this.
    bool OffersInterface(REFIID) const { return false; }
    // Runs when the last reference goes, before the object is deleted: while the most derived class
    // is still whole. It must not hand the object out again.
    void OnFinalRelease() {}

  protected:
    virtual ~DispatchObject() = default;

  private:
    std::atomic<ULONG> references_{1};
    ServerObjectCount count_;
};

}  // namespace platform
