/*
 * Hosts one automation object per HostedControl. Create or CreateByClassId resolves a class and
 * makes the object, and Call, Get and Put reach its members through IdOf and the dispatch driver.
 * ConnectEvents attaches an EventSink to the object's default source interface. The sink turns
 * each incoming Invoke into an event name and an EventArguments list, passes them to Deliver to
 * run the handler bound to that name, and then copies the handler's changes back into by-reference
 * arguments. Release undoes all of this and runs first in every Create path and in the destructor,
 * so a HostedControl holds at most one object and one connection at a time.
 */
#include "forms/HostedControl.h"

#include <atomic>
#include <cstdio>

#include <olectl.h>

#include "platform/win32/Strings.h"

namespace forms {

namespace {

// Formats the HRESULT as eight upper-case hex digits after "0x", so E_POINTER becomes
// "0x80004003"; those ten characters and the terminator fit the sixteen-byte buffer.
std::string HexCode(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// What a call that failed below the OPOS level says: the control's own description of the failure
// where it gave one ("Property is read-only"), else the failure's code. Frees what `exception` holds.
std::string FailureText(const std::string& member, HRESULT hr, EXCEPINFO& exception) {
    std::string text = member + ": ";
    // Only DISP_E_EXCEPTION means the object filled in the exception record; an empty description
    // counts as none, and the code is shown instead.
    if (hr == DISP_E_EXCEPTION && exception.bstrDescription != nullptr && exception.bstrDescription[0] != 0) {
        text += platform::AnsiFromBstr(exception.bstrDescription);
    } else {
        text += "automation error " + HexCode(hr);
    }
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
    // The record is zeroed after its strings are freed, so a later free of the same record
    // releases nothing twice.
    exception = EXCEPINFO{};
    return text;
}

// The type information and IID of the default event interface of `object`'s class.
HRESULT FindSourceInterface(IDispatch* object, platform::ComPtr<ITypeInfo>& source, IID& iid) {
    // The class's type information comes through IProvideClassInfo; an object without it cannot
    // have its events connected and gets E_NOINTERFACE.
    auto provider = platform::ComPtr<IDispatch>(object).As<IProvideClassInfo>(IID_IProvideClassInfo);
    if (!provider) return E_NOINTERFACE;
    platform::ComPtr<ITypeInfo> coclass;
    HRESULT hr = provider->GetClassInfo(coclass.Receive());
    if (FAILED(hr)) return hr;
    TYPEATTR* attributes = nullptr;
    hr = coclass->GetTypeAttr(&attributes);
    if (FAILED(hr)) return hr;
    // The count is copied before the attributes are released, because the TYPEATTR must not be
    // read after ReleaseTypeAttr.
    const WORD count = attributes->cImplTypes;
    coclass->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < count; ++i) {
        INT flags = 0;
        if (FAILED(coclass->GetImplTypeFlags(i, &flags))) continue;
        // Only an entry flagged both default and source is taken, and the first such entry wins;
        // CONNECT_E_NOCONNECTION below means the class lists none.
        if ((flags & IMPLTYPEFLAG_FDEFAULT) == 0 || (flags & IMPLTYPEFLAG_FSOURCE) == 0) continue;
        HREFTYPE reference = 0;
        hr = coclass->GetRefTypeOfImplType(i, &reference);
        if (SUCCEEDED(hr)) hr = coclass->GetRefTypeInfo(reference, source.Receive());
        if (SUCCEEDED(hr)) hr = source->GetTypeAttr(&attributes);
        if (FAILED(hr)) return hr;
        // This IID is what FindConnectionPoint looks up and what the sink's QueryInterface must
        // answer to.
        iid = attributes->guid;
        source->ReleaseTypeAttr(attributes);
        return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
}

// One argument of an event as the handler receives it: by-reference ones are followed.
std::variant<int32_t, std::string> ArgumentValue(const VARIANT& value) {
    const VARIANT* plain = &value;
    // One level of VT_BYREF|VT_VARIANT is unwrapped, so a by-reference variant that holds a string
    // or a number reads like a plain one.
    if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal != nullptr) plain = value.pvarVal;
    if ((plain->vt & ~VT_BYREF) == VT_BSTR) {
        const BSTR text =
            (plain->vt & VT_BYREF) ? (plain->pbstrVal ? *plain->pbstrVal : nullptr) : plain->bstrVal;
        return platform::AnsiFromBstr(text);
    }
    VARIANT converted;
    ::VariantInit(&converted);
    // Anything that is not a string is converted to a 32-bit integer; VariantChangeType also reads
    // by-reference sources, so VT_BYREF|VT_I4 pointing at 7 gives 7. A value that cannot be
    // converted reads as 0.
    if (FAILED(::VariantChangeType(&converted, const_cast<VARIANT*>(plain), 0, VT_I4))) return int32_t{0};
    return static_cast<int32_t>(converted.lVal);
}

// Writes a handler's answer back into a by-reference argument; others are left alone.
void WriteBack(VARIANT& target, const std::variant<int32_t, std::string>& answer) {
    VARIANT* plain = &target;
    if (target.vt == (VT_BYREF | VT_VARIANT) && target.pvarVal != nullptr) plain = target.pvarVal;
    // A number answer is written only into a by-reference long, and a text answer only into a
    // by-reference string; if the handler changed the kind of a value, the callee's variable keeps
    // its old content.
    if (plain->vt == (VT_BYREF | VT_I4) && plain->plVal != nullptr) {
        if (const auto* number = std::get_if<int32_t>(&answer)) *plain->plVal = *number;
    } else if (plain->vt == (VT_BYREF | VT_BSTR) && plain->pbstrVal != nullptr) {
        // The old string belongs to the callee's variable and is freed before the new one takes
        // its place; Release hands ownership of the new string to that variable.
        if (const auto* text = std::get_if<std::string>(&answer)) {
            ::SysFreeString(*plain->pbstrVal);
            *plain->pbstrVal = platform::BstrFromAnsi(*text).Release();
        }
    }
}

}  // namespace

// The object the control object calls its events on: names each call by the event interface's
// type information and hands it to the host.
class EventSink final : public IDispatch {
  public:
    // The sink keeps a plain pointer to its host; the host calls Detach before letting go of the
    // sink, because the connection point may still hold references to the sink afterwards.
    EventSink(HostedControl* host, platform::ComPtr<ITypeInfo> source, IID iid)
        : host_(host), source_(std::move(source)), iid_(iid) {}
    void Detach() { host_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // Answering for iid_ lets the connection point query the sink for the event interface it
        // was found by.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, iid_)) {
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
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        *info = source_.Get();
        source_->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return source_->GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        if (host_ == nullptr) return S_OK;  // released meanwhile: the event is dropped
        BSTR name = nullptr;
        UINT found = 0;
        // The dispatch id is turned into the event's name through the source type information, and
        // handlers are looked up by that name; an id the type information does not know is
        // refused.
        if (FAILED(source_->GetNames(id, &name, 1, &found)) || found == 0) return DISP_E_MEMBERNOTFOUND;
        const std::string event = platform::AnsiFromBstr(name);
        ::SysFreeString(name);
        EventArguments args;
        const UINT count = params != nullptr ? params->cArgs : 0;
        // IDispatch passes arguments last to first, so rgvarg is read backwards: with three
        // arguments, values[0] comes from rgvarg[2] and values[2] from rgvarg[0].
        for (UINT i = 0; i < count; ++i) args.values.push_back(ArgumentValue(params->rgvarg[count - 1 - i]));
        host_->Deliver(event, args);
        // Bounding by values.size() keeps a handler that removed values from causing a read past
        // the vector; values the handler added are never written back.
        for (UINT i = 0; i < count && i < args.values.size(); ++i)
            WriteBack(params->rgvarg[count - 1 - i], args.values[i]);
        return S_OK;
    }

  private:
    virtual ~EventSink() = default;

    HostedControl* host_;
    platform::ComPtr<ITypeInfo> source_;
    IID iid_;
    // The count starts at 1 for the creator's reference; it is atomic so that concurrent AddRef
    // and Release calls do not lose counts.
    std::atomic<ULONG> references_{1};
};

HostedControl::HostedControl() = default;

HostedControl::~HostedControl() {
    Release();
}

HRESULT HostedControl::Create(const std::string& progId) {
    // Release runs first and drops any previous object and connection, so a failed Create leaves
    // the control empty rather than holding the old object.
    Release();
    CLSID classId;
    const HRESULT hr = ::CLSIDFromProgID(platform::WideFromAnsi(progId).c_str(), &classId);
    return FAILED(hr) ? hr : CreateInstance(classId);
}

HRESULT HostedControl::CreateByClassId(const std::string& classId) {
    Release();
    // Only the braced form: a ProgID here would let another class stand in.
    if (classId.empty() || classId.front() != '{') return CO_E_CLASSSTRING;
    CLSID parsed;
    const HRESULT hr = ::CLSIDFromString(platform::WideFromAnsi(classId).c_str(), &parsed);
    return FAILED(hr) ? hr : CreateInstance(parsed);
}

HRESULT HostedControl::CreateInstance(const CLSID& classId) {
    platform::ComPtr<IDispatch> object;
    // Both in-process and local-server registrations are accepted; IDispatch is requested because
    // every later call goes through it.
    const HRESULT hr = ::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                          IID_IDispatch, object.ReceiveVoid());
    if (FAILED(hr)) return hr;
    driver_.Attach(object.Get());
    return S_OK;
}

void HostedControl::UseMemberIds(const std::vector<MemberId>& ids) {
    // Each call replaces the whole table; an empty list returns to resolving every member by name.
    fixedIds_.clear();
    for (const MemberId& id : ids) fixedIds_[id.name] = id.dispid;
}

HRESULT HostedControl::ConnectEvents() {
    if (!driver_) return E_POINTER;
    // An existing connection is kept, so a second call does not Advise a second sink.
    if (connection_) return S_OK;
    platform::ComPtr<ITypeInfo> source;
    IID iid = IID_NULL;
    HRESULT hr = FindSourceInterface(driver_.Get(), source, iid);
    if (FAILED(hr)) return hr;
    auto container = platform::ComPtr<IDispatch>(driver_.Get())
                         .As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!container) return E_NOINTERFACE;
    platform::ComPtr<IConnectionPoint> connection;
    hr = container->FindConnectionPoint(iid, connection.Receive());
    if (FAILED(hr)) return hr;
    auto sink = platform::ComPtr<EventSink>::Adopt(new EventSink(this, source, iid));
    hr = connection->Advise(sink.Get(), &cookie_);
    if (FAILED(hr)) {
        // When Advise fails the sink is detached, so even if the connection point kept a reference
        // the sink never calls into this host.
        sink->Detach();
        return hr;
    }
    // State is stored only after Advise succeeded, so Release never calls Unadvise with a cookie
    // that was not given.
    connection_ = std::move(connection);
    sink_ = std::move(sink);
    return S_OK;
}

void HostedControl::Release() {
    // Unadvise runs before the sink is detached and released, and the object itself is released
    // last, after its connection point.
    if (connection_) connection_->Unadvise(cookie_);
    if (sink_) sink_->Detach();
    connection_.Reset();
    sink_.Reset();
    cookie_ = 0;
    driver_.Release();
}

void HostedControl::Deliver(const std::string& event, EventArguments& args) {
    auto handler = handlers_.find(event);
    // Events without a bound handler are ignored; only std::exception is caught, and its text goes
    // to onFailure_ when one is set.
    if (handler == handlers_.end()) return;
    try {
        handler->second(args);
    } catch (const std::exception& error) {
        if (onFailure_) onFailure_(error.what());
    }
}

DISPID HostedControl::IdOf(const std::string& member) const {
    if (!driver_) throw AutomationError(member + ": no control object", E_POINTER);
    // With fixed ids set, a member missing from the table is refused here without asking the
    // object.
    if (!fixedIds_.empty()) {
        const auto fixed = fixedIds_.find(member);
        if (fixed == fixedIds_.end()) throw AutomationError(member + ": no such member", DISP_E_UNKNOWNNAME);
        return fixed->second;
    }
    const std::optional<DISPID> id = driver_.IdOf(platform::WideFromAnsi(member).c_str());
    if (!id) throw AutomationError(member + ": no such member", DISP_E_UNKNOWNNAME);
    return *id;
}

int32_t HostedControl::Call(const std::string& method, const std::vector<Argument>& args) {
    const DISPID id = IdOf(method);
    // By-reference arguments go as the callee's own variables and are copied back after the call.
    std::vector<long> numbers(args.size(), 0);
    // numbers and texts are sized once to args.size() and never grow, so the element pointers
    // given to ByRef stay valid through the call; slot i belongs to argument i.
    std::vector<platform::UniqueBstr> texts(args.size());
    std::vector<VARIANT> variants;
    // For {std::ref(n) with n = 5, "abc"}, numbers[0] is set to 5 and passed by reference and
    // texts[1] holds "abc" by value; after the call n receives whatever numbers[0] then holds.
    for (size_t i = 0; i < args.size(); ++i) {
        const Argument& arg = args[i];
        if (const auto* number = std::get_if<int32_t>(&arg)) {
            variants.push_back(platform::ByValue(*number));
        } else if (const auto* text = std::get_if<std::string>(&arg)) {
            texts[i] = platform::BstrFromAnsi(*text);
            VARIANT v;
            ::VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = texts[i].Get();
            variants.push_back(v);
        } else if (const auto* numberRef = std::get_if<std::reference_wrapper<int32_t>>(&arg)) {
            numbers[i] = numberRef->get();
            variants.push_back(platform::ByRef(&numbers[i]));
        } else if (const auto* textRef = std::get_if<std::reference_wrapper<std::string>>(&arg)) {
            BSTR* slot = texts[i].Receive();  // the callee may free and replace it
            *slot = platform::BstrFromAnsi(textRef->get()).Release();
            variants.push_back(platform::ByRef(slot));
        }
    }
    platform::UniqueVariant result;
    EXCEPINFO exception{};
    const HRESULT hr = driver_.Invoke(id, DISPATCH_METHOD, variants, &result, &exception);
    if (FAILED(hr)) throw AutomationError(FailureText(method, hr, exception), hr);
    for (size_t i = 0; i < args.size(); ++i) {
        if (const auto* numberRef = std::get_if<std::reference_wrapper<int32_t>>(&args[i])) {
            numberRef->get() = static_cast<int32_t>(numbers[i]);
        } else if (const auto* textRef = std::get_if<std::reference_wrapper<std::string>>(&args[i])) {
            textRef->get() = platform::AnsiFromBstr(texts[i].Get());
        }
    }
    // A method that returns no value, or one AsLong cannot read, reports 0.
    return static_cast<int32_t>(result.AsLong().value_or(0));
}

platform::UniqueVariant HostedControl::Get(const std::string& property) {
    platform::UniqueVariant value;
    EXCEPINFO exception{};
    // IdOf runs first, so an unknown member or a missing object throws before any dispatch call is
    // made.
    const HRESULT hr = driver_.Invoke(IdOf(property), DISPATCH_PROPERTYGET, {}, &value, &exception);
    if (FAILED(hr)) throw AutomationError(FailureText(property, hr, exception), hr);
    return value;
}

void HostedControl::Put(const std::string& property, const VARIANT& value) {
    EXCEPINFO exception{};
    const HRESULT hr = driver_.Invoke(IdOf(property), DISPATCH_PROPERTYPUT, {value}, nullptr, &exception);
    if (FAILED(hr)) throw AutomationError(FailureText(property, hr, exception), hr);
}

int32_t HostedControl::GetNumber(const std::string& property) {
    // A missing or unreadable value comes back as 0 here, as false from GetBool and as "" from
    // GetText.
    return static_cast<int32_t>(Get(property).AsLong().value_or(0));
}

bool HostedControl::GetBool(const std::string& property) {
    return Get(property).AsBool().value_or(false);
}

std::string HostedControl::GetText(const std::string& property) {
    return Get(property).AsAnsi().value_or("");
}

void HostedControl::SetNumber(const std::string& property, int32_t value) {
    // The temporary variant lives until the end of the full expression, so the pointer
    // dereferenced here stays valid while Put runs.
    Put(property, *platform::UniqueVariant::FromLong(value).Get());
}

void HostedControl::SetBool(const std::string& property, bool value) {
    Put(property, *platform::UniqueVariant::FromBool(value).Get());
}

}  // namespace forms
