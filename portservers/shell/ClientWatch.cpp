/*
 * Finds out, on a worker thread, whether the client process behind a callback object has gone.
 * Prepare stops any earlier watch and marshals the object. Look starts the thread on first use and
 * signals an auto-reset event. Run unmarshals in the multithreaded apartment, probes the object on
 * each signal and judges its HRESULT with IsServerGone. On a gone result it sets gone_, runs the
 * gone handler on that thread and ends. Stop joins the thread, drops an unmarshalled copy and
 * clears gone_.
 */
#include "portservers/shell/ClientWatch.h"

#include <memory>
#include <utility>

#include "framework/portclient/core/BindingRules.h"

// Auto-reset: several Looks before the thread wakes cause a single probe.
CClientWatch::CClientWatch() : lookAsked_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CClientWatch::~CClientWatch() {
    Stop();
}

HRESULT CClientWatch::Prepare(IDispatch* poif) {
    Stop();
    if (!lookAsked_.Valid()) return E_OUTOFMEMORY;
    std::lock_guard<std::mutex> hold(lock_);
    return marshalled_.Marshal(IID_IDispatch, poif);
}

void CClientWatch::Look() {
    // Once the client is gone, no thread is started again until Stop.
    if (gone_ || !lookAsked_.Valid()) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_) {
        auto thread = std::make_unique<platform::WorkerThread>();
        // If creation fails, no look is signalled; a later Look tries again.
        if (!thread->Create([this](platform::WorkerThread& self) { Run(self); })) return;
        thread->Resume();
        thread_ = std::move(thread);
    }
    ::SetEvent(lookAsked_.Get());
}

void CClientWatch::Stop() {
    std::unique_ptr<platform::WorkerThread> thread;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The thread is taken out under the lock but stopped outside it, so the wait for its end
        // does not hold lock_.
        thread = std::move(thread_);
    }
    if (thread) thread->Stop();
    std::lock_guard<std::mutex> hold(lock_);
    marshalled_.Reset();  // when no thread took it
    ::ResetEvent(lookAsked_.Get());
    gone_ = false;
}

void CClientWatch::Run(platform::WorkerThread& self) {
    // Its own apartment: a call from here waits for the application without pumping anything of
    // the document's.
    platform::ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.Joined()) return;
    const platform::ComPtr<IDispatch> poif = marshalled_.Unmarshal(IID_IDispatch);
    if (!poif) return;
    const HANDLE handles[] = {self.StopEvent(), lookAsked_.Get()};
    while (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        UINT count = 0;
        // The call serves only to probe the object's process; count is not used.
        if (!portclient::IsServerGone(static_cast<uint32_t>(poif->GetTypeInfoCount(&count)))) continue;
        gone_ = true;
        if (goneHandler_) goneHandler_();
        return;
    }
}
