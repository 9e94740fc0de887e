/*
 * Drives one device control object from a tester window's handlers. Each public method makes Call,
 * Get or Set requests on the ControlObject and writes the outcome into the FormView, mostly into
 * the status line and into the result, state and description boxes named in TesterValues.
 * TesterValues chooses among the variants of a step: how a claim timeout or a health level is
 * asked for, what Close clears, and how BinaryConversion is reported. A null box name means the
 * window has no such box, and that box is skipped. Numbers the user types go through NumberAnswer,
 * which stops the step before any device call when the answer is not a whole number.
 */
#include "forms/core/TesterFrame.h"

#include "forms/core/ValueRules.h"

namespace forms {

namespace {

// The description properties in the order of the description boxes; the versions are numbers.
struct DescriptionProperty {
    const char* name;
    bool number;
};
// The entries run in the order of TesterValues::descriptionBoxes, with box i showing entry i;
// indices 1 and 3 are the two versions, which PlainMethod clears after Close.
const DescriptionProperty kDescriptionProperties[6] = {
    {"ControlObjectDescription", false}, {"ControlObjectVersion", true}, {"ServiceObjectDescription", false},
    {"ServiceObjectVersion", true},      {"DeviceDescription", false},   {"DeviceName", false}};

}  // namespace

std::string MethodStatusText(const std::string& method, const std::string& device, int32_t result) {
    const std::string lead = method + " " + device;
    // ("Close", "w", 0) gives "Close w OK"; any nonzero result gives "Close w Failed: " followed
    // by DecimalText of the result.
    return result == 0 ? lead + " OK" : lead + " Failed: " + DecimalText(result);
}

TesterFrame::TesterFrame(const ProgramEntry& program, const TesterValues& values, FormView& view,
                         ControlObject& device)
    : program_(program), values_(values), view_(view), device_(device) {}

std::string TesterFrame::DeviceWordFor(const std::string& method) const {
    // Only the configured claim method is reported with the claim device word; every other method
    // uses the plain one.
    return method == values_.claimMethod ? program_.claimDeviceWord : program_.deviceWord;
}

void TesterFrame::WriteStatus(const std::string& method, int32_t result) {
    view_.SetText(kStatusLine, MethodStatusText(method, DeviceWordFor(method), result));
}

void TesterFrame::FillResultBoxes() {
    if (values_.resultBox != nullptr)
        view_.SetText(values_.resultBox, DecimalText(device_.GetNumber("ResultCode")));
    if (values_.resultExBox != nullptr) {
        view_.SetText(values_.resultExBox, DecimalText(device_.GetNumber("ResultCodeExtended")));
    }
}

void TesterFrame::FillDescriptionBoxes() {
    // A null entry means that description has no box on this form.
    for (size_t i = 0; i < values_.descriptionBoxes.size(); ++i) {
        const char* box = values_.descriptionBoxes[i];
        if (box == nullptr) continue;
        const DescriptionProperty& property = kDescriptionProperties[i];
        view_.SetText(box, property.number ? DecimalText(device_.GetNumber(property.name))
                                           : device_.GetText(property.name));
    }
    FillResultBoxes();
    if (values_.stateBox != nullptr) view_.SetText(values_.stateBox, DecimalText(device_.GetNumber("State")));
}

std::optional<int32_t> TesterFrame::NumberAnswer(const std::string& answer, int32_t fallback) {
    // An empty answer, which is also what Cancel gives, takes the fallback; text that is not a
    // whole number is reported in the status line, and nullopt tells the caller to stop before
    // calling the device.
    if (answer.empty()) return fallback;
    const std::optional<int32_t> number = WholeNumberAnswer(answer);
    if (!number) view_.SetText(kStatusLine, NotANumberText(answer));
    return number;
}

void TesterFrame::Open() {
    std::string name = view_.Input("Input DeviceName", std::string("Device Name"), "");
    // Cancel or a blank answer opens the program's default device name.
    if (name.empty()) name = program_.defaultDeviceName;
    WriteStatus("Open", device_.Call("Open", {name}));
    FillDescriptionBoxes();
}

void TesterFrame::Claim() {
    // Without the dialog the claim is made with timeout 0; it is a variable rather than a literal
    // because Number may pass it by reference.
    int32_t timeout = 0;
    if (values_.claimDialog) {
        const std::optional<std::string> title =
            values_.claimTitle != nullptr ? std::optional<std::string>(values_.claimTitle) : std::nullopt;
        const std::optional<int32_t> answer = NumberAnswer(view_.Input(values_.claimPrompt, title, ""), 0);
        if (!answer) return;
        timeout = *answer;
    }
    WriteStatus(values_.claimMethod, device_.Call(values_.claimMethod, {Number(timeout)}));
    FillResultBoxes();
    if (values_.stateBox != nullptr) view_.SetText(values_.stateBox, DecimalText(device_.GetNumber("State")));
}

void TesterFrame::PlainMethod(const std::string& method) {
    WriteStatus(method, device_.Call(method, {}));
    // Only Close may refresh the description boxes; every other plain method refreshes just the
    // result boxes.
    if (method != "Close") {
        FillResultBoxes();
        return;
    }
    switch (values_.afterClose) {
        case DescriptionAfterClose::AsAfterOpen:
            FillDescriptionBoxes();
            return;
        case DescriptionAfterClose::EmptyVersions:
            for (size_t i : {size_t{1}, size_t{3}}) {
                if (values_.descriptionBoxes[i] != nullptr) view_.SetText(values_.descriptionBoxes[i], "");
            }
            FillResultBoxes();
            return;
        case DescriptionAfterClose::None:
            FillResultBoxes();
            return;
    }
}

Argument TesterFrame::Number(int32_t& value) const {
    // The reference points at the caller's local, which must live until Call returns; both callers
    // pass a local that does, and any change the callee makes lands back in it.
    if (values_.claimAndLevelByReference) return std::ref(value);
    return value;
}

int32_t TesterFrame::HealthLevel() {
    switch (values_.healthCheck) {
        case HealthCheckVariant::List:
            // The selected item's data is the level; with nothing selected, level 1 is used.
            return view_.SelectedItemData(values_.healthCheckList).value_or(1);
        case HealthCheckVariant::ListPosition: {
            const std::optional<int32_t> index = view_.SelectedIndex(values_.healthCheckList);
            // Positions count from 0 and levels from 1, so the third entry (index 2) gives level
            // 3.
            return index ? *index + 1 : 1;
        }
        case HealthCheckVariant::Dialog:
        case HealthCheckVariant::Fixed:
            break;
    }
    return 1;
}

void TesterFrame::WriteHealthStatus(int32_t level, int32_t result) {
    switch (values_.healthCheck) {
        case HealthCheckVariant::ListPosition:
            view_.SetText(kStatusLine,
                          "HealthStatus " + std::string(program_.deviceWord) + ":  " + DecimalText(result));
            return;
        case HealthCheckVariant::Dialog: {
            // With level 2 and result 0 the line reads "CheckH Level-2:OK".
            const std::string lead = "CheckH Level-" + DecimalText(level);
            view_.SetText(kStatusLine, result == 0 ? lead + ":OK" : lead + ":Failed: " + DecimalText(result));
            return;
        }
        case HealthCheckVariant::List:
        case HealthCheckVariant::Fixed:
            view_.SetText(kStatusLine, MethodStatusText("HealthCheck", program_.deviceWord, result));
            return;
    }
}

void TesterFrame::CheckHealth() {
    int32_t level = HealthLevel();
    // The dialog's answer replaces the level from HealthLevel; an empty answer gives 1.
    if (values_.healthCheck == HealthCheckVariant::Dialog) {
        const std::optional<int32_t> answer =
            NumberAnswer(view_.Input("Input Level (Internal:1, External:2, Interactive:3)",
                                     std::string("CheckHealth Level"), ""),
                         1);
        if (!answer) return;
        level = *answer;
    }
    WriteHealthStatus(level, device_.Call("CheckHealth", {Number(level)}));
    FillResultBoxes();
    // Only the List variant refreshes the state box after a health check.
    if (values_.healthCheck == HealthCheckVariant::List && values_.stateBox != nullptr) {
        view_.SetText(values_.stateBox, DecimalText(device_.GetNumber("State")));
    }
}

void TesterFrame::ReadProperty(const std::string& property, PropertyKind kind) {
    std::string text;
    switch (kind) {
        case PropertyKind::Number:
            text = DecimalText(device_.GetNumber(property));
            break;
        case PropertyKind::Bool:
            text = BoolText(device_.GetBool(property));
            break;
        case PropertyKind::Text:
            text = device_.GetText(property);
            break;
        case PropertyKind::Claimed: {
            const bool claimed = device_.GetBool(property);
            // Claimed is shown through BoolNumberText or BoolText, whichever the form asks for.
            text = values_.claimedAsNumber ? BoolNumberText(claimed) : BoolText(claimed);
            break;
        }
    }
    view_.SetText(kStatusLine, text);
}

void TesterFrame::WriteProperty(const std::string& property, bool value) {
    device_.SetBool(property, value);
    // The value is read back after the write, so the status line shows what the device holds
    // rather than what was requested.
    view_.SetText(kStatusLine, BoolText(device_.GetBool(property)));
    FillResultBoxes();
}

void TesterFrame::ToggleProperty(const std::string& property) {
    // The current value is read first, so the toggle writes the opposite of what the device
    // reports at that moment.
    WriteProperty(property, !device_.GetBool(property));
}

void TesterFrame::DisplayEvent(const EventSteps& steps) {
    auto freezeChecked = [&] {
        return steps.freeze && values_.freezeBox != nullptr && view_.Checked(values_.freezeBox);
    };
    auto rearm = [&] {
        if (steps.rearmBox.empty() || !view_.Checked(steps.rearmBox)) return;
        for (const std::string& property : steps.rearmProperties) device_.SetBool(property, true);
    };
    // FreezeEvents is set while the event's message and values are shown and cleared afterwards;
    // each end checks the freeze box again.
    if (freezeChecked()) device_.SetBool("FreezeEvents", true);
    if (!steps.message.empty()) {
        const bool switched = values_.messageBoxSwitch != nullptr && view_.Checked(values_.messageBoxSwitch);
        // With messageOnlyWhenChecked the message shows only while the message-box switch is
        // checked; otherwise it always shows.
        if (!steps.messageOnlyWhenChecked || switched) view_.Message(steps.message);
    }
    // rearmBeforeValues chooses whether the rearm properties are set before or after the values
    // are shown; exactly one of the two rearm calls is made.
    if (steps.rearmBeforeValues) rearm();
    if (steps.showValues) steps.showValues();
    if (!steps.rearmBeforeValues) rearm();
    if (freezeChecked()) device_.SetBool("FreezeEvents", false);
}

void TesterFrame::RunRounds(const std::function<bool(int32_t)>& round) {
    // The round count is read from the status line's own text; when LoopRounds rejects that text,
    // the status line reports it and nothing runs. A count of 0 or less runs no round.
    const std::optional<int16_t> rounds = LoopRounds(view_.Text(kStatusLine));
    if (!rounds) {
        view_.SetText(kStatusLine, LoopCountOutOfRangeText(view_.Text(kStatusLine)));
        return;
    }
    for (int32_t n = 1; n <= *rounds; ++n) {
        // A round that returns false ends the loop early.
        if (!round(n)) return;
    }
}

void TesterFrame::RunLoopTest() {
    RunRounds([this](int32_t n) {
        // Each round opens and closes loopDeviceName once. An Open failure writes the failure text
        // with its code and round number; a Close failure stops without a message, leaving "OPEN
        // OK" with that round's count in the status line.
        const int32_t opened = device_.Call("Open", {std::string(values_.loopDeviceName)});
        if (opened != 0) {
            view_.SetText(kStatusLine,
                          values_.loopFailureText + DecimalText(opened) + ", Count=" + DecimalText(n));
            return false;
        }
        view_.SetText(kStatusLine, "OPEN OK, Count=" + DecimalText(n));
        return device_.Call("Close", {}) == 0;
    });
}

void TesterFrame::SetBinaryConversion() {
    int32_t value = 0;
    if (values_.binaryConversion == BinaryConversionVariant::ListPosition) {
        // ListPosition writes the selected index and the other variants write the item's data;
        // with nothing selected, 0 is written.
        value = view_.SelectedIndex(values_.binaryConversionList).value_or(0);
    } else {
        value = view_.SelectedItemData(values_.binaryConversionList).value_or(0);
    }
    device_.SetNumber("BinaryConversion", value);
    if (values_.binaryConversion == BinaryConversionVariant::OwnRule) {
        // The scanner tester reports the write's result code instead of reading the value back.
        if (device_.GetNumber("ResultCode") != 0) {
            view_.SetText(kStatusLine,
                          "Set BinaryConversion Failed: " + DecimalText(device_.GetNumber("ResultCode")));
        } else {
            view_.SetText(kStatusLine, "Set BinaryConversion OK - Level = " + DecimalText(value));
        }
        return;
    }
    // Other variants read the property back; the result code goes to keyDataBox when the form has
    // one, and to the result boxes otherwise.
    view_.SetText(kStatusLine, DecimalText(device_.GetNumber("BinaryConversion")));
    if (values_.keyDataBox != nullptr) {
        view_.SetText(values_.keyDataBox, "Result = " + DecimalText(device_.GetNumber("ResultCode")));
    } else {
        FillResultBoxes();
    }
}

void TesterFrame::Placeholder(const std::string& text) {
    view_.SetText(kStatusLine, text);
}

void TesterFrame::Exit() {
    view_.Exit();
}

}  // namespace forms
