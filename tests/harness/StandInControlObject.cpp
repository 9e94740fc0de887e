/*
 * Looks up a service object's ProgID in the OPOS device profile under HKEY_LOCAL_MACHINE, creates
 * the object from its class id, and drives it by name through a DispatchDriver. The
 * ControlObjectEvents object goes to OpenService so that callbacks are recorded there. Open is
 * Create followed by OpenCreated; opened_ records a successful OpenService, so Close calls the
 * service's Close only then, and the destructor closes. Status updates are read back from the
 * recorded events, and the wait for one pumps messages so that callbacks to this thread can
 * arrive.
 */
#include "tests/harness/StandInControlObject.h"

#include <climits>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "tests/harness/MessagePump.h"

namespace harness {
namespace {

// Only REG_SZ counts: a missing value, a value of another type or a failed read gives an empty
// string, which callers treat as not named.
std::string ReadDefaultString(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    // One extra character keeps a terminator even when the stored data lacks one.
    std::string value(size + 1, '\0');
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    // The stored size includes the null, so trimming at the first null drops it along with any
    // extra room.
    value.resize(strnlen(value.c_str(), value.size()));
    return value;
}

}  // namespace

std::string FindServiceProgId(const std::string& deviceClass, const std::string& deviceName) {
    platform::UniqueRegKey classKey;
    const std::string classPath = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\" + deviceClass;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, classPath.c_str(), 0, KEY_READ, classKey.Receive()) !=
        ERROR_SUCCESS) {
        return {};
    }
    // A named value in the class key maps the device name to its key; when that value is absent,
    // the key carries the device name itself.
    std::string deviceKeyName = ReadDefaultString(classKey.Get(), deviceName.c_str());
    if (deviceKeyName.empty()) deviceKeyName = deviceName;
    platform::UniqueRegKey deviceKey;
    if (::RegOpenKeyExA(classKey.Get(), deviceKeyName.c_str(), 0, KEY_READ, deviceKey.Receive()) !=
        ERROR_SUCCESS) {
        return {};
    }
    // The device key's default value holds the ProgID.
    return ReadDefaultString(deviceKey.Get(), nullptr);
}

StandInControlObject::StandInControlObject()
    : events_(platform::ComPtr<ControlObjectEvents>::Adopt(new ControlObjectEvents())) {}

StandInControlObject::~StandInControlObject() {
    Close();
}

long StandInControlObject::Open(const std::string& deviceClass, const std::string& deviceName) {
    const long created = Create(deviceClass, deviceName);
    // On failure, the 109 or 104 code is returned and OpenService is never called.
    if (created != 0) return created;
    return OpenWith(service_.Get(), deviceClass, deviceName);
}

long StandInControlObject::OpenWith(IDispatch* service, const std::string& deviceClass,
                                    const std::string& deviceName) {
    service_.Attach(service);
    const long result = OpenCreated(deviceClass, deviceName);
    // A refused open drops the object, unlike OpenCreated, which keeps it.
    if (result != 0) service_.Release();
    return result;
}

long StandInControlObject::Create(const std::string& deviceClass, const std::string& deviceName) {
    const std::string progId = FindServiceProgId(deviceClass, deviceName);
    if (progId.empty()) return OPOS_E_NOEXIST;
    CLSID clsid{};
    // An unknown ProgID is reported the same way as a failed creation.
    if (FAILED(::CLSIDFromProgID(platform::WideFromAnsi(progId).c_str(), &clsid))) return OPOS_E_NOSERVICE;
    platform::ComPtr<IDispatch> service;
    if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, service.ReceiveVoid()))) {
        return OPOS_E_NOSERVICE;
    }
    service_.Attach(service.Get());
    return OPOS_SUCCESS;
}

long StandInControlObject::OpenCreated(const std::string& deviceClass, const std::string& deviceName) {
    // The events object goes as an IDispatch argument, and the service object calls back on it.
    const long result =
        CallLong(L"OpenService", {deviceClass, deviceName, static_cast<IDispatch*>(events_.Get())});
    // A second OpenService that is refused leaves the first one standing.
    if (result == 0) opened_ = true;
    return result;
}

long StandInControlObject::Close() {
    long result = 0;
    const bool wasOpened = opened_;
    opened_ = false;  // first: Close may deliver an event whose handler closes again
    // Without a successful open, Close is not called and the result stays 0.
    if (wasOpened) result = CallLong(L"Close");
    // The driver is released through a local, so a Close re-entered from an event handler does not
    // pull the object out from under the call still running.
    platform::DispatchDriver service;
    std::swap(service, service_);
    service.Release();
    return result;
}

HRESULT StandInControlObject::Call(const wchar_t* name, std::initializer_list<Arg> args,
                                   platform::UniqueVariant* result) {
    std::vector<VARIANT> values;
    values.reserve(args.size());
    for (const Arg& arg : args) values.push_back(arg.Get());
    return service_.CallMethod(name, values, result);
}

long StandInControlObject::CallLong(const wchar_t* name, std::initializer_list<Arg> args) {
    platform::UniqueVariant result;
    // LONG_MIN stands apart from result codes: it marks a failed call or an answer that does not
    // convert to a long.
    if (FAILED(Call(name, args, &result))) return LONG_MIN;
    return result.AsLong().value_or(LONG_MIN);
}

std::string StandInControlObject::CallString(const wchar_t* name, std::initializer_list<Arg> args) {
    platform::UniqueVariant result;
    if (FAILED(Call(name, args, &result))) return {};
    // Gives an empty string both for a failed call and for an empty answer.
    return result.AsAnsi().value_or(std::string());
}

std::vector<long> StandInControlObject::StatusUpdates() const {
    std::vector<long> found;
    for (const RecordedEvent& e : events_->Events()) {
        // The first value of each StatusUpdate event is taken as the status; events of other kinds
        // are skipped.
        if (e.kind == RecordedEvent::Kind::StatusUpdate) found.push_back(e.values[0]);
    }
    return found;
}

bool StandInControlObject::WaitForLastStatusUpdate(long value, DWORD timeoutMs) {
    return PumpUntil(
        [&] {
            const std::vector<long> seen = StatusUpdates();
            // Only the latest update counts: updates 1 then 2 satisfy a wait for 2 but not a wait
            // for 1.
            return !seen.empty() && seen.back() == value;
        },
        timeoutMs);
}

}  // namespace harness
