// The event window under Wine: a real message-only window on this (STA) thread, workers firing
// records from their own threads, the stand-in control object receiving them while the test pumps.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/events/DllToCO.h"
#include "framework/events/core/EventMask.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Handles.h"
#include "tests/harness/ControlObjectEvents.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PoisonedHeap.h"

namespace {

using harness::RecordedEvent;
using Kind = RecordedEvent::Kind;
constexpr DWORD kBoundMs = 10000;  // only reached when something hangs

// Fires records one after the other from a worker thread, as an event thread does, and deletes
// each right after FireEvent returns unless the test keeps them.
class Worker {
  public:
    // records_ and done_ are initialised before the body starts the thread that reads them. The
    // event is manual-reset, so once set it stays signalled for both Finish and any other waiter
    // on Done.
    Worker(CDllToCO& window, std::vector<std::unique_ptr<CEventRecord>> records, bool keep = true)
        : records_(std::move(records)), done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, &window, keep] {
            for (auto& record : records_) {
                window.FireEvent(*record);
                // With keep false a record is freed as soon as FireEvent returns. The
                // close-in-handler test relies on this to catch answers written into a freed
                // record.
                if (!keep) record.reset();
            }
            ::SetEvent(done_.Get());
        });
    }
    // Destruction blocks until the thread has fired every record, so a test finishes or waits on
    // Done before the Worker goes out of scope.
    ~Worker() { thread_.join(); }
    // Pumps this thread's messages until every record was delivered or dropped.
    bool Finish() { return harness::PumpUntilSignalled(done_.Get(), kBoundMs); }
    // Lets another thread wait for the worker without pumping messages, as the watcher and the
    // detach test do.
    HANDLE Done() const { return done_.Get(); }
    template <class R>
    R& Record(size_t index) {
        // The static_cast is unchecked: R must match the type pushed at that index. The record
        // only exists if the worker was built with keep true.
        return static_cast<R&>(*records_[index]);
    }

  private:
    std::vector<std::unique_ptr<CEventRecord>> records_;
    platform::UniqueHandle done_;
    std::thread thread_;
};

// Builds a record of type R with only its value set, returned as the base type FireEvent and
// Worker take.
template <class R>
std::unique_ptr<CEventRecord> Make(long value) {
    auto record = std::make_unique<R>();
    record->value = value;
    return record;
}

std::vector<std::unique_ptr<CEventRecord>> One(std::unique_ptr<CEventRecord> record) {
    std::vector<std::unique_ptr<CEventRecord>> records;
    records.push_back(std::move(record));
    return records;
}

// Flattens each trace call into "tag:count:v1,v2,v3" (or "tag:count:v1,v2:text" for strings) so
// the trace can be compared as strings. The first argument and WriteString's last value are
// ignored.
class RecordingWriter : public ITraceWriter {
  public:
    void Write(int32_t, const char* tag, int count, int32_t v1, int32_t v2, int32_t v3) override {
        lines.push_back(std::string(tag) + ":" + std::to_string(count) + ":" + std::to_string(v1) + "," +
                        std::to_string(v2) + "," + std::to_string(v3));
    }
    void WriteString(int32_t, const char* tag, const char* text, int count, int32_t v1, int32_t v2,
                     int32_t) override {
        lines.push_back(std::string(tag) + ":" + std::to_string(count) + ":" + std::to_string(v1) + "," +
                        std::to_string(v2) + ":" + text);
    }
    int32_t FileSave() override {
        ++saves;
        return 0;
    }
    std::vector<std::string> lines;
    int saves = 0;
};

class EventWindowTest : public testing::Test {
  protected:
    // Adopt takes over the new object's initial reference rather than adding one.
    EventWindowTest()
        : co_(platform::ComPtr<harness::ControlObjectEvents>::Adopt(new harness::ControlObjectEvents())) {}
    IDispatch* Co() { return co_.Get(); }
    harness::ControlObjectEvents& Events() { return *co_.Get(); }
    void AttachAll() {
        // 0x7F is 127, every kind. Delivery must also be switched on: the drop tests show that an
        // attached window with delivery off drops every record.
        ASSERT_TRUE(window_.Attach(Co(), 0x7F, "EventWindow1"));
        window_.SwitchDeliveryOn();
    }

    platform::ComPtr<harness::ControlObjectEvents> co_;
    CDllToCO window_;
};

TEST_F(EventWindowTest, DeliversEveryKindInOrderOnTheControlObjectsThreadWithAnswersInTheRecords) {
    AttachAll();
    ASSERT_NE(window_.Window(), nullptr);
    // These replies are what the records should hold after delivery: 99 in the DirectIO data (its
    // text stays "text") and 11 as the error response.
    Events().SetDirectIOReply(99, "ignored");
    Events().SetErrorResponse(11);
    std::vector<DWORD> threads;
    // Notes the thread of each handler call, to show that delivery happens on this pumping thread
    // and not on the worker's.
    Events().SetHandler([&](const RecordedEvent&) { threads.push_back(::GetCurrentThreadId()); });
    // One data record is fired, so the data count is expected to fall from 1 to 0.
    window_.SetDataCount(1);

    std::vector<std::unique_ptr<CEventRecord>> records;
    records.push_back(Make<CDataEventRecord>(1));
    auto directIO = std::make_unique<CDirectIOEventRecord>();
    directIO->value = 2;
    directIO->data = 20;
    directIO->text = "text";
    records.push_back(std::move(directIO));
    auto error = std::make_unique<CErrorEventRecord>();
    error->value = 111;
    error->extended = 3;
    error->locus = 2;
    error->response = 12;
    records.push_back(std::move(error));
    records.push_back(Make<COutputCompleteEventRecord>(4));
    records.push_back(Make<CStatusUpdateEventRecord>(5));
    Worker worker(window_, std::move(records));
    ASSERT_TRUE(worker.Finish());

    const auto events = Events().Events();
    ASSERT_EQ(events.size(), 5u);
    const Kind kinds[] = {Kind::Data, Kind::DirectIO, Kind::Error, Kind::OutputComplete, Kind::StatusUpdate};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(events[i].kind, kinds[i]) << i;
    EXPECT_EQ(events[0].values[0], 1);
    EXPECT_EQ(events[1].values[0], 2);
    EXPECT_EQ(events[1].values[1], 20);
    EXPECT_EQ(events[1].text, "text");
    EXPECT_EQ(events[2].values[0], 111);
    EXPECT_EQ(events[2].values[1], 3);
    EXPECT_EQ(events[2].values[2], 2);
    EXPECT_EQ(events[2].values[3], 12);
    EXPECT_EQ(events[3].values[0], 4);
    EXPECT_EQ(events[4].values[0], 5);
    for (DWORD thread : threads) EXPECT_EQ(thread, ::GetCurrentThreadId());

    // keep is true, so the records are still alive and the answers the control object left in them
    // can be read back.
    EXPECT_EQ(worker.Record<CDirectIOEventRecord>(1).data, 99);
    EXPECT_EQ(worker.Record<CDirectIOEventRecord>(1).text, "text");
    EXPECT_EQ(worker.Record<CErrorEventRecord>(2).response, 11);
    EXPECT_EQ(window_.GetDataCount(), 0);
    EXPECT_EQ(window_.GetPending(), 0);
}

struct AttachCase {
    const char* name;
    const wchar_t* hidden;
    long mask;
    bool attaches;
    long stored;
};

class EventWindowAttachTest : public EventWindowTest, public testing::WithParamInterface<AttachCase> {};

TEST_P(EventWindowAttachTest, ResolvesTheNamesOfTheMask) {
    const AttachCase& c = GetParam();
    if (c.hidden != nullptr) Events().HideName(c.hidden);
    EXPECT_EQ(window_.Attach(Co(), c.mask, "EventWindow2") != FALSE, c.attaches);
    EXPECT_EQ(window_.IsAttached(), c.attaches);
    if (c.attaches) {
        EXPECT_EQ(window_.GetMask(), c.stored);
    }
}

// Each case hides one name on the control object. A missing SOData or SOOutputComplete fails a
// mask that needs it, but SOData is not needed for the status mask 101. A missing SOStatusUpdate
// or SOProcessID only clears that bit from the stored mask: 111 & ~32 = 79, 125 & ~64 = 61.
INSTANTIATE_TEST_SUITE_P(
    Names, EventWindowAttachTest,
    testing::Values(
        AttachCase{"AllThere", nullptr, kMaskInputDevices, true, 111},
        AttachCase{"NoSODataFailsInputMask", L"SOData", kMaskInputDevices, false, 0},
        AttachCase{"NoSODataAttachesStatusMask", L"SOData", kMaskStatusDevices, true, 101},
        AttachCase{"NoSOOutputCompleteFailsOutputMask", L"SOOutputComplete", kMaskOutputDevices, false, 0},
        AttachCase{"NoSOStatusUpdateClearsBit5", L"SOStatusUpdate", kMaskInputDevices, true, 111 & ~(1 << 5)},
        AttachCase{"NoSOProcessIDClearsBit6", L"SOProcessID", kMaskOutputDevices, true, 125 & ~(1 << 6)}),
    [](const testing::TestParamInfo<AttachCase>& info) { return info.param.name; });

// A second Attach fails both for a different object and for null, and the first attachment's mask
// 101 is kept.
TEST_F(EventWindowTest, AttachTwiceFailsAndKeepsTheFirst) {
    ASSERT_TRUE(window_.Attach(Co(), kMaskStatusDevices, "EventWindow3"));
    auto other = platform::ComPtr<harness::ControlObjectEvents>::Adopt(new harness::ControlObjectEvents());
    EXPECT_FALSE(window_.Attach(other.Get(), kMaskOutputDevices, "EventWindow3"));
    EXPECT_EQ(window_.GetMask(), 101);
    EXPECT_FALSE(window_.Attach(nullptr, kMaskOutputDevices, "EventWindow3"));
}

struct DropCase {
    const char* name;
    bool attach;
    bool deliveryOn;
    long mask;
    const wchar_t* hidden;
    int32_t kind;
};

class EventWindowDropTest : public EventWindowTest, public testing::WithParamInterface<DropCase> {};

TEST_P(EventWindowDropTest, DropsReachNobodyAndDataRecordsLowerDataCount) {
    const DropCase& c = GetParam();
    if (c.hidden != nullptr) Events().HideName(c.hidden);
    if (c.attach) {
        ASSERT_TRUE(window_.Attach(Co(), c.mask, "EventWindow4"));
    }
    if (c.deliveryOn) window_.SwitchDeliveryOn();
    // A count of 2 shows whether a dropped record is still counted. A data record brings it to 1,
    // while a status update leaves it at 2.
    window_.SetDataCount(2);
    std::unique_ptr<CEventRecord> record;
    if (c.kind == kEventData) {
        record = Make<CDataEventRecord>(1);
    } else {
        record = Make<CStatusUpdateEventRecord>(1);
    }
    Worker worker(window_, One(std::move(record)));
    ASSERT_TRUE(worker.Finish());
    EXPECT_TRUE(Events().Events().empty());
    EXPECT_EQ(window_.GetDataCount(), c.kind == kEventData ? 1 : 2);
    EXPECT_EQ(window_.GetPending(), 0);
}

// The record is dropped because the window is detached, because delivery is off, because the kind
// is outside the mask, or because the control object lacks the event's name.
INSTANTIATE_TEST_SUITE_P(
    Drops, EventWindowDropTest,
    testing::Values(DropCase{"Detached", false, false, 0x7F, nullptr, kEventData},
                    DropCase{"DeliveryOff", true, false, 0x7F, nullptr, kEventData},
                    DropCase{"DeliveryOffStatus", true, false, 0x7F, nullptr, kEventStatusUpdate},
                    DropCase{"DataNotInStatusMask", true, true, kMaskStatusDevices, nullptr, kEventData},
                    DropCase{"MissingSOStatusUpdate", true, true, kMaskInputDevices, L"SOStatusUpdate",
                             kEventStatusUpdate}),
    [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

// The application closes the device from its handler and only then writes its answer. The worker
// deletes the record as soon as it is released; the answer must not land in the freed record.
class EventWindowCloseInHandlerTest : public EventWindowTest, public testing::WithParamInterface<int32_t> {};

TEST_P(EventWindowCloseInHandlerTest, NeitherCrashesNorHangsNorWritesIntoTheFreedRecord) {
    AttachAll();
    Events().SetDirectIOReply(99, "answer");
    Events().SetErrorResponse(11);
    platform::UniqueHandle deleted(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The handler closes the window and then blocks until the watcher reports the worker done. By
    // the time the handler returns and its answers are written, the worker has already freed the
    // record.
    Events().SetHandler([&](const RecordedEvent&) {
        window_.DestroyWindow();  // what Close does to the window
        // The worker is released now; let it delete the record before the answers are written.
        EXPECT_EQ(::WaitForSingleObject(deleted.Get(), kBoundMs), WAIT_OBJECT_0);
    });
    std::unique_ptr<CEventRecord> record;
    if (GetParam() == kEventError) {
        record = Make<CErrorEventRecord>(114);
    } else {
        record = Make<CDirectIOEventRecord>(7);
    }
    std::vector<std::unique_ptr<CEventRecord>> records = One(std::move(record));
    records.push_back(Make<CStatusUpdateEventRecord>(2));  // behind it: dropped, the window is gone
    Worker worker(window_, std::move(records), /*keep=*/false);
    // The watcher waits without pumping on its own thread, because this thread is stuck inside the
    // handler until deleted is set.
    std::thread watcher([&] {
        ::WaitForSingleObject(worker.Done(), kBoundMs);
        ::SetEvent(deleted.Get());
    });
    const bool finished = worker.Finish();
    watcher.join();
    ASSERT_TRUE(finished);
    // Only the first event arrives; the status update behind it is dropped because the window is
    // gone.
    EXPECT_EQ(Events().Events().size(), 1u);
    EXPECT_FALSE(window_.IsAttached());
    EXPECT_EQ(window_.Window(), nullptr);
    // Relies on the poisoned heap to show that nothing was written into memory freed during the
    // test.
    EXPECT_TRUE(harness::FreedMemoryIntact());
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventWindowCloseInHandlerTest, testing::Values(kEventDirectIO, kEventError),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == kEventError ? std::string("Error")
                                                              : std::string("DirectIO");
                         });

TEST_F(EventWindowTest, DetachReleasesAWaitingWorkerAndTheLateRequestIsIgnored) {
    AttachAll();
    window_.SetDataCount(1);
    Worker worker(window_, One(Make<CDataEventRecord>(1)));
    // The request is posted, but this thread does not dispatch it yet.
    ASSERT_NE(::MsgWaitForMultipleObjects(0, nullptr, FALSE, kBoundMs, QS_POSTMESSAGE), WAIT_TIMEOUT);
    // Detach must release the worker blocked in FireEvent, or the wait on Done below times out.
    EXPECT_TRUE(window_.Detach());
    EXPECT_EQ(::WaitForSingleObject(worker.Done(), kBoundMs), WAIT_OBJECT_0);
    harness::PumpPending();  // the stale request
    EXPECT_TRUE(Events().Events().empty());
    // A second Detach returns false because nothing is attached any more.
    EXPECT_FALSE(window_.Detach());
}

TEST_F(EventWindowTest, AFailingHandlerCountsAsDeliveredAndTheNextEventStillGoes) {
    AttachAll();
    // The exception escapes the handler, yet both events are expected as recorded, so delivery
    // goes on past a failing handler.
    Events().SetHandler([](const RecordedEvent& event) {
        if (event.kind == Kind::OutputComplete) throw std::runtime_error("application error");
    });
    std::vector<std::unique_ptr<CEventRecord>> records;
    records.push_back(Make<COutputCompleteEventRecord>(1));
    records.push_back(Make<CStatusUpdateEventRecord>(2));
    Worker worker(window_, std::move(records));
    ASSERT_TRUE(worker.Finish());
    EXPECT_EQ(Events().Events().size(), 2u);
}

TEST_F(EventWindowTest, FiringOnTheWindowsOwnThreadDeliversAtOnce) {
    AttachAll();
    // On the window's own thread FireEvent delivers before returning, with no pump and no worker,
    // so the record can live on the stack.
    CStatusUpdateEventRecord record;
    record.value = 2001;
    window_.FireEvent(record);
    const auto events = Events().Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values[0], 2001);
}

TEST_F(EventWindowTest, ControlObjectVersionAndProcessId) {
    EXPECT_EQ(window_.GetControlObjectProcessID(), 0);  // not attached
    ASSERT_TRUE(window_.Attach(Co(), kMaskOutputDevices, "EventWindow5"));
    // The middle part of 1008000 is (1008000 / 1000) % 1000 = 8, as the next check expects.
    EXPECT_EQ(window_.GetControlObjectVersion(), 1008000);
    EXPECT_EQ(window_.GetControlObjectVersionMiddle(), 8);
    EXPECT_EQ(window_.GetControlObjectProcessID(), static_cast<long>(::GetCurrentProcessId()));
    window_.Detach();
    // With SOProcessID hidden the process id reads 0 after reattaching, the same as when detached.
    Events().HideName(L"SOProcessID");
    ASSERT_TRUE(window_.Attach(Co(), kMaskOutputDevices, "EventWindow5"));
    EXPECT_EQ(window_.GetControlObjectProcessID(), 0);
}

TEST_F(EventWindowTest, DeliveriesAreTracedAndTheSaveCommandReachesTheTraceWriter) {
    RecordingWriter writer;
    AttachAll();
    window_.SetTrace(&writer, 1);
    window_.SetDataCount(3);
    Events().SetErrorResponse(11);
    std::vector<std::unique_ptr<CEventRecord>> records;
    auto data = std::make_unique<CDataEventRecord>();
    data->value = 5;
    data->value2 = 77;
    records.push_back(std::move(data));
    auto error = std::make_unique<CErrorEventRecord>();
    error->value = 114;
    error->extended = 201;
    error->locus = 2;
    records.push_back(std::move(error));
    auto directIO = std::make_unique<CDirectIOEventRecord>();
    directIO->value = 9;
    directIO->data = 8;
    directIO->text = "abc";
    records.push_back(std::move(directIO));
    Worker worker(window_, std::move(records));
    ASSERT_TRUE(worker.Finish());
    // Each delivery leaves an upper-case entry line with the record's values and a lower-case exit
    // line. For the error, the exit line carries the response 11 written by the control object.
    const std::vector<std::string> expected = {
        "EDat:3:5,77,2", "eDat:0:0,0,0",   "EErr:3:114,201,2",
        "eErr:1:11,0,0", "EDio:2:9,8:abc", "eDio:0:0,0,0",
    };
    EXPECT_EQ(writer.lines, expected);

    // SaveTrace reaches the writer's FileSave only while attached, as the second call after Detach
    // shows.
    window_.SaveTrace();
    EXPECT_EQ(writer.saves, 1);
    window_.Detach();
    window_.SaveTrace();  // detached: nothing to save
    EXPECT_EQ(writer.saves, 1);
}

}  // namespace
