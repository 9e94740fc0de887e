// The port-server client against a scripted port server that COM starts as its own process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "framework/portclient/SOIFDriver.h"
#include "platform/com/Apartment.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "platform/win32/WorkerThread.h"
#include "tests/framework/portclient/FakePortServerFixture.h"
#include "tests/harness/MessagePump.h"

namespace {

class SOIFDriverTest : public FakePortServerFixture {
  protected:
    void OpenDriver(CSOIFDriver& driver, const char* deviceName = "Dev") {
        ASSERT_EQ(driver.Connect(kFakePortProgId), 0);
        ASSERT_EQ(driver.OpenService("Keylock", deviceName, nullptr, 2, 13), 0);
    }
};

TEST_F(SOIFDriverTest, ConnectResolvesEveryNameOnceAndRefusesASecondConnect) {
    CSOIFDriver driver;
    EXPECT_EQ(driver.OpenService("Keylock", "Dev", nullptr, 2, 13), 106);  // not connected
    ASSERT_EQ(driver.Connect(kFakePortProgId), 0);
    EXPECT_EQ(driver.Connect(kFakePortProgId), 106);
    EXPECT_TRUE(driver.IsConnected());
    EXPECT_EQ(driver.Disconnect(), 0);
    EXPECT_EQ(driver.Disconnect(), 106);

    CSOIFDriver missingName;
    EXPECT_EQ(missingName.Connect("OPOS.PortObject.FakePortMissing.SOIF.1"), 104);
    EXPECT_FALSE(missingName.IsConnected());
    CSOIFDriver notRegistered;
    EXPECT_EQ(notRegistered.Connect("OPOS.PortObject.NoSuchPort.SOIF.1"), 104);
}

TEST_F(SOIFDriverTest, EveryWrapperAnswersItsClosedValueBeforeOpenService) {
    CSOIFDriver driver;
    ASSERT_EQ(driver.Connect(kFakePortProgId), 0);
    long data = 0;
    BSTR text = nullptr;
    long out[5] = {};
    const uint8_t bytes[] = {1, 2};
    const int32_t answers[] = {driver.SetPropertyNumber(1, 1),
                               driver.SetPropertyString(1, "x"),
                               driver.Close(),
                               driver.Claim(),
                               driver.Release(),
                               driver.CheckHealth(1),
                               driver.ClearInput(),
                               driver.ClearOutput(),
                               driver.DirectIO(1, &data, &text),
                               driver.LogicalReset(),
                               driver.WritePort(1, 2, bytes, 0, 0, 0),
                               driver.GetOutputResult(&out[0], &out[1], &out[2], &out[3], &out[4]),
                               driver.SOErrorResponse(11, 0),
                               driver.Sound(1, 1, 1, 1),
                               driver.SoundImmediate(0)};
    for (int32_t answer : answers) EXPECT_EQ(answer, 101);
    EXPECT_EQ(driver.GetPropertyNumber(5), 0);
    EXPECT_EQ(driver.GetPropertyString(5), "[Error]");

    // A refused OpenService leaves the binding closed.
    EXPECT_EQ(driver.OpenService("Keylock", "Absent", nullptr, 2, 13), 107);
    EXPECT_FALSE(driver.IsOpened());
    EXPECT_EQ(driver.Claim(), 101);
}

TEST_F(SOIFDriverTest, CallsPassArgumentsAndReferencesBothWays) {
    CSOIFDriver driver;
    OpenDriver(driver);
    EXPECT_EQ(driver.GetPropertyNumber(7), 70);
    EXPECT_EQ(driver.GetPropertyString(3), "fake:3");
    EXPECT_EQ(driver.SetPropertyNumber(104, 1), 0);
    EXPECT_EQ(driver.GetPropertyNumber(104), 1);

    long data = 9;
    BSTR text = ::SysAllocString(L"ping");
    EXPECT_EQ(driver.DirectIO(1, &data, &text), 0);
    EXPECT_EQ(data, 10);
    EXPECT_STREQ(text, L"pong:ping");
    ::SysFreeString(text);

    const uint8_t bytes[] = {0x1B, 0x40, 0x00, 0xFF};
    EXPECT_EQ(driver.WritePort(1, 4, bytes, 0, 0, 0), 0);
    EXPECT_EQ(driver.WritePort(1, 3, bytes, 0, 0, 0), 0);
    EXPECT_EQ(driver.WritePort(1, -1, bytes, 0, 0, 0), 106);
    long out[5] = {};
    EXPECT_EQ(driver.GetOutputResult(&out[0], &out[1], &out[2], &out[3], &out[4]), 0);
    EXPECT_EQ(out[4], 5);

    EXPECT_EQ(driver.Disconnect(), 0);  // closes the binding first
    EXPECT_FALSE(driver.IsOpened());
    EXPECT_FALSE(driver.IsConnected());
}

TEST_F(SOIFDriverTest, AnExceptionInsideThePortServerAnswers111UntilTheNextGoodCall) {
    CSOIFDriver driver;
    OpenDriver(driver);
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    EXPECT_EQ(driver.DirectIO(2, &data, &text), 111);
    EXPECT_EQ(driver.LastExceptionKind(), CSOIFDriver::kDispatchException);
    EXPECT_NE(driver.LastExceptionCode(), 0);
    EXPECT_EQ(driver.DirectIO(1, &data, &text), 0);
    EXPECT_EQ(driver.LastExceptionKind(), CSOIFDriver::kNoException);
    EXPECT_EQ(driver.LastExceptionCode(), 0);
    ::SysFreeString(text);
}

TEST_F(SOIFDriverTest, AWorkerThreadCallsThroughItsOwnMarshalledBinding) {
    CSOIFDriver driver;
    OpenDriver(driver);
    platform::MarshalledInterface<IDispatch> marshalled;
    ASSERT_EQ(marshalled.Marshal(IID_IDispatch, driver.Dispatch()), S_OK);

    int32_t workerAnswer = -1;
    long workerData = 1;
    platform::WorkerThread worker;
    ASSERT_TRUE(worker.Create([&](platform::WorkerThread&) {
        platform::ComApartment apartment;
        CSOIFDriver own;
        own.AttachDispatch(marshalled.Unmarshal(IID_IDispatch).Get());
        own.CopyFrom(driver);
        BSTR text = ::SysAllocString(L"from worker");
        workerAnswer = own.DirectIO(1, &workerData, &text);
        ::SysFreeString(text);
        own.ReleaseDispatch();
    }));
    worker.Resume();
    // The worker's call is marshalled through this (STA) thread's proxy manager: keep pumping.
    ASSERT_TRUE(harness::PumpUntilSignalled(worker.Handle(), 30000));
    ASSERT_TRUE(worker.Stop(1000));
    EXPECT_EQ(workerAnswer, 0);
    EXPECT_EQ(workerData, 2);
}

// Wine's RPC service keeps the class registration of a killed server until the Wine server ends:
// later activations in the same session reach the dead process and fail. ctest runs this case in a
// Wine prefix of its own and ends that prefix's server afterwards.
TEST_F(SOIFDriverTest, APortServerKilledMidSessionAnswers111NotAHang) {
    CSOIFDriver driver;
    OpenDriver(driver);
    long pid = 0;
    BSTR text = ::SysAllocString(L"");
    ASSERT_EQ(driver.DirectIO(4, &pid, &text), 0);
    platform::UniqueHandle process(
        ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    ASSERT_TRUE(process.Valid());
    ASSERT_TRUE(::TerminateProcess(process.Get(), 1));
    ASSERT_EQ(::WaitForSingleObject(process.Get(), 30000), WAIT_OBJECT_0);

    EXPECT_EQ(driver.Claim(), 111);
    EXPECT_EQ(driver.LastExceptionKind(), CSOIFDriver::kOleException);
    EXPECT_NE(driver.LastExceptionCode(), 0);
    EXPECT_EQ(driver.DirectIO(1, &pid, &text), 111);
    ::SysFreeString(text);
}

}  // namespace
