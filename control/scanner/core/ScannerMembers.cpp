/*
 * Builds the Scanner member table in two editions that differ only in the names of the claim and
 * release method rows. MakeTable takes those two names for rows 32 and 33, and each accessor keeps
 * its own copy, built once. Properties take numbers 1 to 24 and methods 30 to 41. Forwarded
 * methods name their service entry by a place from the enum, and the four callbacks each name an
 * event by number and a window command counted up from kDataCommand.
 */
#include "control/scanner/core/ScannerMembers.h"

namespace control {

namespace {

// Places in the service-object method list below.
enum ScannerServiceMethod : int32_t {
    // Places are counted from zero in the list WithCommonServiceMethods builds. ClearInput, the
    // scanner's only own entry, is 11, while Claim through DirectIO at 6 to 9 lie in the common
    // part.
    kClaim = 6,
    kRelease,
    kCheckHealth,
    kDirectIO,
    kClearInput = 11,
};

constexpr int32_t kNone = -1;

// Commands of the control's own window, one per callback.
constexpr int32_t kWindowId = 0x6a00;
constexpr int32_t kDataCommand = kWindowId + 2;  // the engine keeps kWindowId + 1 for itself

// claim and release name only method rows 32 and 33; the service entries are the same in both
// editions.
ClassTable MakeTable(const char* claim, const char* release) {
    ClassTable table;
    table.deviceClass = "Scanner";
    table.controlObjectDescription =
        "OPOS Scanner OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    table.controlObjectVersion = 1008000;
    table.windowName = "OPOSScanCO";
    table.windowId = kWindowId;
    using P = PropertyRole;
    using V = ValueType;
    // Only ResultCode, ResultCodeExtended, State and the two control-object rows have roles other
    // than kForwarded. BinaryConversion is gated on 2 and the three power rows on 3, the value the
    // scale table names kRelease13; every other row is ungated.
    table.properties = {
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
        {14, "AutoDisable", V::kBool, 10, true, kNoGate, P::kForwarded, true},
        {15, "DataCount", V::kLong, 12, false, kNoGate, P::kForwarded, false},
        {16, "DataEventEnabled", V::kBool, 2, true, kNoGate, P::kForwarded, false},
        {17, "DecodeData", V::kBool, 10001, true, kNoGate, P::kForwarded, true},
        {18, "ScanData", V::kString, 1010001, false, kNoGate, P::kForwarded, false},
        {19, "ScanDataLabel", V::kString, 1010002, false, kNoGate, P::kForwarded, false},
        {20, "ScanDataType", V::kLong, 10002, false, kNoGate, P::kForwarded, false},
        {21, "BinaryConversion", V::kLong, 11, true, 2, P::kForwarded, true},
        {22, "CapPowerReporting", V::kLong, 501, false, 3, P::kForwarded, false},
        {23, "PowerNotify", V::kLong, 13, true, 3, P::kForwarded, true},
        {24, "PowerState", V::kLong, 14, false, 3, P::kForwarded, false},
    };
    using R = MethodRole;
    // SOData, SODirectIO, SOError and SOStatusUpdate carry events 1 to 4 and commands kDataCommand
    // to kDataCommand + 3, which is 0x6a02 to 0x6a05.
    table.methods = {
        {30, "Open", "s", R::kOpen, kNone, kNoGate, kNone, kNone},
        {31, "Close", "", R::kClose, kNone, kNoGate, kNone, kNone},
        {32, claim, "l", R::kForwarded, kClaim, kNoGate, kNone, kNone},
        {33, release, "", R::kForwarded, kRelease, kNoGate, kNone, kNone},
        {34, "CheckHealth", "l", R::kForwarded, kCheckHealth, kNoGate, kNone, kNone},
        {35, "ClearInput", "", R::kForwarded, kClearInput, kNoGate, kNone, kNone},
        {36, "DirectIO", "lLS", R::kForwarded, kDirectIO, kNoGate, kNone, kNone},
        {37, "SOData", "l", R::kCallback, kNone, kNoGate, 1, kDataCommand},
        {38, "SODirectIO", "lLS", R::kCallback, kNone, kNoGate, 2, kDataCommand + 1},
        {39, "SOError", "lllL", R::kCallback, kNone, kNoGate, 3, kDataCommand + 2},
        {40, "SOStatusUpdate", "l", R::kCallback, kNone, kNoGate, 4, kDataCommand + 3},
        {41, "SOProcessID", "", R::kProcessId, kNone, kNoGate, kNone, kNone},
    };
    // The service object is asked for Claim and Release whatever the control calls them.
    table.serviceMethods = WithCommonServiceMethods({
        {"ClearInput", "", true, false},
    });
    // The numbers and signatures match those the callback rows carry, so DataEvent pairs with
    // SOData, and so on in order.
    table.events = {
        {1, "DataEvent", "l"},
        {2, "DirectIOEvent", "lLS"},
        {3, "ErrorEvent", "lllL"},
        {4, "StatusUpdateEvent", "l"},
    };
    return table;
}

}  // namespace

// Built on the first call and kept for the process. FamilyScannerTable below holds a separate copy
// that uses Claim and Release.
const ClassTable& ScannerTable() {
    static const ClassTable table = MakeTable("ClaimDevice", "ReleaseDevice");
    return table;
}

const ClassTable& FamilyScannerTable() {
    static const ClassTable table = MakeTable("Claim", "Release");
    return table;
}

}  // namespace control
