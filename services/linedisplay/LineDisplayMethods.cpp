/*
 * Carries out the display's methods and properties for CLineDisplay, which forwards them here.
 * Reads come from the profile, from fields kept here, or from the engine's current window. Setters
 * and display methods pass the owner's state check and validate against the engine under the
 * windows lock, then either change the engine at once or queue a DisplayCommand for the output
 * thread. Open must come first, because the setters and display methods use device_ without
 * testing it. Window changes and the cursor-position and marquee-type setters first wait for the
 * queue to drain, so they see the model as the queued commands leave it.
 */
#include "services/linedisplay/LineDisplayMethods.h"

#include <utility>
#include <vector>

#include "framework/conversion/BinaryConversionBstr.h"
#include "framework/core/ResultCodes.h"
#include "framework/service/core/SetterRules.h"

namespace linedisplay {
namespace {

namespace tags {
constexpr MethodTags kClearDescriptors{"MCDs", "mCDs"};
constexpr MethodTags kClearText{"MClr", "mClr"};
constexpr MethodTags kCreateWindow{"MCrt", "mCrt"};
constexpr MethodTags kDestroyWindow{"MDst", "mDst"};
constexpr MethodTags kRefreshWindow{"MRef", "mRef"};
constexpr MethodTags kDisplayText{"MDTX", "mDTX"};
constexpr MethodTags kDisplayTextAt{"MDTA", "mDTA"};
constexpr MethodTags kScrollText{"MScl", "mScl"};
constexpr MethodTags kSetDescriptor{"MSDs", "mSDs"};
}  // namespace tags

// Property numbers of the line display.
enum : long {
    // Numeric property numbers: those from 5001 are the display's properties and those from 5501
    // its capabilities; GetNumber, WindowProperty and SetWindowProperty switch on them.
    kCharacterSet = 5001,
    kColumns = 5002,
    kCurrentWindow = 5003,
    kCursorColumn = 5004,
    kCursorRow = 5005,
    kCursorUpdate = 5006,
    kDeviceBrightness = 5007,
    kDeviceColumns = 5008,
    kDeviceDescriptors = 5009,
    kDeviceRows = 5010,
    kDeviceWindows = 5011,
    kInterCharacterWait = 5012,
    kMarqueeRepeatWait = 5013,
    kMarqueeType = 5014,
    kMarqueeUnitWait = 5015,
    kRows = 5016,
    kMarqueeFormat = 5017,
    kCapBlink = 5501,
    kCapBrightness = 5502,
    kCapCharacterSet = 5503,
    kCapDescriptors = 5504,
    kCapHMarquee = 5505,
    kCapICharWait = 5506,
    kCapVMarquee = 5507,
};

// The string property number that GetString answers with the profile's character-set list.
constexpr long kCharacterSetList = 1005001;

// The setters of the line display that need it claimed and enabled.
const SetterRow kWindowSetters[] = {
    {kCharacterSet, "CharacterSet", Precondition::kClaimedEnabled},
    {kCurrentWindow, "CurrentWindow", Precondition::kClaimedEnabled},
    {kCursorColumn, "CursorColumn", Precondition::kClaimedEnabled},
    {kCursorRow, "CursorRow", Precondition::kClaimedEnabled},
    {kCursorUpdate, "CursorUpdate", Precondition::kClaimedEnabled},
    {kDeviceBrightness, "DeviceBrightness", Precondition::kClaimedEnabled},
    {kInterCharacterWait, "InterCharacterWait", Precondition::kClaimedEnabled},
    {kMarqueeRepeatWait, "MarqueeRepeatWait", Precondition::kClaimedEnabled},
    {kMarqueeType, "MarqueeType", Precondition::kClaimedEnabled},
    {kMarqueeUnitWait, "MarqueeUnitWait", Precondition::kClaimedEnabled},
    {kMarqueeFormat, "MarqueeFormat", Precondition::kClaimedEnabled},
};

}  // namespace

void DisplayMethods::Open(const Profile& profile, int32_t capBlink, std::unique_ptr<DisplayDevice> device) {
    // Values at open: character set 101 until the first enable replaces it with the configured
    // one, and brightness 100; the engine is then given Mode().
    profile_ = profile;
    capBlink_ = capBlink;
    characterSet_ = 101;
    deviceBrightness_ = 100;
    device_ = std::move(device);
    ApplyMode();
}

void DisplayMethods::ApplyMode() {
    // Hands Mode() to the engine under the windows lock, which also wakes the marquee and power
    // thread; before Open gives a device it does nothing.
    if (device_) device_->WithEngine([this](DisplayEngine& e) { e.SetCharacterMode(Mode()); });
}

void DisplayMethods::OnEnabling() {
    // Only the first enable takes the profile's configured character set; later enables keep
    // whatever the application has set since.
    if (!firstEnable_) return;
    firstEnable_ = false;
    characterSet_ = profile_.configuredCharacterSet;
    ApplyMode();
}

// ---------------------------------------------------------------------------------------------
// Properties

void DisplayMethods::BeforeNumberRead() {
    // Numeric reads first wait for the queue to empty, so cursor and window values include every
    // queued command.
    if (device_) device_->WaitIdle();
}

long DisplayMethods::CurrentState() const {
    // Busy while the device has queued commands, and idle before Open.
    return device_ && device_->Busy() ? opos::kStateBusy : opos::kStateIdle;
}

std::optional<long> DisplayMethods::GetNumber(long index) {
    switch (index) {
        case kCharacterSet:
            return characterSet_;
        case kDeviceBrightness:
            return deviceBrightness_;
        case kDeviceColumns:
            return profile_.deviceColumns;
        case kDeviceDescriptors:
            return profile_.deviceDescriptors;
        case kDeviceRows:
            return profile_.deviceRows;
        case kDeviceWindows:
            return profile_.maxWindows;
        case kCapBlink:
            return capBlink_;
        case kCapBrightness:
            return 0;
        case kCapCharacterSet:
            return profile_.capCharacterSet;
        case kCapDescriptors:
            // 1 when the profile gives the display any descriptors.
            return profile_.deviceDescriptors != 0 ? 1 : 0;
        case kCapHMarquee:
        case kCapICharWait:
        case kCapVMarquee:
            return 1;
        default:
            // Every other number, listed or not, gets a value from WindowProperty (0 for those it
            // does not know), so this never returns nullopt.
            return WindowProperty(index);
    }
}

// The properties that show the current window's values.
long DisplayMethods::WindowProperty(long index) {
    // Before Open there is no window to read, so the answer is 0.
    if (!device_) return 0;
    return device_->WithEngine([index](DisplayEngine& e) -> long {
        // The values of the current window, read under the windows lock.
        const Window& w = e.Current();
        switch (index) {
            case kColumns:
                return w.columns;
            case kRows:
                return w.rows;
            case kCurrentWindow:
                return w.number;
            case kCursorColumn:
                return w.cursorColumn;
            case kCursorRow:
                return w.cursorRow;
            case kCursorUpdate:
                return w.cursorUpdate;
            case kInterCharacterWait:
                return w.interCharacterWait;
            case kMarqueeRepeatWait:
                return w.marqueeRepeatWait;
            case kMarqueeType:
                return w.marqueeType;
            case kMarqueeUnitWait:
                return w.marqueeUnitWait;
            case kMarqueeFormat:
                return w.marqueeFormat;
            default:
                return 0;
        }
    });
}

std::optional<std::string> DisplayMethods::GetString(long index) {
    // CharacterSetList is the only string property answered here; the rest get nullopt.
    if (index == kCharacterSetList) return profile_.characterSetList;
    return std::nullopt;
}

std::optional<long> DisplayMethods::SetNumber(long index, long value) {
    const SetterRow* row = FindSetterRow(kWindowSetters, index);
    // Numbers not in kWindowSetters are not handled here; the others must pass the owner's
    // claimed-and-enabled check before any change.
    if (row == nullptr) return std::nullopt;
    const int32_t allowed = owner_.CheckSetter(*row);
    if (allowed != OPOS_SUCCESS) return allowed;
    return SetWindowProperty(index, value);
}

int32_t DisplayMethods::SetWindowProperty(long index, long value) {
    switch (index) {
        // CharacterSet and DeviceBrightness have their own setters, since their values are also
        // kept in this object.
        case kCharacterSet:
            return SetCharacterSet(value);
        case kDeviceBrightness:
            return SetDeviceBrightness(value);
        case kCurrentWindow:
        case kCursorColumn:
        case kCursorRow:
        case kMarqueeType:
            // These act on the window as the queued commands leave it.
            device_->WaitIdle();
            break;
        default:
            break;
    }
    // The engine validates every other value and answers with its result; an unlisted index is
    // illegal.
    return device_->WithEngine([index, value](DisplayEngine& e) -> int32_t {
        switch (index) {
            case kCurrentWindow:
                return e.SetCurrentWindow(value);
            case kCursorColumn:
                return e.SetCursorColumn(value);
            case kCursorRow:
                return e.SetCursorRow(value);
            case kCursorUpdate:
                return e.SetCursorUpdate(value);
            case kInterCharacterWait:
                return e.SetInterCharacterWait(value);
            case kMarqueeRepeatWait:
                return e.SetMarqueeRepeatWait(value);
            case kMarqueeUnitWait:
                return e.SetMarqueeUnitWait(value);
            case kMarqueeType:
                return e.SetMarqueeType(value);
            case kMarqueeFormat:
                return e.SetMarqueeFormat(value);
            default:
                return OPOS_E_ILLEGAL;
        }
    });
}

int32_t DisplayMethods::SetCharacterSet(long value) {
    // Numbers of 100 or less, or a profile without a list, are illegal. This check comes before
    // the unsigned cast, so no negative value reaches the compare. With a list {201, 202}, 202 is
    // set and applied, while 203 succeeds with nothing changed.
    if (value <= 100 || profile_.characterSets.empty()) return OPOS_E_ILLEGAL;
    for (uint32_t listed : profile_.characterSets) {
        if (listed == static_cast<uint32_t>(value)) {
            characterSet_ = static_cast<int32_t>(value);
            ApplyMode();
            break;
        }
    }
    // An unlisted number changes nothing and is no error.
    return OPOS_SUCCESS;
}

int32_t DisplayMethods::SetDeviceBrightness(long value) {
    if (DisplayEngine::CheckBrightness(value) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
    // Going back to 100 from another level, the queue drains and the code waits kAfterBlankMs
    // before the display is lit again.
    if (value == 100 && deviceBrightness_ != 100) {
        device_->WaitIdle();
        clock_.Sleep(kAfterBlankMs);
    }
    // Kept here for GetNumber, given to the engine, then applied: ApplyBrightness blanks the
    // display at 0 and redraws every row and the descriptors at 100.
    deviceBrightness_ = value;
    device_->WithEngine([value](DisplayEngine& e) { e.SetBrightness(value); });
    device_->ApplyBrightness();
    return OPOS_SUCCESS;
}

void DisplayMethods::TraceCommand(const DisplayCommand& command) const {
    // Called through the command trace for each executed command, with its type number and window.
    trace_.Write("LWMg", static_cast<int32_t>(command.type), command.window);
}

// ---------------------------------------------------------------------------------------------
// Display methods

long DisplayMethods::QueueCommand(DisplayCommand command) {
    // The command carries the window that is current when it is queued; Queue then answers 0, or
    // 111 when it cannot be queued or the line has gone.
    command.window = device_->WithEngine([](DisplayEngine& e) { return e.Current().number; });
    return device_->Queue(std::move(command));
}

// Shared by the checked display methods. A failed state check returns the result it set; otherwise
// `check` runs under the windows lock, and only on success is `fill` used and the command queued.
// The outcome of whichever step decided is recorded through SetResultCode.
template <class Check, class Fill>
long DisplayMethods::CheckAndQueue(const char* method, CommandType type, Check check, Fill fill) {
    if (!owner_.CheckState(method)) return owner_.GetResultCode();
    long result = device_->WithEngine(check);
    if (result == OPOS_SUCCESS) {
        DisplayCommand command;
        command.type = type;
        fill(command);
        result = QueueCommand(std::move(command));
    }
    return owner_.SetResultCode(result, method);
}

long DisplayMethods::QueueText(CommandType type, long row, long column, BSTR data, long attribute) {
    const bool at = type == CommandType::kTextAt;
    const char* method = at ? "DisplayTextAt" : "DisplayText";
    if (!owner_.CheckState(method)) return owner_.GetResultCode();
    // The arguments are checked before the text is converted, so a bad row, column or attribute
    // fails without any conversion.
    const int32_t check = device_->WithEngine([&](DisplayEngine& e) {
        return at ? e.CheckDisplayTextAt(row, column, attribute) : e.CheckDisplayText(attribute);
    });
    if (check != OPOS_SUCCESS) return owner_.SetResultCode(check, method);
    // The text becomes bytes under the owner's binary conversion.
    const std::optional<std::vector<uint8_t>> bytes =
        BstrToBytes(owner_.Converter(), data, owner_.GetBinaryConversion());
    // With no bytes to show, the call succeeds and nothing is queued.
    if (!bytes || bytes->empty()) return owner_.SetResultCode(OPOS_SUCCESS, method);
    DisplayCommand command;
    command.type = type;
    command.attribute = attribute;
    command.row = row;
    command.column = column;
    // PrepareText gets the bytes, whether the text is placed at a position, and its start column;
    // the command carries the prepared bytes.
    command.data = device_->WithEngine(
        [&](DisplayEngine& e) { return e.PrepareText(bytes->data(), bytes->size(), at, column); });
    return owner_.SetResultCode(QueueCommand(std::move(command)), method);
}

long DisplayMethods::DisplayText(BSTR data, long attribute) {
    CMethodTrace trace(trace_, tags::kDisplayText, attribute);
    return trace.Exit(QueueText(CommandType::kText, 0, 0, data, attribute));
}

long DisplayMethods::DisplayTextAt(long row, long column, BSTR data, long attribute) {
    CMethodTrace trace(trace_, tags::kDisplayTextAt, row, column);
    return trace.Exit(QueueText(CommandType::kTextAt, row, column, data, attribute));
}

long DisplayMethods::ClearText() {
    CMethodTrace trace(trace_, tags::kClearText);
    // ClearText needs no fields beyond its type.
    return trace.Exit(CheckAndQueue(
        "ClearText", CommandType::kClearText, [](DisplayEngine& e) { return e.CheckClearText(); },
        [](DisplayCommand&) {}));
}

long DisplayMethods::ScrollText(long direction, long units) {
    CMethodTrace trace(trace_, tags::kScrollText, direction, units);
    return trace.Exit(CheckAndQueue(
        "ScrollText", CommandType::kScroll,
        [&](DisplayEngine& e) { return e.CheckScrollText(direction, units); },
        [&](DisplayCommand& command) {
            command.direction = direction;
            command.units = units;
        }));
}

long DisplayMethods::SetDescriptor(long descriptor, long attribute) {
    CMethodTrace trace(trace_, tags::kSetDescriptor, descriptor, attribute);
    return trace.Exit(CheckAndQueue(
        "SetDescriptor", CommandType::kSetDescriptor,
        [&](DisplayEngine& e) { return e.CheckSetDescriptor(descriptor, attribute); },
        [&](DisplayCommand& command) {
            command.descriptor = descriptor;
            command.attribute = attribute;
        }));
}

long DisplayMethods::ClearDescriptors() {
    CMethodTrace trace(trace_, tags::kClearDescriptors);
    return trace.Exit(CheckAndQueue(
        "ClearDescriptors", CommandType::kClearDescriptors,
        [](DisplayEngine& e) { return e.CheckClearDescriptors(); }, [](DisplayCommand&) {}));
}

long DisplayMethods::CreateWindow(long viewportRow, long viewportColumn, long viewportHeight,
                                  long viewportWidth, long windowHeight, long windowWidth) {
    CMethodTrace trace(trace_, tags::kCreateWindow, viewportRow, viewportColumn);
    if (!owner_.CheckState("CreateWindow")) return trace.Exit(owner_.GetResultCode());
    // Waits for queued commands so that the window is made against the model they leave, as
    // DestroyWindow and RefreshWindow also do.
    device_->WaitIdle();
    const long result = device_->WithEngine([&](DisplayEngine& e) {
        return e.CreateWindow(viewportRow, viewportColumn, viewportHeight, viewportWidth, windowHeight,
                              windowWidth);
    });
    // A new window can cover others, so the cleanup thread is woken to remove covered windows.
    if (result == OPOS_SUCCESS) device_->RequestCleanup();
    return trace.Exit(owner_.SetResultCode(result, "CreateWindow"));
}

long DisplayMethods::DestroyWindow() {
    CMethodTrace trace(trace_, tags::kDestroyWindow);
    if (!owner_.CheckState("DestroyWindow")) return trace.Exit(owner_.GetResultCode());
    device_->WaitIdle();
    // No cleanup is requested after a destroy.
    const long result = device_->WithEngine([](DisplayEngine& e) { return e.DestroyWindow(); });
    return trace.Exit(owner_.SetResultCode(result, "DestroyWindow"));
}

long DisplayMethods::RefreshWindow(long window) {
    CMethodTrace trace(trace_, tags::kRefreshWindow, window);
    if (!owner_.CheckState("RefreshWindow")) return trace.Exit(owner_.GetResultCode());
    device_->WaitIdle();
    const long result = device_->WithEngine([window](DisplayEngine& e) { return e.RefreshWindow(window); });
    // As after CreateWindow, success wakes the cleanup thread.
    if (result == OPOS_SUCCESS) device_->RequestCleanup();
    return trace.Exit(owner_.SetResultCode(result, "RefreshWindow"));
}

}  // namespace linedisplay
