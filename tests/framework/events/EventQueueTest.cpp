// The event queue: which record the event thread may deliver next, and DataCount while queued.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "framework/events/core/EventQueue.h"

namespace {

// A queue written as kind digits, "13254": data, error, output complete, DirectIO, status.
EventRecords MakeRecords(const std::string& kinds) {
    EventRecords records;
    int32_t value = 0;
    for (char kind : kinds) {
        std::unique_ptr<CEventRecord> record;
        switch (kind) {
            case '1':
                record = std::make_unique<CDataEventRecord>();
                break;
            case '2':
                record = std::make_unique<CDirectIOEventRecord>();
                break;
            case '3':
                record = std::make_unique<CErrorEventRecord>();
                break;
            case '4':
                record = std::make_unique<COutputCompleteEventRecord>();
                break;
            default:
                record = std::make_unique<CStatusUpdateEventRecord>();
                break;
        }
        // Values count up from 0 across the string, so a record's value is its position in the
        // queue. Tests use it to tell which record came out: in "5342" the status update has value
        // 0.
        record->value = value++;
        records.push_back(std::move(record));
    }
    return records;
}

// One bit per kind number, shifted by the kind. A rule with only these bits lets DirectIO and
// status update records go and passes over every other kind.
constexpr int32_t kKeylockKinds = (1 << kEventDirectIO) | (1 << kEventStatusUpdate);

// One search case: the queue written as kind digits, the rule, the DataEventEnabled state, and the
// index the search should return, or nullopt when no record may go.
struct SearchCase {
    const char* name;
    std::string queue;
    DeliveryRule rule;
    bool dataEventEnabled;
    std::optional<size_t> found;
};

class FindDeliverableTest : public testing::TestWithParam<SearchCase> {};

TEST_P(FindDeliverableTest, SearchesInQueueOrder) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(FindDeliverableEvent(MakeRecords(c.queue), c.rule, c.dataEventEnabled), c.found);
}

// A default-built DeliveryRule serves as the output-device rule. kInput keeps the default kinds
// and sets the rule's second field to true, which the cases below show holds data and error
// records until DataEventEnabled; kKeylock limits the kinds and leaves that field false.
const DeliveryRule kOutput{};
const DeliveryRule kInput{DeliveryRule{}.kinds, true};
const DeliveryRule kKeylock{kKeylockKinds, false};

// Worked case: "5215" under kInput with DataEventEnabled false finds index 0, because the status
// update stands ahead of the first held record. "152" finds nothing, because the data record at
// index 0 holds everything behind it. In "1345" only index 3, the status update, is a keylock
// kind.
INSTANTIATE_TEST_SUITE_P(
    Rules, FindDeliverableTest,
    testing::Values(SearchCase{"EmptyFindsNothing", "", kOutput, false, std::nullopt},
                    SearchCase{"OutputTakesTheFirst", "5342", kOutput, false, 0},
                    // An output device's error events go whatever DataEventEnabled says.
                    SearchCase{"OutputErrorGoesRegardless", "35", kOutput, false, 0},
                    SearchCase{"InputDataWaitsForDataEventEnabled", "15", kInput, false, std::nullopt},
                    SearchCase{"InputErrorWaitsToo", "35", kInput, false, std::nullopt},
                    // Records ahead of the first held one still go; nothing behind it does.
                    SearchCase{"InputStatusAheadOfDataGoes", "5215", kInput, false, 0},
                    SearchCase{"InputHoldsEverythingBehindData", "152", kInput, false, std::nullopt},
                    SearchCase{"InputDataGoesWhenEnabled", "15", kInput, true, 0},
                    SearchCase{"KeylockPassesOverOtherKinds", "1345", kKeylock, false, 3},
                    SearchCase{"KeylockFindsNothingOfItsKinds", "134", kKeylock, false, std::nullopt}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// Every queue made in a test shares this one DataCount, so its value shows what pushing, taking
// and clearing did.
class EventQueueTest : public testing::Test {
  protected:
    void PushAll(CEventQueue& queue, const std::string& kinds) {
        for (auto& record : MakeRecords(kinds)) queue.Push(std::move(record));
    }
    CDataCount dataCount_;
};

// "1513" holds two data records, so pushing all four raises DataCount to 2. Under the output rule
// the first record, data with value 0, is the one taken.
TEST_F(EventQueueTest, DataRecordsCountWhileQueuedAndLeaveWhenTaken) {
    CEventQueue queue(dataCount_, kOutput);
    PushAll(queue, "1513");
    EXPECT_EQ(dataCount_.Get(), 2);
    EXPECT_EQ(queue.Size(), 4u);
    std::unique_ptr<CEventRecord> first = queue.TakeDeliverable();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, kEventData);
    EXPECT_EQ(first->value, 0);
    // Taking a record does not change DataCount: the window lowers it when it delivers or drops.
    EXPECT_EQ(dataCount_.Get(), 2);
    EXPECT_EQ(queue.Size(), 3u);
}

// "15113" holds three data records, so DataCount becomes 3, and the extra Increment makes 4. Clear
// removes all five records but lowers the count only by the three data records, which leaves 1.
TEST_F(EventQueueTest, ClearDeletesEverythingAndLowersDataCountByTheDataRecords) {
    CEventQueue queue(dataCount_, kInput);
    PushAll(queue, "15113");
    dataCount_.Increment();  // one more data record already handed to the window
    EXPECT_EQ(dataCount_.Get(), 4);
    EXPECT_EQ(queue.Clear(), 5u);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(dataCount_.Get(), 1);
    queue.Push(nullptr);  // ignored
    EXPECT_EQ(queue.Size(), 0u);
}

// Each gate field is closed alone while the others keep their defaults, and that is enough to hold
// both records. Resetting the gate to a default DeliveryGate releases the first record, so the
// default gate is open.
TEST_F(EventQueueTest, EveryClosedGateHoldsEverything) {
    const struct {
        const char* name;
        void (*close)(DeliveryGate&);
    } gates[] = {
        {"FreezeEvents", [](DeliveryGate& g) { g.freezeEvents = true; }},
        {"COFreezeEvents", [](DeliveryGate& g) { g.controlObjectFreeze = true; }},
        {"Transition", [](DeliveryGate& g) { g.transition = true; }},
        {"NotEnabled", [](DeliveryGate& g) { g.enabled = false; }},
    };
    for (const auto& gate : gates) {
        CEventQueue queue(dataCount_, kOutput);
        PushAll(queue, "52");
        // ChangeGate takes a function that edits the queue's gate in place.
        queue.ChangeGate(gate.close);
        EXPECT_EQ(queue.TakeDeliverable(), nullptr) << gate.name;
        EXPECT_EQ(queue.Size(), 2u) << gate.name;
        queue.ChangeGate([](DeliveryGate& g) { g = DeliveryGate{}; });
        std::unique_ptr<CEventRecord> record = queue.TakeDeliverable();
        ASSERT_NE(record, nullptr) << gate.name;
        EXPECT_EQ(record->value, 0) << gate.name;
    }
}

// With "5152" under the input rule, the status update at index 0 goes first and the data record
// behind it stops the search. After DataEventEnabled is switched on, the rest come out in queue
// order: 1, 5, 2.
TEST_F(EventQueueTest, InputQueueReleasesInOrderOnceDataEventEnabled) {
    CEventQueue queue(dataCount_, kInput);
    PushAll(queue, "5152");
    ASSERT_NE(queue.TakeDeliverable(), nullptr);  // the status update ahead of the data
    EXPECT_EQ(queue.TakeDeliverable(), nullptr);
    queue.ChangeGate([](DeliveryGate& g) { g.dataEventEnabled = true; });
    std::string order;
    while (auto record = queue.TakeDeliverable()) order += static_cast<char>('0' + record->kind);
    EXPECT_EQ(order, "152");
}

}  // namespace
