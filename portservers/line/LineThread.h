// Starting a line object's worker thread: created suspended with a priority above normal, resumed,
// and waited for until its body has set the thread-started event, so that it watches its events
// before the opener goes on. It is stopped by its stop event (WorkerThread::Stop sets it and waits).
#pragma once

#include <windows.h>

#include <utility>

#include "platform/win32/WorkerThread.h"

namespace portline {

// False when the thread cannot be created. `started` (manual-reset) is reset once the body set it.
inline bool StartLineThread(platform::WorkerThread& thread, platform::WorkerThread::Body body,
                            HANDLE started) {
    ::ResetEvent(started);
    if (!thread.Create(std::move(body), THREAD_PRIORITY_ABOVE_NORMAL)) return false;
    thread.Resume();
    ::WaitForSingleObject(started, INFINITE);
    ::ResetEvent(started);
    return true;
}

}  // namespace portline
