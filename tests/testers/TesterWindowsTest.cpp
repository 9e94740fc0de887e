// Every tester program's window as the forms run time makes it, on a display: it fits a 1024 x 768
// terminal screen less its taskbar, every control lies inside it and clear of the others, and every
// caption shows whole in its control (a button's wrapped onto more lines where it must). Measured with the
// fonts the window uses; the windows are made in this process from the descriptions the programs make theirs
// from.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "forms/Form.h"
#include "platform/com/Apartment.h"
#include "platform/win32/Strings.h"
#include "testers/display/DisplayTesterWindow.h"
#include "testers/drawer/core/DrawerTester.h"
#include "testers/keyboard/core/KeyboardTester.h"
#include "testers/keylock/core/KeylockTester.h"
#include "testers/msr/MsrTesterWindow.h"
#include "testers/power/core/PowerTester.h"
#include "testers/printer/core/PrinterTester.h"
#include "testers/scale/ScaleTesterWindow.h"
#include "testers/scanner/ScannerTesterWindow.h"
#include "testers/tone/ToneTesterWindow.h"
#include "tests/harness/FormDriver.h"

namespace {

// The screen of the terminals: 1024 x 768, a taskbar of 40 pixels at its foot.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768 - 40;

struct Program {
    const char* name;
    std::function<forms::FormDescription()> describe;
};

// Where a control stands; a drop-down list as it stands closed.
RECT Place(const forms::ControlDescription& control) {
    const int height = control.kind == forms::ControlKind::DropDownList ? 24 : control.height;
    return {control.x, control.y, control.x + control.width, control.y + height};
}

// The room a control gives its caption: a push button draws it inside its edge and focus frame, a
// check box beside its box.
RECT CaptionRoom(HWND control, forms::ControlKind kind) {
    RECT room{};
    ::GetClientRect(control, &room);
    switch (kind) {
        case forms::ControlKind::Button:
            ::InflateRect(&room, -3, -3);
            break;
        case forms::ControlKind::CheckBox:
            room.left += ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
            break;
        default:
            break;
    }
    return room;
}

// Whether the caption, broken at blanks into lines as the control breaks it, fits its room; `why`
// says how far it does not. A button lays its caption out in the room, then draws it in a box just as
// wide as the lines came out, where it is broken once more: both must fit.
bool CaptionFits(HWND control, forms::ControlKind kind, std::string* why) {
    wchar_t text[512] = L"";
    ::GetWindowTextW(control, text, 512);
    if (text[0] == 0) return true;
    const RECT room = CaptionRoom(control, kind);
    const int width = room.right - room.left;
    const int height = room.bottom - room.top;
    const HDC dc = ::GetDC(control);
    const HGDIOBJ previous =
        ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    // Given the room's width, the text comes back wider only when one word is wider than the room.
    const UINT flags = DT_CALCRECT | DT_WORDBREAK | (kind == forms::ControlKind::Button ? DT_CENTER : 0);
    RECT laidOut{0, 0, width, 0};
    ::DrawTextW(dc, text, -1, &laidOut, flags);
    RECT drawn{0, 0, laidOut.right, 0};
    ::DrawTextW(dc, text, -1, &drawn, flags);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    const int needed = std::max(laidOut.bottom, drawn.bottom);
    const bool fits = laidOut.right <= width && drawn.right <= width && needed <= height;
    if (!fits) {
        *why = "needs " + std::to_string(std::max(laidOut.right, drawn.right)) + " x " +
               std::to_string(needed) + ", has " + std::to_string(width) + " x " + std::to_string(height);
    }
    return fits;
}

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

class TesterWindowTest : public testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        if (!harness::CanCreateWindows()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(apartment_.Joined());
    }

    platform::ComApartment apartment_;
};

TEST_P(TesterWindowTest, FitsTheScreenAndShowsEveryCaptionWhole) {
    const forms::FormDescription description = GetParam().describe();
    // The control objects it hosts are not registered here: the window is made all the same.
    forms::Form form(description);
    ASSERT_TRUE(form.Created());

    RECT frame{};
    ASSERT_TRUE(::GetWindowRect(form.Window(), &frame));
    RECT client{};
    ::GetClientRect(form.Window(), &client);
    const std::string size = std::to_string(frame.right - frame.left) + " x " +
                             std::to_string(frame.bottom - frame.top) + " (inside " +
                             std::to_string(client.right) + " x " + std::to_string(client.bottom) + ")";
    EXPECT_LE(frame.right - frame.left, kScreenWidth) << "window " << size;
    EXPECT_LE(frame.bottom - frame.top, kScreenHeight) << "window " << size;

    const auto& controls = description.controls;
    for (size_t i = 0; i < controls.size(); ++i) {
        const forms::ControlDescription& control = controls[i];
        const RECT place = Place(control);
        EXPECT_TRUE(place.left >= 0 && place.top >= 0 && place.right <= client.right &&
                    place.bottom <= client.bottom)
            << control.name << " lies outside the window " << size;
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT common{};
            const RECT other = Place(controls[j]);
            EXPECT_FALSE(::IntersectRect(&common, &place, &other))
                << control.name << " covers " << controls[j].name;
        }
        if (control.kind != forms::ControlKind::Button && control.kind != forms::ControlKind::CheckBox &&
            control.kind != forms::ControlKind::Label)
            continue;
        const HWND window = form.Control(control.name);
        ASSERT_NE(window, nullptr) << control.name;
        std::string why;
        EXPECT_TRUE(CaptionFits(window, control.kind, &why))
            << control.name << " \"" << control.caption << "\": " << why;
    }
}

using testers::msr::Edition;
namespace scanner = testers::scanner;
namespace tone = testers::tone;

INSTANTIATE_TEST_SUITE_P(
    Programs, TesterWindowTest,
    testing::Values(
        Program{"DisplayCommonTester", &testers::display::DisplayTesterDescription},
        Program{"MsrCommonTester", [] { return testers::msr::MsrTesterDescription(Edition::Common); }},
        Program{"MsrTester", [] { return testers::msr::MsrTesterDescription(Edition::Family); }},
        Program{"DrawerCommonTester",
                [] { return testers::drawer::Window(testers::drawer::CommonEdition()); }},
        Program{"DrawerTester", [] { return testers::drawer::Window(testers::drawer::FamilyEdition()); }},
        Program{"PowerTester", &testers::power::Window},
        Program{"PrinterCommonTester",
                [] { return testers::printer::PrinterTesterForm(testers::printer::CommonPrinterEdition()); }},
        Program{"PrinterTester",
                [] { return testers::printer::PrinterTesterForm(testers::printer::FamilyPrinterEdition()); }},
        Program{"KeylockCommonTester",
                [] { return testers::keylock::Window(testers::keylock::CommonEdition()); }},
        Program{"KeylockTester", [] { return testers::keylock::Window(testers::keylock::FamilyEdition()); }},
        Program{"KeyboardCommonTester",
                [] { return testers::keyboard::Window(testers::keyboard::CommonEdition()); }},
        Program{"KeyboardTester",
                [] { return testers::keyboard::Window(testers::keyboard::FamilyEdition()); }},
        Program{"ScannerCommonTester",
                [] { return scanner::ScannerTesterDescription(scanner::Edition::Common); }},
        Program{"ScannerTester", [] { return scanner::ScannerTesterDescription(scanner::Edition::Family); }},
        Program{"ToneCommonTester", [] { return tone::ToneTesterDescription(tone::Edition::Common); }},
        Program{"ToneTester", [] { return tone::ToneTesterDescription(tone::Edition::Family); }},
        Program{"ScaleCommonTester", &testers::scale::ScaleTesterDescription}),
    [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
