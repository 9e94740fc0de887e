/*
 * Builds the tone indicator tester's form for either edition and binds it. The window name always
 * comes from the common program entry. The title comes from that entry or from the edition's
 * program word, and the hosted control from that entry or a fixed family description. Many control
 * names are built at run time: the claim and release buttons from the edition's words, the check
 * boxes as "Chk" plus each mirrored property, and the tone boxes and buttons as "Txt" or "Cmd"
 * plus a property. Bind rebuilds the same names, so naming must change in both places together.
 * Events are formatted by free functions and appended through Log.
 */
#include "testers/tone/ToneTesterWindow.h"

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "forms/Form.h"
#include "forms/core/TesterTables.h"
#include "testers/common/RowLayout.h"

namespace testers::tone {

namespace {

using forms::ControlKind;

// The window's button names for the claim pair: "CmdClaimDevice", or "CmdClaim" in the family
// edition.
std::string Cmd(const char* method) {
    return std::string("Cmd") + method;
}

// The control object on the window: the common one, or the family's own.
forms::HostedDescription Hosted(Edition edition) {
    // Both the description and the constructor call this, so the hosted control's name is the same
    // on the form and at lookup.
    if (edition == Edition::Family) return forms::Hosted({"ToneIndicator1", "ToneCtlLib.ToneIndicator"});
    return forms::Hosted(forms::FindProgram("ToneCommonTester")->hosted.front());
}

}  // namespace

forms::FormDescription ToneTesterDescription(Edition edition) {
    const forms::ProgramEntry& common = *forms::FindProgram("ToneCommonTester");
    const EditionWords& words = Words(edition);
    forms::FormDescription form;
    form.name = common.window;
    // Only the common edition takes its title from the table.
    form.title = edition == Edition::Common ? common.title : std::string(words.program);
    form.width = 700;
    form.hosted.push_back(Hosted(edition));

    RowLayout layout(form);
    layout.NextRow(8);
    // The names are kept in named strings so their c_str() stays valid through the Button calls.
    const std::string claim = Cmd(words.claim);
    const std::string release = Cmd(words.release);
    layout.Button("CmdOpen", "Open", 110);
    layout.Button(claim.c_str(), words.claim, 110);
    layout.Button(release.c_str(), words.release, 110);
    layout.Button("CmdClose", "Close", 110);
    layout.NextRow();
    layout.Button("CmdCheckHealth", "CheckHealth", 110);
    layout.Button("CmdClearOutput", "ClearOutput", 110);
    layout.Button("CmdSound", "Sound", 110);
    layout.Button("CmdSoundImmediate", "SoundImmediate", 110);

    layout.NextRow(8);
    layout.LabelledBox("LblReturnValue", "ReturnValue", kReturnValueBox, "", 100);
    layout.NextRow();
    layout.Button("CmdResultCode", "ResultCode", 110);
    layout.Add(ControlKind::TextBox, kResultCodeBox, "", 100, 22);
    layout.Button("CmdResultCodeExtended", "ResultCodeExtended", 130);
    layout.Add(ControlKind::TextBox, kResultCodeExtendedBox, "", 100, 22);

    layout.NextRow(8);
    layout.Add(ControlKind::CheckBox, kClaimedBox, "Claimed", 110);
    // Each box is named "Chk" plus the property, the same name Bind uses to attach
    // PropertyClicked.
    for (const char* property : kMirroredProperties) {
        const std::string box = std::string("Chk") + property;
        layout.Add(ControlKind::CheckBox, box.c_str(), property, 120);
    }
    layout.NextRow();
    layout.Add(ControlKind::Label, "LblCapability", "Capability", 110, 20);
    layout.Add(ControlKind::Label, kPitchLabel, "Pitch", 110, 20);
    layout.Add(ControlKind::Label, kVolumeLabel, "Volume", 110, 20);

    layout.NextRow(8);
    layout.LabelledBox("LblInterToneWait", "InterToneWait", "TxtInterToneWait", "0", 80);
    layout.Button("CmdInterToneWait", "Set", 50);
    layout.NextRow();
    layout.Skip(110);
    for (const char* column : {"Pitch", "Duration", "Volume"}) {
        const std::string name = std::string("LblColumn") + column;
        layout.Add(ControlKind::Label, name.c_str(), column, 138, 20);
    }
    for (const char* tone : {"Tone1", "Tone2"}) {
        layout.NextRow();
        const std::string row = std::string("Lbl") + tone;
        layout.Add(ControlKind::Label, row.c_str(), tone, 110, 20);
        for (const char* column : {"Pitch", "Duration", "Volume"}) {
            const std::string property = std::string(tone) + column;
            // This makes names such as "TxtTone1Pitch" and "CmdTone1Pitch". Bind attaches SetTone
            // to "Cmd" plus each kToneProperties entry, so the two must produce the same names.
            // The temporary string lives until the end of the full expression, which covers the
            // call.
            layout.Add(ControlKind::TextBox, ("Txt" + property).c_str(), "0", 80, 22);
            layout.Button(("Cmd" + property).c_str(), "Set", 50);
        }
    }

    layout.NextRow(8);
    layout.LabelledBox("LblNumberOfCycles", "NumberOfCycles", kCyclesBox, "1", 80);
    layout.LabelledBox("LblInterSoundWait", "InterSoundWait", kInterSoundWaitBox, "100", 80);

    layout.NextRow(8);
    // The event log that Log appends to and scrolls.
    layout.Add(ControlKind::MultiLineTextBox, kEventLog, "", 540, 150);
    layout.Button("CmdClearEvent", "ClearEventText", 110);
    layout.Down(120);
    form.height = layout.Bottom() + 50;
    return form;
}

namespace {

class ToneTesterProgram : public Tester {
  public:
    explicit ToneTesterProgram(Edition edition)
        : form_(ToneTesterDescription(edition)),
          tone_(*form_.Hosted(Hosted(edition).name)),
          rules_(edition, form_, tone_) {
        Bind(edition);
    }
    forms::Form& Window() override { return form_; }

  private:
    void On(const std::string& control, std::function<void()> handler) {
        form_.OnClick(control, std::move(handler));
    }

    void Bind(Edition edition) {
        using R = ToneTesterRules;
        const EditionWords& words = Words(edition);
        // std::string is used here because the claim and release names are built at run time.
        const std::pair<std::string, void (R::*)()> buttons[] = {
            {"CmdOpen", &R::Open},
            {Cmd(words.claim), &R::Claim},
            {Cmd(words.release), &R::Release},
            {"CmdClose", &R::Close},
            {"CmdCheckHealth", &R::CheckHealth},
            {"CmdClearOutput", &R::ClearOutput},
            {"CmdSound", &R::Sound},
            {"CmdSoundImmediate", &R::SoundImmediate},
            {"CmdResultCode", &R::ShowResultCode},
            {"CmdResultCodeExtended", &R::ShowResultCodeExtended},
            {kClaimedBox, &R::ClaimedClicked},
            {"CmdClearEvent", &R::ClearEvents},
        };
        for (const auto& [control, action] : buttons)
            On(control, [this, action = action] { (rules_.*action)(); });
        for (const char* property : kMirroredProperties) {
            // The captured pointer refers to an entry of kMirroredProperties, which the handler
            // passes on unchanged.
            On(std::string("Chk") + property, [this, property] { rules_.PropertyClicked(property); });
        }
        for (const char* property : kToneProperties) {
            On(std::string("Cmd") + property, [this, property] { rules_.SetTone(property); });
        }

        tone_.OnEvent("DirectIOEvent", [this](forms::EventArguments& args) {
            // DirectIOEvent's first two arguments are numbers and the third is text.
            Log(DirectIOEventLines(args.Number(0), args.Number(1), args.Text(2)));
        });
        tone_.OnEvent("ErrorEvent", [this](forms::EventArguments& args) {
            Log(ErrorEventLines(args.Number(0), args.Number(1)));
        });
        tone_.OnEvent("OutputCompleteEvent",
                      [this](forms::EventArguments& args) { Log(OutputCompleteEventLines(args.Number(0))); });
        tone_.OnEvent("StatusUpdateEvent",
                      [this](forms::EventArguments& args) { Log(StatusUpdateEventLines(args.Number(0))); });
    }

    // Appends to the log and moves its caret to the end, so that the newest lines are in view.
    void Log(const std::string& lines) {
        // The lines are appended first. With no window handle for the log, the method returns
        // after appending and skips the scrolling.
        rules_.AppendEvent(lines);
        HWND log = form_.Control(kEventLog);
        if (log == nullptr) return;
        // Selecting from the text length to itself puts the caret at the end with nothing
        // selected, and EM_SCROLLCARET then brings it into view.
        const LRESULT end = ::GetWindowTextLengthW(log);
        ::SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), end);
        ::SendMessageW(log, EM_SCROLLCARET, 0, 0);
    }

    forms::Form form_;
    forms::HostedControl& tone_;
    ToneTesterRules rules_;
};

}  // namespace

// Each call builds a new form and binds its handlers for the given edition.
std::unique_ptr<Tester> MakeToneTester(Edition edition) {
    return std::make_unique<ToneTesterProgram>(edition);
}

}  // namespace testers::tone
