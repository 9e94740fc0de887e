// How a document's delivery thread comes to hold the service object's callback object: the
// document marshals it on the main thread (OpenService); the delivery thread joins a single-threaded
// apartment, takes it out, attaches its back-call window and reports the Attach result with its
// ready signal, so that OpenService learns whether the binding stands (104 when it does not).
//
//   // the document, on the main thread, in OpenService:
//   if (FAILED(binding_.Prepare(poif, portshell::kDataDocumentMask, traceName))) return 104;
//   start the delivery thread;
//   if (!binding_.WaitBound(thread.Handle())) { stop the thread; return 104; }
//   // the delivery thread's body:
//   CBackCallBinding::ThreadScope scope(binding_);   // COM, unmarshal, Attach, ready
//   ... loop: SendPortData(binding_.Window(), trace, unit, bytes, count) ...
//   // leaving the scope: Detach, DestroyWindow, release, CoUninitialize
//   // main thread, DeviceEnabled: binding_.Window().SetDeliverySwitch(enabled);
//
// A back-call that fails because the service object's process is gone makes the binding run the
// document's client-gone handler on the main thread (SetClientGoneHandler), so that a dead
// application's documents go at once instead of when COM gets round to releasing them.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Handles.h"
#include "portservers/shell/ClientWatch.h"
#include "portservers/shell/ExeToSO.h"
#include "portservers/shell/MainThreadNotice.h"

class CBackCallBinding {
  public:
    CBackCallBinding();
    CBackCallBinding(const CBackCallBinding&) = delete;
    CBackCallBinding& operator=(const CBackCallBinding&) = delete;

    // Main thread, once (the document's constructor): what runs on the main thread, in its message
    // loop, when a back-call found the service object gone. A notice of an earlier binding (before
    // the last Prepare) is dropped.
    void SetClientGoneHandler(std::function<void()> handler);

    // Main thread, before the delivery thread starts: marshals `poif` for it and remembers the mask
    // and window name; with `watchClient`, for the client watch's thread too (ThreadScope::
    // LookForClient). A null `poif` fails (E_POINTER).
    HRESULT Prepare(IDispatch* poif, long mask, const std::string& windowName, bool watchClient = false);
    // Main thread: waits for the delivery thread's ready signal, or for the end of `deliveryThread`
    // when it ends without one (null: no such watch). True when its Attach succeeded.
    bool WaitBound(HANDLE deliveryThread);

    // Set by the delivery thread's scope; the main thread reads it after WaitBound.
    bool IsBound() const { return bound_; }
    CExeToSO& Window() { return window_; }
    const CExeToSO& Window() const { return window_; }

    // The delivery thread's side, for the life of its body.
    class ThreadScope {
      public:
        explicit ThreadScope(CBackCallBinding& binding);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;
        bool Bound() const { return binding_.bound_; }
        // Has the client looked for, without waiting (CClientWatch): when its process has gone
        // (the application ended or was killed), ClientGone() answers true from then on and the
        // document's client-gone handler runs on the main thread.
        void LookForClient() { binding_.watch_.Look(); }
        bool ClientGone() const { return binding_.watch_.Gone(); }

      private:
        CBackCallBinding& binding_;
        platform::ComApartment apartment_;
        platform::ComPtr<IDispatch> poif_;
    };

  private:
    platform::MarshalledInterface<IDispatch> marshalled_;
    std::atomic<WPARAM> generation_{0};  // of the binding Prepare made last
    std::function<void()> clientGone_;
    CMainThreadNotice notice_;
    long mask_ = 0;
    std::string windowName_;
    std::atomic<bool> bound_{false};
    platform::UniqueHandle ready_;  // manual reset, set once the thread has tried to bind
    CExeToSO window_;
    CClientWatch watch_;
};

// The main thread's wait for its delivery thread to answer a request (ClearInput's): until
// `answered` is set or `deliveryThread` has ended (null: no such watch), setting `wake` every 100 ms
// so that the thread looks. It stops waiting while the thread is inside a back-call
// (`inBackCall`): the service object may be the caller, from its handler, and the request then stays
// for the thread to act on once the call has returned. True when answered or the thread ended.
bool WaitForDeliveryAnswer(HANDLE answered, HANDLE deliveryThread, HANDLE wake,
                           const std::function<bool()>& inBackCall);
