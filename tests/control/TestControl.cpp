/*
 * Implements the test control: COM identity and reference counting for one IDispatch whose
 * GetIDsOfNames and Invoke go straight to the engine, plus the host side that records each fired
 * event before handing it to the test's handler. The application-side helpers call back into this
 * same IDispatch through a DispatchDriver, so a test reaches the engine the way a script would.
 * Get and Put resolve the name first and answer DISP_E_UNKNOWNNAME without invoking when it is
 * unknown.
 */
#include "tests/control/TestControl.h"

#include "platform/com/DispatchDriver.h"
#include "platform/win32/Strings.h"

namespace controltest {

// The engine gets this object as its host; references_ starts at 1, so the creator already holds
// the first reference.
TestControl::TestControl(const control::ClassTable& table) : engine_(table, *this) {}

TestControl::~TestControl() {
    // Shutdown runs in the destructor body, before any member is destroyed, so handler_ and
    // events_ still exist if the engine fires anything while shutting down.
    engine_.Shutdown();
}

// Only IUnknown and IDispatch are answered, and both hand out the same IDispatch pointer, so
// identity comparisons between them agree.
STDMETHODIMP TestControl::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The count is read into left before delete, so the return never touches freed memory.
STDMETHODIMP_(ULONG) TestControl::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// With no type information on offer, callers must resolve members by name through GetIDsOfNames.
STDMETHODIMP TestControl::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP TestControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP TestControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return engine_.GetIDsOfNames(names, count, ids);
}

STDMETHODIMP TestControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* exception, UINT* argError) {
    return engine_.Invoke(id, flags, params, result, exception, argError);
}

// DISPPARAMS stores arguments last-first, so the loop walks rgvarg from the top; for (eventNumber,
// &data, &text) it visits eventNumber, then data, giving numbers {eventNumber, data}. Only VT_I4,
// by-reference VT_I4 and by-reference VT_BSTR are kept. Recording happens before the handler runs,
// so the stored values are those from before any write-back.
void TestControl::FireControlEvent(DISPID dispid, DISPPARAMS& params) {
    ReceivedEvent event{dispid, {}, {}};
    for (UINT i = params.cArgs; i-- > 0;) {
        const VARIANT& arg = params.rgvarg[i];
        if (arg.vt == VT_I4) event.numbers.push_back(arg.lVal);
        if (arg.vt == (VT_BYREF | VT_I4)) event.numbers.push_back(*arg.plVal);
        if (arg.vt == (VT_BYREF | VT_BSTR)) event.text = platform::AnsiFromBstr(*arg.pbstrVal);
    }
    events_.push_back(event);
    if (handler_) handler_(dispid, params);
}

HRESULT TestControl::Call(const wchar_t* name, std::vector<VARIANT> args, platform::UniqueVariant* result) {
    return platform::DispatchDriver(this).CallMethod(name, args, result);
}

// -1 stands for a failed call or a result that is not a number alike, so it cannot be told apart
// from a real -1 answer.
long TestControl::CallLong(const wchar_t* name, std::vector<VARIANT> args) {
    platform::UniqueVariant result;
    if (FAILED(Call(name, std::move(args), &result))) return -1;
    return result.AsLong().value_or(-1);
}

HRESULT TestControl::Get(const wchar_t* name, platform::UniqueVariant& value) {
    platform::DispatchDriver self(this);
    const std::optional<DISPID> id = self.IdOf(name);
    if (!id) return DISP_E_UNKNOWNNAME;
    return self.GetProperty(*id, &value);
}

long TestControl::GetLong(const wchar_t* name) {
    platform::UniqueVariant value;
    if (FAILED(Get(name, value))) return -1;
    return value.AsLong().value_or(-1);
}

// Failure and a non-text value get different marker strings, so a mismatch shows which one
// happened.
std::string TestControl::GetText(const wchar_t* name) {
    platform::UniqueVariant value;
    if (FAILED(Get(name, value))) return "<failed>";
    return value.AsAnsi().value_or("<not text>");
}

HRESULT TestControl::Put(const wchar_t* name, const VARIANT& value) {
    platform::DispatchDriver self(this);
    const std::optional<DISPID> id = self.IdOf(name);
    if (!id) return DISP_E_UNKNOWNNAME;
    return self.PutProperty(*id, value);
}

}  // namespace controltest
