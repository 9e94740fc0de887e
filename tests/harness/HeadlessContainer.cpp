/*
 * Hosts an ActiveX control without a window, as a container does. HeadlessContainer creates or
 * adopts the control and loads it from a stream, from nothing or from a property bag. It then
 * hands the control the ClientSite, connects the EventSink to its default source interface and
 * activates it in place, logging the order of these steps in steps_. EventSink records each
 * event's DISPID and arguments before calling the test's handler, and MemoryPropertyBag keeps
 * VARIANTs by name in memory. Deactivate undoes the connection and the site before releasing the
 * control.
 */
#include "tests/harness/HeadlessContainer.h"

#include <utility>

namespace harness {
namespace {

// Reads an argument as the sink received it; a by-reference one through its pointer.
void Record(const VARIANT& argument, ReceivedEvent& event) {
    // VariantCopyInd follows a VT_BYREF argument to its value, so by-reference and by-value
    // arguments are recorded alike; an argument that cannot be copied is skipped.
    platform::UniqueVariant copy;
    if (FAILED(::VariantCopyInd(copy.Get(), const_cast<VARIANT*>(&argument)))) return;
    if (copy.Type() == VT_BSTR) {
        const BSTR text = copy.Get()->bstrVal;
        // A null BSTR records as an empty string; SysStringLen keeps any embedded NULs.
        event.texts.emplace_back(text != nullptr ? text : L"", text != nullptr ? ::SysStringLen(text) : 0);
    } else if (const auto number = copy.AsLong()) {
        event.numbers.push_back(*number);
    }
}

}  // namespace

// --- EventSink ---

STDMETHODIMP EventSink::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    // IID_NULL means no event interface is set yet, and IID_NULL itself never matches.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        (!IsEqualIID(eventInterface_, IID_NULL) && IsEqualIID(iid, eventInterface_))) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EventSink::Release() {
    // The object deletes itself when the count reaches zero, so it has to be created with new, as
    // the HeadlessContainer constructor does.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, UINT*) {
    // Dispatch calls must pass IID_NULL; property gets and puts are refused, because an event
    // arrives only as a method call.
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    DISPPARAMS& args = params != nullptr ? *params : none;
    ReceivedEvent event{id, {}, {}};
    // rgvarg holds the arguments last first, so walking it backwards records them in declaration
    // order.
    for (UINT i = args.cArgs; i-- > 0;) Record(args.rgvarg[i], event);
    received_.push_back(std::move(event));
    // The handler sees the original DISPPARAMS, by-reference pointers included, and may write
    // through them.
    if (handler_) handler_(id, args);
    if (result != nullptr) ::VariantInit(result);
    return S_OK;
}

// --- ClientSite ---

STDMETHODIMP ClientSite::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
        *object = static_cast<IOleClientSite*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClientSite::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP ClientSite::SaveObject() {
    // saves and shown count how often the control asked to be saved or shown, for tests to check.
    ++saves;
    return S_OK;
}

STDMETHODIMP ClientSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ClientSite::GetContainer(IOleContainer** container) {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ClientSite::ShowObject() {
    ++shown;
    return S_OK;
}

// --- MemoryPropertyBag ---

STDMETHODIMP MemoryPropertyBag::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag)) {
        *object = static_cast<IPropertyBag*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MemoryPropertyBag::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP MemoryPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
    if (name == nullptr || value == nullptr) return E_POINTER;
    const auto found = values_.find(name);
    if (found == values_.end()) return E_INVALIDARG;
    // The caller's vt names the type it wants; VT_EMPTY asks for the value as it is stored.
    const VARTYPE wanted = value->vt;
    ::VariantInit(value);
    if (wanted == VT_EMPTY) return ::VariantCopy(value, found->second.Get());
    // VariantChangeType fails when the stored value cannot become that type, and Read returns that
    // failure.
    return ::VariantChangeType(value, found->second.Get(), 0, wanted);
}

STDMETHODIMP MemoryPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
    if (name == nullptr || value == nullptr) return E_POINTER;
    platform::UniqueVariant copy;
    const HRESULT hr = ::VariantCopy(copy.Get(), value);
    // The copy is stored only when copying succeeded, and it replaces any value of that name.
    if (SUCCEEDED(hr)) values_[name] = std::move(copy);
    return hr;
}

// --- HeadlessContainer ---

HeadlessContainer::HeadlessContainer()
    : site_(platform::ComPtr<ClientSite>::Adopt(new ClientSite())),
      sink_(platform::ComPtr<EventSink>::Adopt(new EventSink())) {}

HeadlessContainer::~HeadlessContainer() {
    Deactivate();
}

HRESULT HeadlessContainer::Create(const wchar_t* progId) {
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) return hr;
    // In-process servers only; the control arrives as IUnknown and is queried for each interface
    // when it is needed.
    return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control_.ReceiveVoid());
}

HRESULT HeadlessContainer::Adopt(IUnknown* control) {
    control_ = platform::ComPtr<IUnknown>(control);
    return control != nullptr ? S_OK : E_POINTER;
}

HRESULT HeadlessContainer::Activate(const std::vector<uint8_t>* saved) {
    return ActivateWith([this, saved]() -> HRESULT {
        auto persist = control_.As<IPersistStreamInit>(IID_IPersistStreamInit);
        if (!persist) return E_NOINTERFACE;
        if (saved == nullptr) {
            steps_.push_back("init");
            // With no saved bytes the control starts fresh through InitNew; an empty vector
            // instead loads from an empty stream.
            return persist->InitNew();
        }
        steps_.push_back("load");
        platform::ComPtr<IStream> stream;
        HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive());
        ULONG written = 0;
        if (SUCCEEDED(hr) && !saved->empty()) {
            hr = stream->Write(saved->data(), static_cast<ULONG>(saved->size()), &written);
        }
        const LARGE_INTEGER start{};
        // Writing leaves the position at the end, and Load must read from the start.
        if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
        return SUCCEEDED(hr) ? persist->Load(stream.Get()) : hr;
    });
}

HRESULT HeadlessContainer::ActivateFromBag(IPropertyBag& bag) {
    return ActivateWith([this, &bag]() -> HRESULT {
        auto persist = control_.As<IPersistPropertyBag>(IID_IPersistPropertyBag);
        if (!persist) return E_NOINTERFACE;
        steps_.push_back("load");
        return persist->Load(&bag, nullptr);
    });
}

HRESULT HeadlessContainer::ActivateWith(const std::function<HRESULT()>& load) {
    if (!control_) return E_POINTER;
    auto object = control_.As<IOleObject>(IID_IOleObject);
    if (!object) return E_NOINTERFACE;
    HRESULT hr = object->GetMiscStatus(DVASPECT_CONTENT, &miscStatus_);
    if (FAILED(hr)) return hr;
    // Controls with OLEMISC_SETCLIENTSITEFIRST get the site before loading and others get it
    // after, so steps_ reads site, load or init, advise, verb in the first case, or load or init,
    // site, advise, verb in the second.
    const bool siteFirst = (miscStatus_ & OLEMISC_SETCLIENTSITEFIRST) != 0;
    auto setSite = [&] {
        steps_.push_back("site");
        return object->SetClientSite(site_.Get());
    };
    if (siteFirst) hr = setSite();
    // Each step runs only if every step before it succeeded, and the first failure is what
    // returns.
    if (SUCCEEDED(hr)) hr = load();
    if (SUCCEEDED(hr) && !siteFirst) hr = setSite();
    if (SUCCEEDED(hr)) hr = Connect();
    if (SUCCEEDED(hr)) {
        steps_.push_back("verb");
        // In-place activation with no message, no parent window and no rectangle, because nothing
        // is shown.
        hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0, nullptr, nullptr);
    }
    return hr;
}

HRESULT HeadlessContainer::Connect() {
    auto info = control_.As<IProvideClassInfo2>(IID_IProvideClassInfo2);
    auto points = control_.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!info || !points) return E_NOINTERFACE;
    IID events = IID_NULL;
    // The default source dispinterface is the one the control fires its events through.
    HRESULT hr = info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
    if (SUCCEEDED(hr)) hr = points->FindConnectionPoint(events, point_.Receive());
    if (FAILED(hr)) return hr;
    // The sink is given the event IID before Advise, which may query the sink for that interface.
    sink_->Answer(events);
    steps_.push_back("advise");
    return point_->Advise(static_cast<IDispatch*>(sink_.Get()), &cookie_);
}

std::vector<uint8_t> HeadlessContainer::Save(HRESULT* result) {
    HRESULT ignored;
    HRESULT& hr = result != nullptr ? *result : ignored;
    auto persist = control_.As<IPersistStreamInit>(IID_IPersistStreamInit);
    if (!persist) {
        hr = E_NOINTERFACE;
        return {};
    }
    platform::ComPtr<IStream> stream;
    hr = ::CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive());
    if (SUCCEEDED(hr)) hr = persist->Save(stream.Get(), TRUE);
    STATSTG stat{};
    if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
    const LARGE_INTEGER start{};
    if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return {};
    // Sized by Stat, then trimmed to what Read returned; an empty stream gives an empty vector
    // with a successful result.
    std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    if (!bytes.empty()) hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    if (FAILED(hr)) return {};
    bytes.resize(read);
    return bytes;
}

HRESULT HeadlessContainer::SaveToBag(IPropertyBag& bag) {
    auto persist = control_.As<IPersistPropertyBag>(IID_IPersistPropertyBag);
    return persist ? persist->Save(&bag, TRUE, TRUE) : E_NOINTERFACE;
}

HRESULT HeadlessContainer::FreezeEvents(bool freeze) {
    auto control = control_.As<IOleControl>(IID_IOleControl);
    return control ? control->FreezeEvents(freeze ? TRUE : FALSE) : E_NOINTERFACE;
}

void HeadlessContainer::Deactivate() {
    if (point_) {
        // Unadvised first, before Close could fire events into the sink.
        point_->Unadvise(cookie_);
        point_.Reset();
        cookie_ = 0;
    }
    if (auto object = control_.As<IOleObject>(IID_IOleObject)) {
        object->Close(OLECLOSE_NOSAVE);
        // Clearing the site makes the control drop its reference to ClientSite.
        object->SetClientSite(nullptr);
    }
    control_.Reset();
}

}  // namespace harness
