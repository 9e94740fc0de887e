// The forms run time on a display (run under xvfb-run; skipped where no window can be made): a small
// form built from a description, hosting a test control object by ProgID on its own thread, driven
// from the test's thread through the UI harness as a person would drive it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "forms/Form.h"
#include "forms/HostedControl.h"
#include "forms/core/TesterFrame.h"
#include "forms/core/ValueRules.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "tests/forms/FormsTestControl.h"
#include "tests/harness/FormDriver.h"

namespace {

// Blanks kept as the window shows them.
const std::string kTitle = "  Forms Run Time Test ";

// Builds the test form: a status row, a check box, a drop-down and a list with item data, a grid
// of buttons, text with font and alignment settings, and three hosted controls.
forms::FormDescription TinyDescription() {
    using K = forms::ControlKind;
    forms::FormDescription form;
    form.name = "frmTiny";
    form.title = kTitle;
    form.width = 420;
    form.height = 440;
    // Returns the control just appended, so the caller can set its items or font at once, before
    // the next add.
    auto add = [&](K kind, const char* name, const char* caption, int x, int y, int width, int height) {
        form.controls.push_back(forms::PlacedControl(kind, name, caption, x, y, width, height));
        return &form.controls.back();
    };
    add(K::Label, "lblStatus", "Status", 10, 10, 60, 20);
    add(K::TextBox, "txtStatus", "", 80, 10, 320, 22);
    add(K::MultiLineTextBox, "txtLog", "", 80, 40, 320, 60);
    add(K::CheckBox, "chkSwitch", "Switch", 10, 110, 100, 20);
    // Each item pairs its text with item data. Selecting index 1 therefore reads back as level=2.
    add(K::DropDownList, "cboLevel", "Internal", 120, 110, 120, 22)->items = {
        {"Internal", 1}, {"External", 2}, {"Interactive", 3}};
    add(K::ListBox, "lstItems", "", 260, 110, 140, 50)->items = {{"A", 10}, {"B", 20}};
    // Each button's caption is its name after the "cmd" prefix (name + 3), so "cmdShow" shows
    // "Show".
    const char* buttons[] = {"cmdOpen", "cmdAsk",      "cmdShow",          "cmdDirectIO", "cmdEnable",
                             "cmdData", "cmdError",    "cmdDirectIOEvent", "cmdMissing",  "cmdUnhosted",
                             "cmdFile", "cmdBadEvent", "cmdExit",          "cmdById"};
    int x = 10;
    int y = 180;
    // Buttons go 100 apart from x = 10. At 410 the row wraps, so four fit per row: the 14 buttons
    // fill rows at y 180, 214, 248 and 282 (4, 4, 4, 2).
    for (const char* name : buttons) {
        add(K::Button, name, name + 3, x, y, 90, 26);
        x += 100;
        if (x > 350) {
            x = 10;
            y += 34;
        }
    }
    // The text's type and place, and a caption that wraps in its button.
    forms::ControlDescription* weight = add(K::TextBox, "txtWeight", "1.5", 10, 320, 200, 36);
    weight->fontPoints = 18;
    weight->bold = true;
    weight->alignment = forms::TextAlignment::Right;
    add(K::Label, "lblUnit", "KG", 220, 320, 80, 20)->alignment = forms::TextAlignment::Right;
    add(K::MultiLineTextBox, "txtEvents", "", 310, 320, 100, 60)->scrollBars = forms::ScrollBars::Vertical;
    add(K::Button, "cmdWrap", "A caption wider than its button", 10, 380, 90, 44);
    // Test1 is made by ProgID. Missing1 names a ProgID that the form cannot host, so calls on it
    // report "no control object".
    form.hosted = {{"Test1", formstest::kProgId, "", {}}, {"Missing1", "Tallyra.NoSuchControl", "", {}}};
    // The same class again, by its class id, its members called by identifiers of the form's own
    // naming ("Enabled" is no name the control knows).
    forms::HostedDescription byId;
    // Its ProgID cannot be found, yet Created requires Test2 to be hosted; the class id makes it.
    byId.name = "Test2";
    byId.progId = "Tallyra.NoSuchControl";
    byId.classId = formstest::kClassIdText;
    // The form's name "Enabled" is sent as identifier 6. A name that is not listed here, such as
    // DeviceEnabled, is not looked up by name.
    byId.memberIds = {{"Enabled", 6}};
    form.hosted.push_back(byId);
    return form;
}

// An absent selection reads "none", so an untouched drop-down and list show "level=none index=none
// item=none".
std::string Present(const std::optional<int32_t>& value) {
    return value ? forms::DecimalText(*value) : std::string("none");
}

// The tiny form and its handlers: what a tester is made of.
class TinyForm {
  public:
    // form_ is declared before device_, so the form exists and has hosted Test1 before device_
    // binds to it.
    TinyForm() : form_(TinyDescription()), device_(*form_.Hosted("Test1")) { Bind(); }
    // Missing1 is left out here, because the form is expected to run with that control absent.
    bool Created() const {
        return form_.Created() && SUCCEEDED(form_.HostedResult("Test1")) &&
               SUCCEEDED(form_.HostedResult("Test2"));
    }
    std::string Failure() const {
        // 64 bytes hold the text with room to spare; snprintf would truncate rather than overrun.
        char text[64];
        std::snprintf(text, sizeof(text), "window %d, hosting 0x%08lX", form_.Created() ? 1 : 0,
                      static_cast<unsigned long>(form_.HostedResult("Test1")));
        return text;
    }
    forms::Form& Form() { return form_; }

  private:
    void Bind() {
        form_.OnClick("cmdOpen", [this] {
            // If Cancel is pressed or the box is emptied, the answer is empty and the name falls
            // back to DefaultTest.
            std::string name = form_.Input("Input DeviceName", std::string("Device Name"), "");
            if (name.empty()) name = "DefaultTest";
            // The result reads "Open Test OK" on success, or "Open Test Failed: 109" for an
            // unknown device.
            form_.SetText("txtStatus", forms::MethodStatusText("Open", "Test", device_.Call("Open", {name})));
            form_.SetText("txtLog", device_.GetText("OpenedName"));
        });
        form_.OnClick("cmdAsk", [this] {
            // With no title given, the dialog takes the form's title. The brackets make an empty
            // answer visible as "[]".
            form_.SetText("txtStatus",
                          "[" + form_.Input("Say something", std::nullopt, "default text") + "]");
        });
        form_.OnClick("cmdShow", [this] {
            form_.SetText("txtStatus", "checked=" + std::string(form_.Checked("chkSwitch") ? "1" : "0") +
                                           " level=" + Present(form_.SelectedItemData("cboLevel")) +
                                           " index=" + Present(form_.SelectedIndex("lstItems")) +
                                           " item=" + Present(form_.SelectedItemData("lstItems")));
        });
        form_.OnClick("cmdDirectIO", [this] {
            int32_t data = 5;
            std::string text = "hello";
            // data and text go by reference, and the control writes both back: 5 becomes 12 and
            // "hello" becomes "Reply to hello".
            const int32_t result = device_.Call("DirectIO", {int32_t{7}, std::ref(data), std::ref(text)});
            form_.SetText("txtStatus",
                          forms::DecimalText(result) + "," + forms::DecimalText(data) + "," + text);
        });
        form_.OnClick("cmdEnable", [this] {
            device_.SetBool("DeviceEnabled", true);
            form_.SetText("txtStatus", forms::BoolText(device_.GetBool("DeviceEnabled")));
        });
        form_.OnClick("cmdData", [this] { device_.Call("RaiseDataEvent", {int32_t{3}}); });
        form_.OnClick("cmdError", [this] {
            // The call returns the error response that the ErrorEvent handler stored in its fourth
            // argument, 11.
            const int32_t response =
                device_.Call("RaiseErrorEvent", {int32_t{114}, int32_t{201}, int32_t{1}});
            form_.SetText("txtLog", "response " + forms::DecimalText(response));
        });
        form_.OnClick("cmdDirectIOEvent", [this] {
            // The returned 90 is 9 × 10, set by the DirectIOEvent handler. The text "out" comes
            // back through LastText.
            const int32_t data = device_.Call("RaiseDirectIOEvent", {int32_t{9}});
            form_.SetText("txtLog", forms::DecimalText(data) + "," + device_.GetText("LastText"));
        });
        form_.OnClick("cmdMissing", [this] { device_.Call("NoSuchMethod", {}); });
        form_.OnClick("cmdUnhosted", [this] { form_.Hosted("Missing1")->Call("Open", {std::string("x")}); });
        form_.OnClick("cmdFile", [this] {
            // The explicit length 14 keeps both embedded NULs: "All files", NUL, "*.*", NUL.
            const std::optional<std::string> file =
                form_.OpenFile("Choose a file", std::string("All files\0*.*\0", 14));
            form_.SetText("txtStatus", file ? *file : std::string("(none)"));
        });
        form_.OnClick("cmdBadEvent", [this] {
            // Event 4 makes the DataEvent handler read a missing property. That failure is shown
            // as a message, and this call still returns.
            device_.Call("RaiseDataEvent", {int32_t{4}});
            form_.SetText("txtLog", "raised and returned");
        });
        form_.OnClick("cmdExit", [this] { form_.Exit(); });
        form_.OnClick("cmdById", [this] {
            forms::HostedControl& byId = *form_.Hosted("Test2");
            byId.SetBool("Enabled", true);
            form_.SetText("txtStatus", "by id " + forms::BoolText(byId.GetBool("Enabled")));
            // Only the failure message this call produces is wanted; its result is discarded.
            byId.GetBool("DeviceEnabled");  // not among its identifiers: not called by name either
        });

        // Bind runs inside the TinyForm constructor on the form's own thread, so this records that
        // thread for the DataEvent check.
        const DWORD formThread = ::GetCurrentThreadId();
        device_.OnEvent("DataEvent", [this, formThread](forms::EventArguments& args) {
            if (args.Number(0) == 4) device_.GetNumber("NoSuchProperty");
            const bool here = ::GetCurrentThreadId() == formThread;
            form_.SetText("txtStatus", "DataEvent " + forms::DecimalText(args.Number(0)) +
                                           (here ? " on the form's thread" : " on another thread"));
        });
        device_.OnEvent("ErrorEvent", [this](forms::EventArguments& args) {
            // The message box blocks this handler, and with it the RaiseErrorEvent call, until it
            // is closed.
            form_.Message("Received Error Event");
            // The two numbers are joined with no separator: 114 and 201 read "114201".
            form_.SetText("txtStatus", "Result Code = " + forms::DecimalText(args.Number(0)) +
                                           forms::DecimalText(args.Number(1)));
            args.values[3] = int32_t{11};  // pErrorResponse: clear
        });
        device_.OnEvent("DirectIOEvent", [](forms::EventArguments& args) {
            // Index 1 and index 2 are by-reference arguments. Data 9 is answered as 90, and the
            // text as "out".
            args.values[1] = args.Number(0) * 10;
            args.values[2] = std::string("out");
        });
    }

    forms::Form form_;
    // device_ refers to a control owned by form_ and lives only as long as it.
    forms::HostedControl& device_;
};

// The form on a thread of its own, as a tester's one window; the test thread drives it.
class FormThread {
  public:
    // The event is manual-reset and starts unset. Waiting on the thread handle as well keeps a
    // thread that ends early from costing the full 30 seconds.
    FormThread() : ready_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_.Reset(::CreateThread(nullptr, 0, &FormThread::Run, this, 0, nullptr));
        const HANDLE waits[] = {ready_.Get(), thread_.Get()};
        ::WaitForMultipleObjects(2, waits, FALSE, 30000);
    }
    ~FormThread() {
        // WM_CLOSE ends the form's message loop, and then the thread is joined for up to 30
        // seconds.
        if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
        ::WaitForSingleObject(thread_.Get(), 30000);
    }
    HWND Window() const { return window_; }
    bool Created() const { return created_; }
    const std::string& Failure() const { return failure_; }
    // True when the form's thread ended within the bound.
    bool Ended(DWORD boundMs) const { return ::WaitForSingleObject(thread_.Get(), boundMs) == WAIT_OBJECT_0; }

  private:
    static DWORD WINAPI Run(void* context) {
        auto* self = static_cast<FormThread*>(context);
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            formstest::ClassObjectRegistration registration;
            TinyForm form;
            // created_, failure_ and window_ are written before ready_ is set, so the constructor
            // reads them only after its wait.
            self->created_ = registration.Registered() && form.Created();
            self->failure_ =
                "class object " + std::to_string(registration.Registered()) + ", " + form.Failure();
            self->window_ = form.Form().Window();
            ::SetEvent(self->ready_.Get());
            // A form that failed is not run; the thread ends and the fixture reports failure_.
            if (self->created_) form.Form().Run();
        }
        ::CoUninitialize();
        return 0;
    }

    platform::UniqueHandle ready_;
    platform::UniqueHandle thread_;
    HWND window_ = nullptr;
    bool created_ = false;
    std::string failure_;
};

class FormsRuntimeTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!harness::CanCreateWindows()) GTEST_SKIP() << "no display";
        // progId_ lives for the whole test, so the test control's ProgID stays registered while
        // the form hosts it.
        ASSERT_TRUE(progId_.Registered());
        thread_ = std::make_unique<FormThread>();
        ASSERT_TRUE(thread_->Created()) << thread_->Failure();
        // The title is matched with its blanks, so this finds exactly this form's window.
        ASSERT_EQ(harness::FormDriver::FindForm(kTitle), thread_->Window());
        driver_ = std::make_unique<harness::FormDriver>(thread_->Window());
    }

    formstest::ProgIdRegistration progId_;
    std::unique_ptr<FormThread> thread_;
    std::unique_ptr<harness::FormDriver> driver_;
};

TEST_F(FormsRuntimeTest, ControlsAreMadeFromTheDescriptionAndFoundByName) {
    harness::FormDriver& form = *driver_;
    EXPECT_EQ(form.Text("lblStatus"), "Status");
    // The drop-down shows its caption while no item is selected, so SelectedItemData is empty.
    EXPECT_EQ(form.Text("cboLevel"), "Internal");  // shown, but no item selected
    EXPECT_EQ(form.Text("cmdShow"), "Show");
    EXPECT_FALSE(form.Checked("chkSwitch"));
    EXPECT_EQ(form.Control("noSuchControl"), nullptr);

    ASSERT_TRUE(form.Click("cmdShow"));
    EXPECT_EQ(form.Text("txtStatus"), "checked=0 level=none index=none item=none");
    ASSERT_TRUE(form.Click("chkSwitch"));
    EXPECT_TRUE(form.Checked("chkSwitch"));
    // Index 1 selects "External" with data 2, and in the list "B" with data 20.
    ASSERT_TRUE(form.Select("cboLevel", 1));
    ASSERT_TRUE(form.Select("lstItems", 1));
    ASSERT_TRUE(form.Click("cmdShow"));
    EXPECT_EQ(form.Text("txtStatus"), "checked=1 level=2 index=1 item=20");

    ASSERT_TRUE(form.Type("txtLog", "line one\r\nline two"));
    EXPECT_EQ(form.Text("txtLog"), "line one\r\nline two");
}

TEST_F(FormsRuntimeTest, InputDialogGivesTheAnswerAndEmptyOnCancel) {
    struct Case {
        const char* what;
        std::optional<std::string> answer;  // nullopt: Cancel
        const char* status;
    };
    const Case cases[] = {
        {"OK with a text", std::string("abc"), "[abc]"},
        {"OK with the box emptied", std::string(""), "[]"},
        {"Cancel", std::nullopt, "[]"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(driver_->Click("cmdAsk"));
        const std::optional<harness::FormDriver::Dialog> dialog =
            c.answer ? driver_->AnswerInput(*c.answer) : driver_->CancelInput();
        ASSERT_TRUE(dialog) << c.what;
        EXPECT_EQ(dialog->title, kTitle) << c.what;  // no title given: the program's
        EXPECT_EQ(dialog->text, "Say something") << c.what;
        if (c.answer) {
            // The box first held the default the handler gave, "default text".
            EXPECT_EQ(dialog->answer, "default text") << c.what;
        }
        EXPECT_EQ(driver_->Text("txtStatus"), c.status) << c.what;
    }
}

TEST_F(FormsRuntimeTest, HostedControlIsCalledByNameWithByReferenceArguments) {
    harness::FormDriver& form = *driver_;
    ASSERT_TRUE(form.Click("cmdOpen"));
    const std::optional<harness::FormDriver::Dialog> prompt = form.CancelInput();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "Device Name");
    EXPECT_EQ(prompt->text, "Input DeviceName");
    EXPECT_EQ(form.Text("txtStatus"), "Open Test OK");
    EXPECT_EQ(form.Text("txtLog"), "DefaultTest");

    ASSERT_TRUE(form.Click("cmdOpen"));
    ASSERT_TRUE(form.AnswerInput("NoSuchDevice"));
    // The test control answers 109 for a device it does not know.
    EXPECT_EQ(form.Text("txtStatus"), "Open Test Failed: 109");

    ASSERT_TRUE(form.Click("cmdDirectIO"));
    EXPECT_EQ(form.Text("txtStatus"), "0,12,Reply to hello");
    ASSERT_TRUE(form.Click("cmdEnable"));
    EXPECT_EQ(form.Text("txtStatus"), "True");
    // No message box was raised by these calls.
    EXPECT_TRUE(form.NoDialog());
}

TEST_F(FormsRuntimeTest, EventsReachTheirHandlersByNameOnTheFormsThread) {
    harness::FormDriver& form = *driver_;
    ASSERT_TRUE(form.Click("cmdData"));
    EXPECT_EQ(form.Text("txtStatus"), "DataEvent 3 on the form's thread");

    ASSERT_TRUE(form.Click("cmdDirectIOEvent"));
    // The handler set 90 and "out", and the control object received both.
    EXPECT_EQ(form.Text("txtLog"), "90,out");  // by-reference answers reach the control object

    // A message box in an event handler holds the handler (and the call that raised it) until closed.
    ASSERT_TRUE(form.Click("cmdError"));
    // The handler is still held by its message box, so txtLog has not yet been updated.
    EXPECT_EQ(form.Text("txtLog"), "90,out");
    const std::optional<harness::FormDriver::Dialog> message = form.CloseMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, "Received Error Event");
    EXPECT_EQ(message->title, kTitle);
    EXPECT_EQ(form.Text("txtStatus"), "Result Code = 114201");
    EXPECT_EQ(form.Text("txtLog"), "response 11");
}

TEST_F(FormsRuntimeTest, HostedControlMadeByClassIdIsCalledByItsFixedIdentifiers) {
    ASSERT_TRUE(driver_->Click("cmdById"));
    const std::optional<harness::FormDriver::Dialog> message = driver_->CloseMessage();
    ASSERT_TRUE(message);
    // Identifier 6 served "Enabled". DeviceEnabled has no identifier here, so the call fails with
    // a message.
    EXPECT_EQ(message->text, "DeviceEnabled: no such member");
    EXPECT_EQ(driver_->Text("txtStatus"), "by id True");
}

// What the description says of a control's text: its type, where it stands, how a caption too wide
// for its button wraps, which scroll bars a multi-line box has.
TEST_F(FormsRuntimeTest, TextTypeAlignmentWrappingAndScrollBarsFollowTheDescription) {
    // style reads the window style bits; font reads the LOGFONT of the control's font
    // (WM_GETFONT).
    const auto style = [&](const char* control) {
        return ::GetWindowLongW(driver_->Control(control), GWL_STYLE);
    };
    const auto font = [&](const char* control) {
        LOGFONTW face{};
        ::GetObjectW(reinterpret_cast<HGDIOBJ>(::SendMessageW(driver_->Control(control), WM_GETFONT, 0, 0)),
                     sizeof face, &face);
        return face;
    };
    const LOGFONTW plain = font("txtStatus");
    const LOGFONTW weight = font("txtWeight");
    EXPECT_EQ(weight.lfWeight, FW_BOLD);
    // lfHeight may be negative, which stands for character height, so the absolute values are
    // compared.
    EXPECT_GT(std::abs(weight.lfHeight), 2 * std::abs(plain.lfHeight));
    EXPECT_EQ(std::wstring(weight.lfFaceName), plain.lfFaceName);
    EXPECT_NE(style("txtWeight") & ES_RIGHT, 0);
    EXPECT_EQ(style("txtStatus") & (ES_RIGHT | ES_CENTER), 0);
    // SS_TYPEMASK isolates the static control's type, of which SS_LEFT and SS_RIGHT are two
    // values.
    EXPECT_EQ(style("lblUnit") & SS_TYPEMASK, SS_RIGHT);
    EXPECT_EQ(style("lblStatus") & SS_TYPEMASK, SS_LEFT);

    EXPECT_NE(style("cmdWrap") & BS_MULTILINE, 0);
    EXPECT_NE(style("cmdOpen") & BS_MULTILINE, 0);  // every button wraps when it must

    EXPECT_NE(style("txtEvents") & WS_VSCROLL, 0);
    // Vertical only: neither a horizontal bar nor horizontal auto-scroll.
    EXPECT_EQ(style("txtEvents") & (WS_HSCROLL | ES_AUTOHSCROLL), 0);
    EXPECT_NE(style("txtLog") & WS_HSCROLL, 0);
    EXPECT_NE(style("txtLog") & WS_VSCROLL, 0);
}

TEST_F(FormsRuntimeTest, AutomationFailureIsShownAndTheFormGoesOn) {
    ASSERT_TRUE(driver_->Click("cmdMissing"));
    const std::optional<harness::FormDriver::Dialog> message = driver_->CloseMessage();
    ASSERT_TRUE(message);
    // A call to an unknown member is shown in a message box instead of ending the form.
    EXPECT_EQ(message->text, "NoSuchMethod: no such member");
    // In an event handler: shown the same way, not thrown back into the control object.
    ASSERT_TRUE(driver_->Click("cmdBadEvent"));
    const std::optional<harness::FormDriver::Dialog> inEvent = driver_->CloseMessage();
    ASSERT_TRUE(inEvent);
    EXPECT_EQ(inEvent->text, "NoSuchProperty: no such member");
    EXPECT_EQ(driver_->Text("txtLog"), "raised and returned");
    // A control object that is not registered: the form runs, and its calls say so.
    ASSERT_TRUE(driver_->Click("cmdUnhosted"));
    const std::optional<harness::FormDriver::Dialog> unhosted = driver_->CloseMessage();
    ASSERT_TRUE(unhosted);
    EXPECT_EQ(unhosted->text, "Open: no control object");
    ASSERT_TRUE(driver_->Click("cmdDirectIO"));
    // After the three failures, the hosted control still answers normally.
    EXPECT_EQ(driver_->Text("txtStatus"), "0,12,Reply to hello");
}

TEST_F(FormsRuntimeTest, OpenFileDialogGivesTheChosenFile) {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"forms_open_file_test.txt";
    // An empty temporary file gives the dialog something real to choose. Its handle is closed at
    // once, so nothing holds the file open.
    platform::UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.Valid());
    file.Reset();
    // The chosen path is read back as ANSI text, so it is compared in that form.
    const std::string ansiPath = platform::AnsiFromWide(path);

    ASSERT_TRUE(driver_->Click("cmdFile"));
    const std::optional<harness::FormDriver::Dialog> chosen = driver_->AnswerInput(ansiPath);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->title, "Choose a file");
    EXPECT_EQ(driver_->Text("txtStatus"), ansiPath);

    ASSERT_TRUE(driver_->Click("cmdFile"));
    ASSERT_TRUE(driver_->CancelInput());
    // Cancelling the file dialog yields no file, shown as "(none)".
    EXPECT_EQ(driver_->Text("txtStatus"), "(none)");
    ::DeleteFileW(path.c_str());
}

TEST_F(FormsRuntimeTest, ExitEndsTheFormAndReleasesTheControlObject) {
    ::PostMessageW(driver_->Control("cmdExit"), BM_CLICK, 0, 0);
    EXPECT_TRUE(thread_->Ended(30000));
    // Once the thread has ended, the window is destroyed and its handle is no longer a window.
    EXPECT_FALSE(::IsWindow(thread_->Window()));
}

}  // namespace
