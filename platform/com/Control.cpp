/*
 * A base OLE control: one object answers IDispatch, IOleObject, IOleControl, IViewObject2, stream
 * and property-bag persistence, one connection point, class info and property pages, all described
 * by its ControlDescription. The extent is kept in HIMETRIC units and converted to and from pixels
 * with the screen's DPI. Stream loading and saving, property-bag loading and saving, and InitNew
 * all run Exchange, which handles the version and extent fields and then the concrete control's
 * ExchangeProperties. The concrete control overrides InvokeMember, OnDraw, ExchangeProperties and
 * OnFreezeEvents, and raises events through FireEvent.
 */
#include "platform/com/Control.h"

#include <olectl.h>

namespace platform {
namespace {

// A HIMETRIC unit is 0.01 mm, so an inch of 25.4 mm is 2540 of them.
constexpr long kHimetricPerInch = 2540;

// Pixels per logical inch of the screen; 96 when there is no screen to ask.
SIZE ScreenDpi() {
    SIZE dpi{96, 96};
    if (HDC screen = ::GetDC(nullptr)) {
        const int x = ::GetDeviceCaps(screen, LOGPIXELSX);
        const int y = ::GetDeviceCaps(screen, LOGPIXELSY);
        // A non-positive answer from the device keeps the 96 default for that axis.
        if (x > 0) dpi.cx = x;
        if (y > 0) dpi.cy = y;
        ::ReleaseDC(nullptr, screen);
    }
    return dpi;
}

// At 96 DPI, 100 pixels become MulDiv(100, 2540, 96) = 2645.83, which MulDiv rounds to 2646.
SIZEL HimetricFromPixels(SIZE pixels) {
    const SIZE dpi = ScreenDpi();
    return {::MulDiv(pixels.cx, kHimetricPerInch, dpi.cx), ::MulDiv(pixels.cy, kHimetricPerInch, dpi.cy)};
}

// The inverse: 2646 HIMETRIC at 96 DPI comes back as 100 pixels.
SIZE PixelsFromHimetric(SIZEL extent) {
    const SIZE dpi = ScreenDpi();
    return {::MulDiv(extent.cx, dpi.cx, kHimetricPerInch), ::MulDiv(extent.cy, dpi.cy, kHimetricPerInch)};
}

template <class I, class C>
bool Offer(REFIID asked, REFIID offered, C* self, void** object) {
    if (!IsEqualIID(asked, offered)) return false;
    *object = static_cast<I*>(self);
    return true;
}

}  // namespace

// The extent starts at the description's initial size in pixels, converted with the screen DPI at
// construction.
ControlObject::ControlObject(const ControlDescription& description)
    : description_(description),
      extent_(HimetricFromPixels(description.initialSize)),
      events_(*this, description.eventInterface) {}

ControlObject::~ControlObject() = default;

// --- IUnknown ---

STDMETHODIMP ControlObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The control's own dispatch interface is answered with the IDispatch pointer, so IDispatch
    // and that interface share one vtable.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, description_.dispatchInterface)) {
        *object = static_cast<IDispatch*>(this);
    }
    // The chain stops at the first match. IPersist is answered through IPersistStreamInit.
    const bool found = *object != nullptr || Offer<IDispatch>(iid, IID_IDispatch, this, object) ||
                       Offer<IOleObject>(iid, IID_IOleObject, this, object) ||
                       Offer<IOleControl>(iid, IID_IOleControl, this, object) ||
                       Offer<IViewObject>(iid, IID_IViewObject, this, object) ||
                       Offer<IViewObject2>(iid, IID_IViewObject2, this, object) ||
                       Offer<IPersistStreamInit>(iid, IID_IPersist, this, object) ||
                       Offer<IPersistStreamInit>(iid, IID_IPersistStreamInit, this, object) ||
                       Offer<IPersistPropertyBag>(iid, IID_IPersistPropertyBag, this, object) ||
                       Offer<IConnectionPointContainer>(iid, IID_IConnectionPointContainer, this, object) ||
                       Offer<IProvideClassInfo>(iid, IID_IProvideClassInfo, this, object) ||
                       Offer<IProvideClassInfo2>(iid, IID_IProvideClassInfo2, this, object) ||
                       Offer<ISpecifyPropertyPages>(iid, IID_ISpecifyPropertyPages, this, object);
    if (!found) return E_NOINTERFACE;
    // Exactly one AddRef for whichever interface was found.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ControlObject::AddRef() {
    return ++references_;
}

STDMETHODIMP_(ULONG) ControlObject::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        // Held once more while the control is destroyed, so that a reference taken and given back
        // meanwhile (its connection point, a sink) does not delete it a second time.
        references_ = 1;
        delete this;
    }
    return left;
}

// --- IDispatch ---

HRESULT ControlObject::LoadTypeLibrary() {
    // The library is loaded once from the module file without registering it (REGKIND_NONE). The
    // cache is filled only when the library and its dispatch type info are both found, so a
    // failure is retried on the next call.
    if (typeLibrary_) return S_OK;
    const std::wstring path = ServerModule::Path();
    if (path.empty()) return TYPE_E_CANTLOADLIBRARY;
    ComPtr<ITypeLib> library;
    HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Receive());
    ComPtr<ITypeInfo> dispatch;
    if (SUCCEEDED(hr)) hr = library->GetTypeInfoOfGuid(description_.dispatchInterface, dispatch.Receive());
    if (FAILED(hr)) return hr;
    typeLibrary_ = std::move(library);
    dispatchInfo_ = std::move(dispatch);
    return S_OK;
}

// Serves both the dispatch interface's type info and the class's coclass info.
HRESULT ControlObject::TypeInfoOf(const GUID& guid, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    const HRESULT hr = LoadTypeLibrary();
    return FAILED(hr) ? hr : typeLibrary_->GetTypeInfoOfGuid(guid, info);
}

STDMETHODIMP ControlObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP ControlObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return TypeInfoOf(description_.dispatchInterface, info);
}

STDMETHODIMP ControlObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // IDispatch requires IID_NULL here; anything else is answered DISP_E_UNKNOWNINTERFACE.
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    const HRESULT hr = LoadTypeLibrary();
    if (FAILED(hr)) return hr;
    return dispatchInfo_->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP ControlObject::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // The call goes to the concrete control's InvokeMember; the locale is not passed on.
    return InvokeMember(id, flags, params, result, exception, argError);
}

// --- IOleObject ---

STDMETHODIMP ControlObject::SetClientSite(IOleClientSite* site) {
    // The ComPtr constructor takes a new reference and the previous site is released; a null site
    // clears it.
    site_ = ComPtr<IOleClientSite>(site);
    return S_OK;
}

STDMETHODIMP ControlObject::GetClientSite(IOleClientSite** site) {
    if (site == nullptr) return E_POINTER;
    *site = site_.Get();
    if (*site != nullptr) (*site)->AddRef();
    return S_OK;
}

STDMETHODIMP ControlObject::SetHostNames(LPCOLESTR, LPCOLESTR) {
    return S_OK;
}

STDMETHODIMP ControlObject::Close(DWORD saveOption) {
    // The site is asked to save only for the save-if-dirty and prompt-save options, and only when
    // the control is dirty and has a site; advise sinks are told of the close in every case.
    const bool save = saveOption == OLECLOSE_SAVEIFDIRTY || saveOption == OLECLOSE_PROMPTSAVE;
    if (save && dirty_ && site_) site_->SaveObject();
    if (oleAdvise_) oleAdvise_->SendOnClose();
    return S_OK;
}

STDMETHODIMP ControlObject::SetMoniker(DWORD, IMoniker*) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlObject::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ControlObject::InitFromData(IDataObject*, BOOL, DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlObject::GetClipboardData(DWORD, IDataObject** data) {
    if (data != nullptr) *data = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ControlObject::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT) {
    // Hide does nothing; primary, show and the two activate verbs show the object; any other
    // negative verb is E_NOTIMPL. Any positive verb is shown too but answered
    // OLEOBJ_S_INVALIDVERB; verb 1, for example, calls ShowObject and returns that status.
    switch (verb) {
        case OLEIVERB_HIDE:
            return S_OK;
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            break;
        default:
            if (verb < 0) return E_NOTIMPL;
            break;
    }
    // A site passed with the verb takes precedence over the stored one.
    IOleClientSite* showing = site != nullptr ? site : site_.Get();
    if (showing != nullptr) showing->ShowObject();
    return verb > 0 ? OLEOBJ_S_INVALIDVERB : S_OK;
}

STDMETHODIMP ControlObject::EnumVerbs(IEnumOLEVERB** verbs) {
    // The verbs and the user type come from the registry entries of the class.
    return ::OleRegEnumVerbs(description_.clsid, verbs);
}

STDMETHODIMP ControlObject::Update() {
    return S_OK;
}

STDMETHODIMP ControlObject::IsUpToDate() {
    return S_OK;
}

STDMETHODIMP ControlObject::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

STDMETHODIMP ControlObject::GetUserType(DWORD form, LPOLESTR* name) {
    return ::OleRegGetUserType(description_.clsid, form, name);
}

STDMETHODIMP ControlObject::SetExtent(DWORD aspect, SIZEL* size) {
    if (size == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    // SetModified is called only when the size actually changes.
    if (size->cx != extent_.cx || size->cy != extent_.cy) SetModified();
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP ControlObject::GetExtent(DWORD aspect, SIZEL* size) {
    if (size == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *size = extent_;
    return S_OK;
}

STDMETHODIMP ControlObject::Advise(IAdviseSink* sink, DWORD* connection) {
    if (connection == nullptr) return E_POINTER;
    *connection = 0;
    // The OLE advise holder is created on the first Advise.
    if (!oleAdvise_) {
        const HRESULT hr = ::CreateOleAdviseHolder(oleAdvise_.Receive());
        if (FAILED(hr)) return hr;
    }
    return oleAdvise_->Advise(sink, connection);
}

STDMETHODIMP ControlObject::Unadvise(DWORD connection) {
    // Before any Advise there is no holder, and no connection can be removed.
    return oleAdvise_ ? oleAdvise_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP ControlObject::EnumAdvise(IEnumSTATDATA** advises) {
    if (advises == nullptr) return E_POINTER;
    *advises = nullptr;
    // With no holder yet, S_OK is answered with a null enumerator.
    return oleAdvise_ ? oleAdvise_->EnumAdvise(advises) : S_OK;
}

STDMETHODIMP ControlObject::GetMiscStatus(DWORD, DWORD* status) {
    if (status == nullptr) return E_POINTER;
    *status = description_.miscStatus;
    return S_OK;
}

STDMETHODIMP ControlObject::SetColorScheme(LOGPALETTE*) {
    return E_NOTIMPL;
}

// --- IOleControl ---

STDMETHODIMP ControlObject::GetControlInfo(CONTROLINFO* info) {
    if (info == nullptr) return E_POINTER;
    // The control offers no keyboard accelerators.
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP ControlObject::OnMnemonic(MSG*) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlObject::OnAmbientPropertyChange(DISPID) {
    return S_OK;
}

STDMETHODIMP ControlObject::FreezeEvents(BOOL freeze) {
    OnFreezeEvents(freeze != FALSE);
    return S_OK;
}

// --- IViewObject2 ---

STDMETHODIMP ControlObject::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                                 LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    // Only the drawing DC and bounds are used; the target device and its information context are
    // ignored.
    if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
    const RECT rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
    OnDraw(dc, rect);
    return S_OK;
}

STDMETHODIMP ControlObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
    if (colors == nullptr) return E_POINTER;
    *colors = nullptr;
    // S_FALSE: the control has no colour set.
    return S_FALSE;
}

STDMETHODIMP ControlObject::Freeze(DWORD, LONG, void*, DWORD* cookie) {
    if (cookie != nullptr) *cookie = 0;
    return E_NOTIMPL;
}

STDMETHODIMP ControlObject::Unfreeze(DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlObject::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    // Holds one view sink at a time; a new call replaces the previous sink, and a null sink clears
    // it.
    viewAdvise_ = ComPtr<IAdviseSink>(sink);
    viewAdviseAspects_ = aspects;
    viewAdviseFlags_ = flags;
    return S_OK;
}

STDMETHODIMP ControlObject::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects != nullptr) *aspects = viewAdviseAspects_;
    if (flags != nullptr) *flags = viewAdviseFlags_;
    if (sink != nullptr) {
        *sink = viewAdvise_.Get();
        if (*sink != nullptr) (*sink)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP ControlObject::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    // lindex and the target device are ignored; the content extent is the only one.
    return GetExtent(aspect, size);
}

// --- IPersistStreamInit, IPersistPropertyBag ---

bool ControlObject::Exchange(PropertyExchange& exchange) {
    long version = description_.persistVersion;
    // When saving, the current persistVersion is written; when loading, `version` takes whatever
    // the data holds.
    exchange.Number(L"_Version", version, description_.persistVersion);
    const SIZEL initial = HimetricFromPixels(description_.initialSize);
    long width = extent_.cx;
    // The extent goes through locals and is stored back, so a load replaces extent_, while a save
    // writes it back unchanged.
    long height = extent_.cy;
    exchange.Number(L"_ExtentX", width, initial.cx);
    exchange.Number(L"_ExtentY", height, initial.cy);
    extent_ = {width, height};
    // When loading, ExchangeProperties receives the stored version so the concrete control can
    // read older layouts; when saving, it receives the current one.
    ExchangeProperties(exchange, exchange.Loading() ? version : description_.persistVersion);
    return exchange.Good();
}

STDMETHODIMP ControlObject::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = description_.clsid;
    return S_OK;
}

STDMETHODIMP ControlObject::IsDirty() {
    return dirty_ ? S_OK : S_FALSE;
}

STDMETHODIMP ControlObject::Load(LPSTREAM stream) {
    if (stream == nullptr) return E_POINTER;
    std::vector<uint8_t> bytes;
    try {
        HRESULT hr = ReadFieldBlock(*stream, bytes);
        if (FAILED(hr)) return hr;
        FieldLoadExchange exchange(bytes.data(), bytes.size());
        dirty_ = false;
        // The load is answered E_FAIL when the exchange reports it did not go well.
        return Exchange(exchange) ? S_OK : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP ControlObject::Save(LPSTREAM stream, BOOL clearDirty) {
    if (stream == nullptr) return E_POINTER;
    try {
        FieldSaveExchange exchange;
        // Exchange's result is not checked here; the write's HRESULT is answered, and the dirty
        // flag is cleared only when the write succeeded and clearDirty was asked for.
        Exchange(exchange);
        const HRESULT hr = WriteFieldBlock(*stream, exchange.Bytes());
        if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP ControlObject::GetSizeMax(ULARGE_INTEGER* size) {
    if (size == nullptr) return E_POINTER;
    try {
        FieldSaveExchange exchange;
        Exchange(exchange);
        // The saved field bytes plus 4.
        size->QuadPart = 4 + exchange.Bytes().size();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP ControlObject::InitNew() {
    ResetExchange exchange;
    Exchange(exchange);
    // InitNew gives a new control that is not dirty.
    dirty_ = false;
    return S_OK;
}

STDMETHODIMP ControlObject::Load(IPropertyBag* bag, IErrorLog* log) {
    if (bag == nullptr) return E_POINTER;
    try {
        // Only loading passes the error log to the exchange.
        BagExchange exchange(PropertyExchange::Direction::kLoad, *bag, log);
        dirty_ = false;
        return Exchange(exchange) ? S_OK : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP ControlObject::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    if (bag == nullptr) return E_POINTER;
    try {
        BagExchange exchange(PropertyExchange::Direction::kSave, *bag);
        // Unlike the stream Save, a failed exchange is answered E_FAIL, and the dirty flag is
        // kept.
        if (!Exchange(exchange)) return E_FAIL;
        if (clearDirty) dirty_ = false;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// --- IConnectionPointContainer ---

STDMETHODIMP ControlObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return EnumerateConnectionPoints({&events_}, points);
}

STDMETHODIMP ControlObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    // Only the description's event interface has a connection point; the member events_ is handed
    // out with AddRef.
    if (!IsEqualIID(iid, description_.eventInterface)) return CONNECT_E_NOCONNECTION;
    *point = &events_;
    events_.AddRef();
    return S_OK;
}

// --- IProvideClassInfo2 ---

STDMETHODIMP ControlObject::GetClassInfo(ITypeInfo** info) {
    // Looks up the coclass entry of the description's CLSID in the embedded type library.
    return TypeInfoOf(description_.clsid, info);
}

STDMETHODIMP ControlObject::GetGUID(DWORD kind, GUID* guid) {
    if (guid == nullptr) return E_POINTER;
    // Only the default source dispatch interface is supported; any other kind gives GUID_NULL and
    // E_INVALIDARG.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = description_.eventInterface;
    return S_OK;
}

// --- ISpecifyPropertyPages ---

STDMETHODIMP ControlObject::GetPages(CAUUID* pages) {
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    const auto& ids = description_.propertyPages;
    if (ids.empty()) return S_OK;
    // Allocated with CoTaskMemAlloc because the caller frees the array; an empty page list gives a
    // count of 0 and a null array.
    auto* elements = static_cast<GUID*>(::CoTaskMemAlloc(ids.size() * sizeof(GUID)));
    if (elements == nullptr) return E_OUTOFMEMORY;
    for (size_t i = 0; i < ids.size(); ++i) elements[i] = ids[i];
    pages->cElems = static_cast<ULONG>(ids.size());
    pages->pElems = elements;
    return S_OK;
}

// --- For the concrete control ---

void ControlObject::OnDraw(HDC, const RECT&) {}

// The default hooks do nothing, so a control without its own properties persists only the version
// and extent fields.
void ControlObject::ExchangeProperties(PropertyExchange&, long) {}

void ControlObject::OnFreezeEvents(bool) {}

int ControlObject::FireEvent(DISPID id, const std::vector<VARIANT>& args) {
    // Answers whatever events_.Fire returns.
    return events_.Fire(id, args);
}

SIZE ControlObject::SizeInPixels() const {
    // Converted with the DPI at the time of the call, so the pixel size follows the current screen
    // settings.
    return PixelsFromHimetric(extent_);
}

void ControlObject::SetSizeInPixels(SIZE size) {
    const SIZEL extent = HimetricFromPixels(size);
    // As with SetExtent, SetModified is called only when the converted extent differs.
    if (extent.cx != extent_.cx || extent.cy != extent_.cy) SetModified();
    extent_ = extent;
}

}  // namespace platform
