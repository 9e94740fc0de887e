/*
 * Hands the service object's callback object from the main thread to a document's delivery thread.
 * Prepare starts a new generation, resets the manual-reset ready event and marshals the object.
 * The delivery thread's ThreadScope unmarshals it, attaches the window and sets the event, which
 * WaitBound waits for. Gone reports from the window or the client watch arrive on other threads
 * and are posted with the current generation. The main-thread notice drops any whose generation is
 * out of date.
 */
#include "portservers/shell/BackCallBinding.h"

#include <utility>

// The event is manual-reset, so a signal set before WaitBound starts waiting is still seen.
CBackCallBinding::CBackCallBinding() : ready_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // On the delivery thread: the main thread hears of it under the binding it belongs to.
    window_.SetClientGoneHandler([this] { notice_.Post(generation_.load()); });
    watch_.SetGoneHandler([this] { notice_.Post(generation_.load()); });
}

void CBackCallBinding::SetClientGoneHandler(std::function<void()> handler) {
    clientGone_ = std::move(handler);
    notice_.Create([this](WPARAM generation) {
        if (generation == generation_.load() && clientGone_) clientGone_();
    });
}

HRESULT CBackCallBinding::Prepare(IDispatch* poif, long mask, const std::string& windowName,
                                  bool watchClient) {
    if (poif == nullptr) return E_POINTER;
    if (!ready_.Valid()) return E_OUTOFMEMORY;
    // The generation rises first, so notices posted for the earlier binding no longer match.
    ++generation_;
    ::ResetEvent(ready_.Get());
    bound_ = false;
    mask_ = mask;
    windowName_ = windowName;
    // The watch gets its own marshalled copy before the delivery thread's copy is made.
    const HRESULT watched = watchClient ? watch_.Prepare(poif) : S_OK;
    if (FAILED(watched)) return watched;
    return marshalled_.Marshal(IID_IDispatch, poif);
}

bool CBackCallBinding::WaitBound(HANDLE deliveryThread) {
    if (!ready_.Valid()) return false;
    const HANDLE handles[] = {ready_.Get(), deliveryThread};
    const DWORD count = deliveryThread != nullptr ? 2 : 1;
    // A delivery thread that ends before its ready signal has not bound.
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    // The thread ending (WAIT_OBJECT_0 + 1) gives false.
    return result == WAIT_OBJECT_0 && bound_;
}

CBackCallBinding::ThreadScope::ThreadScope(CBackCallBinding& binding)
    : binding_(binding), apartment_(COINIT_APARTMENTTHREADED) {
    if (apartment_.Joined()) poif_ = binding_.marshalled_.Unmarshal(IID_IDispatch);
    // bound_ stays false when the apartment or the unmarshal failed, but the event is still set,
    // so WaitBound returns.
    binding_.bound_ = poif_ && binding_.window_.Attach(poif_.Get(), binding_.mask_, binding_.windowName_);
    ::SetEvent(binding_.ready_.Get());
}

CBackCallBinding::ThreadScope::~ThreadScope() {
    // The watch thread stops before the window goes. poif_ is released in the body, before the
    // apartment member is destroyed.
    binding_.watch_.Stop();
    binding_.window_.DestroyWindow();
    binding_.bound_ = false;
    poif_.Reset();
}

bool WaitForDeliveryAnswer(HANDLE answered, HANDLE deliveryThread, HANDLE wake,
                           const std::function<bool()>& inBackCall) {
    constexpr DWORD kLookStepMs = 100;
    const HANDLE handles[] = {answered, deliveryThread};
    const DWORD count = deliveryThread != nullptr ? 2 : 1;
    // The loop checks inBackCall in 100 ms steps and wakes the thread on each step, because the
    // thread may only look when woken.
    for (;;) {
        if (inBackCall && inBackCall()) return false;
        ::SetEvent(wake);
        if (::WaitForMultipleObjects(count, handles, FALSE, kLookStepMs) != WAIT_TIMEOUT) return true;
    }
}
