// The ScaleScannerPort document in-process: documents of a port server made in this test, with
// free-threaded callback objects, a private power-fail event and a manual clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/core/Clock.h"
#include "platform/win32/Strings.h"
#include "portservers/scalescanner/ScaleScannerPortDoc.h"
#include "portservers/scalescanner/ScaleScannerPortServer.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/UniqueName.h"
#include "tests/portservers/scalescanner/ScaleScannerPoifDouble.h"

namespace {

using ssdoctest::ScaleScannerPoifDouble;

constexpr long kScanner = 1, kScale = 2;

class ScaleScannerPortDocTest : public ::testing::Test {
  protected:
    ScaleScannerPortDocTest() : powerFail_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        port_ = harness::UniqueName("SSDOC_COM");
        ServiceEnvironment environment;
        environment.clock = &clock_;
        const HANDLE powerFail = powerFail_.Get();
        environment.powerFailEvent = [powerFail] {
            HANDLE copy = nullptr;
            ::DuplicateHandle(::GetCurrentProcess(), powerFail, ::GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
            return platform::UniqueHandle(copy);
        };
        server_ = std::make_unique<CScaleScannerPortServer>(environment);
    }
    ~ScaleScannerPortDocTest() override {
        bindings_.clear();
        server_.reset();
    }

    struct Binding {
        platform::ComPtr<CScaleScannerPortDoc> document;
        platform::ComPtr<ScaleScannerPoifDouble> poif;
    };
    Binding& NewBinding() {
        auto b = std::make_unique<Binding>();
        b->document = platform::ComPtr<CScaleScannerPortDoc>::Adopt(new CScaleScannerPortDoc(*server_));
        b->poif = platform::ComPtr<ScaleScannerPoifDouble>::Adopt(new ScaleScannerPoifDouble());
        bindings_.push_back(std::move(b));
        return *bindings_.back();
    }
    std::string Profile(const std::string& deviceClass) {
        const std::string name = harness::UniqueName("ssdoc");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, "ScaleScanner"));
        profiles_.back()->SetString("Port", port_).SetString("Trace_Enable", "FALSE");
        return name;
    }

    platform::ManualClock clock_{1000};
    platform::UniqueHandle powerFail_;
    std::string port_;
    std::unique_ptr<CScaleScannerPortServer> server_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
    std::vector<std::unique_ptr<Binding>> bindings_;
};

TEST_F(ScaleScannerPortDocTest, AnUnopenedDocumentAnswersKeptValuesAndNeverTouchesALine) {
    Binding& b = NewBinding();
    const std::pair<long, long> kept[] = {{102, 255}, {103, 0}, {105, 0},   {106, 0}, {101, 1003001}, {9, 1},
                                          {14, 2000}, {501, 1}, {10002, 0}, {12, 0},  {999, 0}};
    for (const auto& [index, value] : kept) EXPECT_EQ(b.document->GetPropertyNumber(index), value) << index;
    EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->SetPropertyNumber(10, 1), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->SetPropertyNumber(4, 1), OPOS_SUCCESS);
    EXPECT_EQ(b.document->SetPropertyNumber(10001, 5), OPOS_SUCCESS);
    EXPECT_EQ(b.document->GetPropertyNumber(10001), 1);
    EXPECT_EQ(b.document->SetPropertyNumber(11, 3), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->SetPropertyNumber(11, 2), OPOS_SUCCESS);
    EXPECT_EQ(b.document->SetPropertyNumber(10002, 1), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->GetPropertyString(1000101), "");
    EXPECT_EQ(b.document->GetPropertyString(5), "[Error]");

    // GetOutputResult answers five zeros, opened or not.
    long out[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(b.document->GetOutputResult(&out[0], &out[1], &out[2], &out[3], &out[4]), OPOS_SUCCESS);
    for (long value : out) EXPECT_EQ(value, 0);

    long data = 6, result = 0, count = 0;
    BSTR text = nullptr;
    const uint8_t none[1] = {};
    auto bytes = platform::UniqueVariant::FromBytes(none, 1);
    const long answers[] = {b.document->Close(),
                            b.document->Claim(),
                            b.document->ReleaseDevice(),
                            b.document->CheckHealth(1),
                            b.document->ClearInput(),
                            b.document->ClearOutput(),
                            b.document->DirectIO(1, &data, &text),
                            b.document->LogicalReset(),
                            b.document->WritePort(2, 1, *bytes.Get(), 0, 0, 0),
                            b.document->SOErrorResponse(12, 0),
                            b.document->ReadPort(2, 1, bytes.Get(), &result, &count)};
    for (long answer : answers) EXPECT_EQ(answer, OPOS_E_CLOSED);
}

TEST_F(ScaleScannerPortDocTest, OpenServiceRefusesAUnitWithoutADocumentBeforeStartingAnything) {
    Binding& b = NewBinding();
    const std::string name = Profile("Scale");
    // Each refused at once: no delivery thread waits for a ready signal it would never give.
    for (long unit : {0L, 3L, -1L, 65536L + kScanner}) {
        EXPECT_EQ(b.document->OpenService("Scale", name, b.poif.Get(), unit, 0), OPOS_E_ILLEGAL) << unit;
        EXPECT_FALSE(b.document->IsOpened());
    }
    EXPECT_EQ(b.document->OpenService("Scale", "NoSuchDevice", b.poif.Get(), kScale, 0), OPOS_E_NOEXIST);
    EXPECT_EQ(b.document->OpenService("Scale", name, nullptr, kScale, 0), OPOS_E_NOSERVICE);
}

}  // namespace
