// PrinterPort.exe end to end: registered by its switches, started by COM for the SOIF client of the
// port printer service (CSOIFDriver with PrinterPort's name set), on the ESC/POS printer simulator
// served on a named pipe. The suite runs in a Wine prefix of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/portclient/SOIFDriver.h"
#include "platform/com/ComPtr.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/UniqueName.h"
#include "tests/portservers/printer/PrinterPoifDouble.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace {

constexpr wchar_t kProgram[] = L"PrinterPort.exe";
constexpr char kProgId[] = "OPOS.PortObject.PrinterPort.SOIF.1";
constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs

TEST(PrinterPortRegistrationTest, SwitchesRegisterAndRemove) {
    EXPECT_EQ(harness::RunPortServer(kProgram, L"/RegServer"), 0u);
    EXPECT_TRUE(harness::ProgIdRegistered(L"OPOS.PortObject.PrinterPort.SOIF.1"));
    EXPECT_EQ(harness::RunPortServer(kProgram, L"/UnregServer"), 0u);
    EXPECT_FALSE(harness::ProgIdRegistered(L"OPOS.PortObject.PrinterPort.SOIF.1"));
}

class PrinterPortTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        registration_ = std::make_unique<harness::PortServerRegistration>(kProgram);
    }
    static void TearDownTestSuite() { registration_.reset(); }

    void SetUp() override {
        ASSERT_EQ(registration_->Result(), 0u);
        pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("prtport");
        printer_.ServeOnPipe(pipe_);
    }
    std::string Profile(const std::string& deviceClass) {
        const std::string name = harness::UniqueName("prte2e");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, "PortPrinter"));
        profiles_.back()->SetString("Port", pipe_).SetString("Model", "PX620PRT");
        return name;
    }

    static std::unique_ptr<harness::PortServerRegistration> registration_;
    sim::EscPosPrinterDevice printer_;
    std::string pipe_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};
std::unique_ptr<harness::PortServerRegistration> PrinterPortTest::registration_;

// The port printer service's path: bind unit 1, enable, write a receipt, wait for the output-result
// event, fetch the result; then kick drawer 1 through a drawer document of its own.
TEST_F(PrinterPortTest, AReceiptIsPrintedConfirmedAndADrawerKicked) {
    auto poif = platform::ComPtr<prtdoctest::PrinterPoifDouble>::Adopt(new prtdoctest::PrinterPoifDouble());
    CSOIFDriver printer;
    ASSERT_EQ(printer.Connect(kProgId, CSOIFDriver::Program::kPrinterPort), 0);
    ASSERT_EQ(printer.OpenService("POSPrinter", Profile("POSPrinter"), poif.Get(), 1, 0), 0);
    ASSERT_EQ(printer.Claim(), 0);
    ASSERT_EQ(printer.SetPropertyNumber(3, 1), 0);
    const long index = printer.GetPropertyNumber(106);
    std::string eventName = "OlePosPO_PRT_" + pipe_ + "_" + std::to_string(index);
    for (char& c : eventName)
        if (c == '\\') c = '/';
    platform::UniqueHandle ready(::OpenEventA(SYNCHRONIZE, FALSE, eventName.c_str()));
    ASSERT_TRUE(ready.Valid()) << eventName;

    // The printer is ready once its start is over: then a checked request is taken.
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            const std::string receipt = "THANK YOU\n";
            return printer.WritePort(1, static_cast<int32_t>(receipt.size()),
                                     reinterpret_cast<const uint8_t*>(receipt.data()), 21, 0x0102, 2) == 0;
        },
        kPatienceMs));
    long out[5] = {};
    ASSERT_TRUE(harness::PumpUntil(
        [&] { return printer.GetOutputResult(&out[0], &out[1], &out[2], &out[3], &out[4]) == 0; },
        kPatienceMs));
    EXPECT_EQ(out[0], 0x0102);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[3], 21);
    EXPECT_EQ(out[4], 2);
    EXPECT_TRUE(printer_.WaitForPrinted("THANK YOU", kPatienceMs));

    CSOIFDriver drawer;
    ASSERT_EQ(drawer.Connect(kProgId, CSOIFDriver::Program::kPrinterPort), 0);
    ASSERT_EQ(drawer.OpenService("CashDrawer", Profile("CashDrawer"), poif.Get(), 3, 0), 0);
    ASSERT_EQ(drawer.Claim(), 0);
    ASSERT_EQ(drawer.SetPropertyNumber(3, 1), 0);
    ASSERT_EQ(drawer.SetPropertyNumber(1101, 1), 0);
    ASSERT_EQ(drawer.OpenDrawer(0), 0);
    EXPECT_TRUE(printer_.WaitForKicks(1, kPatienceMs));
    EXPECT_EQ(printer_.Refusals(), "");

    EXPECT_EQ(drawer.Disconnect(), 0);
    EXPECT_EQ(printer.Disconnect(), 0);
}

}  // namespace
