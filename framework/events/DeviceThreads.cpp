/*
 * Helpers over platform::WorkerThread for device classes: creation that yields null on failure,
 * and resume and stop calls that accept a null pointer.
 */
#include "framework/events/DeviceThreads.h"

bool IsValidThreadObject(const std::unique_ptr<platform::WorkerThread>& thread) {
    return thread != nullptr && thread->Created();
}

std::unique_ptr<platform::WorkerThread> CreateWorker(platform::WorkerThread::Body body) {
    auto thread = std::make_unique<platform::WorkerThread>();
    if (!thread->Create(std::move(body))) return nullptr;
    return thread;
}

void ResumeWorker(const std::unique_ptr<platform::WorkerThread>& thread) {
    if (IsValidThreadObject(thread)) thread->Resume();
}

void WaitThreadEnd(std::unique_ptr<platform::WorkerThread>& thread) {
    if (thread == nullptr) return;
    // Stop would wait for the calling thread itself, so only the stop is requested and the pointer
    // keeps the object.
    if (thread->Id() == ::GetCurrentThreadId()) {
        thread->RequestStop();
        return;
    }
    thread->Stop();
    thread.reset();
}
