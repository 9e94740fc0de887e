// Which outputs a PrinterPort document discards at ClearOutput and at SOErrorResponse with Clear,
// and how each is reported: 111 / 100021, the failure the service has already heard of not again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "portservers/printer/core/OutputDiscard.h"

namespace {

using escp::RequestList;

constexpr uint32_t kAsync = 0x0014;  // stop on error, asynchronous
constexpr uint32_t kLast = escp::kFlagLastOfTransaction;

// A print record: sequence, flags, result (and extended result); `station` 2 unless given.
struct Rec {
    int32_t sequence;
    uint32_t flags;
    int32_t result = 0;
    int32_t extended = 0;
    int32_t station = 2;
};

// Builds print-data records in list order. emptyFirst puts a null entry first, and the functions
// tested here meet it and pass over it.
RequestList ListOf(const std::vector<Rec>& recs, bool emptyFirst = false) {
    RequestList list;
    if (emptyFirst) list.push_back(nullptr);
    for (const Rec& r : recs) {
        auto record = std::make_unique<escp::Request>();
        record->kind = escp::kKindPrintData;
        record->sequence = r.sequence;
        record->flags = r.flags;
        record->result = r.result;
        record->extended = r.extended;
        record->station = r.station;
        list.push_back(std::move(record));
    }
    return list;
}

// Each record as "sequence:result/extended".
std::vector<std::string> Seen(const RequestList& list) {
    std::vector<std::string> seen;
    for (const escp::RequestPtr& r : list) {
        // Null entries are left out of the strings.
        if (!r) continue;
        seen.push_back(std::to_string(r->sequence) + ":" + std::to_string(r->result) + "/" +
                       std::to_string(r->extended));
    }
    return seen;
}

const Rec kPaperEnd{0, 0, 114, 203};  // pattern for a failed record

Rec Failed(int32_t sequence, uint32_t flags = kAsync) {
    Rec r = kPaperEnd;
    r.sequence = sequence;
    r.flags = flags;
    return r;
}

// The errored list is always emptied. Every failure after the first real one is returned, and a
// leading null entry does not count as the first.
TEST(OutputDiscardTest, ClearOutputReportsTheHiddenFailuresButNotTheOneReported) {
    struct Case {
        const char* name;
        RequestList errored;
        std::vector<std::string> hidden;
    };
    Case cases[] = {
        {"none", ListOf({}), {}},
        {"the reported one only", ListOf({Failed(1)}), {}},
        {"hidden behind it",
         ListOf({Failed(1), Failed(2), Failed(3, kAsync | kLast)}, true),
         {"2:114/203", "3:114/203"}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Seen(escp::TakeHiddenFailures(c.errored)), c.hidden) << c.name;
        EXPECT_TRUE(c.errored.empty()) << c.name;
    }
}

TEST(OutputDiscardTest, ClearingAFailureTakesItsTransactionWithoutReportAndDiscardsTheRest) {
    struct Case {
        const char* name;
        RequestList errored;
        int32_t failed;  // 0: none
        bool reachedLast;
        std::vector<std::string> discarded;
    };
    // The first failure is taken along with later records of its transaction up to its last
    // record, and reachedLast tells whether that last record was present. Everything else is
    // discarded with its result unchanged, such as the two 108/0 records whose station or flags
    // differ.
    Case cases[] = {
        {"no failure", ListOf({}, true), 0, false, {}},
        {"the last record failed", ListOf({Failed(1, kAsync | kLast)}), 1, true, {}},
        {"its end still to come", ListOf({Failed(1)}), 1, false, {}},
        {"its end hidden behind it",
         ListOf({Failed(1), Failed(1, kAsync | kLast), Failed(2)}),
         1,
         true,
         {"2:114/203"}},
        // Another station, other flags: another transaction.
        {"not of its transaction",
         ListOf({Failed(1), Rec{1, kAsync, 108, 0, 1}, Rec{1, kAsync | 0x20, 108}}),
         1,
         false,
         {"1:108/0", "1:108/0"}},
    };
    for (Case& c : cases) {
        escp::ClearedFailure cleared = escp::TakeClearedFailure(c.errored);
        EXPECT_EQ(cleared.failed ? cleared.failed->sequence : 0, c.failed) << c.name;
        EXPECT_EQ(cleared.reachedLast, c.reachedLast) << c.name;
        EXPECT_EQ(Seen(cleared.discarded), c.discarded) << c.name;
        EXPECT_TRUE(c.errored.empty()) << c.name;
    }
}

TEST(OutputDiscardTest, EveryDiscardedOutputAndEveryWaitingFailureIsReportedAsDiscarded) {
    // The string Seen gives for a record rewritten as discarded.
    const std::string discarded = "111/" + std::to_string(escp::kExtPreempted);
    RequestList results = ListOf({Rec{1, kAsync | kLast}, Failed(2), Failed(3, 0x0002),
                                  Rec{4, kAsync, OPOS_E_FAILURE, escp::kExtPreempted}});
    // Records of the waiting list are all marked discarded, even the 0x0002 failure. The call
    // returns true here and false when both lists are empty.
    const bool waiting = escp::ReportDiscarded(results, ListOf({Rec{5, kAsync}, Failed(6, 0x0002)}));
    EXPECT_TRUE(waiting);
    // A succeeded output keeps its result; so does a failure that stops nothing (a synchronous job,
    // whose caller hears of it).
    EXPECT_EQ(Seen(results),
              (std::vector<std::string>{"1:0/0", "2:" + discarded, "3:114/203", "4:" + discarded,
                                        "5:" + discarded, "6:" + discarded}));
    RequestList none;
    EXPECT_FALSE(escp::ReportDiscarded(none, {}));

    // Only failures without 0x0002 are rewritten. A 0x0002 failure and a success keep their
    // results.
    RequestList input = ListOf({Failed(7), Failed(8, 0x0002), Rec{9, kAsync}});
    escp::DiscardWaitingFailures(input);
    EXPECT_EQ(Seen(input), (std::vector<std::string>{"7:" + discarded, "8:114/203", "9:0/0"}));
}

TEST(OutputDiscardTest, TheRestOfATransactionIsRemovedUpToItsLastRecord) {
    // The record whose transaction is removed, moved out of a one-record list.
    const escp::RequestPtr of = std::move(ListOf({Rec{1, kAsync}}).front());
    RequestList list = ListOf({Rec{2, kAsync}, Rec{1, kAsync | escp::kFlagConfirmAppended},
                               Rec{1, kAsync | kLast}, Rec{1, kAsync}});
    std::vector<int32_t> removed;
    // A record with kFlagConfirmAppended still belongs to the transaction. Removal stops after the
    // last record and returns true, leaving the next transaction's record with sequence 1 in
    // place.
    EXPECT_TRUE(escp::RemoveRestOfTransaction(list, *of,
                                              [&](escp::RequestPtr r) { removed.push_back(r->sequence); }));
    EXPECT_EQ(removed, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(Seen(list), (std::vector<std::string>{"2:0/0", "1:0/0"})) << "the next transaction stays";
    RequestList unfinished = ListOf({Rec{1, kAsync}});
    // Without a last record the transaction's records are still removed, but the call returns
    // false. The callback is optional.
    EXPECT_FALSE(escp::RemoveRestOfTransaction(unfinished, *of));
    EXPECT_TRUE(unfinished.empty());
}

}  // namespace
