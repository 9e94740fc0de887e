// The rules a control object applies around every forwarded member: the version split of the bound
// service object and its gates, the ResultCode override, the answers while closed, the container's
// freeze nesting and the result codes of a failed Open. Decisions only; the glue makes the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/engine/core/MemberTable.h"

namespace control {

// What every string property answers while closed or gated.
extern const char kErrorString[];  // "[Error]"

// The OPOS release of a service object, from ServiceObjectVersion (major * 1000000 + minor * 1000 +
// build).
struct ServiceRelease {
    int32_t major = 0;
    int32_t minor = 0;
};
ServiceRelease SplitVersion(int32_t serviceObjectVersion);

// A member with `gate` is forwarded to a service object of minor release `minor` when this holds.
// Only the minor number decides: a 2.0 service object counts as minor 0.
bool PassesGate(int32_t gate, int32_t minor);

// A Boolean as the control hands it to SetPropertyNumber: 1 or 0, whatever non-zero form the
// application used (VARIANT_TRUE is -1).
int32_t BoolAsNumber(int32_t value);

// The ResultCode override: what ResultCode answers instead of the service object's.
class ResultCodeOverride {
  public:
    static constexpr int32_t kNone = -1;
    void Clear() { code_ = kNone; }
    // Stores `code` (kNone clears) and answers it.
    int32_t Set(int32_t code) { return code_ = code; }
    bool IsSet() const { return code_ != kNone; }
    int32_t Code() const { return code_; }

  private:
    int32_t code_ = kNone;
};

// The container's event freezes, nested. Only the first freeze and the thaw that ends the last one
// are transitions; a thaw without a freeze is ignored.
class FreezeCount {
  public:
    // True when this freeze is a transition (the count was 0).
    bool Freeze();
    // True when this thaw is a transition (the count reached 0 from above).
    bool Thaw();
    bool Frozen() const { return count_ > 0; }
    int32_t Count() const { return count_; }
    void Reset() { count_ = 0; }

  private:
    int32_t count_ = 0;
};

// Where the control stands with its service object.
struct ControlState {
    bool opened = false;
    ServiceRelease release;
    ResultCodeOverride override;
    FreezeCount freezes;
};

// How a member is answered: by the service object, or by the control with `code` (a result code, a
// number, or for a string the error text).
struct Decision {
    bool forward = false;
    int32_t code = 0;
};

// Reading a property. Never changes the override. A forwarded ResultCode, ResultCodeExtended or
// State read asks the service object for the row's index like any other.
Decision DecideRead(const PropertyRow& row, const ControlState& state);
// Writing a settable property: clears the override; closed: nothing more (forward false); gated:
// override 104 (forward false); else forward.
Decision DecideWrite(const PropertyRow& row, ControlState& state);
// Calling a forwarded method: clears the override; closed: 101; gated: override 104 and 104; a name
// the service object did not offer: override 104 and 104; else forward.
Decision DecideCall(const MethodRow& row, ControlState& state, bool nameResolved);

// Why an Open did not bind a service object.
enum class OpenFailure {
    kAlreadyOpened,   // 106
    kNoProfile,       // class key, device key or ProgID missing: 109
    kCannotCreate,    // 104
    kNameMissing,     // one of the required names missing: 104
    kServiceRefused,  // OpenService answered non-zero: that answer
    kReleaseTooOld,   // major release below 1: 104
    kCallFailed,      // a call to the service object failed or raised: 104
};
// The result of Open (and the override it leaves) for a failure; `serviceAnswer` is OpenService's.
int32_t OpenFailureCode(OpenFailure failure, int32_t serviceAnswer = 0);

// Resolves the service-object names in table order through `resolve` (true: resolved). A required
// name that fails ends with false; the first optional name that fails stops the resolution (the
// names after it stay unresolved) and the binding goes on. `resolved` gets one flag per row.
bool ResolveServiceNames(const std::vector<ServiceMethodRow>& rows,
                         const std::function<bool(size_t)>& resolve, std::vector<bool>& resolved);

// A profile text (alias or ProgID) as the control takes it: at most this many bytes, not empty.
constexpr size_t kMaxProfileText = 255;
bool AcceptsProfileText(const std::string& text);

}  // namespace control
