/*
 * Implements an in-process dispatch object that test programs create through a class object
 * registered only for the running process. It also holds RAII helpers that register that class
 * object and a ProgID key, and undo both on destruction. Late-bound callers resolve member names
 * through GetIDsOfNames and reach Invoke, which runs the methods, keeps the opened name, the last
 * event text and the enabled flag, and raises events. Events go to at most one sink, attached
 * through the object's own connection point and called from Fire before the raising method
 * returns. Type information comes from the type library embedded in the running program, not from
 * IDispatch.
 */
#include "tests/forms/FormsTestControl.h"

#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win32/Strings.h"

namespace formstest {

namespace {

// Class identifier under which the class object is registered and which GetClassInfo looks up in
// the embedded type library.
const CLSID kClassId = {0x5E0C7A52, 0x3B1D, 0x4F6A, {0x9C, 0x2E, 0x7D, 0x41, 0xA8, 0xB0, 0xF6, 0x14}};
// Event interface identifier: FindConnectionPoint accepts only it, and Advise asks the sink for
// it.
const IID kEventsId = {0x5E0C7A52, 0x3B1D, 0x4F6A, {0x9C, 0x2E, 0x7D, 0x41, 0xA8, 0xB0, 0xF6, 0x13}};

// Dispatch ids of the members, numbered from 1 in declaration order; Invoke switches on them and
// kNames maps names onto them.
enum Member : DISPID {
    kOpen = 1,
    kDirectIO,
    kRaiseDataEvent,
    kRaiseErrorEvent,
    kRaiseDirectIOEvent,
    kDeviceEnabled,
    kOpenedName,
    kLastText,
};
struct Name {
    const wchar_t* name;
    DISPID id;
};
// Name table searched by GetIDsOfNames with a case-insensitive comparison, so "open" and "OPEN"
// both resolve to kOpen.
const Name kNames[] = {{L"Open", kOpen},
                       {L"DirectIO", kDirectIO},
                       {L"RaiseDataEvent", kRaiseDataEvent},
                       {L"RaiseErrorEvent", kRaiseErrorEvent},
                       {L"RaiseDirectIOEvent", kRaiseDirectIOEvent},
                       {L"DeviceEnabled", kDeviceEnabled},
                       {L"OpenedName", kOpenedName},
                       {L"LastText", kLastText}};
// Dispatch ids the sink's Invoke receives for the three events Fire raises.
enum Event : DISPID { kDataEvent = 1, kDirectIOEvent = 2, kErrorEvent = 3 };

// Argument `index` (first to last) of a call.
VARIANT& ArgumentAt(DISPPARAMS* params, UINT index) {
    // DISPPARAMS stores arguments in reverse, so with three arguments index 0 maps to rgvarg[2]
    // and index 2 to rgvarg[0]; the index must be below cArgs.
    return params->rgvarg[params->cArgs - 1 - index];
}

// Reads argument `index` as a 32-bit integer through a VT_I4 conversion, so a string "5" or a
// short 5 both give 5.
long LongAt(DISPPARAMS* params, UINT index) {
    VARIANT converted;
    ::VariantInit(&converted);
    ::VariantChangeType(&converted, &ArgumentAt(params, index), 0, VT_I4);
    return converted.lVal;
}

// One object serves as dispatch object, connection-point container and its single connection
// point, so every interface shares one reference count and one sink.
class TestControl final : public IDispatch,
                          public IConnectionPointContainer,
                          public IConnectionPoint,
                          public IProvideClassInfo {
  public:
    // Hands out each of the four interfaces from the same object; IUnknown and IDispatch share one
    // pointer, which keeps identity comparisons on IUnknown consistent.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
        } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
            *object = static_cast<IConnectionPointContainer*>(this);
        } else if (IsEqualIID(iid, IID_IConnectionPoint)) {
            *object = static_cast<IConnectionPoint*>(this);
        } else if (IsEqualIID(iid, IID_IProvideClassInfo)) {
            *object = static_cast<IProvideClassInfo*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // Each successful query adds a reference the caller must release.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    // The count is atomic, and the decrement that reaches zero deletes the object; the returned
    // count is a local copy, so no member is touched after deletion.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    // No type information through IDispatch: the count is 0 and every index is rejected, so
    // callers bind by name through GetIDsOfNames, and GetClassInfo is the way to the type library.
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    // Resolves only the first name, and any further names stay DISPID_UNKNOWN; an unknown member
    // gives DISP_E_UNKNOWNNAME with every id unknown.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        for (const Name& entry : kNames) {
            if (count > 0 && ::lstrcmpiW(names[0], entry.name) == 0) {
                ids[0] = entry.id;
                return S_OK;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        // Callers that want no result pass null; results are then written into this local and
        // dropped.
        VARIANT ignored;
        if (result == nullptr) result = &ignored;
        ::VariantInit(result);
        switch (id) {
            case kOpen: {
                // Open(name) converts its one argument to text and keeps it for OpenedName. It
                // returns 109 when the name is "NoSuchDevice" and 0 otherwise.
                if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
                VARIANT text;
                ::VariantInit(&text);
                ::VariantChangeType(&text, &ArgumentAt(params, 0), 0, VT_BSTR);
                opened_ = platform::AnsiFromBstr(text.bstrVal);
                ::VariantClear(&text);
                *result = platform::ByValue(opened_ == "NoSuchDevice" ? 109 : 0);
                return S_OK;
            }
            // DirectIO(command, data, text), with data and text by reference, adds command to data
            // and replaces text, so (5, 10, "x") leaves data 15 and text "Reply to x"; the old
            // string is freed before the new one is stored.
            case kDirectIO: {
                if (params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
                VARIANT& data = ArgumentAt(params, 1);
                VARIANT& text = ArgumentAt(params, 2);
                // Only a by-reference long and a by-reference string are accepted, since both are
                // written back through their pointers.
                if (data.vt != (VT_BYREF | VT_I4) || text.vt != (VT_BYREF | VT_BSTR))
                    return DISP_E_TYPEMISMATCH;
                *data.plVal += LongAt(params, 0);
                const std::string reply = "Reply to " + platform::AnsiFromBstr(*text.pbstrVal);
                ::SysFreeString(*text.pbstrVal);
                *text.pbstrVal = platform::BstrFromAnsi(reply).Release();
                *result = platform::ByValue(0);
                return S_OK;
            }
            // Raises the data event with the call's first argument as its one value.
            case kRaiseDataEvent: {
                VARIANT args[] = {platform::ByValue(LongAt(params, 0))};
                Fire(kDataEvent, args, 1);
                return S_OK;
            }
            // Raises the error event with the call's three arguments in order, then a by-reference
            // response. args is listed last first, so args[0] is the response and args[3] the
            // first argument. Whatever the handler leaves in the response is returned, and it
            // stays 12 when no sink is connected or the handler leaves it alone.
            case kRaiseErrorEvent: {
                long response = 12;  // retry, until the handler answers otherwise
                VARIANT args[] = {platform::ByRef(&response), platform::ByValue(LongAt(params, 2)),
                                  platform::ByValue(LongAt(params, 1)), platform::ByValue(LongAt(params, 0))};
                Fire(kErrorEvent, args, 4);
                *result = platform::ByValue(response);
                return S_OK;
            }
            // Raises the direct-IO event with the call's first argument, then data starting at 1
            // and text starting at "in", both by reference. Afterwards the text is kept for
            // LastText and data is returned, so a handler that sets 7 and "out" makes the call
            // return 7 and LastText read "out".
            case kRaiseDirectIOEvent: {
                long data = 1;
                BSTR text = platform::BstrFromAnsi("in").Release();
                VARIANT args[] = {platform::ByRef(&text), platform::ByRef(&data),
                                  platform::ByValue(LongAt(params, 0))};
                Fire(kDirectIOEvent, args, 3);
                lastText_ = platform::AnsiFromBstr(text);
                ::SysFreeString(text);
                *result = platform::ByValue(data);
                return S_OK;
            }
            // A put stores any nonzero value as enabled; any other call reads the flag back as a
            // VARIANT Boolean.
            case kDeviceEnabled:
                if (flags & DISPATCH_PROPERTYPUT) {
                    enabled_ = LongAt(params, 0) != 0;
                    return S_OK;
                }
                result->vt = VT_BOOL;
                result->boolVal = enabled_ ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            // Returns a new string the caller owns; it is empty before any Open.
            case kOpenedName:
                result->vt = VT_BSTR;
                result->bstrVal = platform::BstrFromAnsi(opened_).Release();
                return S_OK;
            case kLastText:
                result->vt = VT_BSTR;
                result->bstrVal = platform::BstrFromAnsi(lastText_).Release();
                return S_OK;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

    // IConnectionPointContainer: one connection point, for the event interface.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // The object is its own and only connection point, so the reference added here is on the same
    // count as all others.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        *point = nullptr;
        if (!IsEqualIID(iid, kEventsId)) return CONNECT_E_NOCONNECTION;
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }

    // IConnectionPoint: one sink at a time.
    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        *iid = kEventsId;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override {
        *container = this;
        AddRef();
        return S_OK;
    }
    // Allows one sink at a time, and a second Advise fails until Unadvise. The sink must answer
    // the event interface id; that pointer is kept as IDispatch for Fire, and the cookie is always
    // 1.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        if (sink_) return CONNECT_E_ADVISELIMIT;
        if (FAILED(sink->QueryInterface(kEventsId, sink_.ReceiveVoid()))) return CONNECT_E_CANNOTCONNECT;
        *cookie = 1;
        return S_OK;
    }
    // Only cookie 1 with a sink attached disconnects; clearing the sink lets a new Advise succeed.
    STDMETHODIMP Unadvise(DWORD cookie) override {
        if (cookie != 1 || !sink_) return CONNECT_E_NOCONNECTION;
        sink_.Reset();
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // IProvideClassInfo: the class from the type library in the test program's resources.
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override {
        *info = nullptr;
        // A null module handle names the running program, whose resources hold the type library;
        // REGKIND_NONE loads it without registering it.
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        platform::ComPtr<ITypeLib> library;
        HRESULT hr = ::LoadTypeLibEx(path, REGKIND_NONE, library.Receive());
        if (FAILED(hr)) return hr;
        // Looks up the coclass by the class id; this fails if the embedded library lacks it.
        return library->GetTypeInfoOfGuid(kClassId, info);
    }

  private:
    // The destructor is private, so the object is deleted only by Release.
    ~TestControl() = default;
    // `args` are last first, as DISPPARAMS holds them.
    void Fire(DISPID event, VARIANT* args, UINT count) {
        // With no sink connected the event is dropped, and by-reference arguments keep their
        // starting values.
        if (!sink_) return;
        platform::ComPtr<IDispatch> sink = sink_;  // a handler may disconnect meanwhile
        // No named arguments are sent and no return value is asked for, so only by-reference
        // arguments carry answers back.
        DISPPARAMS params = {args, nullptr, count, 0};
        sink->Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                     nullptr);
    }

    // Starts at 1: the reference created by new belongs to the creator, here the ComPtr in
    // CreateInstance.
    std::atomic<ULONG> references_{1};
    // Connected sink, empty when none; Advise fills it and Unadvise clears it.
    platform::ComPtr<IDispatch> sink_;
    std::string opened_;
    std::string lastText_;
    bool enabled_ = false;
};

// Class object handed to CoRegisterClassObject; each CreateInstance makes a new control.
class Factory : public IClassFactory {
  public:
    // Hands out itself without counting, which matches its fixed reference counts.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: lives as long as the program.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        // Aggregation is refused.
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // The ComPtr holds the creation reference and QueryInterface adds the caller's, so once
        // the ComPtr goes out of scope only the caller's remains; after a failed query none
        // remains and the object is freed.
        auto control = platform::ComPtr<IDispatch>::Adopt(new TestControl());
        return control->QueryInterface(iid, object);
    }
    // Locking is not tracked, because the factory is a static object.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// Static instance whose address is registered; it outlives every registration.
Factory factory;

// Same ProgID text as kProgId in the header, as a wide string for the registry calls.
constexpr const wchar_t* kProgIdKey = L"Tallyra.FormsTestControl";

}  // namespace

// Registers the factory for in-process creation from this thread, for any number of creations. On
// failure the cookie is 0, which Registered reports and the destructor skips.
ClassObjectRegistration::ClassObjectRegistration() {
    if (FAILED(::CoRegisterClassObject(kClassId, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                       &cookie_))) {
        cookie_ = 0;
    }
}

ClassObjectRegistration::~ClassObjectRegistration() {
    if (cookie_ != 0) ::CoRevokeClassObject(cookie_);
}

// Writes the class id, as braced text, as the default value of the ProgID's CLSID subkey under the
// classes root, creating both keys; StringFromGUID2 writes 38 characters plus a terminator, which
// fits the 64-character buffer.
ProgIdRegistration::ProgIdRegistration() {
    wchar_t classId[64] = {};
    ::StringFromGUID2(kClassId, classId, 64);
    const std::wstring key = std::wstring(kProgIdKey) + L"\\CLSID";
    // The size is in bytes without the terminator, and Registered reflects only whether this write
    // succeeded.
    registered_ = ::RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, classId,
                                 static_cast<DWORD>(::lstrlenW(classId) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Deletes the subkey before its parent, since RegDeleteKeyW cannot delete a key that still has
// subkeys; this runs even if the write failed.
ProgIdRegistration::~ProgIdRegistration() {
    const std::wstring key = std::wstring(kProgIdKey) + L"\\CLSID";
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, kProgIdKey);
}

}  // namespace formstest
