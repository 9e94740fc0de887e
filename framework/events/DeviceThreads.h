// Worker threads of a device class: created suspended, resumed once their owner is ready, stopped
// by their stop event and waited for. Idle workers wait on an auto-reset wake event (never suspend
// themselves), so a wake-up that comes before the wait is not lost.
#pragma once

#include <memory>

#include "platform/win32/WorkerThread.h"

// True when the owner has a thread object whose thread was created.
bool IsValidThreadObject(const std::unique_ptr<platform::WorkerThread>& thread);

// A new thread running `body`, suspended; null when it cannot be created. The owner finishes the
// setup the thread needs, then resumes it with ResumeWorker.
std::unique_ptr<platform::WorkerThread> CreateWorker(platform::WorkerThread::Body body);
void ResumeWorker(const std::unique_ptr<platform::WorkerThread>& thread);

// Sets the thread's stop event, lets it run if it was never resumed, waits for its end and disposes
// of the thread object (the pointer becomes null). A thread cannot wait for itself: called on the
// worker's own thread it only requests the stop and keeps the object.
void WaitThreadEnd(std::unique_ptr<platform::WorkerThread>& thread);
