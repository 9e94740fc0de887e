/*
 * Pure decisions over a ControlState; nothing here calls the service object. Only DecideWrite and
 * DecideCall change the state, and only by clearing or setting the ResultCode override. The caller
 * forwards when a decision's forward is true and otherwise answers its code.
 */
#include "control/engine/core/ControlRules.h"

#include "framework/core/ResultCodes.h"

namespace control {

const char kErrorString[] = "[Error]";

namespace {

constexpr int32_t kStateClosed = 1;

}  // namespace

ServiceRelease SplitVersion(int32_t serviceObjectVersion) {
    // Example: 1012003 splits to major 1 and minor 12, dropping the build 3; 2000000 gives major 2
    // and minor 0.
    return ServiceRelease{serviceObjectVersion / 1000000, (serviceObjectVersion / 1000) % 1000};
}

bool PassesGate(int32_t gate, int32_t minor) {
    return gate == kNoGate || minor >= gate;
}

int32_t BoolAsNumber(int32_t value) {
    return value != 0 ? 1 : 0;
}

bool FreezeCount::Freeze() {
    return count_++ == 0;
}

bool FreezeCount::Thaw() {
    // A thaw with no freeze is clamped at zero, so the next Freeze still reports its transition.
    if (count_ <= 0) {
        count_ = 0;
        return false;
    }
    return --count_ == 0;
}

Decision DecideRead(const PropertyRow& row, const ControlState& state) {
    switch (row.role) {
        case PropertyRole::kControlObjectDescription:
        case PropertyRole::kControlObjectVersion:
            return Decision{false, 0};  // the control's own, opened or not
        case PropertyRole::kResultCode:
            // An override left by a failed write or call takes precedence over both the closed
            // answer and the service object's value.
            if (state.override.IsSet()) return Decision{false, state.override.Code()};
            return state.opened ? Decision{true, 0} : Decision{false, OPOS_E_CLOSED};
        case PropertyRole::kResultCodeExtended:
            // While closed or overridden, the control answers 0 instead of asking the service
            // object.
            return Decision{state.opened && !state.override.IsSet(), 0};
        case PropertyRole::kState:
            return state.opened ? Decision{true, 0} : Decision{false, kStateClosed};
        case PropertyRole::kForwarded:
            break;
    }
    // A forwarded property needs an open binding and a passing gate; otherwise the decision is not
    // to forward, with code 0.
    return Decision{state.opened && PassesGate(row.gate, state.release.minor), 0};
}

Decision DecideWrite(const PropertyRow& row, ControlState& state) {
    state.override.Clear();
    // A closed write sets no override, so a following ResultCode read gets OPOS_E_CLOSED from
    // DecideRead's closed case.
    if (!state.opened) return Decision{false, OPOS_E_CLOSED};
    if (!PassesGate(row.gate, state.release.minor))
        return Decision{false, state.override.Set(OPOS_E_NOSERVICE)};
    return Decision{true, 0};
}

Decision DecideCall(const MethodRow& row, ControlState& state, bool nameResolved) {
    state.override.Clear();
    if (!state.opened) return Decision{false, OPOS_E_CLOSED};
    // A gated method the service object does not offer answers as one its release is too old for.
    if (!PassesGate(row.gate, state.release.minor) || !nameResolved) {
        return Decision{false, state.override.Set(OPOS_E_NOSERVICE)};
    }
    return Decision{true, 0};
}

int32_t OpenFailureCode(OpenFailure failure, int32_t serviceAnswer) {
    switch (failure) {
        case OpenFailure::kAlreadyOpened:
            return OPOS_E_ILLEGAL;
        case OpenFailure::kNoProfile:
            return OPOS_E_NOEXIST;
        case OpenFailure::kServiceRefused:
            return serviceAnswer;
        case OpenFailure::kCannotCreate:
        case OpenFailure::kNameMissing:
        case OpenFailure::kReleaseTooOld:
        case OpenFailure::kCallFailed:
            break;
    }
    return OPOS_E_NOSERVICE;
}

bool ResolveServiceNames(const std::vector<ServiceMethodRow>& rows,
                         const std::function<bool(size_t)>& resolve, std::vector<bool>& resolved) {
    resolved.assign(rows.size(), false);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows are tried up to the first failure, and that row's optional flag becomes the result;
        // the flags after it stay false.
        resolved[i] = resolve(i);
        if (resolved[i]) continue;
        // Optional names trail the list: the first one missing ends the resolution.
        return rows[i].optional;
    }
    return true;
}

bool AcceptsProfileText(const std::string& text) {
    return !text.empty() && text.size() <= kMaxProfileText;
}

}  // namespace control
