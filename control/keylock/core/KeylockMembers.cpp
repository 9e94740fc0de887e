/*
 * Builds the Keylock member table in two editions that differ only in the names of the claiming
 * methods. MakeTable adds KeyPosition, PositionCount and the gated release additions after the
 * common properties. It appends DirectIO, WaitForKeylockChange and two callbacks after the common
 * methods, and lists the two events those callbacks fire. Both public functions return a table
 * that is built once and shared.
 */
#include "control/keylock/core/KeylockMembers.h"

#include "control/engine/core/CommonMembers.h"

namespace control {

namespace {

// Places of the class's own names in the service-object method list below.
enum KeylockServiceMethod : int32_t {
    // WaitForKeylockChange follows the common service methods, so its place is 11, which is its
    // position in the list below.
    kWaitForKeylockChange = kFirstOwnServiceMethod,
};

constexpr int32_t kNone = -1;

// Commands of the control's own window, one per callback.
constexpr int32_t kWindowId = 0x6d00;
// The two callbacks send 0x6d02 (SODirectIO) and 0x6d03 (SOStatusUpdate).
constexpr int32_t kDirectIOCommand = kWindowId + 2;  // the engine keeps kWindowId + 1 for itself

ClassTable MakeTable(const char* claim, const char* release) {
    ClassTable table;
    table.deviceClass = "Keylock";
    table.controlObjectDescription =
        "OPOS Keylock OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    table.controlObjectVersion = 1008000;
    table.windowName = "OPOSKlkCO";
    table.windowId = kWindowId;
    using P = PropertyRole;
    using V = ValueType;
    // BinaryConversion is offered only from service-object minor release 2, and the power
    // properties only from 3. KeyPosition and PositionCount are read-only.
    table.properties = WithCommonProperties({
        {14, "KeyPosition", V::kLong, 4001, false, kNoGate, P::kForwarded, false},
        {15, "PositionCount", V::kLong, 4002, false, kNoGate, P::kForwarded, false},
        {16, "BinaryConversion", V::kLong, 11, true, 2, P::kForwarded, true},
        {17, "CapPowerReporting", V::kLong, 501, false, 3, P::kForwarded, false},
        {18, "PowerNotify", V::kLong, 13, true, 3, P::kForwarded, true},
        {19, "PowerState", V::kLong, 14, false, 3, P::kForwarded, false},
    });
    using R = MethodRole;
    // The keylock's own rows continue at 35, after the rows numbered from 30.
    table.methods = CommonMethodRows(30, claim, release);
    // The event numbers 2 and 4 on the callbacks are the dispatch identifiers of the two events in
    // table.events below, and their signatures are the same.
    table.methods.insert(
        table.methods.end(),
        {
            {35, "DirectIO", "lLS", R::kForwarded, kDirectIOService, kNoGate, kNone, kNone},
            {36, "WaitForKeylockChange", "ll", R::kForwarded, kWaitForKeylockChange, kNoGate, kNone, kNone},
            {37, "SODirectIO", "lLS", R::kCallback, kNone, kNoGate, 2, kDirectIOCommand},
            {38, "SOStatusUpdate", "l", R::kCallback, kNone, kNoGate, 4, kDirectIOCommand + 1},
            {39, "SOProcessID", "", R::kProcessId, kNone, kNoGate, kNone, kNone},
        });
    table.serviceMethods = WithCommonServiceMethods({
        {"WaitForKeylockChange", "ll", true, false},
    });
    // Only the identifiers 2 and 4 are used; the callbacks above name exactly these two.
    table.events = {
        {2, "DirectIOEvent", "lLS"},
        {4, "StatusUpdateEvent", "l"},
    };
    return table;
}

}  // namespace

// Built on the first call and shared afterwards; each function keeps its own static table.
const ClassTable& KeylockTable() {
    static const ClassTable table = MakeTable("ClaimDevice", "ReleaseDevice");
    return table;
}

const ClassTable& FamilyKeylockTable() {
    static const ClassTable table = MakeTable("Claim", "Release");
    return table;
}

}  // namespace control
