#include "control/tone/core/ToneIndicatorMembers.h"

#include "control/engine/core/CommonMembers.h"

namespace control {

namespace {

// Places in the service-object method list below.
enum ToneServiceMethod : int32_t {
    // kSound and kSoundImmediate take 12 and 13 by counting on from kClearOutput. This matches the
    // order of the three rows passed to WithCommonServiceMethods below.
    kDirectIO = 9,
    kClearOutput = 11,
    kSound,
    kSoundImmediate,
};

// -1 fills the service-method, event and command columns of rows that do not use them.
constexpr int32_t kNone = -1;

// Commands of the control's own window, one per callback.
constexpr int32_t kWindowId = 0x6b00;
// With kWindowId = 0x6b00, the four callbacks get commands 0x6b02 through 0x6b05, in the order
// SODirectIO, SOError, SOOutputComplete, SOStatusUpdate.
constexpr int32_t kFirstCommand = kWindowId + 2;  // the engine keeps kWindowId + 1 for itself

// claim and release are passed through to CommonMethodRows. They are the only inputs that vary
// between the two tables.
ClassTable MakeTable(const char* claim, const char* release) {
    ClassTable table;
    table.deviceClass = "ToneIndicator";
    table.controlObjectDescription =
        "OPOS ToneIndicator OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    table.controlObjectVersion = 1008000;
    table.windowName = "OPOSToneCO";
    table.windowId = kWindowId;
    using P = PropertyRole;
    using V = ValueType;
    table.properties = CommonPropertyRows();
    // The device's properties take dispatch identifiers 14 through 27, after the common rows. The
    // three power rows share gate 3, where every other row uses kNoGate.
    table.properties.insert(table.properties.end(),
                            {
                                {14, "OutputID", V::kLong, 5, false, kNoGate, P::kForwarded, false},
                                {15, "AsyncMode", V::kBool, 14001, true, kNoGate, P::kForwarded, false},
                                {16, "Tone1Pitch", V::kLong, 14002, true, kNoGate, P::kForwarded, false},
                                {17, "Tone1Volume", V::kLong, 14003, true, kNoGate, P::kForwarded, false},
                                {18, "Tone1Duration", V::kLong, 14004, true, kNoGate, P::kForwarded, false},
                                {19, "Tone2Pitch", V::kLong, 14005, true, kNoGate, P::kForwarded, false},
                                {20, "Tone2Volume", V::kLong, 14006, true, kNoGate, P::kForwarded, false},
                                {21, "Tone2Duration", V::kLong, 14007, true, kNoGate, P::kForwarded, false},
                                {22, "InterToneWait", V::kLong, 14008, true, kNoGate, P::kForwarded, false},
                                {23, "CapPitch", V::kBool, 14501, false, kNoGate, P::kForwarded, false},
                                {24, "CapVolume", V::kBool, 14502, false, kNoGate, P::kForwarded, false},
                                {25, "CapPowerReporting", V::kLong, 501, false, 3, P::kForwarded, false},
                                {26, "PowerNotify", V::kLong, 13, true, 3, P::kForwarded, true},
                                {27, "PowerState", V::kLong, 14, false, 3, P::kForwarded, false},
                            });
    using R = MethodRole;
    // The common method rows are numbered from 30. The rows added here begin at 35.
    table.methods = CommonMethodRows(30, claim, release);
    // Each callback row's event column (2 to 5) names an event in table.events below, and its
    // argument signature matches that event's. For example, SOError's "lllL" matches ErrorEvent's
    // "lllL".
    table.methods.insert(
        table.methods.end(),
        {
            {35, "ClearOutput", "", R::kForwarded, kClearOutput, kNoGate, kNone, kNone},
            {36, "DirectIO", "lLS", R::kForwarded, kDirectIO, kNoGate, kNone, kNone},
            {37, "Sound", "ll", R::kForwarded, kSound, kNoGate, kNone, kNone},
            {38, "SoundImmediate", "", R::kForwarded, kSoundImmediate, kNoGate, kNone, kNone},
            {39, "SODirectIO", "lLS", R::kCallback, kNone, kNoGate, 2, kFirstCommand},
            {40, "SOError", "lllL", R::kCallback, kNone, kNoGate, 3, kFirstCommand + 1},
            {41, "SOOutputComplete", "l", R::kCallback, kNone, kNoGate, 4, kFirstCommand + 2},
            {42, "SOStatusUpdate", "l", R::kCallback, kNone, kNoGate, 5, kFirstCommand + 3},
            {43, "SOProcessID", "", R::kProcessId, kNone, kNoGate, kNone, kNone},
        });
    // The order of these three rows must agree with kClearOutput, kSound and kSoundImmediate
    // above.
    table.serviceMethods = WithCommonServiceMethods({
        {"ClearOutput", "", true, false},
        {"Sound", "ll", true, false},
        {"SoundImmediate", "", true, false},
    });
    // The identifiers 2 to 5 are the ones the SO callback rows above refer to. Renumbering an
    // event means changing its callback row too.
    table.events = {
        {2, "DirectIOEvent", "lLS"},
        {3, "ErrorEvent", "lllL"},
        {4, "OutputCompleteEvent", "l"},
        {5, "StatusUpdateEvent", "l"},
    };
    return table;
}

}  // namespace

// Each table is a function-local static, built on the first call and shared by every control of
// that edition.
const ClassTable& ToneIndicatorTable() {
    static const ClassTable table = MakeTable("ClaimDevice", "ReleaseDevice");
    return table;
}

const ClassTable& FamilyToneIndicatorTable() {
    static const ClassTable table = MakeTable("Claim", "Release");
    return table;
}

}  // namespace control
