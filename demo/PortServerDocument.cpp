/*
 * Implements the demo's port server document and its registration. A callback object records the
 * POData and PODirectIO calls the port server makes back. A document is created by ProgID as a
 * local server and driven through IDispatch by method name. A registration runs the program with
 * /RegServer when built and /UnregServer when destroyed. Every call except Invoke and Peek is
 * written to the transcript with its result code, and a document opened by Ready is closed by its
 * destructor.
 */
#include "demo/PortServerDocument.h"

#include <utility>

#include "demo/core/CodeNames.h"
#include "platform/win32/Strings.h"
#include "portservers/shell/core/PortNames.h"
#include "tests/harness/ChildProcess.h"

namespace demo {

const platform::DispatchTable<PortCallbackObject>& PortCallbackObject::Dispatch() {
    using C = PortCallbackObject;
    // The table maps each name the port server calls back to a member; the function-local static
    // is built once, on first use.
    static const platform::DispatchTable<C> table{
        platform::DispMethod<C>(L"POData", &C::POData),
        platform::DispMethod<C>(L"PODirectIO", &C::PODirectIO),
        platform::DispMethod<C>(L"POError", &C::POError),
        platform::DispMethod<C>(L"POOutputComplete", &C::POOutputComplete),
        platform::DispMethod<C>(L"POStatusUpdate", &C::POStatusUpdate),
        platform::DispMethod<C>(L"POProcessID", &C::POProcessID)};
    return table;
}

void PortCallbackObject::POData(long first, long unit, long count, const VARIANT& bytes) {
    // A VARIANT that yields no bytes is recorded as an empty vector, so the call is still kept
    // with its first, unit and count.
    data.push_back({first, unit, count, platform::BytesFromVariant(bytes).value_or(std::vector<uint8_t>{})});
}

std::string PODataText(const PortCallbackObject::Data& call, const std::string& bytes) {
    return "POData(" + std::to_string(call.first) + ", unit " + std::to_string(call.unit) + ", " +
           std::to_string(call.count) + " bytes, " + bytes + ")";
}

void PortCallbackObject::PODirectIO(long, long* value, BSTR*) {
    // A null data pointer is recorded as -1.
    directIO.push_back(value != nullptr ? *value : -1);
}

PortServerDocument::PortServerDocument(Session& session, std::string who, const wchar_t* progId)
    : log_(session.Log()),
      who_(std::move(who)),
      progId_(progId),
      callback_(platform::ComPtr<PortCallbackObject>::Adopt(new PortCallbackObject())) {}

PortServerDocument::~PortServerDocument() {
    // Close is sent only when OpenService succeeded, so a document that never opened is not
    // closed.
    if (opened_) Call(L"Close", {});
}

bool PortServerDocument::Create() {
    CLSID clsid{};
    platform::ComPtr<IDispatch> object;
    HRESULT hr = ::CLSIDFromProgID(progId_, &clsid);
    if (SUCCEEDED(hr)) {
        // CLSCTX_LOCAL_SERVER asks COM for the object in the port server's own process; if the
        // ProgID lookup fails, its HRESULT is the one logged.
        hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.ReceiveVoid());
    }
    log_.Call(who_, "CreateObject(" + Quoted(platform::AnsiFromWide(progId_)) + ")", hr, 0);
    // The pointer is attached even on failure, when it is null, so Invoke later answers E_POINTER.
    document_.Attach(object.Get());
    return log_.Expect(SUCCEEDED(hr), "the port server makes a document");
}

bool PortServerDocument::Ready(const std::string& deviceClass, const std::string& deviceName,
                               const Explained& unit, const Explained& deviceType) {
    constexpr long kDeviceEnabled = 3;
    deviceClass_ = deviceClass;
    platform::UniqueVariant cls = platform::UniqueVariant::FromAnsi(deviceClass);
    platform::UniqueVariant name = platform::UniqueVariant::FromAnsi(deviceName);
    // The demo's callback object goes where a service object would pass its own, so the port
    // server's callbacks land in data and directIO.
    platform::UniqueVariant poif = platform::UniqueVariant::FromDispatch(callback_.Get());
    const long open = Call(L"OpenService",
                           {*cls.Get(), *name.Get(), *poif.Get(), platform::ByValue(unit.value),
                            platform::ByValue(deviceType.value)},
                           CallText(L"OpenService", {Quoted(deviceClass), Quoted(deviceName),
                                                     "callback object", Shown(unit), Shown(deviceType)}));
    // opened_ is set before Claim and enabling, so the destructor still closes an opened document
    // if a later step fails; the && chain stops at the first failed step.
    opened_ = open == 0;
    return log_.Expect(opened_, "the document opens on the device's line") &&
           log_.Expect(Call(L"Claim", {}) == 0, "the document is claimed") &&
           log_.Expect(Call(L"SetPropertyNumber", {platform::ByValue(kDeviceEnabled), platform::ByValue(1)},
                            "SetPropertyNumber(DeviceEnabled, 1)") == 0,
                       "the device is enabled");
}

long PortServerDocument::Call(const wchar_t* method, const std::vector<VARIANT>& args,
                              const std::string& shown) {
    const long code = Invoke(method, args);
    log_.Call(who_, shown.empty() ? platform::AnsiFromWide(method) + "()" : shown, code, 0, deviceClass_);
    return code;
}

long PortServerDocument::Invoke(const wchar_t* method, const std::vector<VARIANT>& args) {
    platform::UniqueVariant result;
    const HRESULT hr = document_ ? document_.CallMethod(method, args, &result) : E_POINTER;
    // An integer result is returned as is; otherwise the HRESULT becomes the code, so a successful
    // call with another result type gives 0 (S_OK) and a missing document gives E_POINTER.
    return SUCCEEDED(hr) && result.Get()->vt == VT_I4 ? result.Get()->lVal : static_cast<long>(hr);
}

long PortServerDocument::Peek(long index) {
    platform::UniqueVariant result;
    document_.CallMethod(L"GetPropertyNumber", {platform::ByValue(index)}, &result);
    // Any result that is not a 4-byte integer, including a failed call, reads as -1; the HRESULT
    // itself is not looked at.
    return result.Get()->vt == VT_I4 ? result.Get()->lVal : -1;
}

long PortServerDocument::Number(const char* name, long index) {
    const long value = Peek(index);
    // PropertyText words the value for this property of the class that Ready recorded.
    log_.Read(who_, name, PropertyText(deviceClass_, name, static_cast<int32_t>(value)));
    return value;
}

std::string PortServerDocument::BindingEvent(const char* unitCode, const std::string& pipe) {
    constexpr long kClientIndex = 106;
    const long index = Peek(kClientIndex);
    const std::string name = portshell::BindingEventName(unitCode, pipe, index);
    log_.Read(who_, "the client index (property 106)",
              std::to_string(index) + ", which names the document's event " + Quoted(name));
    return name;
}

PortServerRegistration::PortServerRegistration(Transcript& log, const wchar_t* program) : program_(program) {
    // The program is run quoted, from beside this executable, and its exit code alone decides
    // registered_.
    const DWORD result = harness::RunAndWait(L"\"" + harness::BesideThisProgram(program) + L"\" /RegServer");
    const std::string name = platform::AnsiFromWide(program);
    log.Call("installer", name + " /RegServer", static_cast<long>(result), 0);
    registered_ = log.Expect(result == 0, name + " is registered");
}

PortServerRegistration::~PortServerRegistration() {
    // Unregistration runs even when registration failed, and its result is not logged.
    harness::RunAndWait(L"\"" + harness::BesideThisProgram(program_) + L"\" /UnregServer");
}

}  // namespace demo
