// Whether a document's service object is still there, asked from a thread of its own: a call to its
// callback object fails at once when the application's process has gone. The call may have to wait
// until the application's thread takes calls again (it may be waiting in a synchronous call to this
// very server, for a tone that plays); only the watch's thread waits then, the document's threads go
// on, and an application killed during that wait is seen the moment its process ends.
//
//   watch_.SetGoneHandler([this] { ...found gone... });  // once
//   watch_.Prepare(poif);   // on the thread that got the callback object, while its caller waits
//   watch_.Look();          // any thread, as often as wanted
//   watch_.Stop();          // when the binding ends
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/com/Apartment.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"

class CClientWatch {
  public:
    CClientWatch();
    ~CClientWatch();
    CClientWatch(const CClientWatch&) = delete;
    CClientWatch& operator=(const CClientWatch&) = delete;

    // Before the first look: what runs, on the watch's thread, once the client has been found gone.
    void SetGoneHandler(std::function<void()> gone) { goneHandler_ = std::move(gone); }
    // On the thread that holds `poif`, at a time its application takes calls (the SOIF call that
    // handed it over): keeps it for the watch's thread. Marshalling it later might itself have to
    // wait for the application.
    HRESULT Prepare(IDispatch* poif);
    // Any thread: one look soon (the watch's thread starts with the first). A look asked while one
    // is under way is made after it; none is made once the client has been found gone.
    void Look();
    // Ends the watch, after the look under way (a call cannot be called off), and lets go of the
    // callback object.
    void Stop();
    bool Gone() const { return gone_.load(); }

  private:
    void Run(platform::WorkerThread& self);

    std::mutex lock_;  // the thread's start and stop
    platform::MarshalledInterface<IDispatch> marshalled_;
    std::function<void()> goneHandler_;
    std::atomic<bool> gone_{false};
    platform::UniqueHandle lookAsked_;  // auto-reset
    std::unique_ptr<platform::WorkerThread> thread_;
};
