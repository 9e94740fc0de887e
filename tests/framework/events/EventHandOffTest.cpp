// The event window's hand-over between a worker and the control object's thread, without the
// window: the test thread plays the window's thread and takes the posted tickets from a channel.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/events/core/EventHandOff.h"
#include "framework/events/core/EventMask.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 10s;  // only reached when something hangs

// What the window's PostMessage carries: the tickets, in order.
class PostedTickets {
  public:
    void Post(CEventHandOff::Ticket ticket) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tickets_.push_back(ticket);
        }
        posted_.notify_all();
    }
    std::optional<CEventHandOff::Ticket> Take() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_for(lock, kBound, [&] { return !tickets_.empty(); })) return std::nullopt;
        const CEventHandOff::Ticket ticket = tickets_.front();
        tickets_.pop_front();
        return ticket;
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<CEventHandOff::Ticket> tickets_;
};

// A worker firing one record as CDllToCO::FireEvent does: submit, post, wait until settled; then,
// like the event thread, it deletes the record unless the test keeps it.
class Worker {
  public:
    Worker(CEventHandOff& handOff, PostedTickets& posted, std::unique_ptr<CEventRecord> record,
           bool keep = true)
        : record_(std::move(record)) {
        CEventRecord* raw = record_.get();
        done_ = std::async(std::launch::async, [&handOff, &posted, raw, keep, this] {
            const auto ticket = handOff.Submit(*raw);
            if (ticket) {
                posted.Post(*ticket);
                handOff.WaitSettled(*ticket);
            }
            if (!keep) record_.reset();
            return ticket.has_value();
        });
    }
    // Whether the record was put in flight; fails the test instead of hanging.
    bool Finish(CEventHandOff& handOff) {
        if (done_.wait_for(kBound) != std::future_status::ready) {
            ADD_FAILURE() << "worker still waiting";
            handOff.Detach();
        }
        return done_.get();
    }
    bool Finished() const { return done_.wait_for(0s) == std::future_status::ready; }
    template <class R>
    R& Record() {
        return static_cast<R&>(*record_);
    }

  private:
    std::unique_ptr<CEventRecord> record_;
    std::future<bool> done_;
};

// The delivery lock, held by another thread as DisableDelivery holds it.
class TestHandOff : public CEventHandOff {
  public:
    std::recursive_mutex& DeliveryLock() { return deliveryLock_; }
};

class EventHandOffTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(handOff_.Attach(0x7F));
        handOff_.SwitchDeliveryOn();
    }
    CEventHandOff::Ticket TakeTicket() {
        const auto ticket = posted_.Take();
        EXPECT_TRUE(ticket.has_value());
        return ticket.value_or(0);
    }

    TestHandOff handOff_;
    PostedTickets posted_;
};

TEST_F(EventHandOffTest, DeliversTheValuesAndCopiesTheAnswersBackIntoTheRecord) {
    auto directIO = std::make_unique<CDirectIOEventRecord>();
    directIO->value = 7;
    directIO->data = 5;
    directIO->text = "to handler";
    Worker directIOWorker(handOff_, posted_, std::move(directIO));
    EXPECT_EQ(handOff_.Handle(TakeTicket(),
                              [](EventArgs& args) {
                                  EXPECT_EQ(args.kind, kEventDirectIO);
                                  EXPECT_EQ(args.value, 7);
                                  EXPECT_EQ(args.data, 5);
                                  EXPECT_EQ(args.text, "to handler");
                                  args.data = 99;
                                  args.text = "from handler";
                              }),
              CEventHandOff::Outcome::Delivered);
    EXPECT_TRUE(directIOWorker.Finish(handOff_));
    EXPECT_EQ(directIOWorker.Record<CDirectIOEventRecord>().data, 99);
    EXPECT_EQ(directIOWorker.Record<CDirectIOEventRecord>().text,
              "to handler");  // a returned string is not kept

    auto error = std::make_unique<CErrorEventRecord>();
    error->value = 114;
    error->extended = 201;
    error->locus = 2;
    error->response = 12;
    Worker errorWorker(handOff_, posted_, std::move(error));
    handOff_.Handle(TakeTicket(), [](EventArgs& args) {
        EXPECT_EQ(args.value, 114);
        EXPECT_EQ(args.extended, 201);
        EXPECT_EQ(args.locus, 2);
        EXPECT_EQ(args.response, 12);
        args.response = 11;
    });
    EXPECT_TRUE(errorWorker.Finish(handOff_));
    EXPECT_EQ(errorWorker.Record<CErrorEventRecord>().response, 11);

    handOff_.DataCount().Set(2);
    auto data = std::make_unique<CDataEventRecord>();
    data->value = 3;
    data->value2 = 44;
    Worker dataWorker(handOff_, posted_, std::move(data));
    handOff_.Handle(TakeTicket(), [](EventArgs& args) {
        EXPECT_EQ(args.value, 3);
        EXPECT_EQ(args.value2, 44);
        EXPECT_EQ(args.dataCount, 1);  // lowered before the control object hears of it
    });
    EXPECT_TRUE(dataWorker.Finish(handOff_));
    EXPECT_EQ(handOff_.DataCount().Get(), 1);
    EXPECT_EQ(handOff_.Pending(), 0);
}

struct DropCase {
    const char* name;
    bool attached;
    bool deliveryOn;
    int32_t mask;
    int32_t kind;
    bool posted;  // false: dropped at once by the worker, true: dropped by the window's thread
    int32_t dataCount;
};

class EventDropTest : public testing::TestWithParam<DropCase> {};

std::unique_ptr<CEventRecord> RecordOfKind(int32_t kind) {
    switch (kind) {
        case kEventData:
            return std::make_unique<CDataEventRecord>();
        case kEventError:
            return std::make_unique<CErrorEventRecord>();
        default:
            return std::make_unique<CStatusUpdateEventRecord>();
    }
}

TEST_P(EventDropTest, DroppedRecordsReachNobodyAndDataRecordsLeaveDataCount) {
    const DropCase& c = GetParam();
    CEventHandOff handOff;
    PostedTickets posted;
    if (c.attached) handOff.Attach(c.mask);
    if (c.deliveryOn) handOff.SwitchDeliveryOn();
    handOff.DataCount().Set(2);
    Worker worker(handOff, posted, RecordOfKind(c.kind));
    if (c.posted) {
        const auto ticket = posted.Take();
        ASSERT_TRUE(ticket);
        EXPECT_EQ(handOff.Handle(*ticket, [](EventArgs&) { ADD_FAILURE() << "delivered"; }),
                  CEventHandOff::Outcome::Dropped);
    }
    EXPECT_EQ(worker.Finish(handOff), c.posted);
    EXPECT_EQ(handOff.DataCount().Get(), c.dataCount);
    EXPECT_EQ(handOff.Pending(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, EventDropTest,
    testing::Values(DropCase{"DetachedData", false, false, 0x7F, kEventData, false, 1},
                    DropCase{"DetachedStatus", false, false, 0x7F, kEventStatusUpdate, false, 2},
                    DropCase{"DeliveryOffData", true, false, 0x7F, kEventData, false, 1},
                    DropCase{"DeliveryOffError", true, false, 0x7F, kEventError, false, 2},
                    // An input mask without SOStatusUpdate (the control object lacks it).
                    DropCase{"UnmaskedStatus", true, true, kMaskInputDevices & ~(1 << 5), kEventStatusUpdate,
                             true, 2},
                    DropCase{"UnmaskedData", true, true, kMaskStatusDevices, kEventData, true, 1}),
    [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

TEST_F(EventHandOffTest, ARecordMetByABusyDeliveryLockIsDroppedLikeDeliveryOff) {
    handOff_.DataCount().Set(1);
    std::promise<void> held;
    std::promise<void> letGo;
    std::thread disabler([&] {
        std::lock_guard<std::recursive_mutex> lock(handOff_.DeliveryLock());
        held.set_value();
        letGo.get_future().wait();
    });
    held.get_future().wait();
    Worker worker(handOff_, posted_, std::make_unique<CDataEventRecord>());
    EXPECT_EQ(handOff_.Handle(TakeTicket(), [](EventArgs&) { ADD_FAILURE() << "delivered"; }),
              CEventHandOff::Outcome::Dropped);
    letGo.set_value();
    disabler.join();
    EXPECT_TRUE(worker.Finish(handOff_));
    EXPECT_EQ(handOff_.DataCount().Get(), 0);
    EXPECT_EQ(handOff_.Pending(), 0);
    EXPECT_TRUE(handOff_.DeliveryOn());
}

// The application closes the device from its handler: the worker is released and deletes the
// record while the handler still runs. The answers must stay in the handler's locals (the address
// sanitizer reports a write into the freed record).
TEST_F(EventHandOffTest, CloseInsideTheHandlerLeavesTheFreedRecordAlone) {
    for (const int32_t kind : {kEventDirectIO, kEventError}) {
        std::unique_ptr<CEventRecord> record;
        if (kind == kEventDirectIO) {
            record = std::make_unique<CDirectIOEventRecord>();
        } else {
            record = std::make_unique<CErrorEventRecord>();
        }
        Worker worker(handOff_, posted_, std::move(record), /*keep=*/false);
        const auto ticket = TakeTicket();
        handOff_.Handle(ticket, [&](EventArgs& args) {
            EXPECT_TRUE(handOff_.Detach());
            EXPECT_TRUE(worker.Finish(handOff_));  // released, record deleted
            args.data = 1;
            args.response = 12;
        });
        EXPECT_FALSE(handOff_.Attached());
        EXPECT_EQ(handOff_.Pending(), 0);
        ASSERT_TRUE(handOff_.Attach(0x7F));  // opened again for the next kind
        handOff_.SwitchDeliveryOn();
    }
}

TEST_F(EventHandOffTest, DetachReleasesTheWaitingWorkerAndTheLateRequestIsStale) {
    Worker worker(handOff_, posted_, std::make_unique<CDataEventRecord>());
    const auto ticket = TakeTicket();
    EXPECT_EQ(handOff_.Pending(), 1);
    EXPECT_TRUE(handOff_.Detach());
    EXPECT_TRUE(worker.Finish(handOff_));
    EXPECT_FALSE(handOff_.Detach());
    EXPECT_EQ(handOff_.Handle(ticket, [](EventArgs&) { ADD_FAILURE() << "stale delivered"; }),
              CEventHandOff::Outcome::Stale);
    // Attached again with a new record in flight, the old request still touches nothing.
    ASSERT_TRUE(handOff_.Attach(0x7F));
    handOff_.SwitchDeliveryOn();
    Worker next(handOff_, posted_, std::make_unique<CStatusUpdateEventRecord>());
    const auto nextTicket = TakeTicket();
    EXPECT_EQ(handOff_.Handle(ticket, [](EventArgs&) { ADD_FAILURE() << "stale delivered"; }),
              CEventHandOff::Outcome::Stale);
    EXPECT_EQ(handOff_.Handle(nextTicket, [](EventArgs&) {}), CEventHandOff::Outcome::Delivered);
    EXPECT_TRUE(next.Finish(handOff_));
}

TEST_F(EventHandOffTest, AttachTwiceKeepsTheFirstAttachment) {
    EXPECT_FALSE(handOff_.Attach(kMaskStatusDevices));
    EXPECT_EQ(handOff_.Mask(), 0x7F);
    EXPECT_TRUE(handOff_.DeliveryOn());
}

TEST_F(EventHandOffTest, DisableDeliveryIsBusyOnlyForAnotherThreadThatDelivers) {
    Worker worker(handOff_, posted_, std::make_unique<CStatusUpdateEventRecord>());
    handOff_.Handle(TakeTicket(), [&](EventArgs&) {
        // Close from another thread while the handler runs: busy (113 for the device class).
        EXPECT_EQ(std::async(std::launch::async, [&] { return handOff_.DisableDelivery(); }).get(), 1);
        EXPECT_TRUE(handOff_.DeliveryOn());
        // Close from inside the handler, on the same thread: allowed.
        EXPECT_EQ(handOff_.DisableDelivery(), 0);
    });
    EXPECT_TRUE(worker.Finish(handOff_));
    EXPECT_FALSE(handOff_.DeliveryOn());
}

TEST_F(EventHandOffTest, AWithdrawnRequestFollowsTheDropRule) {
    handOff_.DataCount().Set(1);
    CDataEventRecord record;
    const auto ticket = handOff_.Submit(record);
    ASSERT_TRUE(ticket);
    handOff_.Withdraw(*ticket);
    handOff_.WaitSettled(*ticket);  // returns at once
    EXPECT_EQ(handOff_.DataCount().Get(), 0);
    EXPECT_EQ(handOff_.Pending(), 0);
    EXPECT_EQ(handOff_.Handle(*ticket, [](EventArgs&) { ADD_FAILURE(); }), CEventHandOff::Outcome::Stale);
}

TEST_F(EventHandOffTest, AHandlerThatThrowsStillReleasesTheWorker) {
    Worker worker(handOff_, posted_, std::make_unique<CErrorEventRecord>());
    const auto ticket = TakeTicket();
    EXPECT_THROW(handOff_.Handle(ticket, [](EventArgs&) { throw std::runtime_error("handler"); }),
                 std::runtime_error);
    EXPECT_TRUE(worker.Finish(handOff_));
    EXPECT_EQ(handOff_.Pending(), 0);
    EXPECT_EQ(handOff_.DisableDelivery(), 0);  // the delivery lock was let go
}

}  // namespace
