// Collected output: a transaction's jobs leave as one output with one OutputID, sideways text as one
// page, a failed send drops the rest of its output, and clearing drops what was collected even while
// an output is being sent.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/CollectedOutput.h"

namespace portprinter {
namespace {

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// One send as the recorder saw it, with the data copied out so it outlives the job.
struct Sent {
    std::string data;
    int32_t outputId;
    int32_t flags;
};

// A flush's steps that record what is sent, with a scripted result per send.
struct Recorder {
    std::vector<Sent> sent;
    // Send number n, counted from 0, returns results[n].
    std::vector<int32_t> results;  // by send; 0 past the end
    std::vector<std::string> pageTexts;
    // Every request gets the same ID, 7, and idsTaken counts the requests, so a test can check
    // both which ID was used and how often one was asked for.
    int32_t nextId = 7;
    int idsTaken = 0;
    // Runs after the send is recorded and before its result returns, so a test can act while an
    // output is in flight.
    std::function<void()> duringSend;

    FlushSteps Steps() {
        FlushSteps s;
        // The "<n>" marker shows where the normal state is placed into page text.
        s.normalState = [] { return B("<n>"); };
        s.buildPage = [this](const Bytes& text) {
            pageTexts.emplace_back(text.begin(), text.end());
            // Wrapping the page as "page[…]" shows in the sent data which bytes came from a built
            // page.
            return B("page[" + pageTexts.back() + "]");
        };
        s.nextOutputId = [this] {
            ++idsTaken;
            return nextId;
        };
        s.send = [this](const JobRecord& job) {
            sent.push_back({std::string(job.data.begin(), job.data.end()), job.outputId, job.flags});
            if (duringSend) duringSend();
            const size_t n = sent.size() - 1;
            return n < results.size() ? results[n] : OPOS_SUCCESS;
        };
        return s;
    }
};

JobRecord Job(const std::string& data, int32_t flags) {
    // Only the data and flags vary between jobs; every other field is fixed.
    return JobRecord{B(data), {}, 0, flags, 2};
}

// The three lists as the service object keeps them; a job is collected as QueueOrSend collects it.
struct Lists {
    JobList rotation, transaction, send;
    CollectedJobs Jobs() { return CollectedJobs{rotation, transaction, send}; }
    // A job flagged kRotated goes to the rotation list and any other job to the transaction list;
    // the send list is never filled here.
    void Collect(JobRecord job) { ((job.flags & job::kRotated) ? rotation : transaction).Append(std::move(job)); }
    int32_t Flush(bool sideways, bool inTransaction, bool async, const FlushSteps& steps) {
        return FlushCollected(Jobs(), sideways, inTransaction, async, steps);
    }
    // The flags each list's Purge returns are ORed, so one result shows whatever any list
    // reported.
    int32_t Purge() { return rotation.Purge() | transaction.Purge() | send.Purge(); }
    bool Empty() const { return rotation.Empty() && transaction.Empty() && send.Empty(); }
};

TEST(CollectedOutputTest, ATransactionLeavesAsOneOutputMarkedAtItsEnd) {
    struct Case {
        const char* name;
        bool async;
        int32_t outputId;
        int32_t kind;  // the flags each job leaves with
        int idsTaken;
    };
    const Case cases[] = {
        {"asynchronous: one new OutputID", true, 7, 0x24, 1},
        {"synchronous: no OutputID", false, 0, 0x22, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lists out;
        out.Collect(Job("one", job::kTransaction));
        out.Collect(Job("two", job::kTransaction));
        // The cut is not rotated, so it joins the transaction list and leaves in the same output
        // as the two text jobs.
        out.Collect(Job("cut", job::kAsynchronous));  // a cut inside the transaction
        Recorder r;
        EXPECT_EQ(out.Flush(false, false, c.async, r.Steps()), OPOS_SUCCESS);
        ASSERT_EQ(r.sent.size(), 3u);
        EXPECT_EQ(r.idsTaken, c.idsTaken);
        const char* data[] = {"one", "two", "cut"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.sent[i].data, data[i]);
            EXPECT_EQ(r.sent[i].outputId, c.outputId);
            // Only the third, final job carries kLast.
            EXPECT_EQ(r.sent[i].flags, c.kind | (i == 2 ? job::kLast : 0));
        }
        EXPECT_TRUE(out.Empty());
    }
}

TEST(CollectedOutputTest, NothingCollectedSendsNothing) {
    Lists out;
    Recorder r;
    EXPECT_EQ(out.Flush(true, false, true, r.Steps()), OPOS_SUCCESS);
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(r.pageTexts.empty());
    // With nothing collected, no OutputID is taken and no page is built, even for a sideways
    // asynchronous flush.
    EXPECT_EQ(r.idsTaken, 0);
}

TEST(CollectedOutputTest, AFailedSendDropsTheRestOfItsOutput) {
    Lists out;
    for (const char* d : {"a", "b", "c"}) out.Collect(Job(d, job::kTransaction));
    Recorder r;
    r.results = {OPOS_SUCCESS, OPOS_E_EXTENDED};
    // The second send fails, so "c" is never sent and the flush returns that send's result.
    EXPECT_EQ(out.Flush(false, false, false, r.Steps()), OPOS_E_EXTENDED);
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_TRUE(out.Empty());

    // The next output is whole.
    out.Collect(Job("d", job::kTransaction));
    Recorder next;
    EXPECT_EQ(out.Flush(false, false, false, next.Steps()), OPOS_SUCCESS);
    ASSERT_EQ(next.sent.size(), 1u);
    // The single job of the next output is marked last, so the failure leaves nothing behind that
    // affects it.
    EXPECT_EQ(next.sent[0].flags, 0x22 | job::kLast);
}

TEST(CollectedOutputTest, SidewaysTextBecomesOnePageAfterTheNormalState) {
    Lists out;
    out.Collect(Job("A\n", job::kRotated));
    out.Collect(Job("B\n", job::kRotated));
    Recorder r;
    EXPECT_EQ(out.Flush(true, false, true, r.Steps()), OPOS_SUCCESS);
    // Each rotated job's text is preceded by the normal state, and both jobs go into one page
    // text.
    EXPECT_EQ(r.pageTexts, std::vector<std::string>{"<n>A\n<n>B\n"});
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].data, "page[<n>A\n<n>B\n]");
    EXPECT_EQ(r.sent[0].flags, 0x14 | job::kLast);
    EXPECT_EQ(r.sent[0].outputId, 7);
}

TEST(CollectedOutputTest, SidewaysTextWithNothingToPrintSendsNothing) {
    Lists out;
    out.Collect(Job("\n", job::kRotated));
    Recorder r;
    FlushSteps steps = r.Steps();
    // A page that builds to no bytes is not sent, and no OutputID is taken for it.
    steps.buildPage = [](const Bytes&) { return Bytes{}; };
    EXPECT_EQ(out.Flush(true, false, true, steps), OPOS_SUCCESS);
    EXPECT_TRUE(r.sent.empty());
    EXPECT_EQ(r.idsTaken, 0);
}

TEST(CollectedOutputTest, APageBuiltInsideATransactionLeavesWithIt) {
    Lists out;
    out.Collect(Job("head", job::kTransaction));
    out.Collect(Job("turned", job::kRotated));
    Recorder r;
    // Inside the transaction the page is built but held, not sent.
    EXPECT_EQ(out.Flush(true, true, true, r.Steps()), OPOS_SUCCESS);  // the rotation ends
    EXPECT_TRUE(r.sent.empty());
    out.Collect(Job("tail", job::kTransaction));
    EXPECT_EQ(out.Flush(false, false, true, r.Steps()), OPOS_SUCCESS);  // the transaction ends
    ASSERT_EQ(r.sent.size(), 3u);
    EXPECT_EQ(r.sent[0].data, "head");
    EXPECT_EQ(r.sent[1].data, "page[<n>turned]");
    // The page leaves between head and tail, in the order the jobs were collected.
    EXPECT_EQ(r.sent[2].data, "tail");
    for (const Sent& s : r.sent) EXPECT_EQ(s.flags & ~job::kLast, 0x24);
    EXPECT_EQ(r.sent[2].flags & job::kLast, job::kLast);
    // All three sends share the one OutputID taken when the transaction ends.
    EXPECT_EQ(r.idsTaken, 1);
}

TEST(CollectedOutputTest, ClearingWhileAnOutputIsSentStopsItAndReportsItsEnd) {
    Lists out;
    for (const char* d : {"a", "b", "c"}) out.Collect(Job(d, job::kTransaction));
    Recorder r;
    int32_t purged = 0;
    r.duringSend = [&] {
        // The purge runs during the first send, after "a" is recorded.
        if (r.sent.size() == 1) purged = out.Purge();
    };
    EXPECT_EQ(out.Flush(false, false, true, r.Steps()), OPOS_SUCCESS);
    EXPECT_EQ(r.sent.size(), 1u);
    // The purge reports the flags of the interrupted output, with kLast marking its end, while the
    // flush itself still returns success.
    EXPECT_EQ(purged, 0x24 | job::kLast);
    EXPECT_TRUE(out.Empty());
}

TEST(CollectedOutputTest, RotationsNeedTheirCapability) {
    struct Case {
        int32_t station, rotation;
        RotationCaps caps;
        int32_t result;
    };
    const RotationCaps all{true, true, true};
    const RotationCaps none{};
    // Station 2 takes each of 257, 258 and 259 only when the matching capability, in that order,
    // is set. Station 4 takes only 1, and 260 and 0 are refused even with every capability.
    const Case cases[] = {
        {2, 1, none, 0},
        {4, 1, none, 0},
        {2, 257, all, 0},
        {2, 258, all, 0},
        {2, 259, all, 0},
        {2, 257, {false, true, true}, 106},
        {2, 258, {true, false, true}, 106},
        {2, 259, {true, true, false}, 106},
        {4, 257, all, 106},
        {2, 260, all, 106},
        {2, 0, all, 106},
    };
    for (const Case& c : cases) {
        // The station and rotation identify a failing case.
        SCOPED_TRACE(testing::Message() << c.station << " " << c.rotation);
        EXPECT_EQ(CheckRotation(c.station, c.rotation, c.caps), c.result);
    }
}

}  // namespace
}  // namespace portprinter
