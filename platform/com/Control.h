// The interfaces a container needs of an ActiveX control, written once: a concrete control derives
// from ControlObject (or TableControl, below), describes itself in a ControlDescription and fills in
// the hooks it needs (its members, drawing, persisted properties, container freezes).
//
//   class CMyCtrl : public platform::TableControl<CMyCtrl> {
//   public:
//       CMyCtrl() : TableControl(Description()) {}
//       static const platform::ControlDescription& Description();
//       static const platform::DispatchTable<CMyCtrl>& Dispatch();  // DISPIDs as the type library's
//   protected:
//       void OnDraw(HDC dc, const RECT& bounds) override;
//       void ExchangeProperties(platform::PropertyExchange& exchange, long storedVersion) override;
//   };
//   // class factory: platform::ClassFactory::Create(&platform::CreateControl<CMyCtrl>, iid, object)
//
// Beside it: ControlRegistration.h (DllRegisterServer of the file), PropertyPage.h (a page that shows
// a dialog), and in the tests tests/harness/HeadlessContainer.h (a container that hosts a control).
//
// Offered: IDispatch (and the control's dispinterface IID) with names and GetTypeInfo from the type
// library, IOleObject, IOleControl, IViewObject and IViewObject2, IPersistStreamInit,
// IPersistPropertyBag, IConnectionPointContainer with one point for the event dispinterface,
// IProvideClassInfo and IProvideClassInfo2, ISpecifyPropertyPages.
//
// The type library is read from the control's own file (resource 1, as widl's .tlb is embedded).
// Apartment-threaded: every call arrives on the thread that created the control.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>

#include <atomic>
#include <new>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/EventConnection.h"
#include "platform/com/PropertyExchange.h"
#include "platform/com/ServerModule.h"

namespace platform {

struct ControlDescription {
    CLSID clsid;
    IID dispatchInterface;  // the control's dispinterface (the coclass's default interface)
    IID eventInterface;     // its event dispinterface (the coclass's default source)
    DWORD miscStatus;       // answered for every aspect; also what registration writes
    SIZE initialSize;       // pixels
    // Written first by every save and handed to ExchangeProperties on load.
    long persistVersion;
    std::vector<CLSID> propertyPages;
};

class ControlObject : public IDispatch,
                      public IOleObject,
                      public IOleControl,
                      public IViewObject2,
                      public IPersistStreamInit,
                      public IPersistPropertyBag,
                      public IConnectionPointContainer,
                      public IProvideClassInfo2,
                      public ISpecifyPropertyPages {
  public:
    ControlObject(const ControlObject&) = delete;
    ControlObject& operator=(const ControlObject&) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch: names and type information from the type library, calls to InvokeMember.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR container, LPCOLESTR object) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    // The activating verbs (primary, show, in-place and UI activation) and hide succeed: the control
    // has no window of its own to show, it asks the site to show it. Others: E_NOTIMPL (negative)
    // or OLEOBJ_S_INVALIDVERB (positive, done as the primary verb).
    STDMETHODIMP DoVerb(LONG verb, LPMSG message, IOleClientSite* site, LONG index, HWND parent,
                        LPCRECT position) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    // OLE_S_USEREG: the registered user type name holds.
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* name) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advises) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

    // IOleControl: no mnemonics; FreezeEvents goes to OnFreezeEvents.
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* message) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // IViewObject2: Draw of the content aspect goes to OnDraw.
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetInfo,
                      HDC dc, LPCRECTL bounds, LPCRECTL metafileBounds,
                      BOOL(STDMETHODCALLTYPE* keepGoing)(ULONG_PTR), ULONG_PTR keepGoingArgument) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                             HDC targetInfo, LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* cookie) override;
    STDMETHODIMP Unfreeze(DWORD cookie) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, LPSIZEL size) override;

    // IPersistStreamInit and IPersistPropertyBag (the form of the stream: PropertyExchange.h).
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IProvideClassInfo2: the coclass's type information; the event interface as default source.
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // See the hook of that name below (public so that CreateControl can ask).
    virtual HRESULT CreationResult() const { return S_OK; }

  protected:
    explicit ControlObject(const ControlDescription& description);
    virtual ~ControlObject();

    // --- What a concrete control supplies ---
    // Calls one of its members; `id` is as the type library declares it.
    virtual HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* exception, UINT* argError) = 0;
    // Paints the content into `bounds` (device units of `dc`). Default: nothing.
    virtual void OnDraw(HDC dc, const RECT& bounds);
    // Names its persisted properties (PropertyExchange.h). The extent and the version are the
    // base's; on load `storedVersion` is the version the saved data was written with (use it to
    // convert older data), on save and reset it is the current one. Default: none.
    virtual void ExchangeProperties(PropertyExchange& exchange, long storedVersion);
    // The container froze (true) or thawed (false) the control's events (IOleControl::FreezeEvents,
    // called once per freeze and per thaw, so they nest). The base does not hold events back while
    // frozen; a control that must, does so here. Default: nothing.
    virtual void OnFreezeEvents(bool freeze);
    // CreationResult() (public, above): a control whose construction could not finish (a window it
    // needs could not be made, say) answers the failure; CreateControl then answers it and the
    // control is gone. Default: S_OK.

    // --- What the base offers a concrete control ---
    // Fires an event of the event interface to every advised sink; `args` first to last, by-
    // reference ones made with ByRef() (what a handler writes is in the caller's variable on
    // return). Answers how many sinks took it.
    int FireEvent(DISPID id, const std::vector<VARIANT>& args = {});
    // The control's size in pixels of the screen, and a change of it (kept as the extent).
    SIZE SizeInPixels() const;
    void SetSizeInPixels(SIZE size);
    // Marks the persisted state as changed since the last save.
    void SetModified() { dirty_ = true; }
    IOleClientSite* ClientSite() const { return site_.Get(); }
    const ControlDescription& Description() const { return description_; }

  private:
    HRESULT LoadTypeLibrary();
    HRESULT TypeInfoOf(const GUID& guid, ITypeInfo** info);
    // Version, extent, then the control's own properties.
    bool Exchange(PropertyExchange& exchange);

    const ControlDescription& description_;
    std::atomic<ULONG> references_{1};
    ServerObjectCount count_;
    ComPtr<ITypeLib> typeLibrary_;
    ComPtr<ITypeInfo> dispatchInfo_;
    ComPtr<IOleClientSite> site_;
    ComPtr<IOleAdviseHolder> oleAdvise_;
    ComPtr<IAdviseSink> viewAdvise_;
    DWORD viewAdviseAspects_ = 0;
    DWORD viewAdviseFlags_ = 0;
    SIZEL extent_{};  // HIMETRIC
    bool dirty_ = false;
    EventConnectionPoint events_;
};

// A control whose members are a DispatchTable (Dispatch.h) given by T::Dispatch(), with each
// entry's id the DISPID that the type library declares.
template <class T>
class TableControl : public ControlObject {
  protected:
    using ControlObject::ControlObject;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         UINT* argError) override {
        return T::Dispatch().Invoke(*static_cast<T*>(this), id, flags, params, result, exception, argError);
    }
};

// The class-factory entry point of a control T that is default-constructible.
template <class T>
HRESULT CreateControl(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    T* control = new (std::nothrow) T();
    if (control == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = control->CreationResult();
    if (SUCCEEDED(hr)) hr = control->QueryInterface(iid, object);
    control->Release();
    return hr;
}

}  // namespace platform
