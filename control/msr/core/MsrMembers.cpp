/*
 * Builds the MSR member table in two editions that differ only in the claim and release names.
 * MakeTable appends the input and reader properties to the common property rows, then generates
 * one read-only string property per card field from kCardProperties. The method list is the common
 * rows, then ClearInput and DirectIO, then the input-device callbacks from InputCallbackRows. The
 * events come from InputEventRows, the shared set for input devices.
 */
#include "control/msr/core/MsrMembers.h"

#include "control/engine/core/CommonMembers.h"

namespace control {

namespace {

// Places in the service-object method list below.
enum MsrServiceMethod : int32_t {
    // DirectIO is at common place 9; ClearInput is the first own name at place 11, which matches
    // the list passed to WithCommonServiceMethods.
    kDirectIO = 9,
    kClearInput = 11,
};

constexpr int32_t kNone = -1;

// Commands of the control's own window, one per callback.
constexpr int32_t kWindowId = 0x6d00;
// The callbacks that InputCallbackRows builds take their commands counting from 0x6d02.
constexpr int32_t kFirstCommand = kWindowId + 2;  // the engine keeps kWindowId + 1 for itself

// The card's string properties, in the order of their property indices from 1007001 on.
constexpr const char* kCardProperties[] = {
    "AccountNumber", "ExpirationDate",
    "FirstName",     "MiddleInitial",
    "ServiceCode",   "Suffix",
    "Surname",       "Title",
    "Track1Data",    "Track1DiscretionaryData",
    "Track2Data",    "Track2DiscretionaryData",
    "Track3Data",
};
// The position in kCardProperties sets both numbers. For example, AccountNumber at position 0 gets
// dispatch identifier 28 and index 1007001. Track3Data at position 12 gets 40 and 1007013.
constexpr int32_t kFirstCardIndex = 1007001;
// The fixed properties end at 27, so the generated card properties start right after them.
constexpr int32_t kFirstCardDispid = 28;

ClassTable MakeTable(const char* claim, const char* release) {
    ClassTable table;
    table.deviceClass = "MSR";
    table.controlObjectDescription =
        "OPOS MSR OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    table.controlObjectVersion = 1008000;
    table.windowName = "OPOSMsrCO";
    table.windowId = kWindowId;
    using P = PropertyRole;
    using V = ValueType;
    table.properties = CommonPropertyRows();
    table.properties.insert(
        table.properties.end(),
        {
            {14, "AutoDisable", V::kBool, 10, true, kNoGate, P::kForwarded, true},
            {15, "DataCount", V::kLong, 12, false, kNoGate, P::kForwarded, false},
            {16, "DataEventEnabled", V::kBool, 2, true, kNoGate, P::kForwarded, false},
            {17, "BinaryConversion", V::kLong, 11, true, 2, P::kForwarded, true},
            {18, "CapPowerReporting", V::kLong, 501, false, 3, P::kForwarded, false},
            {19, "PowerNotify", V::kLong, 13, true, 3, P::kForwarded, true},
            {20, "PowerState", V::kLong, 14, false, 3, P::kForwarded, false},
            {21, "DecodeData", V::kBool, 7001, true, kNoGate, P::kForwarded, true},
            {22, "ParseDecodeData", V::kBool, 7002, true, kNoGate, P::kForwarded, true},
            {23, "TracksToRead", V::kLong, 7003, true, kNoGate, P::kForwarded, true},
            {24, "ErrorReportingType", V::kLong, 7004, true, kNoGate, P::kForwarded, true},
            {25, "CapISO", V::kBool, 7501, false, kNoGate, P::kForwarded, false},
            {26, "CapJISOne", V::kBool, 7502, false, kNoGate, P::kForwarded, false},
            {27, "CapJISTwo", V::kBool, 7503, false, kNoGate, P::kForwarded, false},
        });
    // Reordering or inserting a name in kCardProperties shifts the dispatch identifier and index
    // of every name after it.
    int32_t place = 0;
    for (const char* name : kCardProperties) {
        // All card fields are read-only strings with no gate, and reading them never marks the
        // control as modified.
        table.properties.push_back({kFirstCardDispid + place, name, V::kString, kFirstCardIndex + place,
                                    false, kNoGate, P::kForwarded, false});
        ++place;
    }
    using R = MethodRole;
    // The MSR's own rows continue at 55, after the rows numbered from 50.
    table.methods = CommonMethodRows(50, claim, release);
    table.methods.insert(table.methods.end(),
                         {
                             {55, "ClearInput", "", R::kForwarded, kClearInput, kNoGate, kNone, kNone},
                             {56, "DirectIO", "lLS", R::kForwarded, kDirectIO, kNoGate, kNone, kNone},
                         });
    // The callback rows start at dispatch identifier 57, right after DirectIO, and take their
    // window commands from kFirstCommand on.
    const std::vector<MethodRow> callbacks = InputCallbackRows(57, kFirstCommand);
    table.methods.insert(table.methods.end(), callbacks.begin(), callbacks.end());
    table.serviceMethods = WithCommonServiceMethods({
        {"ClearInput", "", true, false},
    });
    table.events = InputEventRows();
    return table;
}

}  // namespace

// Built once on the first call and shared; each function keeps its own static table.
const ClassTable& MsrTable() {
    static const ClassTable table = MakeTable("ClaimDevice", "ReleaseDevice");
    return table;
}

const ClassTable& FamilyMsrTable() {
    static const ClassTable table = MakeTable("Claim", "Release");
    return table;
}

}  // namespace control
