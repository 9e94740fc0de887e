// The port printer's output jobs: classes and OutputIDs, the synchronous callers' waits with the
// results matched to their jobs, the job lists and the texts of a failed asynchronous job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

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
    const int32_t id = jobs.Open(SyncClass::kPrint);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, id, kPaperEnd));
    EXPECT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound), kPaperEnd);
    EXPECT_FALSE(jobs.AnyWaiting());
}

// A caller released by ClearOutput: whatever the port server then reports for the cleared job (its
// late result, a 111 / 100021 report, both, or nothing at all) the next caller gets its own job's
// result. Counting results against callers lost the next caller's result when the cleared job's
// never came, and handed it the cleared job's when it came twice.
TEST(OutputJobsTest, AReleasedJobsResultsNeverReachTheNextCaller) {
    struct Row {
        const char* name;
        std::vector<JobOutcome> lateForTheReleasedJob;  // before the next caller's own result
    };
    const Row rows[] = {
        {"never reported", {}},
        {"reported once", {kCleared}},
        {"reported twice", {kPrinted, kCleared}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SyncJobs jobs;
        const int32_t released = jobs.Open(SyncClass::kPrint);
        JobOutcome first{};
        std::thread waiter([&] { first = jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound); });
        jobs.Release(job::kSynchronous, kCleared);
        waiter.join();
        EXPECT_EQ(first, kCleared);

        const int32_t next = jobs.Open(SyncClass::kPrint);
        EXPECT_NE(next, released);
        for (const JobOutcome& late : row.lateForTheReleasedJob) {
            EXPECT_FALSE(jobs.Complete(SyncClass::kPrint, released, late)) << "the cleared job's";
        }
        EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, next, kPaperEnd));
        // Bounded: a wait that would hang ends with 111, which fails the row.
        int slices = 0;
        EXPECT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(10), [&] { return ++slices < 20; }), kPaperEnd);
    }
}

TEST(OutputJobsTest, AResultThatCameWithTheReleaseKeepsTheRelease) {
    SyncJobs jobs;
    const int32_t id = jobs.Open(SyncClass::kImmediate);
    jobs.Release(job::kImmediate, kCleared);
    EXPECT_TRUE(jobs.Complete(SyncClass::kImmediate, id, kPrinted));
    EXPECT_EQ(jobs.Wait(SyncClass::kImmediate, milliseconds(50), Bound), kCleared);
    const int32_t next = jobs.Open(SyncClass::kImmediate);
    EXPECT_TRUE(jobs.Complete(SyncClass::kImmediate, next, kPrinted));
    EXPECT_EQ(jobs.Wait(SyncClass::kImmediate, milliseconds(50), Bound), kPrinted);
}

TEST(OutputJobsTest, AFinishedJobKeepsItsResultThroughARelease) {
    SyncJobs jobs;
    const int32_t id = jobs.Open(SyncClass::kSetting);
    jobs.Complete(SyncClass::kSetting, id, kPrinted);
    jobs.Release(job::kSetting, kCleared);
    EXPECT_EQ(jobs.Wait(SyncClass::kSetting, milliseconds(50), Bound), kPrinted);
}

TEST(OutputJobsTest, AReleaseEndsOnlyTheNamedClassesWaits) {
    SyncJobs jobs;
    const int32_t print = jobs.Open(SyncClass::kPrint);
    jobs.Open(SyncClass::kDirect);
    jobs.Release(job::kDirect | job::kClear, kCleared);
    EXPECT_EQ(jobs.Wait(SyncClass::kDirect, milliseconds(50), Bound), kCleared);
    EXPECT_TRUE(jobs.AnyWaiting());
    EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, print, kPrinted));
    EXPECT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound), kPrinted);
}

// A result is the job's only in its own class and under its own number.
TEST(OutputJobsTest, AResultOfAnotherJobOrClassIsNotTheCallers) {
    SyncJobs jobs;
    const int32_t id = jobs.Open(SyncClass::kClear);
    EXPECT_FALSE(jobs.Complete(SyncClass::kClear, id + 1, kPrinted));
    EXPECT_FALSE(jobs.Complete(SyncClass::kClear, 0, kPrinted)) << "an asynchronous class's number";
    EXPECT_FALSE(jobs.Complete(SyncClass::kPrint, id, kPrinted));
    jobs.Withdraw(SyncClass::kClear);
    EXPECT_FALSE(jobs.AnyWaiting());
    EXPECT_FALSE(jobs.Complete(SyncClass::kClear, id, kPrinted)) << "withdrawn";
    const int32_t next = jobs.Open(SyncClass::kClear);
    EXPECT_TRUE(jobs.Complete(SyncClass::kClear, next, kPaperEnd));
    EXPECT_EQ(jobs.Wait(SyncClass::kClear, milliseconds(50), Bound), kPaperEnd);
}

// The port server died: the wait ends with 111 instead of holding the caller (and its output lock)
// for ever; an answer that still comes for that job is nobody's.
TEST(OutputJobsTest, ALostBindingEndsTheWaitWith111) {
    SyncJobs jobs;
    const int32_t lost = jobs.Open(SyncClass::kPrint);
    int asked = 0;
    const JobOutcome outcome = jobs.Wait(SyncClass::kPrint, milliseconds(1), [&] { return ++asked < 3; });
    EXPECT_EQ(outcome, (JobOutcome{OPOS_E_FAILURE, 0}));
    EXPECT_EQ(asked, 3);
    const int32_t next = jobs.Open(SyncClass::kPrint);
    EXPECT_FALSE(jobs.Complete(SyncClass::kPrint, lost, kPrinted));
    EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, next, kPrinted));
    EXPECT_EQ(jobs.Wait(SyncClass::kPrint, milliseconds(50), Bound), kPrinted);
}

// Results arriving from the output thread while callers come and go: each caller gets its own job's
// result, never another's, even with a stray result for a job nobody waits for between them.
TEST(OutputJobsTest, CallersAndResultsOnTwoThreadsStayMatched) {
    SyncJobs jobs;
    constexpr int kJobs = 2000;
    std::atomic<int32_t> opened{0};
    std::thread results([&] {
        for (int i = 1; i <= kJobs; ++i) {
            jobs.Complete(SyncClass::kPrint, i + kJobs, JobOutcome{OPOS_E_FAILURE, kExtendedCleared});
            while (opened.load() < i) std::this_thread::yield();
            EXPECT_TRUE(jobs.Complete(SyncClass::kPrint, i, JobOutcome{0, i}));
        }
    });
    for (int i = 1; i <= kJobs; ++i) {
        ASSERT_EQ(jobs.Open(SyncClass::kPrint), i);
        opened = i;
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
