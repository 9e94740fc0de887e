// The port printer's end-to-end fixture: PortPrinterService.dll registered as an installer
// registers it, created by ProgID through the stand-in control object, bound to the real
// PrinterPort.exe (started by COM), which serves the ESC/POS printer simulator on a named pipe.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/events/ClaimMutex.h"
#include "framework/portclient/core/BindingRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Clock.h"
#include "platform/win32/Handles.h"
#include "services/portprinter/PortPrinter.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/CloseAndReopen.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/harness/RunLeftovers.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/TempFile.h"
#include "tests/harness/UniqueName.h"
#include "tests/printer/BmpFileFixture.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace pptest {

namespace prop = opos::property;
using escsim::EscPosPrinter;
using harness::RecordedEvent;

constexpr char kProgId[] = "OPOS.POSPrinter.PortPrinterService.1";
constexpr long kAsyncMode = 8001, kErrorLevel = 8035, kErrorStation = 8004, kErrorString = 1008005;
constexpr long kCharacterSet = 8002, kMapMode = 8013, kRecLetterQuality = 8015, kRecLineChars = 8016,
               kRecLineSpacing = 8018, kRecLinesToPaperCut = 8019, kRecSidewaysMaxChars = 8022,
               kRotateSpecial = 8036, kCapCharacterSet = 8548;
constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs

inline std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) {
    return bytes;
}

// DLE EOT 1 to 4: the port server asks the printer for its status.
inline const std::vector<uint8_t> kStatusQuery = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02,
                                                  0x10, 0x04, 0x03, 0x10, 0x04, 0x04};

inline constexpr wchar_t kPrinterPortProgram[] = L"PrinterPort.exe";

class PortPrinterServiceTest : public harness::PortServerSuite<kPrinterPortProgram> {
  protected:
    void SetUp() override {
        PortServerSuite::SetUp();
        if (HasFatalFailure()) return;
        pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("ppservice");
        printer_.ServeOnPipe(pipe_);
    }
    // Bytes the printer would not take fail the test that sent them.
    void TearDown() override { EXPECT_EQ(printer_.Refusals(), ""); }

    // A PX520 with a receipt, its sensors and three line widths.
    std::string Profile(const char* model = "PX520") {
        const std::string name = harness::UniqueName("pps");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>("POSPrinter", name, kProgId));
        profiles_.back()
            ->SetString("Port", pipe_)
            .SetString("Model", model)
            .SetString("Present_Receipt", "TRUE")
            .SetString("Sensor_CoverOpen", "TRUE")
            .SetString("CharacterSetList", "437,932")
            .SetString("Receipt\\Sensor_Paper_Empty", "TRUE")
            .SetString("Receipt\\Sensor_Paper_NearEnd", "TRUE")
            .SetString("Receipt\\Rotate_Left90", "TRUE")
            .SetString("Receipt\\Print_Barcode", "TRUE")
            .SetString("Receipt\\Print_PaperCut", "TRUE")
            .SetString("Receipt\\Line_Chars_List", "42,48,56")
            .SetDword("Receipt\\Line_Chars", 48)
            .SetDword("Receipt\\Line_Spacing", 24)
            .SetDword("Receipt\\Line_Width", 512);
        return name;
    }
    // Opened, claimed and enabled, with PowerNotify as given; back once the printer has this
    // enable's initialisation.
    void Enable(harness::StandInControlObject& co, const std::string& name, long powerNotify = 0) {
        const size_t initialisations = Taken(kSmoothingOff);
        ASSERT_EQ(co.Open("POSPrinter", name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, powerNotify});
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
        ASSERT_TRUE(printer_.WaitForCommand(kSmoothingOff, initialisations + 1, kPatienceMs));
        ASSERT_TRUE(WaitReady(co));
    }
    // Until the line is ready and the printer idle: the first setting after the line was not ready
    // is refused once (108), as every output is.
    bool WaitReady(harness::StandInControlObject& co) {
        platform::UniqueHandle busy = LineEvent("Busy");
        platform::UniqueHandle cts = LineEvent("CTS");
        return harness::PumpUntil(
            [&] {
                return ::WaitForSingleObject(busy.Get(), 0) != WAIT_OBJECT_0 &&
                       ::WaitForSingleObject(cts.Get(), 0) == WAIT_OBJECT_0 &&
                       co.GetPropertyNumber(prop::kState) == 2;
            },
            kPatienceMs);
    }
    long Set(harness::StandInControlObject& co, long index, long value) {
        co.CallLong(L"SetPropertyNumber", {index, value});
        return co.GetPropertyNumber(prop::kResultCode);
    }
    static std::vector<long> StatusUpdates(harness::StandInControlObject& co) { return co.StatusUpdates(); }
    static bool WaitForStatusUpdate(harness::StandInControlObject& co, long value) {
        return co.WaitForLastStatusUpdate(value, kPatienceMs);
    }
    size_t Taken(const std::vector<uint8_t>& prefix) {
        return printer_.With([&](EscPosPrinter& p, uint32_t) { return p.Count(prefix); });
    }
    template <class F>
    void Printer(F f) {
        printer_.With([&](EscPosPrinter& p, uint32_t now) { f(p, now); });
    }
    platform::UniqueHandle LineEvent(const char* what) {
        return platform::UniqueHandle(
            ::CreateEventA(nullptr, TRUE, FALSE, portclient::PortObjectName(what, pipe_).c_str()));
    }

    // A PX620 enabled whose next print job the port server holds: the printer leaves the status
    // request that confirms a job unanswered until a test lets it answer again. `asked` counts the
    // requests so far, for WaitUntilHeld.
    void EnableHoldingTheNextJob(harness::StandInControlObject& co, size_t* asked) {
        ASSERT_NO_FATAL_FAILURE(Enable(co, Profile("PX620")));
        *asked = Taken(kConfirmationRequest);
        Printer([](EscPosPrinter& p, uint32_t) { p.SetStatusRequestsSilent(true); });
    }
    // Until the next job's confirmation was asked for: the job is sent and held.
    bool WaitUntilHeld(size_t asked) {
        return printer_.WaitForCommand(kConfirmationRequest, asked + 1, kPatienceMs);
    }

    // PrintNormal on the test's thread, bounded: when it has not answered in time a watchdog on
    // another thread (as an application's second thread) clears the output, which ends it with 111.
    long PrintBounded(harness::StandInControlObject& co, const char* text) {
        platform::UniqueHandle answered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread watchdog([&] {
            platform::ComApartment apartment(COINIT_MULTITHREADED);
            if (::WaitForSingleObject(answered.Get(), kPatienceMs) != WAIT_OBJECT_0)
                co.CallLong(L"ClearOutput");
        });
        const long answer = co.CallLong(L"PrintNormal", {2, text});
        ::SetEvent(answered.Get());
        watchdog.join();
        return answer;
    }
    static bool HasStatusUpdate(harness::StandInControlObject& co, long value) {
        const std::vector<long> updates = co.StatusUpdates();
        return std::find(updates.begin(), updates.end(), value) != updates.end();
    }

    const std::vector<uint8_t> kSmoothingOff = Bytes({0x1D, 0x62, 0x00});
    const std::vector<uint8_t> kLeftMargin = Bytes({0x1D, 0x4C, 0x00, 0x00});  // only the initialisation's
    const std::vector<uint8_t> kConfirmationRequest = Bytes({0x1D, 0x72});
    sim::EscPosPrinterDevice printer_;
    std::string pipe_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};

inline std::vector<RecordedEvent> EventsOf(harness::StandInControlObject& co, RecordedEvent::Kind kind) {
    std::vector<RecordedEvent> found;
    for (const RecordedEvent& e : co.Events().Events()) {
        if (e.kind == kind) found.push_back(e);
    }
    return found;
}

inline bool WaitForEventsOf(harness::StandInControlObject& co, RecordedEvent::Kind kind, size_t count) {
    return harness::PumpUntil([&] { return EventsOf(co, kind).size() >= count; }, kPatienceMs);
}

// The printer went offline (its paper ended): the first output after that answers 108, unless the
// output thread looked first; later ones go to the port server.
inline long PrintAfterLineLoss(harness::StandInControlObject& co, const char* text) {
    const long answer = co.CallLong(L"PrintNormal", {2, text});
    return answer == OPOS_E_OFFLINE ? co.CallLong(L"PrintNormal", {2, text}) : answer;
}

}  // namespace pptest
