// The scale's command in flight and the asynchronous reading's chain, on plain ticks: each case
// plays the scale's answers and checks the commands the chain sends and how it ends.
#include "services/scalescanner/core/ScaleExchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/events/core/EventQueue.h"
#include "services/scalescanner/core/ScaleEvents.h"

namespace scalesvc {
namespace {

using Action = ExchangeOutcome::Action;
// Drives ScaleExchange with scripted scale lines and tick values and checks the ExchangeOutcome it
// returns: the next action, the result and extended codes, the weight, and whether an entry is
// written. A command is registered with Sent before its answer, deadline, port failure or cancel
// is fed in. Asynchronous runs first arm the reading's own deadline with StartReading, and
// PlayChain sends whatever command an outcome names next. Synchronous, zero and enabling commands
// end in kWakeCaller, after which the stored result is collected through TakeSyncStatus,
// TakeZeroResult or TakeEnableResult. kCommandTimeout is the per-command deadline in ticks passed
// to every Sent here.
constexpr uint32_t kCommandTimeout = 750;

// The length comes from size() and no terminator is passed, so the trailing "\r" is part of the
// answer the exchange parses.
ExchangeOutcome Answer(ScaleExchange& exchange, const std::string& line, uint32_t now = 0) {
    return exchange.OnAnswer(reinterpret_cast<const uint8_t*>(line.data()), line.size(), now);
}

// Builds a status answer whose digit before the carriage return is the scale's state; for example,
// Status('4') gives "1310004\r", which the tests use for a weight that is ready to read.
std::string Status(char digit) {
    return std::string("13100") + "0" + digit + "\r";
}

// Plays an asynchronous reading: the status command goes first, each scripted line answers the
// command in flight at the tick given; the commands sent and the end are recorded.
struct Chain {
    std::string sent;
    ExchangeOutcome end;
};
struct Step {
    std::string line;  // "" : the command's deadline passes instead
    uint32_t at = 0;
};
// If the script runs out before the chain ends, end stays default-constructed.
Chain PlayChain(ScaleExchange& exchange, int32_t readTimeout, const std::vector<Step>& steps) {
    Chain chain;
    exchange.StartReading(0, readTimeout);
    // The status command is registered at tick 0, so the first step's line answers it. chain.sent
    // concatenates each command's text in order, and the cases expect, for example, "31" for the
    // status command followed by the weight command.
    exchange.Sent({kStatusCommand, CommandMode::kAsync}, 0, kCommandTimeout);
    chain.sent += kStatusCommand;
    for (const Step& step : steps) {
        // An empty line becomes a deadline at step.at + 751, one tick past the 750-tick limit. At
        // exactly the limit the command is still pending, as the deadlines test checks.
        const ExchangeOutcome outcome = step.line.empty()
                                            ? exchange.OnAnswerTimeout(step.at + kCommandTimeout + 1)
                                            : Answer(exchange, step.line, step.at);
        // A line that answers nothing leaves the same command in flight.
        if (outcome.action == Action::kNone) continue;
        // Only kNextCommand keeps the chain going; data events, error events and any other action
        // end it.
        if (outcome.action != Action::kNextCommand) {
            chain.end = outcome;
            return chain;
        }
        // The next command is registered at the step's tick, so its deadline counts from there.
        exchange.Sent({outcome.next, CommandMode::kAsync}, step.at, kCommandTimeout);
        chain.sent += outcome.next;
    }
    return chain;
}

TEST(ScaleExchangeTest, TheAsynchronousReadingPollsUntilItEnds) {
    struct Case {
        const char* name;
        int32_t readTimeout;
        std::vector<Step> steps;
        std::string sent;
        Action end;
        int32_t result;
        int32_t extended;
        int32_t weight;
        bool report;
    };
    // A readTimeout of -1 gives the reading no limit of its own. In "settles after two polls",
    // digits '1' and '0' each send the status command again and '4' sends the weight command,
    // giving "3331"; the eight-digit line "11012345\r" is expected to read as 1234. With
    // readTimeout 0, an answer at tick 1 is already past the reading's deadline, so even '4' ends
    // in 112. Only the unsettled digit also carries extended 1 and a report.
    const Case cases[] = {
        {"ready at once", -1, {{Status('4')}, {"1101234\r"}}, "31", Action::kDataEvent, 0, 0, 1234, false},
        {"settles after two polls",
         -1,
         {{Status('1')}, {Status('0')}, {Status('4')}, {"11012345\r"}},
         "3331",
         Action::kDataEvent,
         0,
         0,
         1234,
         false},
        {"unknown digits are polled again",
         -1,
         {{Status('9')}, {Status('4')}, {"1100007\r"}},
         "331",
         Action::kDataEvent,
         0,
         0,
         7,
         false},
        {"overweight", -1, {{Status('2')}}, "3", Action::kErrorEvent, 114, 201, 0, true},
        {"never settles within the time", 0, {{Status('1'), 1}}, "3", Action::kErrorEvent, 112, 1, 0, true},
        {"ready, but the time is up", 0, {{Status('4'), 1}}, "3", Action::kErrorEvent, 112, 0, 0, false},
        {"the weight command's deadline polls the status again",
         -1,
         {{Status('4')}, {""}, {Status('4')}, {"1100042\r"}},
         "3131",
         Action::kDataEvent,
         0,
         0,
         42,
         false},
        {"the status command's deadline ends it", -1, {{""}}, "3", Action::kErrorEvent, 112, 0, 0, true},
        {"lines that answer nothing are passed over",
         -1,
         {{"1101234\r"}, {Status('4')}, {"1310004\r"}, {"1100005\r"}},
         "31",
         Action::kDataEvent,
         0,
         0,
         5,
         false},
    };
    for (const Case& c : cases) {
        ScaleExchange exchange(kUnitKilogram);
        // Each case starts from a fresh exchange, so no last weight carries over between cases.
        const Chain chain = PlayChain(exchange, c.readTimeout, c.steps);
        EXPECT_EQ(chain.sent, c.sent) << c.name;
        EXPECT_EQ(chain.end.action, c.end) << c.name;
        EXPECT_EQ(chain.end.result, c.result) << c.name;
        EXPECT_EQ(chain.end.extended, c.extended) << c.name;
        EXPECT_EQ(chain.end.weight, c.weight) << c.name;
        EXPECT_EQ(chain.end.report, c.report) << c.name;
        // No command stays in flight after any end, including the deadline and overweight ends.
        EXPECT_FALSE(exchange.HasPending()) << c.name;
    }
    // Every unsettled answer writes its entry on the way.
    ScaleExchange exchange(kUnitKilogram);
    exchange.StartReading(0, -1);
    exchange.Sent({kStatusCommand, CommandMode::kAsync}, 0, kCommandTimeout);
    // The answer comes at the default tick 0. The unsettled digit '1' still yields kNextCommand,
    // and the 112 entry is written alongside it.
    const ExchangeOutcome unsettled = Answer(exchange, Status('1'));
    EXPECT_EQ(unsettled.action, Action::kNextCommand);
    EXPECT_TRUE(unsettled.report);
    EXPECT_EQ(unsettled.result, 112);
}

// One exchange is reused across several chains, because the last weight read is kept in the
// exchange between readings.
TEST(ScaleExchangeTest, DigitFiveRepeatsTheLastWeightAndDigitThreeForgetsIt) {
    ScaleExchange exchange(kUnitKilogram);
    // Digit '5' before any weight has been read reports weight 0.
    EXPECT_EQ(PlayChain(exchange, -1, {{Status('5')}}).end.weight, 0) << "no weight read yet";
    EXPECT_EQ(PlayChain(exchange, -1, {{Status('4')}, {"1100321\r"}}).end.weight, 321);
    const Chain repeated = PlayChain(exchange, -1, {{Status('5')}});
    EXPECT_EQ(repeated.end.action, Action::kDataEvent);
    EXPECT_EQ(repeated.end.weight, 321);
    // A synchronous reading hears the same weight.
    exchange.Sent({kStatusCommand, CommandMode::kSync}, 0, kCommandTimeout);
    ASSERT_EQ(Answer(exchange, Status('5')).action, Action::kWakeCaller);
    EXPECT_EQ(exchange.TakeSyncStatus().weight, 321);
    // Digit '3' forgets it in both kinds of reading.
    const Chain forgotten = PlayChain(exchange, -1, {{Status('3')}, {Status('5')}});
    EXPECT_EQ(forgotten.sent, "33");
    EXPECT_EQ(forgotten.end.weight, 0);
    // Reads 321 again, so the synchronous '3' below has a weight to forget.
    PlayChain(exchange, -1, {{Status('4')}, {"1100321\r"}});
    exchange.Sent({kStatusCommand, CommandMode::kSync}, 0, kCommandTimeout);
    Answer(exchange, Status('3'));
    EXPECT_EQ(exchange.TakeSyncStatus().result, 112);
    EXPECT_EQ(exchange.LastWeight(), 0);
}

TEST(ScaleExchangeTest, SynchronousReadingTakesEachDigit) {
    struct Case {
        char digit;
        int32_t result;
        int32_t extended;
        bool readWeight;
    };
    // Digits '0' and '1' are unsettled (112, extended 1), '2' is overweight (114, 201), '3' gives
    // 112 with no extended code, and '7' gives 111. Only '4' asks the caller to read a weight; '5'
    // succeeds without reading one, because it repeats the last weight.
    const Case cases[] = {
        {'0', 112, 1, false}, {'1', 112, 1, false}, {'2', 114, 201, false}, {'3', 112, 0, false},
        {'4', 0, 0, true},    {'5', 0, 0, false},   {'7', 111, 0, false},
    };
    for (const Case& c : cases) {
        ScaleExchange exchange(kUnitKilogram);
        exchange.Sent({kStatusCommand, CommandMode::kSync}, 0, kCommandTimeout);
        const ExchangeOutcome answered = Answer(exchange, Status(c.digit));
        ASSERT_EQ(answered.action, Action::kWakeCaller) << c.digit;
        // kWakeCaller carries result 0 for every digit; the per-digit codes exist only in the
        // StatusStep taken afterwards.
        EXPECT_EQ(answered.result, 0) << "the caller reads the digit itself";
        const StatusStep step = exchange.TakeSyncStatus();
        EXPECT_EQ(step.result, c.result) << c.digit;
        EXPECT_EQ(step.extended, c.extended) << c.digit;
        EXPECT_EQ(step.readWeight, c.readWeight) << c.digit;
    }
}

TEST(ScaleExchangeTest, DeadlinesFailuresAndCancelsCompleteTheCommandInFlight) {
    struct Case {
        const char* name;
        ScaleRequest request;
        int event;  // 0 deadline, 1 port-server failure 111, 2 cancel
        Action action;
        int32_t result;
        int32_t extended;
        bool report;
    };
    const ScaleRequest syncStatus{kStatusCommand, CommandMode::kSync};
    const ScaleRequest enableStatus{kStatusCommand, CommandMode::kEnable};
    const ScaleRequest asyncStatus{kStatusCommand, CommandMode::kAsync};
    const ScaleRequest asyncWeight{kWeightCommand, CommandMode::kAsync};
    const ScaleRequest syncWeight{kWeightCommand, CommandMode::kSync};
    const ScaleRequest syncZero{kZeroCommand, CommandMode::kSync};
    // Synchronous and enabling commands wake the caller on every kind of end. Asynchronous ones
    // raise an error event, except that a weight command's deadline sends the status command again
    // and an asynchronous cancel ends with kNone. Cancels write no entry and carry extended 300; a
    // sync weight deadline writes none either.
    const Case cases[] = {
        {"sync status deadline", syncStatus, 0, Action::kWakeCaller, 112, 0, true},
        {"sync weight deadline: no entry", syncWeight, 0, Action::kWakeCaller, 112, 0, false},
        {"zero deadline", syncZero, 0, Action::kWakeCaller, 112, 0, true},
        {"enable deadline", enableStatus, 0, Action::kWakeCaller, 112, 0, true},
        {"async status deadline", asyncStatus, 0, Action::kErrorEvent, 112, 0, true},
        {"async weight deadline: polled again", asyncWeight, 0, Action::kNextCommand, 112, 0, false},
        {"sync failure", syncStatus, 1, Action::kWakeCaller, 111, 0, true},
        {"enable failure", enableStatus, 1, Action::kWakeCaller, 111, 0, true},
        {"async failure", asyncWeight, 1, Action::kErrorEvent, 111, 0, true},
        {"sync cancel", syncStatus, 2, Action::kWakeCaller, 111, 300, false},
        {"enable cancel", enableStatus, 2, Action::kWakeCaller, 111, 300, false},
        {"async cancel", asyncStatus, 2, Action::kNone, 0, 0, false},
    };
    for (const Case& c : cases) {
        ScaleExchange exchange(kUnitKilogram);
        // 0xFFFFFF00 + 750 wraps to 494 (0x1EE), so these deadlines only behave if the tick
        // comparison holds across the wrap.
        const uint32_t start = 0xFFFFFF00u;  // across the tick count's wrap
        exchange.Sent(c.request, start, kCommandTimeout);
        if (c.event == 0) {
            // Exactly at start + 750 nothing fires and the command stays pending; the deadline
            // passes one tick later.
            EXPECT_EQ(exchange.OnAnswerTimeout(start + kCommandTimeout).action, Action::kNone) << c.name;
            EXPECT_TRUE(exchange.HasPending()) << c.name;
        }
        const ExchangeOutcome outcome = c.event == 0   ? exchange.OnAnswerTimeout(start + kCommandTimeout + 1)
                                        : c.event == 1 ? exchange.OnPortError(111, 0)
                                                       : exchange.Cancel();
        EXPECT_EQ(outcome.action, c.action) << c.name;
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.extended, c.extended) << c.name;
        EXPECT_EQ(outcome.report, c.report) << c.name;
        if (c.action == Action::kNextCommand) {
            EXPECT_EQ(outcome.next, kStatusCommand);
        }
        // The command in flight is cleared by every end, even the weight deadline that names a
        // next command.
        EXPECT_FALSE(exchange.HasPending()) << c.name;
        // The command is gone: a late answer completes nothing.
        EXPECT_EQ(Answer(exchange, Status('4')).action, Action::kNone) << c.name;
    }
    // With nothing in flight, a port failure or a deadline yields kNone; 1u << 31 is half the tick
    // range away from 0.
    ScaleExchange idle(kUnitKilogram);
    EXPECT_EQ(idle.OnPortError(111, 0).action, Action::kNone);
    EXPECT_EQ(idle.OnAnswerTimeout(1u << 31).action, Action::kNone);
}

TEST(ScaleExchangeTest, TheReadingsDeadlineCountsFromItsStart) {
    ScaleExchange exchange;
    exchange.StartReading(100, 0);
    // With timeout 0 the deadline is the start tick itself. It fires on the first tick past it,
    // 101, and then only once.
    EXPECT_FALSE(exchange.ReadingExpired(100)) << "not before the tick has moved";
    EXPECT_TRUE(exchange.ReadingExpired(101));
    EXPECT_FALSE(exchange.ReadingExpired(102)) << "disarmed once it has passed";
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, so tick 0x10 is still in time and 0x11 is past it.
    exchange.StartReading(0xFFFFFFF0u, 0x20);
    EXPECT_FALSE(exchange.ReadingExpired(0x10));
    EXPECT_TRUE(exchange.ReadingExpired(0x11));
    // A timeout of -1 does not fire even at 0x7FFFFFFF ticks after the start.
    exchange.StartReading(0, -1);
    EXPECT_FALSE(exchange.ReadingExpired(0x7FFFFFFF));
}

TEST(ScaleExchangeTest, ZeroAndEnablingAnswersCarryTheirResult) {
    ScaleExchange exchange(kUnitPound);
    exchange.Sent({kZeroCommand, CommandMode::kSync}, 0, kCommandTimeout);
    // While the zero command is in flight, "1Z0\r" completes nothing. "111\r" wakes the caller,
    // and TakeZeroResult then yields 111.
    EXPECT_EQ(Answer(exchange, "1Z0\r").action, Action::kNone);
    EXPECT_EQ(Answer(exchange, "111\r").action, Action::kWakeCaller);
    EXPECT_EQ(exchange.TakeZeroResult(), 111);
    exchange.Sent({kStatusCommand, CommandMode::kEnable}, 0, kCommandTimeout);
    // The enabling status command completes on a status line with digit '4', after which
    // TakeEnableResult gives 0.
    EXPECT_EQ(Answer(exchange, "1300004\r").action, Action::kWakeCaller);
    EXPECT_EQ(exchange.TakeEnableResult(), 0);
}

// The scale's event queue: data and error events wait for DataEventEnabled and hold everything
// behind them; status updates and DirectIO events go at once; output-complete events never.
TEST(ScaleEventsTest, DeliveryFollowsDataEventEnabledInQueueOrder) {
    // next is the index FindDeliverableEvent should pick, or nullopt when no record may go yet.
    struct Case {
        std::vector<int32_t> kinds;
        bool dataEventEnabled;
        std::optional<size_t> next;
    };
    // With delivery off, a data record in front blocks the status update behind it (nullopt),
    // while a status update in front goes at index 0. An output-complete record is skipped, so the
    // record behind it at index 1 goes when its own rule allows.
    const Case cases[] = {
        {{kEventData, kEventStatusUpdate}, false, std::nullopt}, {{kEventStatusUpdate, kEventData}, false, 0},
        {{kEventError, kEventDirectIO}, false, std::nullopt},    {{kEventData, kEventStatusUpdate}, true, 0},
        {{kEventOutputComplete, kEventStatusUpdate}, false, 1},  {{kEventOutputComplete}, true, std::nullopt},
        {{kEventOutputComplete, kEventError}, true, 1},          {{kEventDirectIO}, false, 0},
    };
    for (const Case& c : cases) {
        EventRecords records;
        for (int32_t kind : c.kinds) {
            switch (kind) {
                case kEventData:
                    records.push_back(std::make_unique<CDataEventRecord>());
                    break;
                case kEventError:
                    records.push_back(std::make_unique<CErrorEventRecord>());
                    break;
                case kEventDirectIO:
                    records.push_back(std::make_unique<CDirectIOEventRecord>());
                    break;
                case kEventOutputComplete:
                    records.push_back(std::make_unique<COutputCompleteEventRecord>());
                    break;
                // Any other kind builds a status-update record, so kEventStatusUpdate needs no
                // case label of its own.
                default:
                    records.push_back(std::make_unique<CStatusUpdateEventRecord>());
                    break;
            }
        }
        // The cases have no names, so failure messages report the record count and the first kind
        // instead.
        EXPECT_EQ(FindDeliverableEvent(records, ScaleDeliveryRule(), c.dataEventEnabled), c.next)
            << c.kinds.size() << " records, first kind " << c.kinds[0];
    }
}

}  // namespace
}  // namespace scalesvc
