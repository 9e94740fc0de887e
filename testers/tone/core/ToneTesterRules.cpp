/*
 * Drives one tone indicator control object from a form. Each handler takes its input from a prompt
 * or a box, calls the object, and writes the return value, ResultCode and ResultCodeExtended into
 * their boxes. Every read from the object goes through Number, which keeps the last value of each
 * named slot in last_, so a read that throws leaves the box at its previous value and does not end
 * the handler. A successful Open fills the check boxes, capability labels and tone boxes. The
 * event helpers build CR LF-ended text that AppendEvent adds to the log.
 */
#include "testers/tone/core/ToneTesterRules.h"

#include <exception>
#include <optional>

#include "forms/core/ValueRules.h"

namespace testers::tone {

namespace {

constexpr char kLineEnd[] = "\r\n";

const EditionWords kCommon{"ToneCommonTester", "ClaimDevice", "ReleaseDevice", "ClaimDevice Timeout"};
const EditionWords kFamily{"ToneTester", "Claim", "Release", "Claim Timeout"};

std::string Box(const std::string& property) {
    return "Txt" + property;
}

}  // namespace

const EditionWords& Words(Edition edition) {
    // Any edition other than Common gets the family words.
    return edition == Edition::Common ? kCommon : kFamily;
}

int32_t BoxNumber(const std::string& text) {
    return forms::WholeNumberAnswer(text).value_or(0);
}

std::string CapabilityText(const std::string& name, bool value) {
    return name + "(" + forms::BoolText(value) + ")";
}

std::string DirectIOEventLines(int32_t number, int32_t data, const std::string& text) {
    return "DirectIOEvent :Number=" + forms::DecimalText(number) + kLineEnd +
           "  pData=" + forms::DecimalText(data) + "  pString=" + text + kLineEnd;
}

std::string ErrorEventLines(int32_t resultCode, int32_t resultCodeExtended) {
    return "ErrorEvent :RC=" + forms::DecimalText(resultCode) + kLineEnd +
           "  RCX=" + forms::DecimalText(resultCodeExtended) + kLineEnd;
}

std::string OutputCompleteEventLines(int32_t outputId) {
    return std::string("OutputCompleteEvent") + kLineEnd + ":OutputID=" + forms::DecimalText(outputId) +
           kLineEnd;
}

std::string StatusUpdateEventLines(int32_t status) {
    return std::string("StatusUpdateEvent") + kLineEnd + ":Status=" + forms::DecimalText(status) + kLineEnd;
}

// words_ refers to one of the two namespace-level tables, so it stays valid as long as this object
// does.
ToneTesterRules::ToneTesterRules(Edition edition, forms::FormView& view, forms::ControlObject& tone)
    : words_(Words(edition)), edition_(edition), view_(view), tone_(tone) {}

template <class Read>
int32_t ToneTesterRules::Number(const std::string& slot, Read read) {
    // operator[] creates a missing slot as 0, so a first read that throws returns 0.
    int32_t& last = last_[slot];
    try {
        // last is assigned only when read returns; a throw leaves it as it was. Only exceptions
        // derived from std::exception are caught here.
        last = read();
    } catch (const std::exception&) {
        // Below the OPOS level: no new value.
    }
    return last;
}

bool ToneTesterRules::Flag(const std::string& property) {
    // The slot is "get " plus the property name, so each Boolean property keeps its own last
    // value.
    return Number("get " + property, [&] { return tone_.GetBool(property) ? 1 : 0; }) != 0;
}

void ToneTesterRules::ShowResultCodes() {
    view_.SetText(kResultCodeBox,
                  forms::DecimalText(Number("ResultCode", [&] { return tone_.GetNumber("ResultCode"); })));
    view_.SetText(kResultCodeExtendedBox, forms::DecimalText(Number("ResultCodeExtended", [&] {
                      return tone_.GetNumber("ResultCodeExtended");
                  })));
}

void ToneTesterRules::AfterCall(int32_t result) {
    view_.SetText(kReturnValueBox, forms::DecimalText(result));
    ShowResultCodes();
}

void ToneTesterRules::Open() {
    std::string name = view_.Input("Input DeviceName", std::string("Device Name"), kDefaultDeviceName);
    // An empty answer falls back to the default device name.
    if (name.empty()) name = kDefaultDeviceName;
    const int32_t result = Number("return Open", [&] { return tone_.Call("Open", {name}); });
    view_.SetText(kReturnValueBox, forms::DecimalText(result));
    if (edition_ == Edition::Family) {
        // The family edition shows the ResultCode property where the common one shows the answer.
        view_.SetText(kResultCodeBox, forms::DecimalText(Number(
                                          "ResultCode", [&] { return tone_.GetNumber("ResultCode"); })));
    } else {
        view_.SetText(kResultCodeBox, forms::DecimalText(result));
    }
    view_.SetText(kResultCodeExtendedBox, forms::DecimalText(Number("ResultCodeExtended", [&] {
                      return tone_.GetNumber("ResultCodeExtended");
                  })));
    // The family edition goes on to FillFromDevice even when Open answered non-zero.
    if (edition_ == Edition::Common && result != 0) {
        view_.Message(kOpenFailedText, kOpenFailedTitle);
        // The return after Exit keeps FillFromDevice from reading a device that did not open.
        view_.Exit();
        return;
    }
    FillFromDevice();
}

void ToneTesterRules::FillFromDevice() {
    view_.SetChecked(kClaimedBox, Flag("Claimed"));
    view_.SetChecked("ChkDeviceEnabled", Flag("DeviceEnabled"));
    view_.SetChecked("ChkFreezeEvents", Flag("FreezeEvents"));
    view_.SetText(kPitchLabel, CapabilityText("Pitch", Flag("CapPitch")));
    view_.SetText(kVolumeLabel, CapabilityText("Volume", Flag("CapVolume")));
    view_.SetChecked("ChkAsyncMode", Flag("AsyncMode"));
    // Reads in the order of kToneProperties into "Txt" + name, e.g. Tone1Pitch into TxtTone1Pitch.
    // It uses the same "get " slots as SetTone's read-back.
    for (const char* property : kToneProperties) {
        view_.SetText(Box(property), forms::DecimalText(Number(std::string("get ") + property,
                                                               [&] { return tone_.GetNumber(property); })));
    }
}

void ToneTesterRules::Claim() {
    std::string answer = view_.Input("Enter Timeout in mSec", std::string(words_.claimTitle), "0");
    // An empty answer becomes timeout 0; text that is not a whole number also gives 0 through
    // BoxNumber.
    if (answer.empty()) answer = "0";
    const int32_t timeout = BoxNumber(answer);
    AfterCall(
        Number(std::string("return ") + words_.claim, [&] { return tone_.Call(words_.claim, {timeout}); }));
    // Claimed is read again whatever the call answered, so the box shows the device's state.
    view_.SetChecked(kClaimedBox, Flag("Claimed"));
}

void ToneTesterRules::Release() {
    AfterCall(
        Number(std::string("return ") + words_.release, [&] { return tone_.Call(words_.release, {}); }));
    view_.SetChecked(kClaimedBox, Flag("Claimed"));
}

void ToneTesterRules::Close() {
    AfterCall(Number("return Close", [&] { return tone_.Call("Close", {}); }));
}

void ToneTesterRules::CheckHealth() {
    std::string answer = view_.Input("Enter CheckLevel 1:Internal, 2:External, 3:Interactive",
                                     std::string("CheckHealth"), "1");
    // An empty answer becomes level 1, but text that is not a number becomes 0 and is passed on as
    // level 0.
    if (answer.empty()) answer = "1";
    const int32_t level = BoxNumber(answer);
    AfterCall(Number("return CheckHealth", [&] { return tone_.Call("CheckHealth", {level}); }));
}

void ToneTesterRules::ClearOutput() {
    AfterCall(Number("return ClearOutput", [&] { return tone_.Call("ClearOutput", {}); }));
}

void ToneTesterRules::Sound() {
    // No default for an empty box here: it gives 0.
    const int32_t cycles = BoxNumber(view_.Text(kCyclesBox));
    const int32_t wait = BoxNumber(view_.Text(kInterSoundWaitBox));
    // Cycles and wait are passed in that order.
    AfterCall(Number("return Sound", [&] { return tone_.Call("Sound", {cycles, wait}); }));
}

void ToneTesterRules::SoundImmediate() {
    AfterCall(Number("return SoundImmediate", [&] { return tone_.Call("SoundImmediate", {}); }));
}

void ToneTesterRules::ShowResultCode() {
    view_.SetText(kResultCodeBox,
                  forms::DecimalText(Number("ResultCode", [&] { return tone_.GetNumber("ResultCode"); })));
}

void ToneTesterRules::ShowResultCodeExtended() {
    view_.SetText(kResultCodeExtendedBox, forms::DecimalText(Number("ResultCodeExtended", [&] {
                      return tone_.GetNumber("ResultCodeExtended");
                  })));
}

void ToneTesterRules::ClaimedClicked() {
    view_.SetChecked(kClaimedBox, Flag("Claimed"));
}

void ToneTesterRules::PropertyClicked(const std::string& property) {
    // For example, DeviceEnabled maps to ChkDeviceEnabled, the same box that FillFromDevice fills.
    const std::string box = "Chk" + property;
    const bool value = view_.Checked(box);
    try {
        tone_.SetBool(property, value);
    } catch (const std::exception&) {
        // Below the OPOS level: the read-back shows what the device has.
    }
    // The result codes are shown first. Then the box is read back from the device, so a refused
    // write returns the check to the device's value.
    ShowResultCodes();
    view_.SetChecked(box, Flag(property));
    // The return box is cleared because a property write has no return value.
    view_.SetText(kReturnValueBox, "");
}

void ToneTesterRules::SetTone(const std::string& property) {
    // For example, Tone1Pitch is read from TxtTone1Pitch; text that is not a number writes 0.
    const int32_t value = BoxNumber(view_.Text(Box(property)));
    try {
        tone_.SetNumber(property, value);
    } catch (const std::exception&) {
        // Below the OPOS level: the read-back shows what the device kept.
    }
    ShowResultCodes();
    view_.SetText(Box(property),
                  forms::DecimalText(Number("get " + property, [&] { return tone_.GetNumber(property); })));
    view_.SetText(kReturnValueBox, "");
}

void ToneTesterRules::ClearEvents() {
    view_.SetText(kEventLog, "");
}

void ToneTesterRules::AppendEvent(const std::string& lines) {
    // Each event is added after the current text, so the log grows until ClearEvents empties it.
    view_.SetText(kEventLog, view_.Text(kEventLog) + lines);
}

}  // namespace testers::tone
