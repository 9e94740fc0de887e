// The worker thread's stop: a body learns of it by its stop event and by StopRequested, which asks
// a flag rather than the event; a thread made again after a stop starts unasked.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"

namespace {

constexpr DWORD kWorkerPatienceMs = 5000;  // only reached when a test fails

TEST(WorkerThread, ABodySeesTheStopByItsEventAndItsFlagAndANewThreadStartsUnasked) {
    platform::WorkerThread worker;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> askedAtStart{true};
        std::atomic<bool> askedOnceWoken{false};
        const platform::UniqueHandle started(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(worker.Create([&](platform::WorkerThread& self) {
            askedAtStart = self.StopRequested();
            ::SetEvent(started.Get());
            ::WaitForSingleObject(self.StopEvent(), INFINITE);
            askedOnceWoken = self.StopRequested();
        }));
        worker.Resume();
        ASSERT_EQ(::WaitForSingleObject(started.Get(), kWorkerPatienceMs), WAIT_OBJECT_0);
        EXPECT_FALSE(worker.StopRequested());
        ASSERT_TRUE(worker.Stop(kWorkerPatienceMs));
        EXPECT_FALSE(askedAtStart);
        EXPECT_TRUE(askedOnceWoken);
        EXPECT_TRUE(worker.StopRequested());
    }
}

}  // namespace
