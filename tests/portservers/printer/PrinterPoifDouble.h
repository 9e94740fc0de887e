// A port printer or drawer service's callback object (POIF) for PrinterPort's in-process tests. It is
// free-threaded, so a document's delivery thread calls it directly, and it records the PODirectIO
// calls (the bytes the printer sent on its own) for the test to wait on.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

namespace prtdoctest {

// Dispatch object that the document under test calls back on. Only its PODirectIO calls are
// recorded, and a test can wait for a number of them.
class PrinterPoifDouble : public platform::DispatchObject<PrinterPoifDouble> {
  public:
    struct DirectIO {
        long number = 0;
        long data = 0;
        std::string text;
    };

    // Creates the free-threaded marshaler. Its HRESULT is not checked, so a failure leaves
    // marshaler_ empty.
    PrinterPoifDouble() {
        ::CoCreateFreeThreadedMarshaler(static_cast<IDispatch*>(this), marshaler_.Receive());
    }
    static const platform::DispatchTable<PrinterPoifDouble>& Dispatch() {
        using P = PrinterPoifDouble;
        static const platform::DispatchTable<P> table{
            platform::DispMethod<P>(L"POData", &P::POData),
            platform::DispMethod<P>(L"PODirectIO", &P::PODirectIO),
            platform::DispMethod<P>(L"POError", &P::POError),
            platform::DispMethod<P>(L"POOutputComplete", &P::POOutputComplete),
            platform::DispMethod<P>(L"POStatusUpdate", &P::POOutputComplete),
            platform::DispMethod<P>(L"POProcessID", &P::POProcessID)};
        return table;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // IMarshal is answered by the marshaler only when it exists. Every other interface, and
        // IMarshal without a marshaler, goes to DispatchObject.
        if (object != nullptr && IsEqualIID(iid, IID_IMarshal) && marshaler_) {
            return marshaler_->QueryInterface(iid, object);
        }
        return DispatchObject::QueryInterface(iid, object);
    }

    void POData(long, long, long, const VARIANT&) {}
    void PODirectIO(long number, long* data, std::string* text) {
        std::lock_guard<std::mutex> hold(mutex_);
        received_.push_back({number, data != nullptr ? *data : -1, text != nullptr ? *text : "<none>"});
        arrived_.notify_all();
    }
    void POError(long, long, long, long*) {}
    void POOutputComplete(long) {}
    long POProcessID() { return static_cast<long>(::GetCurrentProcessId()); }

    bool WaitForDirectIO(size_t count, DWORD timeoutMs) {
        std::unique_lock<std::mutex> hold(mutex_);
        // Returns false if fewer than count calls arrived within the timeout. A timeout of 0 only
        // checks what has arrived.
        return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [&] { return received_.size() >= count; });
    }
    std::vector<DirectIO> Received() {
        std::lock_guard<std::mutex> hold(mutex_);
        // Returns a copy taken under the lock, so the caller reads it without racing later calls.
        return received_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<DirectIO> received_;
    platform::ComPtr<IUnknown> marshaler_;
};

}  // namespace prtdoctest
