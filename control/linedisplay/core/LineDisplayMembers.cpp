/*
 * Builds the single LineDisplay member table, the edition with ClaimDevice and ReleaseDevice.
 * Unlike the other classes, its method rows are all written out here, numbered from 50, instead of
 * coming from CommonMethodRows. Each forwarded row points into the service-method list by the
 * place constants below. That list is the common rows followed by the display's nine own names, so
 * the constants must keep the same order as the list. The display raises two events, numbered 1
 * and 2, and each of the two callbacks fires one of them.
 */
#include "control/linedisplay/core/LineDisplayMembers.h"

#include "control/engine/core/CommonMembers.h"

namespace control {

namespace {

// Places in the service-object method list below.
enum LineDisplayServiceMethod : int32_t {
    // Places 6 to 9 repeat CommonServiceMethod's Claim, Release, CheckHealth and DirectIO, so the
    // written-out rows can name them directly.
    kClaim = 6,
    kRelease,
    kCheckHealth,
    kDirectIO,
    // The display's own names count up from 11 in the same order as the list passed to
    // WithCommonServiceMethods. For example, DisplayText is the fifth own name, so its place is
    // 15, and SetDescriptor ends at 19.
    kClearDescriptors = 11,
    kClearText,
    kCreateWindow,
    kDestroyWindow,
    kDisplayText,
    kDisplayTextAt,
    kRefreshWindow,
    kScrollText,
    kSetDescriptor,
};

constexpr int32_t kNone = -1;

// Commands of the control's own window, one per callback.
constexpr int32_t kWindowId = 0x6b00;
// SODirectIO sends 0x6b02 and SOStatusUpdate sends 0x6b03.
constexpr int32_t kDirectIOCommand = kWindowId + 2;  // the engine keeps kWindowId + 1 for itself

ClassTable MakeTable() {
    ClassTable table;
    table.deviceClass = "LineDisplay";
    table.controlObjectDescription =
        "OPOS LineDisplay OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    table.controlObjectVersion = 1008000;
    table.windowName = "OPOSDispCO";
    table.windowId = kWindowId;
    using P = PropertyRole;
    using V = ValueType;
    // The own properties run from dispatch identifier 14 to 42. The OPOS index is not derived from
    // the dispatch identifier: MarqueeFormat (34) has index 5017, while MarqueeRepeatWait (35) has
    // 5013. CharacterSetList is the only string property, with index 1005001. BinaryConversion is
    // offered only from minor release 2, and the power properties only from 3.
    table.properties = WithCommonProperties({
        {14, "CapBlink", V::kLong, 5501, false, kNoGate, P::kForwarded, false},
        {15, "CapBrightness", V::kBool, 5502, false, kNoGate, P::kForwarded, false},
        {16, "CapCharacterSet", V::kLong, 5503, false, kNoGate, P::kForwarded, false},
        {17, "CapDescriptors", V::kBool, 5504, false, kNoGate, P::kForwarded, false},
        {18, "CapHMarquee", V::kBool, 5505, false, kNoGate, P::kForwarded, false},
        {19, "CapICharWait", V::kBool, 5506, false, kNoGate, P::kForwarded, false},
        {20, "CapVMarquee", V::kBool, 5507, false, kNoGate, P::kForwarded, false},
        {21, "CharacterSet", V::kLong, 5001, true, kNoGate, P::kForwarded, true},
        {22, "CharacterSetList", V::kString, 1005001, false, kNoGate, P::kForwarded, false},
        {23, "Columns", V::kLong, 5002, false, kNoGate, P::kForwarded, false},
        {24, "CurrentWindow", V::kLong, 5003, true, kNoGate, P::kForwarded, true},
        {25, "CursorColumn", V::kLong, 5004, true, kNoGate, P::kForwarded, true},
        {26, "CursorRow", V::kLong, 5005, true, kNoGate, P::kForwarded, true},
        {27, "CursorUpdate", V::kBool, 5006, true, kNoGate, P::kForwarded, true},
        {28, "DeviceBrightness", V::kLong, 5007, true, kNoGate, P::kForwarded, true},
        {29, "DeviceColumns", V::kLong, 5008, false, kNoGate, P::kForwarded, false},
        {30, "DeviceDescriptors", V::kLong, 5009, false, kNoGate, P::kForwarded, false},
        {31, "DeviceRows", V::kLong, 5010, false, kNoGate, P::kForwarded, false},
        {32, "DeviceWindows", V::kLong, 5011, false, kNoGate, P::kForwarded, false},
        {33, "InterCharacterWait", V::kLong, 5012, true, kNoGate, P::kForwarded, true},
        {34, "MarqueeFormat", V::kLong, 5017, true, kNoGate, P::kForwarded, true},
        {35, "MarqueeRepeatWait", V::kLong, 5013, true, kNoGate, P::kForwarded, true},
        {36, "MarqueeType", V::kLong, 5014, true, kNoGate, P::kForwarded, true},
        {37, "MarqueeUnitWait", V::kLong, 5015, true, kNoGate, P::kForwarded, true},
        {38, "Rows", V::kLong, 5016, false, kNoGate, P::kForwarded, false},
        {39, "BinaryConversion", V::kLong, 11, true, 2, P::kForwarded, true},
        {40, "CapPowerReporting", V::kLong, 501, false, 3, P::kForwarded, false},
        {41, "PowerNotify", V::kLong, 13, true, 3, P::kForwarded, true},
        {42, "PowerState", V::kLong, 14, false, 3, P::kForwarded, false},
    });
    using R = MethodRole;
    // Open and Close are handled by the engine itself. ClaimDevice and ReleaseDevice forward to
    // the common service places 6 and 7. Every forwarded row's signature must equal the signature
    // of the service method it names; for example, DisplayTextAt is "llsl" both here and in the
    // list below.
    table.methods = {
        {50, "Open", "s", R::kOpen, kNone, kNoGate, kNone, kNone},
        {51, "Close", "", R::kClose, kNone, kNoGate, kNone, kNone},
        {52, "ClaimDevice", "l", R::kForwarded, kClaim, kNoGate, kNone, kNone},
        {53, "ReleaseDevice", "", R::kForwarded, kRelease, kNoGate, kNone, kNone},
        {54, "CheckHealth", "l", R::kForwarded, kCheckHealth, kNoGate, kNone, kNone},
        {55, "DirectIO", "lLS", R::kForwarded, kDirectIO, kNoGate, kNone, kNone},
        {56, "ClearDescriptors", "", R::kForwarded, kClearDescriptors, kNoGate, kNone, kNone},
        {57, "ClearText", "", R::kForwarded, kClearText, kNoGate, kNone, kNone},
        {58, "CreateWindow", "llllll", R::kForwarded, kCreateWindow, kNoGate, kNone, kNone},
        {59, "DestroyWindow", "", R::kForwarded, kDestroyWindow, kNoGate, kNone, kNone},
        {60, "DisplayText", "sl", R::kForwarded, kDisplayText, kNoGate, kNone, kNone},
        {61, "DisplayTextAt", "llsl", R::kForwarded, kDisplayTextAt, kNoGate, kNone, kNone},
        {62, "RefreshWindow", "l", R::kForwarded, kRefreshWindow, kNoGate, kNone, kNone},
        {63, "ScrollText", "ll", R::kForwarded, kScrollText, kNoGate, kNone, kNone},
        {64, "SetDescriptor", "ll", R::kForwarded, kSetDescriptor, kNoGate, kNone, kNone},
        {65, "SODirectIO", "lLS", R::kCallback, kNone, kNoGate, 1, kDirectIOCommand},
        {66, "SOStatusUpdate", "l", R::kCallback, kNone, kNoGate, 2, kDirectIOCommand + 1},
        {67, "SOProcessID", "", R::kProcessId, kNone, kNoGate, kNone, kNone},
    };
    // Every name here returns a long and none is optional. Reordering these names means
    // renumbering the place constants above, or rows would call the wrong service method.
    table.serviceMethods = WithCommonServiceMethods({
        {"ClearDescriptors", "", true, false},
        {"ClearText", "", true, false},
        {"CreateWindow", "llllll", true, false},
        {"DestroyWindow", "", true, false},
        {"DisplayText", "sl", true, false},
        {"DisplayTextAt", "llsl", true, false},
        {"RefreshWindow", "l", true, false},
        {"ScrollText", "ll", true, false},
        {"SetDescriptor", "ll", true, false},
    });
    // Here the events are numbered 1 and 2, not 2 and 4 as in the keylock, and the callback rows
    // above name them that way.
    table.events = {
        {1, "DirectIOEvent", "lLS"},
        {2, "StatusUpdateEvent", "l"},
    };
    return table;
}

}  // namespace

// Built once on the first call and shared; this class has only this one edition.
const ClassTable& LineDisplayTable() {
    static const ClassTable table = MakeTable();
    return table;
}

}  // namespace control
