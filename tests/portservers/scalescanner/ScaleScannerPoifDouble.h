// The scale and scanner service's callback object (POIF) for ScaleScannerPort's in-process tests. It
// is free-threaded, so a document's delivery thread calls it directly, and it records the POData
// calls (the scanner's labels) and the POError calls (line trouble) for the test to wait on.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

namespace ssdoctest {

class ScaleScannerPoifDouble : public platform::DispatchObject<ScaleScannerPoifDouble> {
  public:
    struct Call {
        std::string kind;   // "POData" or "POError"
        long first = 0;     // POData's first value, POError's result
        long unit = 0;      // POData's unit, POError's extended result
        long count = 0;     // POData's count, POError's locus
        long response = 0;  // POError's response as it arrived
        std::string bytes;  // POData's bytes
    };

    ScaleScannerPoifDouble() {
        ::CoCreateFreeThreadedMarshaler(static_cast<IDispatch*>(this), marshaler_.Receive());
    }
    static const platform::DispatchTable<ScaleScannerPoifDouble>& Dispatch() {
        using P = ScaleScannerPoifDouble;
        static const platform::DispatchTable<P> table{
            platform::DispMethod<P>(L"POData", &P::POData),
            platform::DispMethod<P>(L"PODirectIO", &P::PODirectIO),
            platform::DispMethod<P>(L"POError", &P::POError),
            platform::DispMethod<P>(L"POStatusUpdate", &P::POStatusUpdate),
            platform::DispMethod<P>(L"POProcessID", &P::POProcessID)};
        return table;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object != nullptr && IsEqualIID(iid, IID_IMarshal) && marshaler_) {
            return marshaler_->QueryInterface(iid, object);
        }
        return DispatchObject::QueryInterface(iid, object);
    }

    void POData(long first, long unit, long count, const VARIANT& bytes) {
        const auto data = platform::BytesFromVariant(bytes);
        Record({"POData", first, unit, count, 0, data ? std::string(data->begin(), data->end()) : "<none>"});
    }
    void PODirectIO(long, long*, std::string*) {}
    void POError(long result, long extended, long locus, long* response) {
        Record({"POError", result, extended, locus, response != nullptr ? *response : -1, ""});
    }
    void POStatusUpdate(long) {}
    long POProcessID() { return static_cast<long>(::GetCurrentProcessId()); }

    bool WaitForCalls(size_t count, DWORD timeoutMs) {
        std::unique_lock<std::mutex> hold(mutex_);
        return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [&] { return calls_.size() >= count; });
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> hold(mutex_);
        return calls_;
    }

  private:
    void Record(Call call) {
        std::lock_guard<std::mutex> hold(mutex_);
        calls_.push_back(std::move(call));
        arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Call> calls_;
    platform::ComPtr<IUnknown> marshaler_;
};

}  // namespace ssdoctest
