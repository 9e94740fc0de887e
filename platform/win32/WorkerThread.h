// A worker thread that is created suspended and resumed once its owner is complete, and that stops
// when its stop event is set. Destroying the object stops the thread and waits for its end, so a
// thread never outlives the object whose members it uses.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/win32/Handles.h"

namespace platform {

class WorkerThread {
  public:
    using Body = std::function<void(WorkerThread& self)>;

    WorkerThread();
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Creates the thread suspended; false when it cannot be created (or already exists).
    bool Create(Body body, int priority = THREAD_PRIORITY_NORMAL);
    // Lets a created thread run.
    void Resume();
    // Sets the stop event; the body sees it through StopRequested() or by waiting on StopEvent().
    void RequestStop();
    // Asked by the loops at every turn: a flag beside the event, so that asking costs no system call.
    bool StopRequested() const { return stopRequested_.load(); }
    HANDLE StopEvent() const { return stop_.Get(); }
    // Requests stop, lets a suspended thread run, and waits for its end; true when it ended.
    bool Stop(DWORD timeoutMs = INFINITE);
    bool Running() const;
    bool Created() const { return thread_.Valid(); }
    HANDLE Handle() const { return thread_.Get(); }
    DWORD Id() const { return id_; }

  private:
    static DWORD WINAPI Entry(void* parameter);

    UniqueHandle stop_;
    std::atomic<bool> stopRequested_{false};  // set before the stop event, cleared with it
    UniqueHandle thread_;
    std::unique_ptr<Body> body_;
    DWORD id_ = 0;
    bool resumed_ = false;
};

}  // namespace platform
