/*
 * Builds the MSR tester window and wires it up. MsrTesterDescription lays out the form for an
 * edition and names the claim and release buttons after that edition's methods. MsrTesterProgram
 * builds a Form from that description, finds the hosted MSR control in it and hands both to
 * MsrTesterRules. Bind then attaches each button's click either to the rules' TesterFrame or to
 * the rules themselves, and the control's data, error and DirectIO events to the rules. KeyPreview
 * installs a thread message hook, so key-downs reach the rules' KeyDown through the form's
 * RunHandler before any control handles them.
 */
#include "testers/msr/MsrTesterWindow.h"

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "forms/Form.h"
#include "testers/common/RowLayout.h"

namespace testers::msr {

namespace {

using forms::ControlKind;
using forms::PropertyKind;

}  // namespace

// Controls are placed row by row through RowLayout in the order they are added. The control names
// given here are the ones Bind looks up by name, so renaming a control here needs the same change
// there.
forms::FormDescription MsrTesterDescription(Edition edition) {
    const forms::ProgramEntry& program = Program(edition);
    const forms::TesterValues& values = Values(edition);
    forms::FormDescription form;
    form.name = program.window;
    form.title = program.title;
    // Seven buttons a row, wide enough for the longest one-word caption and high enough for captions
    // that wrap onto two lines: the window fits a 1024 x 768 screen.
    constexpr int kButtonWidth = 128;
    // The right edge of the button rows is a left margin of 12 plus seven slots, each a button
    // width and an 8 gap: 12 + 7 × 136 = 964, so the form is 968 wide.
    constexpr int kRight = 12 + 7 * (kButtonWidth + 8);
    form.width = kRight + 4;
    // Every hosted entry of the program is described on the form; MsrTesterProgram later takes the
    // first of them as the MSR.
    for (const forms::HostedEntry& hosted : program.hosted) form.hosted.push_back(forms::Hosted(hosted));

    RowLayout layout(form, {36, 32, kButtonWidth, kRight});
    layout.Group("lblCommonMethods", "Common Methods");
    layout.Button("Open", "Open ");
    // The claim and release buttons are named after the edition's method names, so the two
    // editions get different control names for them. Bind reads the same Values, so its lookups
    // match.
    layout.Button(values.claimMethod, values.claimMethod);
    layout.Button(values.releaseMethod, values.releaseMethod);
    layout.Button("CheckHealth", "CheckHealth");
    layout.Button("ClearInput", "ClearInput");
    layout.Button("DirectIO", "DirectIO");
    layout.Button("Close", "Close");

    layout.Group("lblCommonRW", "Common R/W Properties");
    layout.Button("GetDataEvent", "GetDataEvent");
    layout.Button("DataEventEnabled", "DataEvent ON/OFF");
    layout.Button("GetDeviceEnable", "GetDeviceEnable");
    layout.Button("DeviceEnabled", "DevEnable ON/OFF");
    layout.Button("GetFreezeEvents", "GetFreezeEvents");
    layout.Button("UnFreezeEvents", "FreezeEvent ON/OFF");
    layout.Button("cmdGetAutoDisable", "GetAutoDisable");
    layout.Button("cmdSetAutoDisable", "AutoDisable ON/OFF");
    layout.Button("cmdGetBinaryConv", "Get BinaryConv");
    layout.Button("cmdSetBinConv", "SetBinaryConv");
    // The binary conversion list takes its control name from the edition's values rather than a
    // fixed name.
    layout.List(values.binaryConversionList, "NONE", forms::BinaryConversionItems());
    layout.Button("cmdDataCount", "Get DataCount");

    layout.Group("lblSpecificRW", "Specific R/W Properties");
    layout.Button("GetTracksToRead", "GetTracksToRead");
    layout.Button("SetTracksToRead", "Set Tracks To Read");
    layout.Button("GetDecodeData", "GetDecode Data");
    layout.Button("SetDecodeData", "DecodeData ON/OFF");
    layout.Button("GetParseDecodeData", "GetParseDecodeData");
    layout.Button("SetParseDecoder", "ParseDecode ON/OFF");

    layout.Group("lblCommonR", "Common  R  Properties");
    layout.Button("CheckHealthText", "CheckHealthText");
    layout.Button("Claimed", "Claimed");
    layout.Button("ResultCode", "ResultCode");
    layout.Button("ResultCodeEx", "ResultCodeEx");
    layout.Button("State", "State");
    layout.Button("cmdDeviceDescription", "Device Description");
    layout.Button("DeviceName", "DeviceName");

    layout.Group("lblSpecificR", "Specific R Properties ");
    layout.Button("CapISO", "Cap ISO");
    layout.Button("CapJISOne", "Cap JIS One ");
    layout.Button("CapJISTwo", "Cap JIS Two");
    layout.Button("Track1Data", "Track 1 Data");
    layout.Button("Track2Data", "Track 2 Data");
    layout.Button("Track3Data", "Track 3 Data");
    layout.Button("AccountNumber", "Account Number");
    layout.Button("ExpirationDate", "Expiration Date");
    layout.Button("Title", "Title");
    layout.Button("FirstName", "First Name");
    layout.Button("MiddleInitial", "Middle Initial");
    layout.Button("Surname", "Surname");
    layout.Button("Suffix", "Suffix");
    layout.Button("ServiceCode", "Service Code");
    layout.Button("Track1DiscretionaryData", "T1 Discretionary");
    layout.Button("Track2DiscreationaryData", "T2 Discretionary");
    layout.Button("cmdGetErrRepType", "Get ErrRepType");
    layout.Button("cmdSetErrRepType", "Set ErrRepType");

    // The bottom row fills the same seven slots as the button rows: three check boxes, two
    // buttons, one skipped slot and Exit. Exit therefore lines up under the last button column.
    layout.NextRow(8);
    layout.SetRowHeight(28, 24);
    layout.Add(ControlKind::CheckBox, kFreezeBox, "FreezeEv", kButtonWidth);
    layout.Add(ControlKind::CheckBox, kAutoScan, "AutoScan", kButtonWidth);
    layout.Add(ControlKind::CheckBox, kMessageBox, "MSG Box", kButtonWidth);
    layout.Button("HexConvert", "Hex Convert");
    layout.Button("cmdLoopTest", "Loop Test");
    layout.Skip(kButtonWidth);
    layout.Button("Exit", values.exitCaption);

    layout.NextRow(6);
    layout.LabelledBox("lblTrack1", "Track 1 Data", kTrackBoxes[0], "", 830);
    layout.NextRow();
    // These two boxes serve as labels.
    layout.Add(ControlKind::TextBox, "Trk2Data", "Track 2 Data", 110, 22);
    layout.Add(ControlKind::TextBox, kTrackBoxes[1], "", 830, 22);
    layout.NextRow();
    layout.Add(ControlKind::TextBox, "Text4", "Track 3 Data", 110, 22);
    layout.Add(ControlKind::TextBox, kTrackBoxes[2], "", 830, 22);

    layout.NextRow(6);
    layout.LabelledBox("lblStatus", "Status", forms::kStatusLine, "", 480);
    layout.LabelledBox("lblResult", "ResultCode", values.resultBox, "", 100);
    layout.NextRow();
    layout.LabelledBox("lblResultEx", "ResultCodeEX", values.resultExBox, "", 100);
    layout.LabelledBox("lblCOVersion", "COVersion", "txtCOVersion", "", 100);
    layout.LabelledBox("lblSOVersion", "SOVersion", "txtSOVersion", "", 100);
    // The height follows from the last row placed, with the same 4-unit margin the width gets.
    form.height = layout.Bottom() + 4;
    return form;
}

namespace {

// The window sees key strokes before its controls: a message hook of the window's thread, which
// hands each key-down to the one tester window of the program.
class KeyPreview {
  public:
    using Handler = std::function<void(int32_t key)>;

    // The hook is installed for the calling thread only. The handler is stored before the hook
    // exists, so the first message already finds it. Building a second KeyPreview on the same
    // thread replaces the first one's handler, because there is one target_ per thread.
    explicit KeyPreview(Handler handler) {
        target_ = std::move(handler);
        hook_ = ::SetWindowsHookExW(WH_GETMESSAGE, &KeyPreview::Hook, nullptr, ::GetCurrentThreadId());
    }
    // Unhooking before clearing the handler keeps any message from reaching a cleared handler. If
    // SetWindowsHookExW failed, hook_ is null and there is nothing to remove.
    ~KeyPreview() {
        if (hook_ != nullptr) ::UnhookWindowsHookEx(hook_);
        target_ = nullptr;
    }
    // A copy would hold the same hook handle, and each destructor would unhook it and clear the
    // thread's one handler.
    KeyPreview(const KeyPreview&) = delete;
    KeyPreview& operator=(const KeyPreview&) = delete;

  private:
    // Runs for each message that the thread's GetMessage or PeekMessage retrieves. Only key-downs
    // actually removed from the queue count, so a key that is peeked and left in the queue is not
    // reported twice. The message is always passed on to the next hook, so it still reaches the
    // window's controls.
    static LRESULT CALLBACK Hook(int code, WPARAM removed, LPARAM lParam) {
        const auto* message = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && removed == PM_REMOVE && message->message == WM_KEYDOWN && target_)
            target_(static_cast<int32_t>(message->wParam));
        return ::CallNextHookEx(nullptr, code, removed, lParam);
    }

    // A hook procedure carries no context: the handler of the thread's one window.
    static thread_local Handler target_;
    HHOOK hook_ = nullptr;
};

// Empty until a KeyPreview is built on the thread, and the hook checks it before calling.
thread_local KeyPreview::Handler KeyPreview::target_;

// The high bit of GetKeyState is set while the key is down, as of the message being processed.
bool KeyHeld(int key) {
    return (::GetKeyState(key) & 0x8000) != 0;
}

class MsrTesterProgram : public Tester {
  public:
    // Members are built in declaration order. The form comes first, then the MSR reference into
    // the form's control named by the program's first hosted entry, then the rules over both, and
    // the key hook last, once everything its handler reaches exists. Destruction runs the other
    // way, so the hook is removed before the rules and the form go.
    explicit MsrTesterProgram(Edition edition)
        : form_(MsrTesterDescription(edition)),
          msr_(*form_.Hosted(Program(edition).hosted.front().name)),
          rules_(edition, form_, msr_),
          keys_([this](int32_t key) {
              // The key goes through the form's RunHandler, as a click handler does, together with
              // the Shift, Ctrl and Alt state at that moment.
              form_.RunHandler(
                  [&] { rules_.KeyDown(key, KeyHeld(VK_SHIFT), KeyHeld(VK_CONTROL), KeyHeld(VK_MENU)); });
          }) {
        Bind();
    }
    forms::Form& Window() override { return form_; }

  private:
    void On(const char* control, std::function<void()> handler) {
        form_.OnClick(control, std::move(handler));
    }

    // The lambdas hold references to the rules' frame and to its values. These live as long as
    // rules_, which outlives every binding on form_.
    void Bind() {
        forms::TesterFrame& frame = rules_.Frame();
        const forms::TesterValues& values = frame.Values();
        On("Open", [&frame] { frame.Open(); });
        On(values.claimMethod, [&frame] { frame.Claim(); });
        On(values.releaseMethod, [&frame, &values] { frame.PlainMethod(values.releaseMethod); });
        On("CheckHealth", [&frame] { frame.CheckHealth(); });
        On("ClearInput", [&frame] { frame.PlainMethod("ClearInput"); });
        On("Close", [&frame] { frame.PlainMethod("Close"); });
        On("DirectIO", [&frame] { frame.Placeholder("TBD"); });
        On("Exit", [&frame] { frame.Exit(); });
        On("cmdSetBinConv", [&frame] { frame.SetBinaryConversion(); });

        struct Property {
            const char* control;
            const char* property;
        };
        // Each toggle button flips one property through the frame. The table pairs control names
        // with property names where they differ, such as UnFreezeEvents toggling FreezeEvents.
        static const Property kToggles[] = {
            {"DataEventEnabled", "DataEventEnabled"}, {"DeviceEnabled", "DeviceEnabled"},
            {"UnFreezeEvents", "FreezeEvents"},       {"cmdSetAutoDisable", "AutoDisable"},
            {"SetDecodeData", "DecodeData"},          {"SetParseDecoder", "ParseDecodeData"},
        };
        for (const Property& toggle : kToggles) {
            // The entry is copied into the lambda. Its pointers refer to string literals, so the
            // copy stays valid after the loop.
            On(toggle.control, [&frame, toggle] { frame.ToggleProperty(toggle.property); });
        }
        struct Read {
            const char* control;
            const char* property;
            PropertyKind kind;
        };
        // Control names and property names differ in places, such as ResultCodeEx reading
        // ResultCodeExtended. The property name is what the control object receives, and the kind
        // is passed along with it to ReadProperty.
        static const Read kReads[] = {
            {"GetDataEvent", "DataEventEnabled", PropertyKind::Bool},
            {"GetDeviceEnable", "DeviceEnabled", PropertyKind::Bool},
            {"GetFreezeEvents", "FreezeEvents", PropertyKind::Bool},
            {"cmdGetAutoDisable", "AutoDisable", PropertyKind::Bool},
            {"GetDecodeData", "DecodeData", PropertyKind::Bool},
            {"GetParseDecodeData", "ParseDecodeData", PropertyKind::Bool},
            {"cmdGetBinaryConv", "BinaryConversion", PropertyKind::Number},
            {"cmdDataCount", "DataCount", PropertyKind::Number},
            {"CheckHealthText", "CheckHealthText", PropertyKind::Text},
            {"cmdDeviceDescription", "DeviceDescription", PropertyKind::Text},
            {"DeviceName", "DeviceName", PropertyKind::Text},
            {"Claimed", "Claimed", PropertyKind::Claimed},
            {"ResultCode", "ResultCode", PropertyKind::Number},
            {"ResultCodeEx", "ResultCodeExtended", PropertyKind::Number},
            {"State", "State", PropertyKind::Number},
            {"AccountNumber", "AccountNumber", PropertyKind::Text},
            {"ExpirationDate", "ExpirationDate", PropertyKind::Text},
            {"Title", "Title", PropertyKind::Text},
            {"FirstName", "FirstName", PropertyKind::Text},
            {"MiddleInitial", "MiddleInitial", PropertyKind::Text},
            {"Surname", "Surname", PropertyKind::Text},
            {"Suffix", "Suffix", PropertyKind::Text},
            {"ServiceCode", "ServiceCode", PropertyKind::Text},
            {"Track1Data", "Track1Data", PropertyKind::Text},
            {"Track2Data", "Track2Data", PropertyKind::Text},
            {"Track3Data", "Track3Data", PropertyKind::Text},
            {"Track1DiscretionaryData", "Track1DiscretionaryData", PropertyKind::Text},
            {"Track2DiscreationaryData", "Track2DiscretionaryData", PropertyKind::Text},
        };
        for (const Read& read : kReads) {
            On(read.control, [&frame, read] { frame.ReadProperty(read.property, read.kind); });
        }
        // Capability reads go to the rules rather than the frame; the rules choose the status
        // label for each capability.
        for (const char* capability : {"CapISO", "CapJISOne", "CapJISTwo"}) {
            On(capability, [this, capability] { rules_.ReadCapability(capability); });
        }
        On("SetTracksToRead", [this] { rules_.SetTracksToRead(); });
        On("GetTracksToRead", [this] { rules_.GetTracksToRead(); });
        On("cmdSetErrRepType", [this] { rules_.SetErrorReportingType(); });
        On("cmdGetErrRepType", [this] { rules_.GetErrorReportingType(); });
        On("HexConvert", [this] { rules_.HexConvert(); });
        On("cmdLoopTest", [this] { rules_.RunLoopTest(); });

        // Event arguments are read by position. DataEvent's status is argument 0, ErrorEvent's
        // four numbers are arguments 0 to 3, and DirectIOEvent has two numbers and then text.
        msr_.OnEvent("DataEvent", [this](forms::EventArguments& args) { rules_.DataEvent(args.Number(0)); });
        msr_.OnEvent("ErrorEvent", [this](forms::EventArguments& args) {
            rules_.ErrorEvent(args.Number(0), args.Number(1), args.Number(2), args.Number(3));
        });
        msr_.OnEvent("DirectIOEvent", [this](forms::EventArguments& args) {
            rules_.DirectIOEvent(args.Number(0), args.Number(1), args.Text(2));
        });
    }

    forms::Form form_;
    forms::HostedControl& msr_;
    MsrTesterRules rules_;
    KeyPreview keys_;
};

}  // namespace

// Both MSR programs' MakeTester call this, and they differ only in the edition they pass.
std::unique_ptr<Tester> MakeMsrTester(Edition edition) {
    return std::make_unique<MsrTesterProgram>(edition);
}

}  // namespace testers::msr
