/*
 * Builds the single member table for the family's power supply unit. The method rows are written
 * out in full: Claim and Release forward directly to common service places 6 and 7, and the unit's
 * two own methods to places 11 and 12. Three callbacks fire the unit's three events, each with its
 * own window command. The unit's settable properties are forwarded by index but never mark the
 * control as modified.
 */
#include "control/power/core/PowerMembers.h"

#include "control/engine/core/CommonMembers.h"

namespace control {

namespace {

// Places of the class's own names in the service-object method list below.
enum PowerServiceMethod : int32_t {
    // SoftPowerOff and SoftDump follow the common rows in this order, at places 11 and 12, as in
    // the list passed below.
    kSoftPowerOff = kFirstOwnServiceMethod,
    kSoftDump,
};

constexpr int32_t kNone = -1;

// Commands of the control's own window, one per callback.
constexpr int32_t kWindowId = 0x6c00;
// SODirectIO sends 0x6c02, SOError 0x6c03 and SOStatusUpdate 0x6c04.
constexpr int32_t kDirectIOCommand = kWindowId + 2;  // the engine keeps kWindowId + 1 for itself

ClassTable MakeTable() {
    ClassTable table;
    table.deviceClass = "KvPowerSupplyUnit";
    table.controlObjectDescription =
        "Power Supply Unit OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    table.controlObjectVersion = 1001000;
    table.windowName = "PowerCO";
    table.windowId = kWindowId;
    using P = PropertyRole;
    using V = ValueType;
    // EventMask, PSaveMode and the three warning settings can be written, but marksModified is
    // false, so a write does not mark the control as modified. PowerStatus is read-only.
    table.properties = WithCommonProperties({
        {14, "EventMask", V::kLong, 80001, true, kNoGate, P::kForwarded, false},
        {15, "PSaveMode", V::kLong, 80002, true, kNoGate, P::kForwarded, false},
        {16, "PowerStatus", V::kLong, 80003, false, kNoGate, P::kForwarded, false},
        {17, "WarningPF", V::kLong, 80004, true, kNoGate, P::kForwarded, false},
        {18, "WarningBL", V::kLong, 80005, true, kNoGate, P::kForwarded, false},
        {19, "WarningFA", V::kLong, 80006, true, kNoGate, P::kForwarded, false},
    });
    using R = MethodRole;
    // The dispatch identifiers skip from 26 to 30; the numbers are kept as written, since rows are
    // looked up by their identifier. The callbacks fire events 2, 3 and 4, which are listed in
    // table.events below with the same signatures.
    table.methods = {
        {20, "Open", "s", R::kOpen, kNone, kNoGate, kNone, kNone},
        {21, "Close", "", R::kClose, kNone, kNoGate, kNone, kNone},
        {22, "Claim", "l", R::kForwarded, kClaimService, kNoGate, kNone, kNone},
        {23, "Release", "", R::kForwarded, kReleaseService, kNoGate, kNone, kNone},
        {24, "CheckHealth", "l", R::kForwarded, kCheckHealthService, kNoGate, kNone, kNone},
        {25, "DirectIO", "lLS", R::kForwarded, kDirectIOService, kNoGate, kNone, kNone},
        {26, "SoftPowerOff", "l", R::kForwarded, kSoftPowerOff, kNoGate, kNone, kNone},
        {30, "SoftDump", "", R::kForwarded, kSoftDump, kNoGate, kNone, kNone},
        {31, "SODirectIO", "lLS", R::kCallback, kNone, kNoGate, 2, kDirectIOCommand},
        {32, "SOError", "lllL", R::kCallback, kNone, kNoGate, 3, kDirectIOCommand + 1},
        {33, "SOStatusUpdate", "l", R::kCallback, kNone, kNoGate, 4, kDirectIOCommand + 2},
        {34, "SOProcessID", "", R::kProcessId, kNone, kNoGate, kNone, kNone},
    };
    // Both own names return a long and are required, so the control looks both of them up on the
    // service object at Open.
    table.serviceMethods = WithCommonServiceMethods({
        {"SoftPowerOff", "l", true, false},
        {"SoftDump", "", true, false},
    });
    table.events = {
        {2, "DirectIOEvent", "lLS"},
        {3, "ErrorEvent", "lllL"},
        {4, "StatusUpdateEvent", "l"},
    };
    return table;
}

}  // namespace

// Built once on the first call and shared for the life of the process.
const ClassTable& PowerTable() {
    static const ClassTable table = MakeTable();
    return table;
}

}  // namespace control
