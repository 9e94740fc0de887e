/*
 * Owns one thread and a manual-reset stop event that lives as long as the object. Create starts
 * the thread suspended and Resume lets it run. Stop sets the stop request, resumes the thread and
 * waits for its end, so a thread that was never resumed still runs and can see the request.
 */
#include "platform/win32/WorkerThread.h"

namespace platform {

WorkerThread::WorkerThread() : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WorkerThread::~WorkerThread() {
    Stop();
}

bool WorkerThread::Create(Body body, int priority) {
    if (thread_.Valid() || !stop_.Valid() || !body) return false;
    // Clearing the flag and the event lets the object create a thread again after a stop.
    stopRequested_ = false;
    ::ResetEvent(stop_.Get());
    // Held on the heap so that Entry reaches the body through `this` while the thread runs; it is
    // freed only after the thread has ended.
    body_ = std::make_unique<Body>(std::move(body));
    thread_.Reset(::CreateThread(nullptr, 0, &WorkerThread::Entry, this, CREATE_SUSPENDED, &id_));
    if (!thread_.Valid()) {
        body_.reset();
        return false;
    }
    resumed_ = false;
    ::SetThreadPriority(thread_.Get(), priority);
    return true;
}

void WorkerThread::Resume() {
    if (thread_.Valid() && !resumed_) {
        resumed_ = true;
        ::ResumeThread(thread_.Get());
    }
}

void WorkerThread::RequestStop() {
    if (!stop_.Valid()) return;
    // The flag first: a body woken by the event finds it set.
    stopRequested_ = true;
    ::SetEvent(stop_.Get());
}

bool WorkerThread::Stop(DWORD timeoutMs) {
    if (!thread_.Valid()) return true;
    RequestStop();
    Resume();
    if (::GetCurrentThreadId() == id_) return false;  // a thread cannot wait for its own end
    // On a time-out the handle and the body stay, so a later Stop can wait again.
    if (::WaitForSingleObject(thread_.Get(), timeoutMs) != WAIT_OBJECT_0) return false;
    thread_.Reset();
    body_.reset();
    id_ = 0;
    return true;
}

bool WorkerThread::Running() const {
    DWORD code = 0;
    return thread_.Valid() && ::GetExitCodeThread(thread_.Get(), &code) && code == STILL_ACTIVE;
}

DWORD WINAPI WorkerThread::Entry(void* parameter) {
    auto* self = static_cast<WorkerThread*>(parameter);
    (*self->body_)(*self);
    return 0;
}

}  // namespace platform
