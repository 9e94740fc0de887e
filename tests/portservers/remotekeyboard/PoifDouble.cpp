/*
 * Implements the callback double: Invoke counts each POData call and can fail it with a set
 * HRESULT, POData runs an optional action and records what came, and WaitForData lets a test block
 * for a number of records. One mutex guards all recorded state; the condition variable is notified
 * on each attempt and each record.
 */
#include "tests/portservers/remotekeyboard/PoifDouble.h"

#include <chrono>
#include <utility>

namespace rkbdtest {

namespace {
// POData alone gets a fixed DISPID so Invoke can pick out its calls.
constexpr DISPID kPODataId = 1;
}

PoifDouble::PoifDouble() {
    // The delivery thread that unmarshals it gets this object itself, not a proxy to this thread.
    ::CoCreateFreeThreadedMarshaler(static_cast<IDispatch*>(this), marshaler_.Receive());
}

const platform::DispatchTable<PoifDouble>& PoifDouble::Dispatch() {
    using P = PoifDouble;
    static const platform::DispatchTable<P> table{
        platform::DispMethod<P>(L"POData", &P::POData, kPODataId),
        platform::DispMethod<P>(L"PODirectIO", &P::PODirectIO),
        platform::DispMethod<P>(L"POError", &P::POError),
        platform::DispMethod<P>(L"POOutputComplete", &P::POStatusUpdate),
        platform::DispMethod<P>(L"POStatusUpdate", &P::POStatusUpdate),
        platform::DispMethod<P>(L"POProcessID", &P::POProcessID)};
    return table;
}

STDMETHODIMP PoifDouble::QueryInterface(REFIID iid, void** object) {
    // IMarshal goes to the free-threaded marshaler only when it was created; otherwise the request
    // falls to the base class like any other interface.
    if (object != nullptr && IsEqualIID(iid, IID_IMarshal) && marshaler_) {
        return marshaler_->QueryInterface(iid, object);
    }
    return DispatchObject::QueryInterface(iid, object);
}

STDMETHODIMP PoifDouble::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
    // Names lacked through Lack are checked only in single-name lookups.
    if (count == 1 && names != nullptr && missing_.count(names[0]) != 0) {
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    return DispatchObject::GetIDsOfNames(iid, names, count, locale, ids);
}

STDMETHODIMP PoifDouble::Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (id == kPODataId) {
        std::lock_guard<std::mutex> hold(mutex_);
        // Attempts are counted before the failure check, so Attempts includes failed calls, which
        // return without ever reaching POData.
        ++attempts_;
        arrived_.notify_all();
        if (failWith_ != S_OK) return failWith_;
    }
    return DispatchObject::Invoke(id, iid, locale, flags, params, result, exception, argError);
}

void PoifDouble::POData(long first, long unit, long count, const VARIANT& bytes) {
    // The action is copied under the lock and run outside it, so it may call FailPOData or
    // Received without deadlocking on the non-recursive mutex.
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        action = whileInPOData_;
    }
    if (action) action();
    Data data;
    data.unit = unit;
    data.count = count;
    // Any other variant type leaves bytes empty.
    if (bytes.vt == (VT_ARRAY | VT_UI1)) data.bytes = *platform::BytesFromVariant(bytes);
    std::lock_guard<std::mutex> hold(mutex_);
    received_.push_back(std::move(data));
    arrived_.notify_all();
}

void PoifDouble::WhileInPOData(std::function<void()> action) {
    std::lock_guard<std::mutex> hold(mutex_);
    whileInPOData_ = std::move(action);
}

void PoifDouble::FailPOData(HRESULT hr) {
    std::lock_guard<std::mutex> hold(mutex_);
    failWith_ = hr;
}

bool PoifDouble::WaitForData(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
}

std::vector<PoifDouble::Data> PoifDouble::Received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
}

size_t PoifDouble::Attempts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return attempts_;
}

}  // namespace rkbdtest
