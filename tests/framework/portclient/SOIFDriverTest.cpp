// The port-server client against a scripted port server that COM starts as its own process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "framework/portclient/SOIFDriver.h"
#include "platform/com/Apartment.h"
#include "platform/com/Variant.h"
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

// Each program resolves its own name set: the printer's lacks Sound and SoundImmediate and has
// OpenDrawer, the scale's has neither; a set that misses one of the program's names is refused.
TEST_F(SOIFDriverTest, EachProgramConnectsWithItsOwnNameSet) {
    using P = CSOIFDriver::Program;
    struct Case {
        const char* progId;
        P program;
        int32_t expected;
    };
    const Case cases[] = {
        {kFakePortProgId, P::kRemoteKeyboardPort, 0},
        {kFakePrinterPortProgId, P::kPrinterPort, 0},
        {kFakeScalePortProgId, P::kScaleScannerPort, 0},
        {kFakePrinterPortProgId, P::kRemoteKeyboardPort, 104},
        {kFakeScalePortProgId, P::kRemoteKeyboardPort, 104},
        {kFakeScalePortProgId, P::kPrinterPort, 104},
        {kFakePortProgId, P::kPrinterPort, 104},
    };
    // Keeps the port server's process in use: one that ends after its last object went may still
    // take the next activation and fail it.
    CSOIFDriver keeper;
    ASSERT_EQ(keeper.Connect(kFakePortProgId), 0);
    for (const Case& c : cases) {
        CSOIFDriver driver;
        EXPECT_EQ(driver.Connect(c.progId, c.program), c.expected)
            << c.progId << " " << static_cast<int>(c.program);
        EXPECT_EQ(driver.IsConnected(), c.expected == 0);
    }
}

TEST_F(SOIFDriverTest, OpenDrawerAndBothReadPortShapesPassTheirArgumentsBothWays) {
    CSOIFDriver printer;
    EXPECT_EQ(printer.OpenDrawer(1), 101);  // not connected
    ASSERT_EQ(printer.Connect(kFakePrinterPortProgId, CSOIFDriver::Program::kPrinterPort), 0);
    EXPECT_EQ(printer.OpenDrawer(1), 101);  // not opened
    ASSERT_EQ(printer.OpenService("POSPrinter", "Dev", nullptr, 1, 0), 0);
    EXPECT_EQ(printer.OpenDrawer(1), 0);
    EXPECT_EQ(printer.OpenDrawer(2), 106);
    EXPECT_EQ(printer.Sound(1, 1, 1, 1), 106);  // not a printer method: never sent
    EXPECT_EQ(printer.SoundImmediate(0), 106);

    long count = 0, arg4 = 0, arg5 = 0;
    platform::UniqueVariant bytes;
    EXPECT_EQ(printer.ReadPort(1, &count, bytes.Get(), &arg4, &arg5), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(arg4, 7);
    EXPECT_EQ(arg5, 8);
    EXPECT_EQ(platform::BytesFromVariant(*bytes.Get()), (std::vector<uint8_t>{0xAB, 0xCD}));

    CSOIFDriver scale;
    ASSERT_EQ(scale.Connect(kFakeScalePortProgId, CSOIFDriver::Program::kScaleScannerPort), 0);
    ASSERT_EQ(scale.OpenService("Scale", "Dev", nullptr, 2, 0), 0);
    EXPECT_EQ(scale.OpenDrawer(1), 106);
    long result = -1;
    for (const int32_t max : {2, 5}) {
        platform::UniqueVariant scaleBytes;
        EXPECT_EQ(scale.ReadPort(2, max, scaleBytes.Get(), &result, &count), 0);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(count, max < 3 ? max : 3);
        const std::vector<uint8_t> all{0x01, 0x02, 0x03};
        EXPECT_EQ(platform::BytesFromVariant(*scaleBytes.Get()),
                  std::vector<uint8_t>(all.begin(), all.begin() + count));
    }
    // The remote keyboard's driver has no OpenDrawer.
    CSOIFDriver keyboard;
    OpenDriver(keyboard);
    EXPECT_EQ(keyboard.OpenDrawer(1), 106);
}

// The scale's answers: what the port server hands back is copied no further than the array it
// gave, and only out of a byte array, whatever count it reports.
TEST_F(SOIFDriverTest, AScaleAnswerIsBoundedByTheArrayThePortServerGave) {
    CSOIFDriver scale;
    ASSERT_EQ(scale.Connect(kFakeScalePortProgId, CSOIFDriver::Program::kScaleScannerPort), 0);
    ASSERT_EQ(scale.OpenService("Scale", "Dev", nullptr, 2, 0), 0);
    struct Case {
        int32_t unit;
        int32_t max;
        int32_t answer;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {2, 10, 0, {0x01, 0x02, 0x03}},
        {2, 2, 0, {0x01, 0x02}},
        {2, 0, 0, {}},
        {8, 10, 0, {0x01, 0x02, 0x03}},  // claims 1000 bytes
        {9, 10, 111, {}},                // text, not bytes
        {2, -1, 106, {}},
    };
    for (const Case& c : cases) {
        long result = -1;
        std::vector<uint8_t> bytes{0xEE};
        EXPECT_EQ(scale.ReadPortBytes(c.unit, c.max, &result, &bytes), c.answer) << c.unit << " " << c.max;
        EXPECT_EQ(bytes, c.bytes) << c.unit << " " << c.max;
        EXPECT_EQ(result, 0) << c.unit;
    }
}

// Wine's RPC service keeps the class registration of a killed server: later activations reach the
// dead process and fail until the test has it forgotten. ctest runs this case in a Wine prefix of
// its own and ends that prefix's server afterwards.
TEST_F(SOIFDriverTest, APortServerKilledMidSessionAnswers111NotAHang) {
    CSOIFDriver driver;
    int gone = 0;
    driver.OnServerGone([&] { ++gone; });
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
    EXPECT_TRUE(driver.IsServerGone());
    EXPECT_EQ(gone, 1);
    // From then on nothing goes out: each call answers at once, with nothing to report.
    EXPECT_EQ(driver.DirectIO(1, &pid, &text), 111);
    EXPECT_EQ(driver.LastExceptionKind(), CSOIFDriver::kNoException);
    EXPECT_EQ(driver.GetPropertyNumber(7), 0);
    EXPECT_EQ(driver.GetPropertyString(3), "[Error]");
    EXPECT_EQ(gone, 1);
    ::SysFreeString(text);
    EXPECT_EQ(driver.Disconnect(), 0);

    // A new binding reaches a new server.
    ASSERT_TRUE(harness::ForgetKilledServers());
    OpenDriver(driver);
    EXPECT_FALSE(driver.IsServerGone());
    long again = 0;
    BSTR none = ::SysAllocString(L"");
    EXPECT_EQ(driver.DirectIO(4, &again, &none), 0);
    ::SysFreeString(none);
    EXPECT_NE(again, pid);
    EXPECT_EQ(driver.Disconnect(), 0);
}

}  // namespace
