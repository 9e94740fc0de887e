/*
 * Drives a port server's SOIF object through IDispatch. Connect activates the object from its
 * ProgID and resolves the DISPIDs of the methods its program has. OpenService then opens the
 * binding with the callback object, and the other calls go out through Call. Call picks the
 * interface for the calling thread (ProxyForThisThread), records the exception kind and code of
 * each call, and, when an OLE failure means the server has ended, marks it gone and runs
 * onServerGone_. From then on Call and LookForServer answer without going out, until a new Connect
 * resets the mark.
 */
#include "framework/portclient/SOIFDriver.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "framework/portclient/core/BindingRules.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Clock.h"
#include "platform/win32/Strings.h"

namespace {

// What GetPropertyString answers when the binding is not open, the call fails or the answer is not
// text; a caller cannot tell it from a property holding this text.
const char kErrorText[] = "[Error]";

}  // namespace

// Sound and SoundImmediate belong only to the remote keyboard's program, and OpenDrawer only to
// the printer port's. Connect does not ask for a name outside its program, so a port server
// without it is still accepted; CallLong answers OPOS_E_ILLEGAL for it.
bool CSOIFDriver::InProgram(Name name, Program program) {
    switch (name) {
        case Name::kSound:
        case Name::kSoundImmediate:
            return program == Program::kRemoteKeyboardPort;
        case Name::kOpenDrawer:
            return program == Program::kPrinterPort;
        default:
            return true;
    }
}

// Stops at the first name the object does not know and answers its HRESULT. The arrays are then
// partly filled, and Connect discards them. A skipped name stays unresolved with its DISPID
// untouched.
HRESULT CSOIFDriver::ResolveNames(const platform::DispatchDriver& object, Program program,
                                  std::array<DISPID, kNameCount>* ids,
                                  std::array<bool, kNameCount>* resolved) {
    resolved->fill(false);
    for (size_t i = 0; i < kNameCount; ++i) {
        if (!InProgram(soif::MethodAt(i), program)) continue;
        const HRESULT hr = object.IdOf(soif::NameOf(soif::MethodAt(i)), &(*ids)[i]);
        if (FAILED(hr)) return hr;
        (*resolved)[i] = true;
    }
    return S_OK;
}

// Only a driver neither connected nor opened may connect (else OPOS_E_ILLEGAL). A ProgID without a
// registered class, or an object whose names cannot all be resolved, answers OPOS_E_NOSERVICE.
int32_t CSOIFDriver::Connect(const std::string& progId, Program program) {
    platform::ScopedLock lock(lock_);
    if (connected_ || opened_) return OPOS_E_ILLEGAL;
    CLSID clsid{};
    if (FAILED(::CLSIDFromProgID(platform::WideFromAnsi(progId).c_str(), &clsid))) return OPOS_E_NOSERVICE;
    platform::DispatchDriver candidate;
    std::array<DISPID, kNameCount> ids{};
    std::array<bool, kNameCount> resolved{};
    // The port server runs on this terminal. (Asking for a remote server as well would also let COM
    // hide the local failure behind "class not registered".) The names are resolved as part of the
    // activation: a server that went away before they were is activated anew. The pauses wait for
    // another process to end: they pass on the system's clock.
    const uint32_t created = portclient::ActivateRetryingServerOnItsWayOut(platform::SystemClock(), [&] {
        platform::ComPtr<IDispatch> object;
        const HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                              IID_IDispatch, object.ReceiveVoid());
        if (FAILED(hr)) return static_cast<uint32_t>(hr);
        if (!object) return static_cast<uint32_t>(E_POINTER);
        // The candidate holds the object only while its names are resolved. A failure releases it,
        // so the next activation starts from an empty candidate.
        candidate.Attach(object.Get());
        const HRESULT named = ResolveNames(candidate, program, &ids, &resolved);
        if (FAILED(named)) candidate.Release();
        return static_cast<uint32_t>(named);
    });
    // A port server without one of the names is not one we can drive.
    if (FAILED(static_cast<HRESULT>(created))) return OPOS_E_NOSERVICE;
    // The driver's state changes only here, after success, so a failed Connect leaves the previous
    // state. The connecting thread becomes the home thread that calls dispatch_ directly, and
    // clearing serverGone_ lets the new binding's calls go out again.
    dispatch_ = std::move(candidate);
    homeThread_ = ::GetCurrentThreadId();
    ids_ = ids;
    resolved_ = resolved;
    connected_ = true;
    serverGone_ = false;
    return OPOS_SUCCESS;
}

// An opened binding is closed first. opened_ is cleared even when Close raised and kept it, so a
// disconnect always leaves the driver unopened.
int32_t CSOIFDriver::Disconnect() {
    platform::ScopedLock lock(lock_);
    if (opened_) {
        Close();
        opened_ = false;
    }
    // A driver opened but not connected still answers OPOS_E_ILLEGAL, after its close.
    if (!connected_) return OPOS_E_ILLEGAL;
    ServeOtherThreadsThrough(nullptr);
    dispatch_.Release();
    connected_ = false;
    return OPOS_SUCCESS;
}

// Copies the resolved names, the flags, the last exception and the loss callback, but not the
// object, the home thread or the other threads' proxy; those stay as this driver had them.
void CSOIFDriver::CopyFrom(const CSOIFDriver& other) {
    ids_ = other.ids_;
    resolved_ = other.resolved_;
    connected_ = other.connected_;
    opened_ = other.opened_;
    exceptionKind_ = other.exceptionKind_.load();
    exceptionCode_ = other.exceptionCode_.load();
    serverGone_ = other.serverGone_.load();
    onServerGone_ = other.onServerGone_;
}

void CSOIFDriver::ClearException() {
    exceptionKind_ = kNoException;
    exceptionCode_ = 0;
}

// The old proxy is swapped into `given`, which was declared before the lock. It is therefore
// released after the lock is let go. Passing nullptr withdraws the proxy.
void CSOIFDriver::ServeOtherThreadsThrough(IDispatch* multithreadedProxy) {
    platform::ComPtr<IDispatch> given(multithreadedProxy);
    std::lock_guard<std::mutex> hold(otherThreadsLock_);
    otherThreadsProxy_.Swap(given);
}

// The home thread always gets dispatch_. Another thread gets the shared proxy only when it is in
// the multithreaded apartment and a proxy was given; otherwise it falls back to dispatch_.
platform::ComPtr<IDispatch> CSOIFDriver::ProxyForThisThread() {
    if (::GetCurrentThreadId() != homeThread_) {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        // A proxy of the multithreaded apartment serves only its threads.
        if (SUCCEEDED(::CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MTA) {
            std::lock_guard<std::mutex> hold(otherThreadsLock_);
            if (otherThreadsProxy_) return otherThreadsProxy_;
        }
    }
    return platform::ComPtr<IDispatch>(dispatch_.Get());
}

// Every call overwrites the exception kind. Only dispatch exceptions and OLE failures set the
// code: the server's own code when non-zero, else its scode, or the HRESULT. Only an OLE failure
// is checked for the server's end.
bool CSOIFDriver::Call(Name name, const std::vector<VARIANT>& args, platform::UniqueVariant* result) {
    // Nothing is left to call: the caller answers as for a failed call.
    if (serverGone_) return false;
    const platform::DispatchDriver target(ProxyForThisThread().Get());
    const platform::CallOutcome outcome =
        target.InvokeCaught(ids_[soif::IndexOf(name)], DISPATCH_METHOD, args, result);
    exceptionKind_ = outcome.kind;
    if (outcome.kind == platform::CallOutcome::kDispatch) {
        exceptionCode_ =
            outcome.exceptionCode != 0 ? outcome.exceptionCode : static_cast<int32_t>(outcome.exceptionScode);
    } else if (outcome.kind == platform::CallOutcome::kOle) {
        exceptionCode_ = static_cast<int32_t>(outcome.result);
        NoteServerGone(static_cast<uint32_t>(outcome.result));
    }
    return outcome.Succeeded();
}

// onServerGone_ runs only for a result that IsServerGone recognises and only when MarkServerGone
// answers false; a result that is not a server-gone code changes nothing.
void CSOIFDriver::NoteServerGone(uint32_t result) {
    if (portclient::IsServerGone(result) && !MarkServerGone() && onServerGone_) onServerGone_();
}

// GetTypeInfoCount serves as a cheap probe. With no object there is nothing to lose and the answer
// is true; any failure other than the server's end also counts as found.
bool CSOIFDriver::LookForServer() {
    if (serverGone_) return false;
    const platform::ComPtr<IDispatch> target = ProxyForThisThread();
    if (!target) return true;
    UINT count = 0;
    NoteServerGone(static_cast<uint32_t>(target.Get()->GetTypeInfoCount(&count)));
    return !serverGone_;
}

// The server's end is checked before the opened state. A binding lost this way answers
// OPOS_E_FAILURE, not notOpened. An answer that is not a number also becomes OPOS_E_FAILURE.
int32_t CSOIFDriver::CallLong(Name name, const std::vector<VARIANT>& args, int32_t notOpened) {
    ClearException();
    // A binding the port server's end took away (a new one could not be made) is not a closed one.
    if (serverGone_) return OPOS_E_FAILURE;
    if (!opened_) return notOpened;
    if (!resolved_[soif::IndexOf(name)]) return OPOS_E_ILLEGAL;  // the program has no such method
    platform::UniqueVariant result;
    if (!Call(name, args, &result)) return OPOS_E_FAILURE;
    return result.AsLong().value_or(OPOS_E_FAILURE);
}

// Answers 0 when not opened, when the call fails or the server is gone, or when the answer is not
// a number. A caller cannot tell these from a property whose value is 0.
int32_t CSOIFDriver::GetPropertyNumber(int32_t index) {
    ClearException();
    if (!opened_) return 0;
    platform::UniqueVariant result;
    if (!Call(Name::kGetPropertyNumber, {platform::ByValue(index)}, &result)) return 0;
    return result.AsLong().value_or(0);
}

int32_t CSOIFDriver::SetPropertyNumber(int32_t index, int32_t value) {
    return CallLong(Name::kSetPropertyNumber, {platform::ByValue(index), platform::ByValue(value)});
}

std::string CSOIFDriver::GetPropertyString(int32_t index) {
    ClearException();
    if (!opened_) return kErrorText;
    platform::UniqueVariant result;
    if (!Call(Name::kGetPropertyString, {platform::ByValue(index)}, &result)) return kErrorText;
    return result.AsAnsi().value_or(kErrorText);
}

int32_t CSOIFDriver::SetPropertyString(int32_t index, const std::string& text) {
    auto value = platform::UniqueVariant::FromAnsi(text);
    return CallLong(Name::kSetPropertyString, {platform::ByValue(index), *value.Get()});
}

// Needs a connection only; opened_ becomes true just on answer 0. A failed call returns
// OPOS_E_FAILURE and leaves opened_ as it was.
int32_t CSOIFDriver::OpenService(const std::string& deviceClass, const std::string& deviceName,
                                 IDispatch* callback, int32_t unit, int32_t deviceType) {
    ClearException();
    if (!connected_) return OPOS_E_ILLEGAL;
    auto classArg = platform::UniqueVariant::FromAnsi(deviceClass);
    auto nameArg = platform::UniqueVariant::FromAnsi(deviceName);
    auto callbackArg = platform::UniqueVariant::FromDispatch(callback);
    platform::UniqueVariant result;
    if (!Call(Name::kOpenService,
              {*classArg.Get(), *nameArg.Get(), *callbackArg.Get(), platform::ByValue(unit),
               platform::ByValue(deviceType)},
              &result)) {
        return OPOS_E_FAILURE;
    }
    const int32_t answer = result.AsLong().value_or(OPOS_E_FAILURE);
    if (answer == OPOS_SUCCESS) opened_ = true;
    return answer;
}

// Whatever the port server answers, a completed call ends the binding: opened_ is cleared before
// the answer is returned.
int32_t CSOIFDriver::Close() {
    ClearException();
    if (!opened_) return OPOS_E_CLOSED;
    platform::UniqueVariant result;
    if (!Call(Name::kClose, {}, &result)) {
        // An exception leaves the binding as it was, unless nothing is left of it.
        if (serverGone_) opened_ = false;
        return OPOS_E_FAILURE;
    }
    opened_ = false;
    return result.AsLong().value_or(OPOS_E_FAILURE);
}

int32_t CSOIFDriver::Claim() {
    return CallLong(Name::kClaim, {});
}
int32_t CSOIFDriver::Release() {
    return CallLong(Name::kRelease, {});
}
int32_t CSOIFDriver::CheckHealth(int32_t level) {
    return CallLong(Name::kCheckHealth, {platform::ByValue(level)});
}
int32_t CSOIFDriver::ClearInput() {
    return CallLong(Name::kClearInput, {});
}
int32_t CSOIFDriver::ClearOutput() {
    return CallLong(Name::kClearOutput, {});
}
int32_t CSOIFDriver::LogicalReset() {
    return CallLong(Name::kLogicalReset, {});
}

// data and text go by reference, so what the port server writes into them reaches the caller.
int32_t CSOIFDriver::DirectIO(int32_t command, long* data, BSTR* text) {
    return CallLong(Name::kDirectIO,
                    {platform::ByValue(command), platform::ByRef(data), platform::ByRef(text)});
}

// Checks in order: server gone, not opened, then the arguments. A negative count, or null bytes
// with a non-zero count, is OPOS_E_ILLEGAL; count 0 with null bytes sends an empty array. A failed
// array build is recorded as a memory exception.
int32_t CSOIFDriver::WritePort(int32_t unit, int32_t count, const uint8_t* bytes, int32_t arg4, int32_t arg5,
                               int32_t arg6) {
    ClearException();
    if (serverGone_) return OPOS_E_FAILURE;
    if (!opened_) return OPOS_E_CLOSED;
    if (count < 0 || (bytes == nullptr && count != 0)) return OPOS_E_ILLEGAL;
    auto array = platform::UniqueVariant::FromBytes(bytes, static_cast<size_t>(count));
    if (array.Type() != (VT_ARRAY | VT_UI1)) {
        exceptionKind_ = kMemoryException;
        return OPOS_E_FAILURE;
    }
    platform::UniqueVariant result;
    if (!Call(Name::kWritePort,
              {platform::ByValue(unit), platform::ByValue(count), *array.Get(), platform::ByValue(arg4),
               platform::ByValue(arg5), platform::ByValue(arg6)},
              &result)) {
        return OPOS_E_FAILURE;
    }
    return result.AsLong().value_or(OPOS_E_FAILURE);
}

int32_t CSOIFDriver::ReadPort(int32_t unit, long* count, VARIANT* bytes, long* arg4, long* arg5) {
    return CallLong(Name::kReadPort, {platform::ByValue(unit), platform::ByRef(count), platform::ByRef(bytes),
                                      platform::ByRef(arg4), platform::ByRef(arg5)});
}

// This overload hands the read's limit by value, where the one above hands the count by reference;
// both go through CallLong.
int32_t CSOIFDriver::ReadPort(int32_t unit, int32_t max, VARIANT* bytes, long* result, long* count) {
    return CallLong(Name::kReadPort, {platform::ByValue(unit), platform::ByValue(max), platform::ByRef(bytes),
                                      platform::ByRef(result), platform::ByRef(count)});
}

// The outputs are emptied first, so every early return leaves no bytes and result 0. A negative
// max is OPOS_E_ILLEGAL. The port server fills an array of max zero bytes, and a success with
// count below 1 returns with no bytes.
int32_t CSOIFDriver::ReadPortBytes(int32_t unit, int32_t max, long* result, std::vector<uint8_t>* bytes) {
    bytes->clear();
    *result = 0;
    if (max < 0) return OPOS_E_ILLEGAL;
    const std::vector<uint8_t> zeros(static_cast<size_t>(max));
    platform::UniqueVariant array = platform::UniqueVariant::FromBytes(zeros.data(), zeros.size());
    if (array.Type() != (VT_ARRAY | VT_UI1)) return OPOS_E_FAILURE;
    long count = 0;
    const int32_t answer = ReadPort(unit, max, array.Get(), result, &count);
    if (answer != OPOS_SUCCESS || count < 1) return answer;
    // The peer's count is not trusted: the copy ends with the array it handed back.
    std::optional<std::vector<uint8_t>> given =
        platform::BytesFromVariant(*array.Get(), std::min<size_t>(static_cast<size_t>(count), zeros.size()));
    if (!given) return OPOS_E_FAILURE;
    *bytes = std::move(*given);
    return OPOS_SUCCESS;
}

int32_t CSOIFDriver::GetOutputResult(long* arg1, long* arg2, long* arg3, long* arg4, long* arg5) {
    return CallLong(Name::kGetOutputResult,
                    {platform::ByRef(arg1), platform::ByRef(arg2), platform::ByRef(arg3),
                     platform::ByRef(arg4), platform::ByRef(arg5)});
}

int32_t CSOIFDriver::SOErrorResponse(int32_t response, int32_t arg2) {
    return CallLong(Name::kSOErrorResponse, {platform::ByValue(response), platform::ByValue(arg2)});
}

// Resolved only for the remote keyboard's program; other programs get OPOS_E_ILLEGAL from
// CallLong.
int32_t CSOIFDriver::Sound(int32_t cycles, int32_t interSoundWait, int32_t arg3, int32_t arg4) {
    return CallLong(Name::kSound, {platform::ByValue(cycles), platform::ByValue(interSoundWait),
                                   platform::ByValue(arg3), platform::ByValue(arg4)});
}

int32_t CSOIFDriver::SoundImmediate(int32_t arg1) {
    return CallLong(Name::kSoundImmediate, {platform::ByValue(arg1)});
}

// Resolved only for the printer port's program; elsewhere OPOS_E_ILLEGAL.
int32_t CSOIFDriver::OpenDrawer(int32_t stations) {
    return CallLong(Name::kOpenDrawer, {platform::ByValue(stations)});
}
