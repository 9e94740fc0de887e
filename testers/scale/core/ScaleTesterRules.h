// What the scale tester does: four numbered steps (open, claim, enable, read the weight), state
// labels for the steps that succeeded, message boxes for the failed ones, the capabilities and unit
// after Open, and the weight, the data event and the error event in the weight box. Weights are
// thousandths of the scale's unit and are shown divided by 1000, with a point.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "forms/core/ControlObject.h"
#include "forms/core/FormView.h"

namespace testers::scale {

// The controls the handlers use.
inline constexpr const char* kDeviceNameBox = "txtDeviceName";
inline constexpr const char* kTimeoutBox = "txtTimeout";
inline constexpr const char* kReadTimeoutBox = "txtReadTimeout";
inline constexpr const char* kWeightBox = "txtWeight";
inline constexpr const char* kWeightTypeLabel = "lblWeightType";
inline constexpr const char* kCapDisplayLabel = "lblCapDisplay";
inline constexpr const char* kMaxWeightLabel = "lblMaxWeight";
inline constexpr const char* kWeightUnitLabel = "lblWeightUnit";
inline constexpr const char* kOpenedLabel = "lblOpened";
inline constexpr const char* kClaimedLabel = "lblClaimed";
inline constexpr const char* kEnabledLabel = "lblEnabled";
inline constexpr const char* kReadingLabel = "lblReading";

// A weight in thousandths as the tester shows it: the shortest decimal form, "1.5" for 1500.
std::string WeightText(int32_t thousandths);
// The unit's name: 4 "LBS", 3 "OZ", 2 "KG", 1 "GRAM", else "???".
std::string UnitName(int32_t weightUnit);
// The weight box after a ReadWeight that answered `result`.
std::string ReadWeightText(int32_t result, int32_t weight, int32_t resultCodeExtended);
std::string AsyncModeText(bool asyncMode);
std::string DataEventText(int32_t status);
std::string ErrorEventText(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus,
                           int32_t errorResponse);

class ScaleTesterRules {
  public:
    // `repaint` lets the window paint what is pending before a reading holds its thread.
    ScaleTesterRules(forms::FormView& view, forms::ControlObject& scale, std::function<void()> repaint);

    void Open();
    void Claim();
    void Enable();
    void ReadWeight();
    void ModeClicked();
    void Close();
    void Exit();

    void DataEvent(int32_t status);
    void ErrorEvent(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus,
                    int32_t errorResponse);

    bool AsyncMode() const { return asyncMode_; }

  private:
    // The number in a time-out box; nullopt, said in a message box, when it is not a whole number.
    std::optional<int32_t> Timeout(const char* box);

    forms::FormView& view_;
    forms::ControlObject& scale_;
    std::function<void()> repaint_;
    bool asyncMode_ = false;
};

}  // namespace testers::scale
