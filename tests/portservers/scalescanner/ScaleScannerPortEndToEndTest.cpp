// ScaleScannerPort.exe end to end: registered by its switches, started by COM for POIF doubles in
// other processes (standing where the scanner and scale service objects stand), on the unit
// simulator served on a named pipe. The suite runs in a Wine prefix of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "portservers/shell/core/PortNames.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/PollUntil.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/harness/UniqueName.h"
#include "tests/portservers/shell/PoifDouble.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace {

using poifdouble::PoifDouble;
using sssim::HostCommand;
using sssim::ScaleScannerUnit;

constexpr wchar_t kProgram[] = L"ScaleScannerPort.exe";
constexpr wchar_t kProgId[] = L"OPOS.PortObject.ScaleScannerPort.SOIF.1";
constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs
constexpr long kScanner = 1, kScale = 2;
constexpr long kDeviceEnabled = 3, kAutoDisable = 10, kClientIndex = 106;

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(ScaleScannerPortRegistrationTest, SwitchesRegisterAndRemoveUnderItsDisplayName) {
    EXPECT_EQ(harness::RunPortServer(kProgram, L"/RegServer"), 0u);
    EXPECT_TRUE(harness::ProgIdRegistered(kProgId));
    // The class carries the display name one letter short, as installed systems know it.
    wchar_t name[128] = {};
    LONG size = sizeof name;
    EXPECT_EQ(
        ::RegQueryValueW(HKEY_CLASSES_ROOT, L"CLSID\\{740F4763-235F-11D3-96B8-00400551CE75}", name, &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(name, L"OPOS.PortObject.ScaleScanerPort.SOIF.1");
    EXPECT_EQ(harness::RunPortServer(kProgram, L"/UnregServer"), 0u);
    EXPECT_FALSE(harness::ProgIdRegistered(kProgId));
}

class ScaleScannerPortTest : public harness::PortServerSuite<kProgram> {
  protected:
    // Each test's clients start the port server (the next test's meet it on its way out or start a
    // new one), and the server ends with its last document. Whatever it sent, the unit took.
    void TearDown() override {
        EXPECT_TRUE(endCheck_.EndedWithLastClient(HasFailure(), kPatienceMs))
            << "the port server outlived its last client";
        EXPECT_EQ(unit_.Refusals(), "");
    }

    void SetUp() override {
        PortServerSuite::SetUp();
        if (HasFatalFailure()) return;
        pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("ssport");
    }
    std::string Profile(const std::string& deviceClass) {
        const std::string name = harness::UniqueName("sse2e");
        profiles_.push_back(
            std::make_unique<harness::DeviceProfile>(deviceClass, name, "ScaleScannerService"));
        profiles_.back()->SetString("Port", pipe_);
        return name;
    }
    // A POIF double opened on the unit (and claimed and enabled when asked).
    std::unique_ptr<PoifDouble> Bind(const std::string& deviceClass, long unit, bool enable) {
        auto poif = std::make_unique<PoifDouble>(kProgId);
        EXPECT_EQ(poif->Created(), S_OK);
        EXPECT_EQ(poif->OpenService(deviceClass, Profile(deviceClass), unit, 0), 0);
        if (enable) {
            EXPECT_EQ(poif->Call("Claim"), 0);
            EXPECT_EQ(poif->SetPropertyNumber(kDeviceEnabled, 1), 0);
        }
        return poif;
    }
    // The scale document's data-ready event.
    platform::UniqueHandle ScaleEvent(PoifDouble& scale) {
        const std::string name =
            portshell::BindingEventName("SCL", pipe_, scale.GetPropertyNumber(kClientIndex));
        return platform::UniqueHandle(::OpenEventA(SYNCHRONIZE, FALSE, name.c_str()));
    }
    size_t Count(HostCommand command) {
        return unit_.With([&](ScaleScannerUnit& u, uint32_t) { return u.Count(command); });
    }
    long Setting(PoifDouble& scanner, const std::string& text) {
        long data = static_cast<long>(text.size());
        std::string copy = text;
        return scanner.DirectIO(1, &data, &copy);
    }

    static harness::PortServerEndCheck endCheck_;
    sim::ScaleScannerDevice unit_;
    std::string pipe_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};
harness::PortServerEndCheck ScaleScannerPortTest::endCheck_{kProgram};

// The scanner's path: the unit announces itself and is re-initialised while the first document
// opens; labels of every prefix reach POData as they were read, two labels read together as two;
// settings are acknowledged (or not) and replayed after the unit announces itself again.
TEST_F(ScaleScannerPortTest, LabelsReachTheScannerAndSettingsAreReplayed) {
    unit_.ServeOnPipe(pipe_);
    auto scanner = Bind("Scanner", kScanner, true);
    EXPECT_EQ(Count(HostCommand::kReinitialise), 1u);
    ASSERT_TRUE(unit_.WaitForScannerOn(true, kPatienceMs));

    std::vector<std::string> labels;
    for (const sssim::LabelPrefix& p : sssim::kLabelPrefixes) {
        labels.push_back(sssim::Label(p.prefix, std::string(p.prefix) == "FF" ? "4901234" : "490123456789"));
        ASSERT_TRUE(unit_.Scan(labels.back()));
    }
    ASSERT_TRUE(unit_.Scan(sssim::TwoLabels("F4901234567894", "FF12345670")));
    labels.push_back("F4901234567894");
    labels.push_back("FF12345670");
    ASSERT_TRUE(scanner->WaitForPOData(labels.size()));
    const auto calls = scanner->POData();
    ASSERT_EQ(calls.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(calls[i].first, 0);
        EXPECT_EQ(calls[i].unit, kScanner);
        EXPECT_EQ(Text(calls[i].bytes), labels[i]);
    }

    EXPECT_EQ(Setting(*scanner, "0^pAd\r"), 0);
    EXPECT_EQ(Setting(*scanner, "0^`1234567\r"), 0);
    unit_.With(
        [](ScaleScannerUnit& u, uint32_t) { u.ScriptAck(HostCommand::kSetting, sssim::Ack::kNegative); });
    EXPECT_EQ(Setting(*scanner, "0^`7654321\r"), 111);
    unit_.With(
        [](ScaleScannerUnit& u, uint32_t) { u.ScriptAck(HostCommand::kSetting, sssim::Ack::kWithheld); });
    EXPECT_EQ(Setting(*scanner, "0^`7654321\r"), 112);

    // The unit announces itself again: re-initialised, switched on, its setting replayed.
    unit_.With([](ScaleScannerUnit& u, uint32_t now) { u.Announce(now); });
    EXPECT_TRUE(harness::PollUntil(
        [&] {
            return unit_.With([](ScaleScannerUnit& u, uint32_t) {
                return u.reinitialisations() >= 2 && u.ScannerOn() && u.settings().data[0] == "0^`1234567";
            });
        },
        kPatienceMs));
    EXPECT_TRUE(scanner->Quit().has_value());
}

// The scale's path beside the scanner's: commands by WritePort, answers by ReadPort after the
// data-ready event, cut to max, with AutoDisable; a CTS drop reaches both documents.
TEST_F(ScaleScannerPortTest, ScaleAnswersReachReadPortAndACtsDropReachesBoth) {
    unit_.ServeOnPipe(pipe_);
    auto scanner = Bind("Scanner", kScanner, true);
    auto scale = Bind("Scale", kScale, true);
    const platform::UniqueHandle ready = ScaleEvent(*scale);
    ASSERT_TRUE(ready.Valid());

    ASSERT_EQ(scale->WritePort(kScale, 3, {'1', '1', '\r'}), 0);
    ASSERT_EQ(::WaitForSingleObject(ready.Get(), kPatienceMs), WAIT_OBJECT_0);
    poifdouble::ReadPortCall read = scale->ReadPort(kScale, 10);
    EXPECT_EQ(read.answer, 0);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(Text(read.bytes), "1101234\r");

    unit_.With([](ScaleScannerUnit& u, uint32_t) { u.SetScaleAnswer("11", "11012345678"); });
    ASSERT_EQ(scale->SetPropertyNumber(kAutoDisable, 1), 0);
    ASSERT_EQ(scale->WritePort(kScale, 3, {'1', '1', '\r'}), 0);
    ASSERT_EQ(::WaitForSingleObject(ready.Get(), kPatienceMs), WAIT_OBJECT_0);
    read = scale->ReadPort(kScale, 10);
    EXPECT_EQ(read.count, 10);
    EXPECT_EQ(Text(read.bytes), "1101234567");
    EXPECT_TRUE(
        harness::PollUntil([&] { return scale->GetPropertyNumber(kDeviceEnabled) == 0; }, kPatienceMs));
    // An array smaller than max: 106, nothing written.
    EXPECT_EQ(scale->ReadPort(kScale, 10, 4).answer, 106);
    ASSERT_EQ(scale->SetPropertyNumber(kDeviceEnabled, 1), 0);

    unit_.SetCts(false);
    ASSERT_TRUE(scanner->WaitForReportsOf("POError", 1));
    EXPECT_EQ(scanner->Reports().back(), "POError 111 0 2 12");
    ASSERT_EQ(::WaitForSingleObject(ready.Get(), kPatienceMs), WAIT_OBJECT_0);
    read = scale->ReadPort(kScale, 10);
    EXPECT_EQ(read.answer, 0);
    EXPECT_EQ(read.result, 111);
    EXPECT_EQ(read.count, 0);
    EXPECT_TRUE(scale->Quit().has_value());
    EXPECT_TRUE(scanner->Quit().has_value());
}

// No CTS at Open: 107 after the 750 ms wait; a unit without documents is refused at once.
TEST_F(ScaleScannerPortTest, NoCtsGives107AndUnit3IsRefused) {
    unit_.SetCts(false);
    unit_.ServeOnPipe(pipe_);
    PoifDouble poif(kProgId);
    ASSERT_EQ(poif.Created(), S_OK);
    EXPECT_EQ(poif.OpenService("Scale", Profile("Scale"), kScale, 0), 107);
    EXPECT_EQ(poif.OpenService("Scale", Profile("Scale"), 3, 0), 106);
    unit_.SetCts(true);
    EXPECT_EQ(poif.OpenService("Scale", Profile("Scale"), kScale, 0), 0);
    EXPECT_TRUE(poif.Quit().has_value());
}

}  // namespace
