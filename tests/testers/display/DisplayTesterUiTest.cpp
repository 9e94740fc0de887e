// DisplayCommonTester on a display, against the simulated line display served on a named pipe to
// LineDisplayService.dll through the stand-in LineDisplay control object: driven by name as a
// person uses it, and checked by what its window and the simulated display show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/PollUntil.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

constexpr char kServiceProgId[] = "OPOS.LINEDISPLAY.LineDisplayService.vd70.1";
constexpr char kTitle[] = "KV OPOS CCO VFD Tester";
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails
constexpr int kColumns = 20;

std::string Padded(std::string text) {
    text.resize(kColumns, ' ');
    return text;
}

// A font file of the given records (21 integers each, little-endian) and `tailBytes` of one more
// record starting with code 66, in the temporary folder.
class FontFile {
  public:
    FontFile(const std::vector<std::vector<int16_t>>& records, size_t tailBytes) {
        char folder[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, folder);
        path_ = std::string(folder) + harness::UniqueName("tallyra-font-") + ".fnt";
        std::ofstream file(path_, std::ios::binary);
        for (std::vector<int16_t> record : records) {
            record.resize(21, 0);
            for (int16_t value : record) {
                const uint16_t v = static_cast<uint16_t>(value);
                const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
                file.write(bytes, 2);
            }
        }
        const char tail[] = {66, 0, 1, 0, 0x1f, 0, 0x1f, 0, 0x1f, 0, 0x1f, 0};
        file.write(tail, static_cast<std::streamsize>(std::min(tailBytes, sizeof tail)));
    }
    ~FontFile() { ::DeleteFileA(path_.c_str()); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// The common open-file dialog, answered as a person types a file name and presses Open.
bool AnswerOpenFile(const char* title, const std::string& path) {
    HWND dialog = nullptr;
    if (!harness::PollUntil(
            [&] {
                dialog = ::FindWindowA("#32770", title);
                return dialog != nullptr && ::IsWindowVisible(dialog);
            },
            kPatienceMs)) {
        return false;
    }
    // The file name box: a combo box in the explorer-style dialog, an edit box in the old one.
    constexpr int kFileNameCombo = 0x47c;
    constexpr int kFileNameEdit = 0x480;
    HWND name = ::GetDlgItem(dialog, kFileNameCombo);
    if (name == nullptr) name = ::GetDlgItem(dialog, kFileNameEdit);
    if (name == nullptr) return false;
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_NORMAL,
                          kPatienceMs, &ignored);
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    return harness::PollUntil([&] { return !::IsWindow(dialog); }, kPatienceMs);
}

class DisplayTesterUiTest : public harness::TesterUiFixture {
  protected:
    DisplayTesterUiTest() : TesterUiFixture({L"LineDisplayService.dll"}) {}

    // The tester's default device name, also under the scenarios' name, served by the simulated
    // display; then the tester.
    void StartAgainstDisplay() {
        const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("tallyra-display-tester-");
        Launch()
            .Profile("LineDisplay", "LineDisplayService", kServiceProgId)
            .SetString("Port", pipe)
            .AddAlias("DefaultLineDisplay");
        display_ = &Launch().Keep<sim::LineDisplaySimulator>(2, kColumns);
        Launch().Keep<sim::PipeEndpoint>(pipe, *display_);
        ASSERT_NO_FATAL_FAILURE(StartTester(L"DisplayCommonTester.exe", kTitle));
    }
    // Clicks and gives the status line the click left.
    std::string After(const char* control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("txtStatus");
    }
    // Clicks and answers its input dialogs in turn.
    std::string Answered(const char* control, const std::vector<std::string>& answers) {
        EXPECT_TRUE(Form().Click(control)) << control;
        for (const std::string& answer : answers)
            EXPECT_TRUE(Form().AnswerInput(answer)) << control << " " << answer;
        EXPECT_TRUE(Form().Settle());
        return Form().Text("txtStatus");
    }
    bool RowShows(int row, const std::string& text) {
        return harness::PollUntil([&] { return display_->Text(row) == Padded(text); }, kPatienceMs);
    }

    sim::LineDisplaySimulator* display_ = nullptr;
};

TEST_F(DisplayTesterUiTest, OpensClaimsEnablesShowsTextAndAUserCharacterLoopsAndCloses) {
    ASSERT_NO_FATAL_FAILURE(StartAgainstDisplay());
    harness::FormDriver& form = Form();

    // Cancel gives the default device name.
    ASSERT_TRUE(OpenDefaultDevice());
    EXPECT_EQ(form.Text("txtStatus"), "Open VFD OK");
    EXPECT_EQ(form.Text("txtCOVersion"), "1008000");
    EXPECT_EQ(form.Text("txtResultCode"), "0");

    ASSERT_TRUE(form.Click("ClaimDevice"));
    const std::optional<harness::FormDriver::Dialog> timeout = form.AnswerInput("1000");
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->text, "Enter Timeout in Msec");
    EXPECT_EQ(timeout->title, kTitle);
    EXPECT_EQ(form.Text("txtStatus"), "ClaimDevice VFD OK");
    EXPECT_EQ(After("Claimed"), "True");
    EXPECT_EQ(After("DeviceEnabledOn"), "True");
    EXPECT_EQ(After("Rows"), "2");

    EXPECT_EQ(Answered("WriteLine1", {"Hello VFD"}), "Write Line 1 OK");
    EXPECT_TRUE(RowShows(0, "Hello VFD")) << display_->Text(0);

    // A user-defined character for code 65 from a font file: the record before it starts with 0 and
    // is skipped, and the last one is cut short and not sent.
    const std::vector<uint8_t> pattern = {0x1f, 0x11, 0x15, 0x11, 0x1f, 0x00, 0x0e, 0x04};
    std::vector<int16_t> record = {65, 1};
    record.insert(record.end(), pattern.begin(), pattern.end());
    const FontFile file({{0, 1, 9, 9, 9, 9, 9, 9, 9, 9}, record}, 10);
    ASSERT_TRUE(form.Click("DirectIO"));
    const std::optional<harness::FormDriver::Dialog> source = form.AnswerInput("2");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text, "Enter: 1=Interactive, 2=Read from File");
    ASSERT_TRUE(AnswerOpenFile("Open KV-VFD Font File", file.Path()));
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Text("txtStatus"), "Font file ends inside a record: last 10 bytes not sent");
    EXPECT_TRUE(harness::PollUntil([&] { return display_->UserCharacter(65) == pattern; }, kPatienceMs));
    EXPECT_TRUE(display_->UserCharacter(66).empty());
    EXPECT_EQ(Answered("DisplayAtRow1", {"1", "0", "A"}), "Write Line 1 OK");
    EXPECT_TRUE(RowShows(1, "A")) << display_->Text(1);

    EXPECT_EQ(After("Close"), "Close VFD OK");
    EXPECT_EQ(form.Text("txtResultCode"), "0");

    // The open/close loop of "KV APPSim" on the scenarios' device name, three rounds.
    ASSERT_TRUE(form.Type("txtAPPLSimNo", "0"));
    ASSERT_TRUE(form.Type("txtStatus", "3"));
    EXPECT_EQ(After("APPSim2"), "Loop Test OK, Count=3");
    EXPECT_EQ(form.Text("txtResultCode"), "0");
    EXPECT_EQ(After("State"), "1");
    EXPECT_TRUE(display_->Errors().empty());

    // Exit ends the program at once: the click is posted, not waited for.
    ASSERT_TRUE(::PostMessageW(form.Control("Exit"), BM_CLICK, 0, 0));
    EXPECT_TRUE(Launch().Ended(kPatienceMs));
}

TEST_F(DisplayTesterUiTest, ButtonsBeforeOpenShowTheControlObjectsAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartAgainstDisplay());
    const struct {
        const char* control;
        const char* status;
    } cases[] = {
        {"Close", "Close VFD Failed: 101"},
        {"ReleaseDevice", "ReleaseDevice VFD Failed: 101"},
        {"ClearText", "ClearText VFD Failed: 101"},
        {"Claimed", "False"},
        {"State", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(After(c.control), c.status) << c.control;
    EXPECT_EQ(Form().Text("txtResultCode"), "101");
    EXPECT_TRUE(Form().NoDialog());
}

}  // namespace
