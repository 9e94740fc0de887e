/*
 * Implements the control engine. Invoke sorts each dispatch call by the member table into a
 * property read, a property write or a method call. It answers a few members itself and forwards
 * the rest to the bound service object when DecideRead, DecideWrite or DecideCall allow it. Open
 * creates and opens the service object and checks its release, and each failure after the object
 * is created releases it again; Close and Shutdown undo a successful Open. A service-object
 * callback arrives as a method call whose arguments live in an Arguments on the stack; pending_
 * points at them while OnCommand, reached through the event window, fires the matching event.
 */
#include "control/engine/ControlEngine.h"

#include <olectl.h>

#include <cstring>
#include <deque>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/Strings.h"

namespace control {

// The arguments of one call, converted by a signature: plain values converted as OLE Automation
// does, by-reference ones pointing at the caller's variables (or at a local copy when the caller
// passed a value), so that what the callee writes reaches the caller.
class ControlEngine::Arguments {
  public:
    // Arguments are converted in signature order, one character per argument, while DISPPARAMS
    // holds them last first. For signature "ls" with two arguments, 'l' reads rgvarg[1] and 's'
    // reads rgvarg[0]. A failing argument is reported by its rgvarg index, as IDispatch expects,
    // and every failure other than overflow becomes a type mismatch. A second Load would append to
    // values_.
    HRESULT Load(Signature signature, DISPPARAMS& params, UINT* argError) {
        const size_t count = std::strlen(signature);
        if (params.cArgs != count) return DISP_E_BADPARAMCOUNT;
        if (params.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        for (size_t i = 0; i < count; ++i) {
            VARIANT& arg = params.rgvarg[count - 1 - i];
            const HRESULT hr = Add(signature[i], arg);
            if (FAILED(hr)) {
                if (argError != nullptr) *argError = static_cast<UINT>(count - 1 - i);
                return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
            }
        }
        return S_OK;
    }
    // First to last.
    const std::vector<VARIANT>& Values() const { return values_; }
    // Reads bstrVal, so it is meaningful only for an argument whose signature character is 's';
    // at() throws std::out_of_range past the last argument.
    std::string Text(size_t i) const { return platform::AnsiFromBstr(values_.at(i).bstrVal); }

  private:
    // Each kind keeps its converted arguments in a deque because emplace_back at the end of a
    // deque leaves earlier elements in place, so the VARIANTs already in values_ that point into
    // them stay valid.
    template <class A>
    HRESULT Load(std::deque<A>& slots, VARIANT& arg) {
        A& slot = slots.emplace_back();
        return slot.Load(arg);
    }
    // values_ gets one entry per argument read, even a failing one; an unknown type character
    // leaves it empty and returns E_INVALIDARG, which Load reports as a type mismatch.
    HRESULT Add(char type, VARIANT& arg) {
        using namespace platform::dispatch_detail;
        VARIANT value;
        ::VariantInit(&value);
        HRESULT hr = E_INVALIDARG;
        switch (type) {
            case 'l':
                hr = Load(longs_, arg);
                value = platform::ByValue(longs_.back().Get());
                break;
            case 'b':
                hr = Load(bools_, arg);
                value.vt = VT_BOOL;
                value.boolVal = bools_.back().Get() ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case 's':
                hr = Load(texts_, arg);
                value.vt = VT_BSTR;
                // A failed text load stores a null BSTR rather than whatever the slot holds.
                value.bstrVal = SUCCEEDED(hr) ? texts_.back().Get() : nullptr;
                break;
            case 'L':
                hr = Load(longRefs_, arg);
                value = platform::ByRef(longRefs_.back().Get());
                break;
            case 'S':
                hr = Load(textRefs_, arg);
                value = platform::ByRef(textRefs_.back().Get());
                break;
            case 'd':
                hr = Load(objects_, arg);
                value.vt = VT_DISPATCH;
                value.pdispVal = objects_.back().Get();
                break;
        }
        values_.push_back(value);  // shallow: the slots own what it points at
        return hr;
    }

    std::deque<platform::dispatch_detail::Arg<long>> longs_;
    std::deque<platform::dispatch_detail::Arg<bool>> bools_;
    std::deque<platform::dispatch_detail::Arg<BSTR>> texts_;
    std::deque<platform::dispatch_detail::Arg<long*>> longRefs_;
    std::deque<platform::dispatch_detail::Arg<BSTR*>> textRefs_;
    std::deque<platform::dispatch_detail::Arg<IDispatch*>> objects_;
    std::vector<VARIANT> values_;
};

namespace {

// The property index through which Open reads the service object's version with GetPropertyNumber.
constexpr int32_t kServiceObjectVersionIndex = 8;

// The exception a caller sees, with the text a script host shows for it.
HRESULT Raise(EXCEPINFO* exception, SCODE code, const char* description) {
    // EXCEPINFO is filled only when the caller supplied one; the description BSTR is released into
    // it, so freeing it falls to the caller as IDispatch prescribes. DISP_E_EXCEPTION is returned
    // either way.
    if (exception != nullptr) {
        *exception = EXCEPINFO{};
        exception->scode = code;
        exception->bstrDescription = platform::BstrFromAnsi(description).Release();
    }
    return DISP_E_EXCEPTION;
}

// Nothing is written when the caller asked for no result, that is, a null VARIANT*.
void StoreLong(VARIANT* result, long value) {
    if (result != nullptr) *result = platform::ByValue(value);
}

void StoreText(VARIANT* result, const std::string& text) {
    if (result == nullptr) return;
    result->vt = VT_BSTR;
    result->bstrVal = platform::BstrFromAnsi(text).Release();
}

// The VARIANT borrows the BSTR of `text`: it must not be cleared, and it is valid only while
// `text` lives, as Open's locals do.
VARIANT Text(const platform::UniqueBstr& text) {
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = text.Get();
    return value;
}

}  // namespace

ControlEngine::ControlEngine(const ClassTable& table, ControlHost& host)
    : table_(table), host_(host), service_(table.serviceMethods) {}

ControlEngine::~ControlEngine() {
    Shutdown();
}

// Every WM_COMMAND the window receives goes to OnCommand; a Win32 error from the window becomes
// its HRESULT form.
HRESULT ControlEngine::Create(HWND parent) {
    const DWORD error = window_.Create(table_.windowName, table_.windowId, parent,
                                       [this](WPARAM command) { return OnCommand(command); });
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

// The control counts as closed even when the service object's Close failed or refused, because the
// service object is released right after; any freeze the container set is forgotten too.
void ControlEngine::Shutdown() {
    if (state_.opened) Close();
    state_.opened = false;
    state_.freezes.Reset();
    service_.Release();
}

HRESULT ControlEngine::Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* exception, UINT* argError) {
    // A null params counts as a call without arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    DISPPARAMS& args = params != nullptr ? *params : none;
    if (args.cArgs > 0 && args.rgvarg == nullptr) return E_INVALIDARG;
    // From here, result starts empty on every path, failures included.
    if (result != nullptr) ::VariantInit(result);
    if (const PropertyRow* row = table_.Property(id)) {
        // When both a put flag and the get flag are set, the put wins.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
            return PutProperty(*row, args, exception, argError);
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (args.cArgs != 0) return DISP_E_BADPARAMCOUNT;
        return GetProperty(*row, result, exception);
    }
    if (const MethodRow* row = table_.Method(id)) {
        // Methods also accept a property get, so a host that reads a method like a property still
        // calls it.
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
        return CallMethod(*row, args, result, exception, argError);
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT ControlEngine::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (names[0] == nullptr) return DISP_E_UNKNOWNNAME;
    const std::string name = platform::AnsiFromWide(names[0]);
    const auto same = [&](const char* other) { return ::lstrcmpiA(name.c_str(), other) == 0; };
    for (const PropertyRow& row : table_.properties) {
        if (same(row.name)) ids[0] = row.dispid;
    }
    // Methods are searched after properties and every match overwrites, so a name found in both
    // lists gets the method's DISPID.
    for (const MethodRow& row : table_.methods) {
        if (same(row.name)) ids[0] = row.dispid;
    }
    if (ids[0] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    // Only names[0], the member, is resolved; further names are argument names, which stay
    // DISPID_UNKNOWN and turn the answer into DISP_E_UNKNOWNNAME even though ids[0] is filled.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT ControlEngine::GetProperty(const PropertyRow& row, VARIANT* result, EXCEPINFO* exception) {
    // The description and version come from the table, so they are answered even before Open.
    if (row.role == PropertyRole::kControlObjectDescription) {
        StoreText(result, table_.controlObjectDescription);
        return S_OK;
    }
    if (row.role == PropertyRole::kControlObjectVersion) {
        StoreLong(result, table_.controlObjectVersion);
        return S_OK;
    }
    // DecideRead says whether the service object is asked; when it is not, decision.code is the
    // answer.
    const Decision decision = DecideRead(row, state_);
    if (row.type == ValueType::kString) {
        if (!decision.forward) {
            StoreText(result, kErrorString);
            return S_OK;
        }
        platform::UniqueVariant text;
        const HRESULT hr =
            service_.Call(kGetPropertyString, {platform::ByValue(row.index)}, &text, exception);
        if (FAILED(hr)) return hr;
        // The service object may answer in another type, which is converted in place to BSTR.
        if (FAILED(::VariantChangeType(text.Get(), text.Get(), 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
        if (result != nullptr) ::VariantCopy(result, text.Get());
        return S_OK;
    }
    // A number starts as the decided code and is replaced only by a forwarded answer.
    long number = decision.code;
    if (decision.forward) {
        const HRESULT hr =
            service_.CallLong(kGetPropertyNumber, {platform::ByValue(row.index)}, number, exception);
        if (FAILED(hr)) return hr;
    }
    if (row.type == ValueType::kBool) {
        if (result != nullptr) {
            result->vt = VT_BOOL;
            // Any nonzero number reads as true.
            result->boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        }
    } else {
        StoreLong(result, number);
    }
    return S_OK;
}

HRESULT ControlEngine::PutProperty(const PropertyRow& row, DISPPARAMS& params, EXCEPINFO* exception,
                                   UINT* argError) {
    // A write must arrive as exactly one argument, the value, named DISPID_PROPERTYPUT.
    if (params.cArgs != 1 || params.cNamedArgs != 1 || params.rgdispidNamedArgs == nullptr ||
        params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
        return DISP_E_PARAMNOTOPTIONAL;
    }
    // Read-only properties refuse writing as a control does: an exception saying so.
    if (!row.settable) return Raise(exception, CTL_E_SETNOTSUPPORTED, "Property is read-only");
    // The value is converted before the write rules are consulted, so a wrong type is reported
    // even for a write that would be dropped.
    platform::UniqueVariant converted;
    const VARTYPE type = row.type == ValueType::kBool ? VT_BOOL : VT_I4;
    if (FAILED(::VariantChangeType(converted.Get(), &params.rgvarg[0], 0, type))) {
        if (argError != nullptr) *argError = 0;
        return DISP_E_TYPEMISMATCH;
    }
    const long value = type == VT_BOOL ? BoolAsNumber(converted.Get()->boolVal) : converted.Get()->lVal;
    // A write the rules do not forward succeeds silently and changes nothing.
    if (!DecideWrite(row, state_).forward) return S_OK;
    const HRESULT hr = service_.Call(
        kSetPropertyNumber, {platform::ByValue(row.index), platform::ByValue(value)}, nullptr, exception);
    if (FAILED(hr)) return hr;
    // MarkModified is called only after the service object accepted the write.
    if (row.marksModified) host_.MarkModified();
    return S_OK;
}

HRESULT ControlEngine::CallMethod(const MethodRow& row, DISPPARAMS& params, VARIANT* result,
                                  EXCEPINFO* exception, UINT* argError) {
    // Callbacks load their own arguments and never answer a value.
    if (row.role == MethodRole::kCallback) return Callback(row, params, argError);
    Arguments args;
    const HRESULT loaded = args.Load(row.params, params, argError);
    if (FAILED(loaded)) return loaded;
    switch (row.role) {
        case MethodRole::kOpen:
            // Open reads its first argument as text, so the Open row's signature must begin with
            // 's'.
            StoreLong(result, Open(args.Text(0)));
            return S_OK;
        case MethodRole::kClose: {
            long answer = 0;
            const HRESULT hr = Close(answer, exception);
            if (FAILED(hr)) return hr;
            StoreLong(result, answer);
            return S_OK;
        }
        case MethodRole::kProcessId:
            StoreLong(result, static_cast<long>(::GetCurrentProcessId()));
            return S_OK;
        case MethodRole::kForwarded:
        case MethodRole::kCallback:
            break;
    }
    // DecideCall also weighs whether the service object exposes this row's method; a call that is
    // not forwarded answers decision.code.
    const Decision decision = DecideCall(row, state_, service_.Resolved(row.serviceMethod));
    if (!decision.forward) {
        StoreLong(result, decision.code);
        return S_OK;
    }
    long answer = 0;
    const HRESULT hr = service_.CallLong(row.serviceMethod, args.Values(), answer, exception);
    if (FAILED(hr)) return hr;
    StoreLong(result, answer);
    return S_OK;
}

HRESULT ControlEngine::Callback(const MethodRow& row, DISPPARAMS& params, UINT* argError) {
    Arguments args;
    const HRESULT loaded = args.Load(row.params, params, argError);
    if (FAILED(loaded)) return loaded;
    // A handler may call the service object, which may call back again: the outer callback's
    // arguments are back in place when the inner one returns.
    const PendingCallback callback{&row, &args};
    // args lives on this frame only, so pending_ is pointed back at the outer callback before
    // returning and never outlives it.
    const PendingCallback* outer = pending_;
    pending_ = &callback;
    // Send returns only after the window procedure has handled the command, so the event has
    // fired, or been swallowed, before this returns; S_OK comes back in both cases.
    window_.Send(static_cast<WPARAM>(row.command));
    pending_ = outer;
    return S_OK;
}

bool ControlEngine::OnCommand(WPARAM command) {
    // The command after the window's identifier is reserved: swallowed.
    if (command == static_cast<WPARAM>(table_.windowId + 1)) return true;
    // A command that belongs to no callback is reported unhandled and goes to DefWindowProc.
    const MethodRow* row = table_.CallbackForCommand(static_cast<int32_t>(command));
    if (row == nullptr) return false;
    // Only the command of the callback in progress fires: its arguments exist only while it runs.
    if (!state_.opened || pending_ == nullptr || pending_->row != row) return true;
    // Values() runs first to last and DISPPARAMS wants last first, so a callback with arguments
    // (a, b) fires with rgvarg {b, a}. These are shallow copies, so by-reference arguments still
    // reach the service object's variables.
    std::vector<VARIANT> reversed(pending_->args->Values().rbegin(), pending_->args->Values().rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    host_.FireControlEvent(row->event, params);
    return true;
}

void ControlEngine::OnFreezeEvents(bool freeze) {
    // Freeze and Thaw report whether the frozen state actually changed; only such a change is
    // forwarded, and only to an opened service object. Open forwards a freeze that came before it.
    const bool transition = freeze ? state_.freezes.Freeze() : state_.freezes.Thaw();
    if (transition && state_.opened) ForwardFreeze(freeze);
}

void ControlEngine::ForwardFreeze(bool freeze) {
    VARIANT flag;
    ::VariantInit(&flag);
    flag.vt = VT_BOOL;
    flag.boolVal = freeze ? VARIANT_TRUE : VARIANT_FALSE;
    service_.Call(kCOFreezeEvents, {flag}, nullptr);  // its answer is not looked at
}

// Releases the service object, then records the failure code as the override and returns it as
// Open's answer.
long ControlEngine::FailOpen(OpenFailure failure, int32_t serviceAnswer) {
    service_.Release();
    return state_.override.Set(OpenFailureCode(failure, serviceAnswer));
}

long ControlEngine::AbandonOpenedService(OpenFailure failure) {
    service_.Call(kCloseService, {}, nullptr);  // its answer is not looked at
    return FailOpen(failure);
}

long ControlEngine::Open(const std::string& deviceName) {
    // The previous override is cleared first, so a successful Open carries no stale failure.
    state_.override.Clear();
    // An already opened control keeps its service object: this failure neither closes nor releases
    // it.
    if (state_.opened) return state_.override.Set(OpenFailureCode(OpenFailure::kAlreadyOpened));
    const std::optional<ServiceLocation> location = FindServiceLocation(table_.deviceClass, deviceName);
    if (!location) return state_.override.Set(OpenFailureCode(OpenFailure::kNoProfile));
    if (FAILED(service_.Create(location->progId))) return FailOpen(OpenFailure::kCannotCreate);
    if (!service_.ResolveNames()) return FailOpen(OpenFailure::kNameMissing);

    // Every failed call from here releases the service object, so the next Open starts clean.
    const platform::UniqueBstr deviceClass = platform::BstrFromAnsi(table_.deviceClass);
    const platform::UniqueBstr deviceKeyName = platform::BstrFromAnsi(location->deviceKeyName);
    VARIANT control;
    ::VariantInit(&control);
    control.vt = VT_DISPATCH;
    control.pdispVal = host_.ControlDispatch();
    long answer = 0;
    if (FAILED(service_.CallLong(kOpenService, {Text(deviceClass), Text(deviceKeyName), control}, answer))) {
        return FailOpen(OpenFailure::kCallFailed);
    }
    // A refusal passes the service object's own answer to OpenFailureCode along with the failure.
    if (answer != OPOS_SUCCESS) return FailOpen(OpenFailure::kServiceRefused, answer);

    long version = 0;
    if (FAILED(service_.CallLong(kGetPropertyNumber, {platform::ByValue(kServiceObjectVersionIndex)},
                                 version))) {
        return AbandonOpenedService(OpenFailure::kCallFailed);
    }
    // Any failure from here comes after OpenService succeeded, so the service object is closed
    // before it is released.
    state_.release = SplitVersion(version);
    if (state_.release.major < 1) return AbandonOpenedService(OpenFailure::kReleaseTooOld);
    if (state_.freezes.Frozen()) ForwardFreeze(true);  // the container froze events before the Open
    // opened is set last, so a callback the service object makes during OpenService finds the
    // control not opened and fires no event.
    state_.opened = true;
    return OPOS_SUCCESS;
}

long ControlEngine::Close() {
    long answer = 0;
    // A call that failed becomes OPOS_E_FAILURE; a refusal comes back as the service object's own
    // answer.
    return FAILED(Close(answer, nullptr)) ? OPOS_E_FAILURE : answer;
}

HRESULT ControlEngine::Close(long& answer, EXCEPINFO* exception) {
    state_.override.Clear();
    // A control that is not opened answers OPOS_E_CLOSED without asking the service object.
    answer = OPOS_E_CLOSED;
    if (!state_.opened) return S_OK;
    // A Close the service object could not answer leaves everything as it was.
    const HRESULT hr = service_.CallLong(kCloseService, {}, answer, exception);
    if (FAILED(hr)) return hr;
    // Only a successful Close releases the service object; a refusal leaves the control opened and
    // still bound.
    if (answer == OPOS_SUCCESS) {
        state_.opened = false;
        service_.Release();
    }
    // Whatever the service object answered becomes the override.
    state_.override.Set(answer);
    return S_OK;
}

}  // namespace control
