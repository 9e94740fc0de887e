/*
 * Builds the table rows that device classes share. These are the thirteen common properties, the
 * five common control methods at a first identifier the caller chooses, and for input devices
 * seven more properties, five callbacks and four events. Each call returns new vectors, so a class
 * table appends its own rows to them. The column values are the ones TableFaults checks, for
 * example an index on every forwarded property and the same parameter strings on a callback and
 * its event.
 */
#include "control/engine/core/CommonMembers.h"

namespace control {

namespace {

// Marks a method row that has no service method, event or command.
constexpr int32_t kNone = -1;

}  // namespace

std::vector<PropertyRow> CommonPropertyRows() {
    using P = PropertyRole;
    using V = ValueType;
    // The fourth column is the service object's property index. The two ControlObject rows carry
    // kNoIndex because the control answers them itself.
    return {
        {1, "CheckHealthText", V::kString, 1000001, false, kNoGate, P::kForwarded, false},
        {2, "Claimed", V::kBool, 1, false, kNoGate, P::kForwarded, false},
        {3, "DeviceEnabled", V::kBool, 3, true, kNoGate, P::kForwarded, false},
        {4, "FreezeEvents", V::kBool, 4, true, kNoGate, P::kForwarded, false},
        {5, "ResultCode", V::kLong, 6, false, kNoGate, P::kResultCode, false},
        {6, "ResultCodeExtended", V::kLong, 7, false, kNoGate, P::kResultCodeExtended, false},
        {7, "State", V::kLong, 9, false, kNoGate, P::kState, false},
        {8, "ControlObjectDescription", V::kString, kNoIndex, false, kNoGate, P::kControlObjectDescription,
         false},
        {9, "ControlObjectVersion", V::kLong, kNoIndex, false, kNoGate, P::kControlObjectVersion, false},
        {10, "ServiceObjectDescription", V::kString, 1000004, false, kNoGate, P::kForwarded, false},
        {11, "ServiceObjectVersion", V::kLong, 8, false, kNoGate, P::kForwarded, false},
        {12, "DeviceDescription", V::kString, 1000002, false, kNoGate, P::kForwarded, false},
        {13, "DeviceName", V::kString, 1000003, false, kNoGate, P::kForwarded, false},
    };
}

std::vector<PropertyRow> WithCommonProperties(std::initializer_list<PropertyRow> own) {
    std::vector<PropertyRow> rows = CommonPropertyRows();
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

std::vector<MethodRow> CommonMethodRows(int32_t firstDispid, const char* claim, const char* release) {
    using R = MethodRole;
    const int32_t d = firstDispid;
    // Open and Close have their own roles and no service method. The other three forward to the
    // rows at kClaimService, kReleaseService and kCheckHealthService and must match their
    // parameter strings. With firstDispid 30, Open is 30 and CheckHealth is 34.
    return {
        {d, "Open", "s", R::kOpen, kNone, kNoGate, kNone, kNone},
        {d + 1, "Close", "", R::kClose, kNone, kNoGate, kNone, kNone},
        {d + 2, claim, "l", R::kForwarded, kClaimService, kNoGate, kNone, kNone},
        {d + 3, release, "", R::kForwarded, kReleaseService, kNoGate, kNone, kNone},
        {d + 4, "CheckHealth", "l", R::kForwarded, kCheckHealthService, kNoGate, kNone, kNone},
    };
}

std::vector<PropertyRow> InputPropertyRows() {
    using P = PropertyRole;
    using V = ValueType;
    // Gates are compared with the minor release: a version of 1002000 splits to minor 2, which
    // passes gate 2 but not gate 3.
    constexpr int32_t kRelease12 = 2;
    constexpr int32_t kRelease13 = 3;
    return {
        {14, "AutoDisable", V::kBool, 10, true, kNoGate, P::kForwarded, true},
        {15, "DataCount", V::kLong, 12, false, kNoGate, P::kForwarded, false},
        {16, "DataEventEnabled", V::kBool, 2, true, kNoGate, P::kForwarded, false},
        {17, "BinaryConversion", V::kLong, 11, true, kRelease12, P::kForwarded, true},
        {18, "CapPowerReporting", V::kLong, 501, false, kRelease13, P::kForwarded, false},
        {19, "PowerNotify", V::kLong, 13, true, kRelease13, P::kForwarded, true},
        {20, "PowerState", V::kLong, 14, false, kRelease13, P::kForwarded, false},
    };
}

std::vector<MethodRow> InputCallbackRows(int32_t firstDispid, int32_t firstCommand) {
    using R = MethodRole;
    const int32_t d = firstDispid;
    const int32_t c = firstCommand;
    // The seventh column is the identifier of the event the callback fires, matching
    // InputEventRows. The eighth is the command it answers, one per callback from firstCommand up.
    // SOProcessID has its own role and no command.
    return {
        {d, "SOData", "l", R::kCallback, kNone, kNoGate, 1, c},
        {d + 1, "SODirectIO", "lLS", R::kCallback, kNone, kNoGate, 2, c + 1},
        {d + 2, "SOError", "lllL", R::kCallback, kNone, kNoGate, 3, c + 2},
        {d + 3, "SOStatusUpdate", "l", R::kCallback, kNone, kNoGate, 5, c + 3},
        {d + 4, "SOProcessID", "", R::kProcessId, kNone, kNoGate, kNone, kNone},
    };
}

std::vector<EventRow> InputEventRows() {
    return {
        {1, "DataEvent", "l"},
        {2, "DirectIOEvent", "lLS"},
        {3, "ErrorEvent", "lllL"},
        {5, "StatusUpdateEvent", "l"},
    };
}

}  // namespace control
