/*
 * Builds the Scale control object's member table once, from shared pieces plus the scale's own
 * rows. The order is common and input-device properties followed by numbers 21 to 30, then common
 * method rows from 40, the scale's methods 45 to 49, input-device callbacks from 50, and the
 * input-device events. Members that need a release 1.3 service object are gated on kRelease13. The
 * service-method enum counts places in the list that WithCommonServiceMethods builds.
 */
#include "control/scale/core/ScaleMembers.h"

#include "control/engine/core/CommonMembers.h"

namespace control {

namespace {

// Places in the service-object method list below.
enum ScaleServiceMethod : int32_t {
    kDirectIO = 9,
    // ClearInput is the first of the scale's own service entries, hence 11. ReadWeight,
    // DisplayText and ZeroScale follow at 12 to 14 in list order.
    kClearInput = 11,
    kReadWeight,
    kDisplayText,
    kZeroScale,
};

constexpr int32_t kNone = -1;
// The members a release 1.3 service object brings.
constexpr int32_t kRelease13 = 3;

// Commands of the control's own window, one per callback.
constexpr int32_t kWindowId = 0x6c00;
constexpr int32_t kFirstCommand = kWindowId + 2;  // the engine keeps kWindowId + 1 for itself

ClassTable MakeTable() {
    ClassTable table;
    table.deviceClass = "Scale";
    table.controlObjectDescription =
        "OPOS Scale OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    table.controlObjectVersion = 1008000;
    table.windowName = "OPOSScaleCO";
    table.windowId = kWindowId;
    using P = PropertyRole;
    using V = ValueType;
    constexpr int32_t g = kRelease13;
    // The order matters here: the shared rows come first and the scale's own rows continue at 21,
    // so the shared rows are expected to end at 20.
    table.properties = CommonPropertyRows();
    const std::vector<PropertyRow> input = InputPropertyRows();
    table.properties.insert(table.properties.end(), input.begin(), input.end());
    table.properties.insert(table.properties.end(),
                            {
                                {21, "MaxWeight", V::kLong, 9001, false, kNoGate, P::kForwarded, false},
                                {22, "WeightUnit", V::kLong, 9002, false, kNoGate, P::kForwarded, false},
                                {23, "AsyncMode", V::kBool, 9003, true, g, P::kForwarded, false},
                                {24, "MaxDisplayTextChars", V::kLong, 9004, false, g, P::kForwarded, false},
                                {25, "TareWeight", V::kLong, 9005, true, g, P::kForwarded, false},
                                {26, "CapDisplay", V::kBool, 9501, false, kNoGate, P::kForwarded, false},
                                {27, "CapDisplayText", V::kBool, 9502, false, g, P::kForwarded, false},
                                {28, "CapPriceCalculating", V::kBool, 9503, false, g, P::kForwarded, false},
                                {29, "CapTareWeight", V::kBool, 9504, false, g, P::kForwarded, false},
                                {30, "CapZeroScale", V::kBool, 9505, false, g, P::kForwarded, false},
                            });
    using R = MethodRole;
    // The scale's own rows start at 45, so the common rows numbered from 40 are expected to fill
    // 40 to 44.
    table.methods = CommonMethodRows(40, "ClaimDevice", "ReleaseDevice");
    table.methods.insert(table.methods.end(),
                         {
                             {45, "ClearInput", "", R::kForwarded, kClearInput, kNoGate, kNone, kNone},
                             {46, "DirectIO", "lLS", R::kForwarded, kDirectIO, kNoGate, kNone, kNone},
                             {47, "ReadWeight", "Ll", R::kForwarded, kReadWeight, kNoGate, kNone, kNone},
                             {48, "DisplayText", "s", R::kForwarded, kDisplayText, g, kNone, kNone},
                             {49, "ZeroScale", "", R::kForwarded, kZeroScale, g, kNone, kNone},
                         });
    // Callbacks take numbers from 50 and window commands from kFirstCommand, so they overlap
    // neither the method rows above nor the engine's command.
    const std::vector<MethodRow> callbacks = InputCallbackRows(50, kFirstCommand);
    table.methods.insert(table.methods.end(), callbacks.begin(), callbacks.end());
    // DisplayText and ZeroScale came with release 1.3: an older service object need not have them.
    table.serviceMethods = WithCommonServiceMethods({
        {"ClearInput", "", true, false},
        {"ReadWeight", "Ll", true, false},
        {"DisplayText", "s", true, true},
        {"ZeroScale", "", true, true},
    });
    table.events = InputEventRows();
    return table;
}

}  // namespace

const ClassTable& ScaleTable() {
    static const ClassTable table = MakeTable();
    return table;
}

}  // namespace control
