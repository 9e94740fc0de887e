// The simulated ESC/POS printer as a host sees it: on a named pipe it answers the initialisation with
// its status block and reports changes; on an in-process line it follows the host's manual clock,
// resets while DTR is down and confirms a print after the print delay; a host on other line
// settings is not heard.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/serial/SerialPortFactory.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"
#include "tests/sim/pipe/TestHost.h"

namespace {

using Bytes = std::vector<uint8_t>;
using escsim::EscPosPrinter;

constexpr DWORD kPatienceMs = sim::TestHost::kPatienceMs;
const Bytes kShortInit = {0x1B, 0x3D, 0x01, 0x1B, 0x63, 0x34, 0xFC, 0x1D, 0x61, 0xFF};
const Bytes kHealthyBlock = {0x10, 0x00, 0x00, 0x00};
const Bytes kPrinterStatus = {0x10, 0x04, 0x01};

constexpr DWORD kReady = MS_CTS_ON | MS_DSR_ON;

// A host on the printer's line, which also drives DTR.
class Host : public sim::TestHost {
  public:
    using TestHost::TestHost;
    bool Ready(const char* settings = sim::EscPosPrinterDevice::kLineSettings) {
        return TestHost::Ready(settings);
    }
    DWORD Modem() { return TestHost::Modem(kReady); }
    bool WaitForModem(DWORD status) { return TestHost::WaitForModem(kReady, status); }
    bool Dtr(bool on) { return Port().EscapeCommFunction(on ? SETDTR : CLRDTR) != FALSE; }
};

TEST(EscPosPrinterDeviceTest, OnAPipeTheHostGetsTheStatusBlockAfterInitialisation) {
    sim::EscPosPrinterDevice device;
    const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("escpos");
    device.ServeOnPipe(pipe);
    Host host(platform::OpenSerialPort(pipe));
    ASSERT_TRUE(host.Ready());
    EXPECT_EQ(host.Modem(), kReady) << "CTS present, DSR ready";

    ASSERT_TRUE(host.Write(kShortInit));
    EXPECT_EQ(host.Read(4), kHealthyBlock);
    device.With([](EscPosPrinter& printer, uint32_t now) { printer.SetCoverOpen(true, now); });
    EXPECT_EQ(host.Read(4), (Bytes{0x38, 0x00, 0x00, 0x00}));
    EXPECT_EQ(device.Refusals(), "");
}

TEST(EscPosPrinterDeviceTest, InProcessResetsOnDtrAndConfirmsOnTheHostsClock) {
    platform::ManualClock clock(0xFFFFFF80u);  // the printer's times wrap as the tick count does
    sim::EscPosPrinterDevice device(&clock);
    device.ServeInProcess();
    Host host(device.Factory()("COM7"));
    ASSERT_TRUE(host.Ready());
    ASSERT_TRUE(host.Dtr(true));
    ASSERT_TRUE(host.WaitForModem(kReady));

    ASSERT_TRUE(host.Write(kShortInit));
    EXPECT_EQ(host.Read(4), kHealthyBlock);
    ASSERT_TRUE(host.Write(Bytes{'o', 'k', 0x0A, 0x1B, 0x3D, 0x01, 0x1D, 0x72, 0x31}));
    ASSERT_TRUE(device.WaitForPrinted("ok\n", kPatienceMs));
    clock.Advance(EscPosPrinter::kDefaultPrintDelayMs - 1);
    EXPECT_TRUE(host.ReadOnce().empty());
    clock.Advance(1);
    EXPECT_EQ(host.Read(1), Bytes{0x00}) << "the pump sends the confirmation once the clock has passed";

    ASSERT_TRUE(host.Dtr(false));
    ASSERT_TRUE(host.WaitForModem(0)) << "the printer drops CTS and DSR while DTR is down";
    ASSERT_TRUE(host.Dtr(true));
    ASSERT_TRUE(device.WaitUntil(
        [](const EscPosPrinter& printer) { return printer.resets() == 1 && printer.hostDtr(); },
        kPatienceMs));
    clock.Advance(EscPosPrinter::kDefaultResetMs);
    EXPECT_TRUE(host.WaitForModem(kReady));
    EXPECT_EQ(device.With([](EscPosPrinter& printer, uint32_t) { return printer.asbKinds(); }), 0)
        << "the reset dropped automatic status back";
    EXPECT_EQ(device.Refusals(), "");
}

TEST(EscPosPrinterDeviceTest, AHostOnOtherLineSettingsIsNotHeard) {
    sim::EscPosPrinterDevice device;
    const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("escpos");
    device.ServeOnPipe(pipe);
    Host host(platform::OpenSerialPort(pipe));
    ASSERT_TRUE(host.Ready("9600,N,8,1"));
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            ASSERT_TRUE(host.Write(kShortInit));
            // Set right again; the answer to a real-time request shows the earlier bytes were passed.
            ASSERT_TRUE(host.Ready());
            ASSERT_TRUE(host.Write(kPrinterStatus));
            ASSERT_EQ(host.Read(1), Bytes{0x12});
        },
        "where the device needs 19200,N,8,1");
    EXPECT_EQ(device.With([](EscPosPrinter& printer, uint32_t) { return printer.asbKinds(); }), 0);
}

}  // namespace
