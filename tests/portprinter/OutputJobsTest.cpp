// The port printer's output jobs: classes and OutputIDs, the synchronous callers' waits with the
// results matched to their jobs, the job lists and the texts of a failed asynchronous job.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/OutputJobs.h"

namespace portprinter {

bool operator==(const JobOutcome& a, const JobOutcome& b) {
    return a.result == b.result && a.extended == b.extended;
}

namespace {

using std::chrono::milliseconds;

constexpr JobOutcome kCleared{OPOS_E_FAILURE, kExtendedCleared};
constexpr JobOutcome kPrinted{0, 0};
constexpr JobOutcome kPaperEnd{OPOS_E_EXTENDED, kExtendedRecEmpty};

// A bound that never ends a wait: the port server is there.
bool Bound() {
    return true;
}

TEST(OutputJobsTest, EachSynchronousClassHasItsWaitAndTheOthersNone) {
    struct Row {
        int32_t flags;
        std::optional<SyncClass> expected;
    };
    const Row rows[] = {
        {0x0002, SyncClass::kPrint},     {0x8002, SyncClass::kPrint},   {0x0012, SyncClass::kPrint},
        {0x0022, SyncClass::kPrint},     {0x8102, SyncClass::kPrint},   {0x0008, SyncClass::kImmediate},
        {0x8108, SyncClass::kImmediate}, {0x0080, SyncClass::kDirect},  {0x8180, SyncClass::kDirect},
        {0x0001, SyncClass::kClear},     {0x0040, SyncClass::kSetting}, {0x8040, SyncClass::kSetting},
        {0x0004, std::nullopt},          {0x8004, std::nullopt},        {0x0014, std::nullopt},
        {0x0024, std::nullopt},          {0x0204, std::nullopt},        {0x0202, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SyncClassOf(row.flags), row.expected) << std::hex << row.flags;
    }
}

TEST(OutputJobsTest, OutputIdsCountOnAndSkipZero) {
    const int32_t rows[][2] = {{1, 2}, {2, 3}, {-2, -1}, {-1, 1}, {INT32_MAX, INT32_MIN}};
    for (const auto& row : rows) EXPECT_EQ(NextOutputId(row[0]), row[1]) << row[0];
}

TEST(OutputJobsTest, AResultThatComesBeforeTheCallerWaitsIsKept) {
    SyncJobs jobs;
    jobs.Open(SyncClass::kPrint);
    EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, kPaperEnd));
    EXPECT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound), kPaperEnd);
    EXPECT_FALSE(jobs.AnyWaiting());
}

// A caller released by ClearOutput leaves its job's result owed; that late result must not end the
// next caller's wait (it would answer the cleared job's 111 for a job that is still printing).
TEST(OutputJobsTest, AReleasedJobsLateResultDoesNotEndTheNextCallersWait) {
    SyncJobs jobs;
    jobs.Open(SyncClass::kPrint);
    JobOutcome first{};
    std::thread waiter([&] { first = jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound); });
    jobs.Release(job::kSynchronous, kCleared);
    waiter.join();
    EXPECT_EQ(first, kCleared);

    jobs.Open(SyncClass::kPrint);
    EXPECT_FALSE(jobs.Complete(SyncClass::kPrint, kCleared)) << "the cleared job's own result";
    EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, kPrinted));
    EXPECT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound), kPrinted);
}

TEST(OutputJobsTest, AResultThatCameWithTheReleaseIsNotOwedAgain) {
    SyncJobs jobs;
    jobs.Open(SyncClass::kImmediate);
    jobs.Release(job::kImmediate, kCleared);
    EXPECT_TRUE(jobs.Complete(SyncClass::kImmediate, kCleared));
    EXPECT_EQ(jobs.Wait(SyncClass::kImmediate, milliseconds(50), Bound), kCleared);
    jobs.Open(SyncClass::kImmediate);
    EXPECT_TRUE(jobs.Complete(SyncClass::kImmediate, kPrinted));
    EXPECT_EQ(jobs.Wait(SyncClass::kImmediate, milliseconds(50), Bound), kPrinted);
}

TEST(OutputJobsTest, AFinishedJobKeepsItsResultThroughARelease) {
    SyncJobs jobs;
    jobs.Open(SyncClass::kSetting);
    jobs.Complete(SyncClass::kSetting, kPrinted);
    jobs.Release(job::kSetting, kCleared);
    EXPECT_EQ(jobs.Wait(SyncClass::kSetting, milliseconds(50), Bound), kPrinted);
}

TEST(OutputJobsTest, AReleaseEndsOnlyTheNamedClassesWaits) {
    SyncJobs jobs;
    jobs.Open(SyncClass::kPrint);
    jobs.Open(SyncClass::kDirect);
    jobs.Release(job::kDirect | job::kClear, kCleared);
    EXPECT_EQ(jobs.Wait(SyncClass::kDirect, milliseconds(50), Bound), kCleared);
    EXPECT_TRUE(jobs.AnyWaiting());
    EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, kPrinted));
    EXPECT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound), kPrinted);
}

TEST(OutputJobsTest, AWithdrawnJobOwesNothing) {
    SyncJobs jobs;
    jobs.Open(SyncClass::kClear);
    jobs.Withdraw(SyncClass::kClear);
    EXPECT_FALSE(jobs.AnyWaiting());
    EXPECT_FALSE(jobs.Complete(SyncClass::kClear, kPrinted)) << "nobody waits";
    jobs.Open(SyncClass::kClear);
    EXPECT_TRUE(jobs.Complete(SyncClass::kClear, kPaperEnd));
    EXPECT_EQ(jobs.Wait(SyncClass::kClear, milliseconds(50), Bound), kPaperEnd);
}

// The port server died: the wait ends with 111 instead of holding the caller (and its output lock)
// for ever; the answer that never came is owed, should the same binding answer after all.
TEST(OutputJobsTest, ALostBindingEndsTheWaitWith111) {
    SyncJobs jobs;
    jobs.Open(SyncClass::kPrint);
    int asked = 0;
    const JobOutcome outcome = jobs.Wait(SyncClass::kPrint, milliseconds(1), [&] { return ++asked < 3; });
    EXPECT_EQ(outcome, (JobOutcome{OPOS_E_FAILURE, 0}));
    EXPECT_EQ(asked, 3);
    jobs.Open(SyncClass::kPrint);
    EXPECT_FALSE(jobs.Complete(SyncClass::kPrint, kPrinted));
    jobs.Reset();
    EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, kPrinted));
    EXPECT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound), kPrinted);
}

// Results arriving from the output thread while callers come and go: each caller gets its own job's
// result, never another's.
TEST(OutputJobsTest, CallersAndResultsOnTwoThreadsStayMatched) {
    SyncJobs jobs;
    constexpr int kJobs = 2000;
    std::thread results([&] {
        for (int i = 0; i < kJobs; ++i) {
            while (!jobs.Complete(SyncClass::kPrint, JobOutcome{0, i})) std::this_thread::yield();
        }
    });
    for (int i = 0; i < kJobs; ++i) {
        jobs.Open(SyncClass::kPrint);
        ASSERT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound).extended, i);
    }
    results.join();
}

TEST(OutputJobsTest, PurgingAListAnswersTheFlagsOfItsLastJobs) {
    JobList list;
    list.Append({{0x41}, {}, 2, job::kAsynchronous | job::kTransaction, 2});
    list.Append({{0x42}, {}, 2, job::kAsynchronous | job::kTransaction | job::kLast, 2});
    list.Append({{0x43}, {}, 0, job::kSynchronous | job::kRotated | job::kLast, 2});
    EXPECT_EQ(list.Purge(),
              job::kAsynchronous | job::kSynchronous | job::kTransaction | job::kRotated | job::kLast);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Purge(), 0);
}

TEST(OutputJobsTest, AClearedOutputLeavesTheListFromItsHead) {
    JobList list;
    list.Append({{1}, {}, 7, job::kAsynchronous, 2});
    list.Append({{2}, {}, 7, job::kAsynchronous | job::kLast, 2});
    list.Append({{3}, {}, 8, job::kAsynchronous | job::kLast, 2});
    list.RemoveOutputAtHead(7);
    const std::optional<JobRecord> next = list.TakeFront();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->outputId, 8);
    EXPECT_TRUE(list.Empty());
}

TEST(OutputJobsTest, AFailedJobsLevelAndTextFollowItsCodes) {
    struct Row {
        int32_t result, extended, level;
        const char* english;
    };
    const Row rows[] = {
        {OPOS_E_EXTENDED, kExtendedRecEmpty, 2, "Paper End"},
        {OPOS_E_EXTENDED, kExtendedCoverOpen, 2, "Cover Open"},
        {OPOS_E_FAILURE, kExtendedHeadTemperature, 2, "Head Hot"},
        {OPOS_E_FAILURE, kExtendedFatal, 3, "Fatal Error"},
        {OPOS_E_FAILURE, kExtendedFatalLine, 3, "Fatal Error"},
        {OPOS_E_FAILURE, kExtendedRecEmpty, 2, ""},
        {OPOS_E_EXTENDED, kExtendedFatal, 2, ""},
        {OPOS_E_TIMEOUT, 0, 2, ""},
    };
    for (const Row& row : rows) {
        const OutputErrorText text = OutputErrorOf(row.result, row.extended);
        EXPECT_EQ(text.level, row.level) << row.result << "/" << row.extended;
        EXPECT_STREQ(text.english, row.english) << row.result << "/" << row.extended;
    }
    EXPECT_STREQ(OutputErrorOf(OPOS_E_EXTENDED, kExtendedRecEmpty).japaneseUtf8, u8"用紙エンド");
}

}  // namespace
}  // namespace portprinter
