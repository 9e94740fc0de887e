/*
 * Turns the scale control object's answers into text and message boxes on the form. Free functions
 * format weights, unit names and the texts for reads and events. ScaleTesterRules holds references
 * to the view and the control, plus a repaint callback, and its methods are the button and event
 * handlers. Nothing enforces the numbered order of the steps: each handler calls the control
 * whatever state it is in. Open resets asyncMode_ and, on success, reloads it from the device;
 * ModeClicked later flips it.
 */
#include "testers/scale/core/ScaleTesterRules.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "forms/core/ValueRules.h"

namespace testers::scale {

// The value is widened to 64 bits before it is negated, so -2147483648 yields its magnitude
// without overflow. For example, -1500 gives "-1" and fraction "500", trimmed to "5", making
// "-1.5". 2000 gives "2" with nothing after it, and 7 gives "0.007".
std::string WeightText(int32_t thousandths) {
    const int64_t value = thousandths;
    const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
    std::string text = (value < 0 ? "-" : "") + std::to_string(magnitude / 1000);
    // Adding 1000 always makes four digits, so dropping the first keeps the remainder as three
    // digits with its leading zeros: a remainder of 7 gives "007".
    std::string fraction = std::to_string(1000 + magnitude % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

std::string UnitName(int32_t weightUnit) {
    switch (weightUnit) {
        case 4:
            return "LBS";
        case 3:
            return "OZ";
        case 2:
            return "KG";
        case 1:
            return "GRAM";
        default:
            return "???";
    }
}

// For example, result 112 with extended code 5 gives "Error: Time Expired 112 5". On any nonzero
// result the weight is ignored.
std::string ReadWeightText(int32_t result, int32_t weight, int32_t resultCodeExtended) {
    switch (result) {
        case 0:
            return WeightText(weight);
        case 111:
            return "Error: Not Zeroed " + forms::DecimalText(result);
        case 112:
            return "Error: Time Expired " + forms::DecimalText(result) + " " +
                   forms::DecimalText(resultCodeExtended);
        default:
            return "Error: " + forms::DecimalText(result);
    }
}

std::string AsyncModeText(bool asyncMode) {
    return "AsyncMode = " + forms::BoolText(asyncMode);
}

std::string DataEventText(int32_t status) {
    return "DataEvent: " + WeightText(status);
}

std::string ErrorEventText(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus,
                           int32_t errorResponse) {
    // The fields are joined with no separator between them, so the codes 1, 2, 3 and 4 read
    // "EE:RC=1RCX=2EL=3ER=4".
    return "EE:RC=" + forms::DecimalText(resultCode) + "RCX=" + forms::DecimalText(resultCodeExtended) +
           "EL=" + forms::DecimalText(errorLocus) + "ER=" + forms::DecimalText(errorResponse);
}

ScaleTesterRules::ScaleTesterRules(forms::FormView& view, forms::ControlObject& scale,
                                   std::function<void()> repaint)
    : view_(view), scale_(scale), repaint_(std::move(repaint)) {}

// On nullopt the caller returns without calling the control, so a bad box costs one message box
// and nothing else.
std::optional<int32_t> ScaleTesterRules::Timeout(const char* box) {
    const std::string text = view_.Text(box);
    const std::optional<int32_t> value = forms::WholeNumberAnswer(text);
    if (!value) view_.Message(forms::NotANumberText(text));
    return value;
}

void ScaleTesterRules::Open() {
    // The reset comes first, so a failed Open leaves the mode false.
    asyncMode_ = false;
    const int32_t result = scale_.Call("Open", {view_.Text(kDeviceNameBox)});
    if (result != 0) view_.Message("Cannot OPEN scale - error " + forms::DecimalText(result));
    // The capabilities whatever Open answered: after a failure, the closed control's values.
    view_.SetText(kCapDisplayLabel,
                  scale_.GetBool("CapDisplay") ? "CapDisplay = TRUE" : "CapDisplay = FALSE");
    view_.SetText(kMaxWeightLabel, "MaxWeight = " + forms::DecimalText(scale_.GetNumber("MaxWeight")));
    const int32_t unit = scale_.GetNumber("WeightUnit");
    view_.SetText(kWeightUnitLabel, "Weight Unit = " + forms::DecimalText(unit));
    view_.SetText(kWeightTypeLabel, UnitName(unit));
    // A failed Open stops here: OPENED is not shown and asyncMode_ stays false.
    if (result != 0) return;
    view_.SetText(kOpenedLabel, "OPENED");
    // This clears an ENABLED label left over from an earlier session.
    view_.SetText(kEnabledLabel, "");
    // The device's own AsyncMode seeds the flag that ModeClicked flips.
    asyncMode_ = scale_.GetBool("AsyncMode");
    view_.SetText(kWeightBox, AsyncModeText(asyncMode_));
}

void ScaleTesterRules::Claim() {
    const std::optional<int32_t> timeout = Timeout(kTimeoutBox);
    if (!timeout) return;
    // The time-out comes from its box, "0" at start, and a nonzero result leaves the CLAIMED label
    // as it was.
    const int32_t result = scale_.Call("ClaimDevice", {*timeout});
    if (result != 0) {
        view_.Message("Cannot ClaimDevice scale - error " + forms::DecimalText(result));
        return;
    }
    view_.SetText(kClaimedLabel, "CLAIMED");
}

void ScaleTesterRules::Enable() {
    // Success is judged by reading the property back, since the write returns no result code.
    scale_.SetBool("DeviceEnabled", true);
    if (scale_.GetBool("DeviceEnabled")) {
        view_.SetText(kEnabledLabel, "ENABLED");
    } else {
        view_.Message("Cannot ENABLE scale ");
    }
}

void ScaleTesterRules::ReadWeight() {
    const std::optional<int32_t> timeout = Timeout(kReadTimeoutBox);
    if (!timeout) return;
    view_.SetText(kWeightBox, " ");
    view_.SetText(kReadingLabel, "READING");
    // repaint_ is checked first because calling an empty std::function would throw.
    if (repaint_) repaint_();
    int32_t weight = 0;
    // std::ref lets the control write the weight into the local, which stays 0 if the control
    // writes nothing.
    const int32_t result = scale_.Call("ReadWeight", {std::ref(weight), *timeout});
    // The extended code is fetched only for a time-out. For any other result, 0 is passed and
    // ReadWeightText ignores it.
    const int32_t extended = result == 112 ? scale_.GetNumber("ResultCodeExtended") : 0;
    view_.SetText(kWeightBox, ReadWeightText(result, weight, extended));
    view_.SetText(kReadingLabel, "");
}

void ScaleTesterRules::ModeClicked() {
    // Each click flips the flag that Open took from the device; the box's mark is not consulted.
    if (asyncMode_) {
        asyncMode_ = false;
    } else {
        asyncMode_ = true;
        // Only switching the mode on also enables data events, and it does so before AsyncMode is
        // written.
        scale_.SetBool("DataEventEnabled", true);
    }
    scale_.SetBool("AsyncMode", asyncMode_);
    view_.SetText(kWeightBox, AsyncModeText(asyncMode_));
}

void ScaleTesterRules::Close() {
    // The labels change before Close is called and whatever it returns, since the result is
    // discarded; the ENABLED label is reused to show "CLOSED".
    view_.SetText(kOpenedLabel, "");
    view_.SetText(kClaimedLabel, "");
    view_.SetText(kEnabledLabel, "CLOSED");
    scale_.Call("Close", {});
}

void ScaleTesterRules::Exit() {
    view_.Exit();
}

void ScaleTesterRules::DataEvent(int32_t status) {
    view_.SetText(kWeightBox, DataEventText(status));
    // Data events are re-enabled so the control can deliver the next one, and the READING label
    // left by an asynchronous read is cleared.
    scale_.SetBool("DataEventEnabled", true);
    view_.SetText(kReadingLabel, "");
}

void ScaleTesterRules::ErrorEvent(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus,
                                  int32_t errorResponse) {
    view_.SetText(kWeightBox, ErrorEventText(resultCode, resultCodeExtended, errorLocus, errorResponse));
    // The same re-arm and clearing as DataEvent apply, so an error ends a pending read's display
    // too.
    scale_.SetBool("DataEventEnabled", true);
    view_.SetText(kReadingLabel, "");
}

}  // namespace testers::scale
