// ScaleScannerService.dll end to end across a port server's death: the scale and the scanner set up
// by the application, ScaleScannerPort.exe killed, and the device enabled again, which binds it to a
// new port server. What the application set holds, and the scanner's settings reach the unit again
// from the new server. Killing the port server leaves Wine's session changed, so the program runs in
// a Wine prefix of its own whose server ends with it.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Strings.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerDeath.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace {

namespace prop = opos::property;
using sssim::ScaleScannerUnit;

constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs
constexpr DWORD kKilogram = 2;

const testing::Environment* const kLibrary =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"ScaleScannerService.dll"));

constexpr wchar_t kPortServerProgram[] = L"ScaleScannerPort.exe";

class UnitRebindTest : public harness::PortServerSuite<kPortServerProgram> {
  protected:
    void SetUp() override {
        PortServerSuite::SetUp();
        if (HasFatalFailure()) return;
        pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("ssrebind");
        unit_.ServeOnPipe(pipe_);
    }
    // A record the unit would not take fails the test that sent it.
    void TearDown() override { EXPECT_EQ(unit_.Refusals(), ""); }

    // Opened, claimed and enabled; a scale weighs in kilograms, as the unit does.
    void Open(harness::StandInControlObject& co, const char* deviceClass, const char* progId) {
        const std::string name = harness::UniqueName("ssr");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, progId));
        profiles_.back()->SetString("Port", pipe_).SetDword("Weight_Unit", kKilogram);
        ASSERT_EQ(co.Open(deviceClass, name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    }

    sim::ScaleScannerDevice unit_;
    std::string pipe_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};

// AsyncMode holds: the next reading returns at once and brings its weight with a data event.
TEST_F(UnitRebindTest, TheScaleKeepsAsyncMode) {
    constexpr long kAsyncMode = 9003;
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Open(co, "Scale", "OPOS.Scale.ScaleScannerService.Scale.1"));
    ASSERT_NO_FATAL_FAILURE(harness::SetTaken(co, kAsyncMode, 1));

    ASSERT_NO_FATAL_FAILURE(harness::KillPortServer(L"ScaleScannerPort.exe"));
    ASSERT_NO_FATAL_FAILURE(harness::EnableAgain(co));
    EXPECT_EQ(co.GetPropertyNumber(kAsyncMode), 1);
    unit_.With([](ScaleScannerUnit& u, uint32_t) {
        u.scale().statusDigit = '4';
        u.scale().weight = "00777";
    });
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    long weight = -1;
    EXPECT_EQ(co.CallLong(L"ReadWeight", {&weight, 5000L}), 0);
    EXPECT_EQ(weight, 0) << "asynchronous: the weight comes with the data event";
    ASSERT_TRUE(harness::WaitForDataEvent(co));
    EXPECT_EQ(co.Events().Events().back().values[0], 777);
    EXPECT_EQ(co.Close(), 0);
}

// The dual bar-code settings of two modes, AutoDisable and DecodeData hold; the new port server
// has the settings and gives them to the unit it re-initialised.
TEST_F(UnitRebindTest, TheScannerKeepsItsSettingsAndTheUnitGetsThemAgain) {
    constexpr long kDecodeData = 10001;
    constexpr long kScanData = 1010001;
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Open(co, "Scanner", "OPOS.Scanner.ScaleScannerService.Scanner.1"));
    ASSERT_NO_FATAL_FAILURE(harness::SetTaken(co, kDecodeData, 1));
    ASSERT_NO_FATAL_FAILURE(harness::SetTaken(co, prop::kAutoDisable, 1));
    for (const char* settings : {"T138,U,1,22,D,333,4444", "U,1,D,2"}) {
        long data = 0;
        BSTR text = platform::BstrFromAnsi(settings).Release();
        EXPECT_EQ(co.CallLong(L"DirectIO", {1, &data, &text}), 0) << settings;
        ::SysFreeString(text);
    }
    const auto told = [](const ScaleScannerUnit& u) {
        return u.ScannerOn() && u.settings().selectors[0] == "0^pAd" &&
               u.settings().data[0] == "0^`1FFFdb2FFFd" && u.settings().selectors[1] == "0^pBd" &&
               u.settings().data[1] == "0^`1FFF22FFdb333F4444d";
    };
    ASSERT_TRUE(unit_.With([&](ScaleScannerUnit& u, uint32_t) { return told(u); }));
    const int reinitialised = unit_.With([](ScaleScannerUnit& u, uint32_t) { return u.reinitialisations(); });

    ASSERT_NO_FATAL_FAILURE(harness::KillPortServer(L"ScaleScannerPort.exe"));
    ASSERT_NO_FATAL_FAILURE(harness::EnableAgain(co));
    EXPECT_EQ(co.GetPropertyNumber(prop::kAutoDisable), 1);
    EXPECT_EQ(co.GetPropertyNumber(kDecodeData), 1);
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            return unit_.With([&](ScaleScannerUnit& u, uint32_t) {
                return u.reinitialisations() > reinitialised && told(u);
            });
        },
        kPatienceMs))
        << "the unit, re-initialised by the new port server, has not got its settings back";

    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    ASSERT_TRUE(unit_.Scan("Q12345"));
    ASSERT_TRUE(harness::WaitForDataEvent(co));
    EXPECT_EQ(co.GetPropertyString(kScanData), "Q12345");
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 0) << "AutoDisable";
    EXPECT_EQ(co.Close(), 0);
}

}  // namespace
