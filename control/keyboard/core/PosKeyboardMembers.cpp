/*
 * Builds the POSKeyboard member table and hands out two shared, lazily built copies of it.
 * MakeTable fills in the class identity, the keyboard's properties after the common ones, the
 * common methods followed by the keyboard's own methods and the service object's callbacks, the
 * service-method list and the four events. Each callback row names an event from table.events and
 * a window command of its own. Only the claim and release names passed in differ between the two
 * results.
 */
#include "control/keyboard/core/PosKeyboardMembers.h"

#include "control/engine/core/CommonMembers.h"

namespace control {

namespace {

// Places of the class's own names in the service-object method list below.
enum PosKeyboardServiceMethod : int32_t {
    // ClearInput is the first name after the common rows in the list given to
    // WithCommonServiceMethods below, so its place is 11. This place must move if another name is
    // put in front of it.
    kClearInput = kFirstOwnServiceMethod,
};

constexpr int32_t kNone = -1;

// Commands of the control's own window, one per callback.
constexpr int32_t kWindowId = 0x6e00;
// Worked through: SOData sends 0x6e02, SODirectIO 0x6e03, SOError 0x6e04 and SOStatusUpdate
// 0x6e05, so no two callbacks share a command.
constexpr int32_t kDataCommand = kWindowId + 2;  // the engine keeps kWindowId + 1 for itself

// claim and release only name the claiming methods that CommonMethodRows builds. Everything else
// comes out the same for both editions.
ClassTable MakeTable(const char* claim, const char* release) {
    ClassTable table;
    table.deviceClass = "POSKeyboard";
    table.controlObjectDescription =
        "OPOS POSKeyboard OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    table.controlObjectVersion = 1008000;
    table.windowName = "OPOSKbdCO";
    table.windowId = kWindowId;
    using P = PropertyRole;
    using V = ValueType;
    // The keyboard's own properties take dispatch identifiers from 14 on. BinaryConversion is
    // offered only from service-object minor release 2, and the three power properties only from
    // 3.
    table.properties = WithCommonProperties({
        {14, "AutoDisable", V::kBool, 10, true, kNoGate, P::kForwarded, true},
        {15, "DataCount", V::kLong, 12, false, kNoGate, P::kForwarded, false},
        {16, "DataEventEnabled", V::kBool, 2, true, kNoGate, P::kForwarded, false},
        {17, "BinaryConversion", V::kLong, 11, true, 2, P::kForwarded, true},
        {18, "CapPowerReporting", V::kLong, 501, false, 3, P::kForwarded, false},
        {19, "PowerNotify", V::kLong, 13, true, 3, P::kForwarded, true},
        {20, "PowerState", V::kLong, 14, false, 3, P::kForwarded, false},
        {21, "CapKeyUp", V::kBool, 12501, false, kNoGate, P::kForwarded, false},
        {22, "EventTypes", V::kLong, 12002, true, kNoGate, P::kForwarded, true},
        {23, "POSKeyData", V::kLong, 12001, false, kNoGate, P::kForwarded, false},
        {24, "POSKeyEventType", V::kLong, 12003, false, kNoGate, P::kForwarded, false},
    });
    using R = MethodRole;
    // The keyboard's own rows continue at 35, after the rows that CommonMethodRows numbers from
    // 30.
    table.methods = CommonMethodRows(30, claim, release);
    // Each callback's event number and signature match an entry in table.events. For example,
    // SOError fires 3 (ErrorEvent), and both have the signature "lllL".
    table.methods.insert(table.methods.end(),
                         {
                             {35, "ClearInput", "", R::kForwarded, kClearInput, kNoGate, kNone, kNone},
                             {36, "DirectIO", "lLS", R::kForwarded, kDirectIOService, kNoGate, kNone, kNone},
                             {37, "SOData", "l", R::kCallback, kNone, kNoGate, 1, kDataCommand},
                             {38, "SODirectIO", "lLS", R::kCallback, kNone, kNoGate, 2, kDataCommand + 1},
                             {39, "SOError", "lllL", R::kCallback, kNone, kNoGate, 3, kDataCommand + 2},
                             {40, "SOStatusUpdate", "l", R::kCallback, kNone, kNoGate, 4, kDataCommand + 3},
                             {41, "SOProcessID", "", R::kProcessId, kNone, kNoGate, kNone, kNone},
                         });
    table.serviceMethods = WithCommonServiceMethods({
        {"ClearInput", "", true, false},
    });
    // These dispatch identifiers, 1 to 4, are the numbers that the callback rows above fire.
    table.events = {
        {1, "DataEvent", "l"},
        {2, "DirectIOEvent", "lLS"},
        {3, "ErrorEvent", "lllL"},
        {4, "StatusUpdateEvent", "l"},
    };
    return table;
}

}  // namespace

// The table is built on the first call and kept for the life of the process. C++ static
// initialisation runs it once, even if the first calls happen at the same time.
const ClassTable& PosKeyboardTable() {
    static const ClassTable table = MakeTable("ClaimDevice", "ReleaseDevice");
    return table;
}

const ClassTable& FamilyPosKeyboardTable() {
    static const ClassTable table = MakeTable("Claim", "Release");
    return table;
}

}  // namespace control
