// The rules around every forwarded member: release split and gates, the answers while closed, the
// ResultCode override, the container's freeze nesting, the codes of a failed Open and the
// resolution of the service object's names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/engine/core/ControlRules.h"

namespace {

using control::ControlState;
using control::Decision;
using control::kNoGate;
using control::PropertyRole;
using control::ValueType;

// A version is read as major times 1,000,000 plus minor times 1,000 plus a remainder, and the
// split drops the remainder: 1012345 gives 1 and 12, and 999999 gives major 0 and minor 999.
TEST(ControlRules, TheReleaseIsSplitFromServiceObjectVersion) {
    const struct {
        int32_t version;
        int32_t major;
        int32_t minor;
    } cases[] = {
        {1003000, 1, 3}, {1000017, 1, 0}, {1012345, 1, 12}, {2000999, 2, 0}, {999999, 0, 999}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        const control::ServiceRelease release = control::SplitVersion(c.version);
        EXPECT_EQ(release.major, c.major) << c.version;
        EXPECT_EQ(release.minor, c.minor) << c.version;
    }
}

// kNoGate passes for any release. Any other gate passes when the minor release is at least the
// gate, as 3 against 12 shows.
TEST(ControlRules, OnlyTheMinorReleaseOpensAGate) {
    const struct {
        int32_t gate;
        int32_t minor;
        bool passes;
    } cases[] = {
        {kNoGate, 0, true}, {1, 0, false}, {1, 1, true},  {2, 1, false},
        {2, 2, true},       {3, 2, false}, {3, 12, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control::PassesGate(c.gate, c.minor), c.passes) << c.gate << "/" << c.minor;
}

// Any nonzero value, including VARIANT_TRUE's -1 and 2, is forwarded as 1; only 0 stays 0.
TEST(ControlRules, BooleansAreForwardedAsOneOrZero) {
    const struct {
        int32_t value;
        int32_t forwarded;
    } cases[] = {{-1, 1}, {1, 1}, {2, 1}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(control::BoolAsNumber(c.value), c.forwarded) << c.value;
}

// An opened or closed state at release 1.minor. -1 stands for no override, which is what Code
// returns once a decision clears it.
ControlState State(bool opened, int32_t minor, int32_t override = -1) {
    ControlState state;
    state.opened = opened;
    state.release = {1, minor};
    state.override.Set(override);
    return state;
}

// A property row in which only role, gate and type vary between cases.
control::PropertyRow Row(PropertyRole role, int32_t gate = kNoGate, ValueType type = ValueType::kLong) {
    return control::PropertyRow{1, "P", type, 42, true, gate, role, true};
}

// forward says whether the service object answers; when it does not, code is the control's own
// answer. Closed reads answer fixed values, and an override beats ResultCode even when opened.
// State is forwarded despite an override, the control's own properties never are, and a gate
// beyond the release answers 0 without forwarding.
TEST(ControlRules, ReadsAreAnsweredByTheServiceObjectOrTheClosedDefaults) {
    const struct {
        const char* what;
        PropertyRole role;
        int32_t gate;
        bool opened;
        int32_t minor;
        int32_t override;
        Decision decision;
    } cases[] = {
        {"ResultCode closed", PropertyRole::kResultCode, kNoGate, false, 0, -1, {false, 101}},
        {"ResultCode opened", PropertyRole::kResultCode, kNoGate, true, 0, -1, {true, 0}},
        {"ResultCode override", PropertyRole::kResultCode, kNoGate, true, 0, 104, {false, 104}},
        {"ResultCode override closed", PropertyRole::kResultCode, kNoGate, false, 0, 109, {false, 109}},
        {"ResultCodeExtended closed", PropertyRole::kResultCodeExtended, kNoGate, false, 0, -1, {false, 0}},
        {"ResultCodeExtended opened", PropertyRole::kResultCodeExtended, kNoGate, true, 0, -1, {true, 0}},
        {"ResultCodeExtended override", PropertyRole::kResultCodeExtended, kNoGate, true, 0, 104, {false, 0}},
        {"State closed", PropertyRole::kState, kNoGate, false, 0, -1, {false, 1}},
        {"State opened", PropertyRole::kState, kNoGate, true, 0, 104, {true, 0}},
        {"own version closed", PropertyRole::kControlObjectVersion, kNoGate, false, 0, -1, {false, 0}},
        {"own text opened", PropertyRole::kControlObjectDescription, kNoGate, true, 3, -1, {false, 0}},
        {"plain closed", PropertyRole::kForwarded, kNoGate, false, 3, -1, {false, 0}},
        {"plain opened", PropertyRole::kForwarded, kNoGate, true, 0, 104, {true, 0}},
        {"gated, release too old", PropertyRole::kForwarded, 2, true, 1, -1, {false, 0}},
        {"gated, release reaches", PropertyRole::kForwarded, 2, true, 2, -1, {true, 0}},
    };
    for (const auto& c : cases) {
        const ControlState state = State(c.opened, c.minor, c.override);
        const Decision decision = control::DecideRead(Row(c.role, c.gate), state);
        EXPECT_EQ(decision.forward, c.decision.forward) << c.what;
        EXPECT_EQ(decision.code, c.decision.code) << c.what;
        // Reads never touch the override, whatever the decision.
        EXPECT_EQ(state.override.Code(), c.override) << c.what << ": a read keeps the override";
    }
}

// Every case starts with override 109. A write clears it when the control is closed or the write
// is forwarded, and only a gate the release misses sets 104. Closed is checked before the gate, so
// "gated, closed" clears the override instead of setting 104.
TEST(ControlRules, WritesClearTheOverrideAndAreRefusedWhileClosedOrGated) {
    const struct {
        const char* what;
        int32_t gate;
        bool opened;
        int32_t minor;
        bool forward;
        int32_t overrideAfter;
    } cases[] = {
        {"closed", kNoGate, false, 0, false, -1},   {"opened", kNoGate, true, 0, true, -1},
        {"gated, too old", 3, true, 2, false, 104}, {"gated, reaches", 3, true, 3, true, -1},
        {"gated, closed", 3, false, 0, false, -1},
    };
    for (const auto& c : cases) {
        ControlState state = State(c.opened, c.minor, 109);
        const Decision decision = control::DecideWrite(Row(PropertyRole::kForwarded, c.gate), state);
        EXPECT_EQ(decision.forward, c.forward) << c.what;
        EXPECT_EQ(state.override.Code(), c.overrideAfter) << c.what;
    }
}

// Every case starts with override 106. Closed calls answer 101 and clear the override, while a
// missed gate or an unresolved name answers 104 and sets it. Closed takes precedence over an
// unresolved name.
TEST(ControlRules, MethodCallsAnswerClosedGatedAndUnresolvedThemselves) {
    const struct {
        const char* what;
        int32_t gate;
        bool opened;
        int32_t minor;
        bool resolved;
        Decision decision;
        int32_t overrideAfter;
    } cases[] = {
        {"closed", kNoGate, false, 0, true, {false, 101}, -1},
        {"opened", kNoGate, true, 0, true, {true, 0}, -1},
        {"gated, too old", 1, true, 0, true, {false, 104}, 104},
        {"gated, reaches", 1, true, 1, true, {true, 0}, -1},
        // The service object reports a release that has the method but does not offer its name.
        {"gated, reaches, not offered", 1, true, 3, false, {false, 104}, 104},
        {"closed, not offered", 1, false, 0, false, {false, 101}, -1},
    };
    for (const auto& c : cases) {
        ControlState state = State(c.opened, c.minor, 106);
        // Whether the name resolved comes from DecideCall's third argument, not from the row.
        const control::MethodRow row{132, "M", "ll", control::MethodRole::kForwarded, 25, c.gate, -1, -1};
        const Decision decision = control::DecideCall(row, state, c.resolved);
        EXPECT_EQ(decision.forward, c.decision.forward) << c.what;
        EXPECT_EQ(decision.code, c.decision.code) << c.what;
        EXPECT_EQ(state.override.Code(), c.overrideAfter) << c.what;
    }
}

// Freeze reports true only on the step from 0 to 1, and Thaw only on the step from 1 to 0; a thaw
// at 0 stays at 0 and reports false. For "FTT", the count goes 1, 0, 0 and the reports are 1, 1,
// 0.
TEST(ControlRules, OnlyTheOutermostFreezeAndThawAreTransitions) {
    // 'F' freeze, 'T' thaw; the transitions expected, one per step.
    const struct {
        const char* steps;
        const char* transitions;
        int32_t countAfter;
    } cases[] = {
        {"FFTT", "1001", 0}, {"T", "0", 0},       {"TF", "01", 1},
        {"FTT", "110", 0},   {"FTTF", "1101", 1}, {"FFT", "100", 1},
    };
    for (const auto& c : cases) {
        control::FreezeCount count;
        std::string seen;
        for (const char* step = c.steps; *step != '\0'; ++step)
            seen += (*step == 'F' ? count.Freeze() : count.Thaw()) ? '1' : '0';
        EXPECT_EQ(seen, c.transitions) << c.steps;
        EXPECT_EQ(count.Count(), c.countAfter) << c.steps;
    }
}

// Only kServiceRefused passes the service object's answer through, as 111 and 107 show; every
// other failure maps to a fixed code and ignores the answer.
TEST(ControlRules, AFailedOpenAnswersItsCode) {
    using control::OpenFailure;
    const struct {
        OpenFailure failure;
        int32_t answer;
        int32_t code;
    } cases[] = {
        {OpenFailure::kAlreadyOpened, 0, 106},    {OpenFailure::kNoProfile, 0, 109},
        {OpenFailure::kCannotCreate, 0, 104},     {OpenFailure::kNameMissing, 0, 104},
        {OpenFailure::kServiceRefused, 111, 111}, {OpenFailure::kServiceRefused, 107, 107},
        {OpenFailure::kReleaseTooOld, 0, 104},    {OpenFailure::kCallFailed, 0, 104},
    };
    for (const auto& c : cases) EXPECT_EQ(control::OpenFailureCode(c.failure, c.answer), c.code);
}

// By their last flag, A and B are required and C and D optional. Resolution asks in order and
// stops at the first missing name: a missing required name prevents binding, while a missing
// optional one still binds. Names after the stop are never asked and stay unresolved, so "CD" asks
// only ABC.
TEST(ControlRules, AMissingOptionalNameStopsTheResolutionButNotTheOpen) {
    const std::vector<control::ServiceMethodRow> rows = {
        {"A", "", true, false}, {"B", "", true, false}, {"C", "", true, true}, {"D", "", true, true}};
    const struct {
        const char* missing;
        bool binds;
        const char* asked;     // the names asked for, in order
        const char* resolved;  // the flags afterwards
    } cases[] = {
        {"", true, "ABCD", "1111"}, {"B", false, "AB", "1000"},  {"A", false, "A", "0000"},
        {"C", true, "ABC", "1100"}, {"D", true, "ABCD", "1110"}, {"CD", true, "ABC", "1100"},
    };
    for (const auto& c : cases) {
        std::string asked;
        std::vector<bool> resolved;
        const bool binds = control::ResolveServiceNames(
            rows,
            [&](size_t i) {
                asked += rows[i].name;
                return std::string(c.missing).find(rows[i].name) == std::string::npos;
            },
            resolved);
        std::string flags;
        for (bool flag : resolved) flags += flag ? '1' : '0';
        EXPECT_EQ(binds, c.binds) << c.missing;
        EXPECT_EQ(asked, c.asked) << c.missing;
        EXPECT_EQ(flags, c.resolved) << c.missing;
    }
}

// A profile text is accepted when it has 1 to 255 characters.
TEST(ControlRules, ProfileTextsAreBoundedAndNotEmpty) {
    EXPECT_FALSE(control::AcceptsProfileText(""));
    EXPECT_TRUE(control::AcceptsProfileText("TallyraPrinter.Service"));
    EXPECT_TRUE(control::AcceptsProfileText(std::string(255, 'a')));
    EXPECT_FALSE(control::AcceptsProfileText(std::string(256, 'a')));
}

}  // namespace
