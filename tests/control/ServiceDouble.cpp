#include "tests/control/ServiceDouble.h"

#include <atomic>
#include <stdexcept>

#include "platform/com/DispatchDriver.h"
#include "platform/com/ServerRegistration.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Strings.h"

namespace controltest {
namespace {

// {6D1C3A52-9B0E-4F7A-8C11-2E5B7A9D0C41}
const CLSID kDoubleClsid = {0x6d1c3a52, 0x9b0e, 0x4f7a, {0x8c, 0x11, 0x2e, 0x5b, 0x7a, 0x9d, 0x0c, 0x41}};

// For example, this yields `SOFTWARE\Classes\Tallyra.Test.PrinterServiceDouble`.
std::wstring ProgIdKey() {
    return L"SOFTWARE\\Classes\\" + platform::WideFromAnsi(ServiceDoubleClass::kProgId);
}

// Every `CreateInstance` goes through the owner's `Make`. The count starts at 1 for the `ComPtr`
// that adopts the factory.
class DoubleFactory final : public IClassFactory {
  public:
    explicit DoubleFactory(ServiceDoubleClass& owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        // The factory deletes itself when the last reference goes.
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return owner_.Make(iid, object);
    }
    // This does nothing; the registration lasts until the owner's destructor revokes it.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

  private:
    ServiceDoubleClass& owner_;
    std::atomic<ULONG> references_{1};
};

// Values are joined with commas and no leading comma: `{3,1}` gives `"3,1"` and `{}` gives `""`.
std::string Joined(std::initializer_list<long> values) {
    std::string text;
    for (long value : values) text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

}  // namespace

const char ServiceDoubleClass::kProgId[] = "Tallyra.Test.PrinterServiceDouble";

// The table is built once, on first call. `"Release"` maps to `ReleaseDevice` because `Release` is
// the object's `IUnknown` method.
const platform::DispatchTable<ServiceDouble>& ServiceDouble::Dispatch() {
    using D = ServiceDouble;
    using platform::DispMethod;
    static const platform::DispatchTable<D> table{
        DispMethod<D>(L"GetPropertyNumber", &D::GetPropertyNumber),
        DispMethod<D>(L"SetPropertyNumber", &D::SetPropertyNumber),
        DispMethod<D>(L"GetPropertyString", &D::GetPropertyString),
        DispMethod<D>(L"SetPropertyString", &D::SetPropertyString),
        DispMethod<D>(L"OpenService", &D::OpenService),
        DispMethod<D>(L"Close", &D::Close),
        DispMethod<D>(L"Claim", &D::Claim),
        DispMethod<D>(L"Release", &D::ReleaseDevice),
        DispMethod<D>(L"CheckHealth", &D::CheckHealth),
        DispMethod<D>(L"DirectIO", &D::DirectIO),
        DispMethod<D>(L"COFreezeEvents", &D::COFreezeEvents),
        DispMethod<D>(L"ClearOutput", &D::ClearOutput),
        DispMethod<D>(L"BeginInsertion", &D::BeginInsertion),
        DispMethod<D>(L"BeginRemoval", &D::BeginRemoval),
        DispMethod<D>(L"EndInsertion", &D::EndInsertion),
        DispMethod<D>(L"EndRemoval", &D::EndRemoval),
        DispMethod<D>(L"CutPaper", &D::CutPaper),
        DispMethod<D>(L"PrintBarCode", &D::PrintBarCode),
        DispMethod<D>(L"PrintBitmap", &D::PrintBitmap),
        DispMethod<D>(L"PrintImmediate", &D::PrintImmediate),
        DispMethod<D>(L"PrintNormal", &D::PrintNormal),
        DispMethod<D>(L"PrintTwoNormal", &D::PrintTwoNormal),
        DispMethod<D>(L"RotatePrint", &D::RotatePrint),
        DispMethod<D>(L"SetBitmap", &D::SetBitmap),
        DispMethod<D>(L"SetLogo", &D::SetLogo),
        DispMethod<D>(L"TransactionPrint", &D::TransactionPrint),
        DispMethod<D>(L"ValidateData", &D::ValidateData),
    };
    return table;
}

// Only the first name is checked. A name in `script_.hidden` is reported unknown, with
// `DISPID_UNKNOWN`, so a test can make the double seem to lack a method. Other names go to the
// normal lookup.
STDMETHODIMP ServiceDouble::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
    if (names != nullptr && count > 0 && names[0] != nullptr && script_.hidden.count(names[0]) != 0) {
        if (ids != nullptr) ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    return DispatchObject::GetIDsOfNames(iid, names, count, locale, ids);
}

// Matching is exact on the recorded text, for example `CountOf("Close()")`.
size_t ServiceDouble::CountOf(const std::string& call) const {
    size_t count = 0;
    for (const std::string& seen : calls_) count += seen == call ? 1 : 0;
    return count;
}

// Records `Name(numbers,text)` and answers from `script_.answers` by name, or 0. For example,
// `Plain("CutPaper", {90}, "")` records `"CutPaper(90)"`.
long ServiceDouble::Plain(const char* name, std::initializer_list<long> numbers, const std::string& text) {
    std::string args = Joined(numbers);
    if (!text.empty()) args += (args.empty() ? "" : ",") + text;
    Record(std::string(name) + "(" + args + ")");
    const auto answer = script_.answers.find(name);
    return answer != script_.answers.end() ? answer->second : 0;
}

long ServiceDouble::GetPropertyNumber(long index) {
    Record("GetPropertyNumber(" + std::to_string(index) + ")");
    // Index 8 answers from `script_.version`, or throws when `versionRaises` is set. Other indices
    // come from `script_.numbers`, defaulting to 0.
    if (index == 8) {
        if (script_.versionRaises) throw std::runtime_error("version");
        return script_.version;
    }
    const auto found = script_.numbers.find(index);
    return found != script_.numbers.end() ? found->second : 0;
}

// This only records; later reads still answer from the script.
void ServiceDouble::SetPropertyNumber(long index, long number) {
    Record("SetPropertyNumber(" + Joined({index, number}) + ")");
}

std::string ServiceDouble::GetPropertyString(long index) {
    Record("GetPropertyString(" + std::to_string(index) + ")");
    const auto found = script_.texts.find(index);
    return found != script_.texts.end() ? found->second : std::string();
}

void ServiceDouble::SetPropertyString(long index, const std::string& text) {
    Record("SetPropertyString(" + std::to_string(index) + "," + text + ")");
}

long ServiceDouble::OpenService(const std::string& deviceClass, const std::string& deviceName,
                                IDispatch* control) {
    Record("OpenService(" + deviceClass + "," + deviceName + "," + (control != nullptr ? "control" : "null") +
           ")");
    // The throw comes before `control_` is stored, so a failed open leaves the old control in
    // place.
    if (script_.openServiceRaises) throw std::runtime_error("OpenService");
    control_ = control;
    return script_.openAnswer;
}

long ServiceDouble::Close() {
    Record("Close()");
    // Only a zero answer drops the control, so after a failing `Close` the double can still fire
    // callbacks.
    if (script_.closeAnswer == 0) control_ = nullptr;
    return script_.closeAnswer;
}

long ServiceDouble::COFreezeEvents(bool freeze) {
    Record(std::string("COFreezeEvents(") + (freeze ? "1" : "0") + ")");
    return 0;
}

// `data` and `text` are in/out: the caller's values are recorded, then replaced by the scripted
// ones.
long ServiceDouble::DirectIO(long command, long* data, std::string* text) {
    Record("DirectIO(" + Joined({command, *data}) + "," + *text + ")");
    *data = script_.directIOData;
    *text = script_.directIOText;
    return 0;
}

// Without a stored control this returns `E_POINTER` and fires nothing.
HRESULT ServiceDouble::CallBack(const wchar_t* name, std::vector<VARIANT> args) {
    if (control_ == nullptr) return E_POINTER;
    platform::DispatchDriver control(control_);
    return control.CallMethod(name, args);
}

// The string is released from its owner so the control can replace it through the reference;
// whatever comes back is converted into `text` and freed here.
void ServiceDouble::DirectIOEvent(long eventNumber, long& data, std::string& text) {
    platform::UniqueBstr bstr = platform::BstrFromAnsi(text);
    BSTR raw = bstr.Release();
    CallBack(L"SODirectIO", {platform::ByValue(eventNumber), platform::ByRef(&data), platform::ByRef(&raw)});
    text = platform::AnsiFromBstr(raw);
    ::SysFreeString(raw);
}

// `response` goes by reference, so the return is whatever the control left in it, or the input
// unchanged if no call was made.
long ServiceDouble::ErrorEvent(long resultCode, long extended, long locus, long response) {
    CallBack(L"SOError", {platform::ByValue(resultCode), platform::ByValue(extended),
                          platform::ByValue(locus), platform::ByRef(&response)});
    return response;
}

// The CLSID string becomes the default value of `ProgId\CLSID` so ProgId lookups resolve. The
// adopted factory is registered for multiple in-process uses, and `cookie_` is kept for revoking
// it.
ServiceDoubleClass::ServiceDoubleClass() {
    platform::UniqueRegKey key;
    platform::CreateRegKey(HKEY_LOCAL_MACHINE, ProgIdKey() + L"\\CLSID", KEY_ALL_ACCESS, key);
    platform::SetRegString(key.Get(), nullptr, platform::ClsidToString(kDoubleClsid));
    factory_ = platform::ComPtr<IClassFactory>::Adopt(new DoubleFactory(*this));
    ::CoRegisterClassObject(kDoubleClsid, factory_.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

ServiceDoubleClass::~ServiceDoubleClass() {
    if (cookie_ != 0) ::CoRevokeClassObject(cookie_);
    platform::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ProgIdKey());
}

// Adding and dropping a reference reads the count. `made_` holds one, so a result above 1 means
// someone else still holds the object. For example, with the test holding one, `AddRef` gives 3
// and `Release` returns 2, which yields true. A bad `i` throws from `at`.
bool ServiceDoubleClass::Alive(size_t i) const {
    ServiceDouble& made = *made_.at(i).Get();
    made.AddRef();
    return made.Release() > 1;
}

// Every object is kept in `made_`, even when `QueryInterface` fails, so `Alive` indices follow
// creation order.
HRESULT ServiceDoubleClass::Make(REFIID iid, void** object) {
    auto made = platform::ComPtr<ServiceDouble>::Adopt(new ServiceDouble(script_));
    const HRESULT hr = made->QueryInterface(iid, object);
    made_.push_back(std::move(made));
    return hr;
}

}  // namespace controltest
