// The scale tester's handlers against a scripted window and control object: the weight's text, the
// unit names, the four steps with their labels and message boxes, the asynchronous-mode switch and
// the two event displays.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "testers/scale/core/ScaleTesterRules.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testerstest::Calls;
using testerstest::ScriptedDevice;
using testerstest::ScriptedView;

// A scale whose ReadWeight hands back the scripted weight.
class ScriptedScale : public ScriptedDevice {
  public:
    // Runs the base call first, so the recorded call shows the weight argument as the tester
    // passed it (the tests expect "ReadWeight(&0,1000)"). Only then does it write the scripted
    // weight through that reference, and it returns the base's scripted result unchanged.
    int32_t Call(const std::string& method, const std::vector<forms::Argument>& args) override {
        // Recorded as the tester passed them; the weight is handed back after.
        const int32_t result = ScriptedDevice::Call(method, args);
        // The weight is written only for ReadWeight, and only when its first argument holds a
        // reference to an int32_t; any other call or argument shape passes through untouched.
        if (method == "ReadWeight" && !args.empty()) {
            if (const auto* out = std::get_if<std::reference_wrapper<int32_t>>(&args[0])) out->get() = weight;
        }
        return result;
    }
    // The value in thousandths that ReadWeight hands back; it is 0 unless a test sets it, which is
    // why unscripted reads show "0".
    int32_t weight = 0;
};

// Members are built in declaration order, so view and device exist before rules takes them. The
// repaint callback logs "repaint" into the view's log, which lets tests see where a repaint falls
// among the text writes.
struct Tester {
    Tester() : rules(view, device, [this] { view.log.push_back("repaint"); }) {
        // Defaults the handlers read: Open uses the device name, Claim the time-out "0" and
        // ReadWeight the read time-out "1000", as seen in the calls the tests expect.
        view.texts["txtDeviceName"] = "KorvaneT410E_S_Scale";
        view.texts["txtTimeout"] = "0";
        view.texts["txtReadTimeout"] = "1000";
    }
    std::string Box(const std::string& name) const { return view.Text(name); }

    ScriptedView view;
    ScriptedScale device;
    testers::scale::ScaleTesterRules rules;
};

// Weights come in thousandths and trailing zeros are dropped: 1500 gives "1.5", 1000 gives "1" and
// 5 gives "0.005". The int32_t extremes check that the sign and the fraction survive the most
// negative value, -2147483648, which shows as "-2147483.648".
TEST(ScaleTesterRulesTest, WeightsAreShownInTheirShortestDecimalForm) {
    const struct {
        int32_t thousandths;
        const char* text;
    } cases[] = {
        {1500, "1.5"},
        {1234, "1.234"},
        {0, "0"},
        {1000, "1"},
        {5, "0.005"},
        {-250, "-0.25"},
        {std::numeric_limits<int32_t>::min(), "-2147483.648"},
        {std::numeric_limits<int32_t>::max(), "2147483.647"},
    };
    for (const auto& c : cases) EXPECT_EQ(testers::scale::WeightText(c.thousandths), c.text) << c.thousandths;
}

// ReadWeightText takes the result, the weight and the extended code. 0 shows the weight, 111 shows
// "Not Zeroed" and 112 shows "Time Expired" with the extended code appended. Any other code gets
// the plain "Error:" form.
TEST(ScaleTesterRulesTest, ReadWeightTextsAndUnitNames) {
    using testers::scale::ReadWeightText;
    EXPECT_EQ(ReadWeightText(0, 1234, 0), "1.234");
    EXPECT_EQ(ReadWeightText(0, 0, 0), "0");
    EXPECT_EQ(ReadWeightText(111, 0, 0), "Error: Not Zeroed 111");
    EXPECT_EQ(ReadWeightText(112, 0, 3), "Error: Time Expired 112 3");
    EXPECT_EQ(ReadWeightText(106, 0, 0), "Error: 106");
    const char* names[] = {"???", "GRAM", "KG", "OZ", "LBS", "???"};
    for (int32_t unit = 0; unit <= 5; ++unit) EXPECT_EQ(testers::scale::UnitName(unit), names[unit]) << unit;
    EXPECT_EQ(testers::scale::UnitName(-1), "???");
    // The error event text joins its four fields with no separators between label and value.
    EXPECT_EQ(testers::scale::ErrorEventText(111, 2, 3, 12), "EE:RC=111RCX=2EL=3ER=12");
    EXPECT_EQ(testers::scale::DataEventText(2500), "DataEvent: 2.5");
}

// Open fills in the capability labels whether it succeeds or fails. Only a result of 0 sets
// "OPENED", clears lblEnabled, shows the AsyncMode line and keeps the device's AsyncMode in the
// rules.
TEST(ScaleTesterRulesTest, OpenShowsTheCapabilitiesWhateverItAnswered) {
    const struct {
        int32_t result;
        int32_t unit;
        const char* message;  // empty: none
        const char* opened;
        const char* weightBox;
    } cases[] = {
        {0, 2, "", "OPENED", "AsyncMode = True"},
        {109, 5, "Cannot OPEN scale - error 109", "", ""},
    };
    for (const auto& c : cases) {
        Tester t;
        t.view.texts["lblEnabled"] = "CLOSED";
        t.device.results["Open"] = {c.result};
        t.device.properties = {
            {"CapDisplay", true}, {"MaxWeight", 15000}, {"WeightUnit", c.unit}, {"AsyncMode", true}};
        t.rules.Open();
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{"Open(KorvaneT410E_S_Scale)"});
        // If a message box appears, it is expected as the first log entry; an empty expected
        // message means none may appear.
        const bool messaged =
            !t.view.log.empty() && t.view.log.front() == std::string("Message ") + c.message;
        EXPECT_EQ(messaged, c.message[0] != 0) << c.result;
        EXPECT_EQ(t.Box("lblCapDisplay"), "CapDisplay = TRUE");
        EXPECT_EQ(t.Box("lblMaxWeight"), "MaxWeight = 15000");
        EXPECT_EQ(t.Box("lblWeightUnit"), "Weight Unit = " + std::to_string(c.unit));
        EXPECT_EQ(t.Box("lblWeightType"), testers::scale::UnitName(c.unit));
        EXPECT_EQ(t.Box("lblOpened"), c.opened);
        EXPECT_EQ(t.Box("lblEnabled"), c.result == 0 ? "" : "CLOSED") << "only a good Open clears it";
        EXPECT_EQ(t.Box("txtWeight"), c.weightBox);
        EXPECT_EQ(t.rules.AsyncMode(), c.result == 0);
    }
}

TEST(ScaleTesterRulesTest, ClaimAndEnableReportFailuresInMessageBoxes) {
    Tester t;
    t.view.texts["txtTimeout"] = "500";
    // Scripted results are used in turn: the first Claim gets 102, the second gets 0.
    t.device.results["ClaimDevice"] = {102, 0};
    t.rules.Claim();
    EXPECT_EQ(t.view.log.back(), "Message Cannot ClaimDevice scale - error 102");
    EXPECT_EQ(t.Box("lblClaimed"), "");
    t.rules.Claim();
    EXPECT_EQ(t.Box("lblClaimed"), "CLAIMED");
    EXPECT_EQ(Calls(t.device), (std::vector<std::string>{"ClaimDevice(500)", "ClaimDevice(500)"}));

    // Refusing the DeviceEnabled write makes Enable fail; its message ends in a space and carries
    // no code.
    t.device.refused["DeviceEnabled"] = true;
    t.rules.Enable();
    EXPECT_EQ(t.view.log.back(), "Message Cannot ENABLE scale ");
    EXPECT_EQ(t.Box("lblEnabled"), "");
    t.device.refused.clear();
    t.rules.Enable();
    EXPECT_EQ(t.Box("lblEnabled"), "ENABLED");

    // A time-out that is no number is refused before any call.
    Tester refused;
    refused.view.texts["txtTimeout"] = "soon";
    refused.rules.Claim();
    EXPECT_TRUE(Calls(refused.device).empty());
    EXPECT_EQ(refused.view.log.back(), "Message Not a whole number: soon");
}

TEST(ScaleTesterRulesTest, ReadWeightPaintsReadingFirstAndShowsTheOutcome) {
    const struct {
        int32_t result;
        int32_t weight;
        int32_t extended;
        const char* shown;
    } cases[] = {
        {0, 1234, 0, "1.234"},
        {0, 0, 0, "0"},
        {112, 0, 5, "Error: Time Expired 112 5"},
        {111, 0, 0, "Error: Not Zeroed 111"},
        {107, 0, 0, "Error: 107"},
    };
    for (const auto& c : cases) {
        Tester t;
        t.device.weight = c.weight;
        t.device.results["ReadWeight"] = {c.result};
        t.device.properties["ResultCodeExtended"] = c.extended;
        t.rules.ReadWeight();
        // The weight by reference (0 going in), then the time-out.
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{"ReadWeight(&0,1000)"});
        // "READING" is painted before the call holds the thread.
        const std::vector<std::string> before(t.view.log.begin(), t.view.log.begin() + 3);
        EXPECT_EQ(before, (std::vector<std::string>{"txtWeight:= ", "lblReading:=READING", "repaint"}));
        EXPECT_EQ(t.Box("txtWeight"), c.shown);
        EXPECT_EQ(t.Box("lblReading"), "");
    }
}

TEST(ScaleTesterRulesTest, EachModeClickFlipsTheFlagOpenTookFromTheDevice) {
    Tester t;
    // Open copies AsyncMode=false from the device; the log is then cleared so only the mode
    // clicks' writes remain.
    t.device.properties["AsyncMode"] = false;
    t.rules.Open();
    t.device.log.clear();
    t.rules.ModeClicked();
    EXPECT_EQ(t.Box("txtWeight"), "AsyncMode = True");
    t.rules.ModeClicked();
    EXPECT_EQ(t.Box("txtWeight"), "AsyncMode = False");
    // Switching to asynchronous mode first enables data events, then sets AsyncMode; switching
    // back writes AsyncMode alone.
    EXPECT_EQ(t.device.log, (std::vector<std::string>{"Set DataEventEnabled=True", "Set AsyncMode=True",
                                                      "Set AsyncMode=False"}));
}

// Each event clears READING and re-enables data events, so there is one DataEventEnabled write per
// event.
TEST(ScaleTesterRulesTest, EventsShowTheirValuesAndReArmDataEvents) {
    Tester t;
    t.view.texts["lblReading"] = "READING";
    t.rules.DataEvent(1500);
    EXPECT_EQ(t.Box("txtWeight"), "DataEvent: 1.5");
    EXPECT_EQ(t.Box("lblReading"), "");
    t.view.texts["lblReading"] = "READING";
    t.rules.ErrorEvent(111, 0, 2, 12);
    EXPECT_EQ(t.Box("txtWeight"), "EE:RC=111RCX=0EL=2ER=12");
    EXPECT_EQ(t.Box("lblReading"), "");
    EXPECT_EQ(t.device.log,
              (std::vector<std::string>{"Set DataEventEnabled=True", "Set DataEventEnabled=True"}));
}

// Close ignores its result: 101 raises no message and still resets the three labels.
TEST(ScaleTesterRulesTest, CloseBeforeOpenSetsTheLabelsAndCallsCloseSilently) {
    Tester t;
    t.device.results["Close"] = {101};
    t.rules.Close();
    EXPECT_EQ(Calls(t.device), std::vector<std::string>{"Close()"});
    EXPECT_EQ(t.Box("lblOpened"), "");
    EXPECT_EQ(t.Box("lblClaimed"), "");
    EXPECT_EQ(t.Box("lblEnabled"), "CLOSED");
    // rfind at position 0 is a prefix test, so any log entry starting with "Message" fails this
    // check.
    for (const std::string& entry : t.view.log) EXPECT_EQ(entry.rfind("Message", 0), std::string::npos);
}

}  // namespace
