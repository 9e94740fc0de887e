// The callback object: calls from a port server become queued records for the owner, in order, and
// the owner's thread is woken; nothing is written back to the caller.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/portclient/DllFromPO.h"
#include "framework/portclient/SOIFDriver.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "tests/framework/portclient/FakePortServerFixture.h"
#include "tests/harness/MessagePump.h"

namespace {

// Each test builds its own callback object and holds it through a ComPtr for the length of the
// test.
platform::ComPtr<CDllFromPO> NewCallbackObject() {
    return platform::ComPtr<CDllFromPO>::Adopt(new CDllFromPO());
}

// Only this suite needs the scripted port server. The fixture registers it once and keeps one
// binding open, so every test here reaches the same running server.
class DllFromPOTest : public FakePortServerFixture {};

TEST_F(DllFromPOTest, ThePortServersCallbacksArriveAsQueuedRecordsInOrder) {
    CPortServerQueue queue;
    auto callbacks = NewCallbackObject();
    callbacks->SetQueue(&queue);
    CSOIFDriver driver;
    ASSERT_EQ(driver.Connect(kFakePortProgId), 0);
    // The callback object passed here is the one the port server calls back. Those calls land in
    // `queue`, not on this thread.
    ASSERT_EQ(driver.OpenService("MSR", "Dev", callbacks.Get(), 3, 13), 0);
    long data = 0;
    BSTR text = ::SysAllocString(L"track");
    // DirectIO 3 makes the scripted server call each callback once from its own worker. The text
    // "track" comes back both as the data bytes and inside the DirectIO text.
    ASSERT_EQ(driver.DirectIO(3, &data, &text), 0);  // the port server calls back from its worker
    ::SysFreeString(text);

    std::vector<std::unique_ptr<CEventRecord>> records;
    // Records can arrive over several wakes of the event. Each wake drains the whole queue, and
    // the loop goes on until five records are collected. The 30-second bound only matters if the
    // server hangs.
    while (records.size() < 5) {
        ASSERT_TRUE(harness::PumpUntilSignalled(queue.Event(), 30000))
            << records.size() << " records arrived";
        while (auto record = queue.TakeFirst()) records.push_back(std::move(record));
    }
    // Once TakeFirst has emptied the queue, its event must be unsignalled again, so a zero-timeout
    // wait times out.
    EXPECT_EQ(::WaitForSingleObject(queue.Event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // reset once empty

    ASSERT_EQ(records.size(), 5u);
    // The records keep the order of the server's calls: data, DirectIO, error, output complete,
    // then status update.
    auto* podata = dynamic_cast<CPODataRecord*>(records[0].get());
    ASSERT_NE(podata, nullptr);
    EXPECT_EQ(podata->unit, 3);
    EXPECT_EQ(std::string(podata->bytes.begin(), podata->bytes.end()), "track");
    auto* directIO = dynamic_cast<CDirectIOEventRecord*>(records[1].get());
    ASSERT_NE(directIO, nullptr);
    EXPECT_EQ(directIO->value, 5);
    EXPECT_EQ(directIO->data, 41);
    EXPECT_EQ(directIO->text, "port says track");
    auto* error = dynamic_cast<CErrorEventRecord*>(records[2].get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->value, 111);
    EXPECT_EQ(error->extended, 222);
    EXPECT_EQ(error->locus, 1);
    EXPECT_EQ(error->response, 12);
    EXPECT_EQ(records[3]->kind, kEventOutputComplete);
    EXPECT_EQ(records[3]->value, 9);
    EXPECT_EQ(records[4]->kind, kEventStatusUpdate);
    EXPECT_EQ(records[4]->value, 2001);
    EXPECT_EQ(driver.Disconnect(), 0);
}

// ClearInput's share of the queue: only the data and the input errors go, whatever came between.
TEST(PortServerQueue, DropInputKeepsStatusDirectIOAndOutputEvents) {
    CPortServerQueue queue;
    auto callbacks = NewCallbackObject();
    callbacks->SetQueue(&queue);
    platform::DispatchDriver poif(callbacks.Get());
    const auto number = platform::ByValue;
    const uint8_t bytes[] = {1};
    auto array = platform::UniqueVariant::FromBytes(bytes, 1);
    long response = 12;
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    // The queue gets two data records and three errors (111, 114, 112, with third arguments 2, 3
    // and 1), mixed with a status update, a DirectIO and an output complete.
    ASSERT_EQ(poif.CallMethod(L"POData", {number(0), number(1), number(1), *array.Get()}), S_OK);
    ASSERT_EQ(poif.CallMethod(L"POStatusUpdate", {number(2004)}), S_OK);
    ASSERT_EQ(poif.CallMethod(L"POError", {number(111), number(0), number(2), platform::ByRef(&response)}),
              S_OK);
    ASSERT_EQ(poif.CallMethod(L"POError", {number(114), number(0), number(3), platform::ByRef(&response)}),
              S_OK);
    ASSERT_EQ(poif.CallMethod(L"PODirectIO", {number(7), platform::ByRef(&data), platform::ByRef(&text)}),
              S_OK);
    ASSERT_EQ(poif.CallMethod(L"POError", {number(112), number(0), number(1), platform::ByRef(&response)}),
              S_OK);
    ASSERT_EQ(poif.CallMethod(L"POOutputComplete", {number(5)}), S_OK);
    ASSERT_EQ(poif.CallMethod(L"POData", {number(0), number(1), number(1), *array.Get()}), S_OK);
    ::SysFreeString(text);

    // Both data records go, along with errors 111 and 114. Error 112, whose third argument is 1,
    // stays with the non-input events, and their order is kept.
    queue.DropInput();
    std::vector<std::pair<int32_t, int32_t>> left;  // kind, value
    while (auto record = queue.TakeFirst()) left.emplace_back(record->kind, record->value);
    EXPECT_EQ(
        left,
        (std::vector<std::pair<int32_t, int32_t>>{
            {kEventStatusUpdate, 2004}, {kEventDirectIO, 7}, {kEventError, 112}, {kEventOutputComplete, 5}}));

    // Nothing but input: the queue is empty and its event reset.
    ASSERT_EQ(poif.CallMethod(L"POData", {number(0), number(1), number(1), *array.Get()}), S_OK);
    // When everything queued is input, DropInput leaves the queue empty and must also reset its
    // event.
    queue.DropInput();
    EXPECT_EQ(::WaitForSingleObject(queue.Event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(queue.TakeFirst());
    callbacks->SetQueue(nullptr);
}

TEST(DllFromPO, CallsQueueWithoutWritingBackAndDropWhatTheyCannotUse) {
    CPortServerQueue queue;
    auto callbacks = NewCallbackObject();
    callbacks->SetQueue(&queue);
    platform::DispatchDriver poif(callbacks.Get());
    const auto number = platform::ByValue;

    // Names resolve to the positions the port servers expect.
    const wchar_t* names[] = {L"ServiceObjectVersion", L"POData",         L"PODirectIO", L"POError",
                              L"POOutputComplete",     L"POStatusUpdate", L"POProcessID"};
    // The DISPIDs run 1 to 7 in the order of `names`.
    for (DISPID id = 1; id <= 7; ++id) EXPECT_EQ(poif.IdOf(names[id - 1]), id);

    // The by-reference arguments are not written back. `data` stays 7, the 600-character text
    // keeps its length, and `response` stays 11.
    long data = 7;
    BSTR text = ::SysAllocString(std::wstring(600, L'x').c_str());
    ASSERT_EQ(poif.CallMethod(L"PODirectIO", {number(1), platform::ByRef(&data), platform::ByRef(&text)}),
              S_OK);
    EXPECT_EQ(data, 7);
    EXPECT_EQ(::SysStringLen(text), 600u);
    ::SysFreeString(text);
    long response = 11;
    ASSERT_EQ(poif.CallMethod(L"POError", {number(111), number(0), number(2), platform::ByRef(&response)}),
              S_OK);
    EXPECT_EQ(response, 11);

    const uint8_t bytes[] = {1, 2, 3};
    auto array = platform::UniqueVariant::FromBytes(bytes, 3);
    auto notArray = platform::UniqueVariant::FromAnsi("123");
    // The byte count of a POData record is the requested length clamped to the array. For example,
    // 50 against 3 bytes gives 3, and -4 gives 0. A value that is not an array queues no record at
    // all.
    struct Case {
        const char* what;
        long length;
        const VARIANT* data;
        int expectedBytes;  // -1: nothing queued
    } cases[] = {{"whole array", 3, array.Get(), 3},
                 {"zero length", 0, array.Get(), 0},
                 {"length beyond the array", 50, array.Get(), 3},
                 {"negative length", -4, array.Get(), 0},
                 {"not an array", 3, notArray.Get(), -1}};
    for (const auto& c : cases) {
        ASSERT_EQ(poif.CallMethod(L"POData", {number(0), number(1), number(c.length), *c.data}), S_OK)
            << c.what;
    }
    // The first two records are the DirectIO and the error from above. The DirectIO record carries
    // all 600 characters of its text.
    auto first = queue.TakeFirst();
    auto second = queue.TakeFirst();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(dynamic_cast<CDirectIOEventRecord*>(first.get())->text, std::string(600, 'x'));
    EXPECT_EQ(second->kind, kEventError);
    // The not-an-array case is skipped because it queued nothing. Each other case left exactly one
    // record, in call order.
    for (const auto& c : cases) {
        if (c.expectedBytes < 0) continue;
        auto record = queue.TakeFirst();
        ASSERT_TRUE(record) << c.what;
        EXPECT_EQ(dynamic_cast<CPODataRecord*>(record.get())->Length(), c.expectedBytes) << c.what;
    }
    // Nothing is left over, which confirms the not-an-array call added no record.
    EXPECT_FALSE(queue.TakeFirst());

    // Without a queue (before OpenService, after Close) a call is dropped, not a crash.
    callbacks->SetQueue(nullptr);
    // With no queue attached, the call still succeeds and the event is simply dropped.
    EXPECT_EQ(poif.CallMethod(L"POOutputComplete", {number(1)}), S_OK);
    platform::UniqueVariant pid;
    // POProcessID answers a nonzero value even without a queue. Because of value_or(0), a missing
    // or non-long answer also fails this check.
    ASSERT_EQ(poif.CallMethod(L"POProcessID", {}, &pid), S_OK);
    EXPECT_NE(pid.AsLong().value_or(0), 0);
}

}  // namespace
