/*
 * Implements the remote keyboard unit's POS keyboard and touch panel. The profile fills settings_,
 * OnSessionStart builds the layout tables, and OnPortClaimed sends the unit's settings through the
 * port server's DirectIO. On the port-server thread, OnFrame turns each frame's key positions and
 * touches into key-data records. Deliver then copies each record into POSKeyData and
 * POSKeyEventType before firing it. The application's DirectIO commands map onto port-server
 * commands: each changes settings_ at once and is sent only while claimed. With AutoDisable,
 * OnFrame either switches the device off after queuing keys or tells the port server to keep
 * reading.
 */
#include "services/remotekeyboard/PosKeyboard.h"

#include <memory>
#include <utility>
#include <vector>

#include "framework/core/RegRules.h"
#include "framework/events/core/EventMask.h"
#include "framework/portclient/core/BindingRules.h"
#include "framework/service/UserFile.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Strings.h"
#include "services/remotekeyboard/core/PosKeyFrame.h"
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"
#include "services/wedge/keyboard/core/LayoutText.h"

// {5AD03661-46EE-11D0-9A11-0020AFA49D5A}
const CLSID CLSID_RemotePOSKeyboard = {
    0x5ad03661, 0x46ee, 0x11d0, {0x9a, 0x11, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};

namespace remotekbd {

namespace {

namespace prop = opos::property;

constexpr char kPosKeyboardDescription[] =
    "OPOS POSKeyboard Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
constexpr int32_t kNoTone = 0;
constexpr uint32_t kClaimLineLimitMs = 2000;  // how long Claim waits for the unit's line
// The longest file name, in characters, that UserText accepts for a layout or touch-definition
// file.
constexpr size_t kMaxFileNameCharacters = 512;
constexpr UINT kJapaneseCodePage = 932;

// The application's DirectIO commands.
enum : long {
    // Numbers 0 to 11 with 8 left out. DirectIOCommand lets 8 through its range check, but the
    // switch's default then answers OPOS_E_ILLEGAL.
    kSelectDefaultTable = 0,
    kSelectTable = 1,
    kLoadLayoutText = 2,
    kGetCurrentTable = 3,
    kSetKeyClick = 4,
    kSetKeyClickTone = 5,
    kSetTypematic = 6,
    kSetTypematicRate = 7,
    kSetTouchClickTone = 9,
    kDefineTouchAreas = 10,
    kEnableTouchAreas = 11,
    // DirectIOCommand answers nullopt for any command outside 0..kLastCommand, so this class does
    // not handle it.
    kLastCommand = 11,
};

// The port server's DirectIO commands, each a setting of the unit.
enum : long {
    // Each value is sent as the command of CSOIFDriver::DirectIO by SendSetting, with the setting
    // in its data word.
    kSoifKeyClick = 1,
    kSoifKeyClickTone = 2,
    kSoifTypematic = 3,
    kSoifTypematicRate = 4,
    kSoifTouchClickTone = 6,
    kSoifTouchAreas = 7,
    kSoifEnabledTouchAreas = 9,
};

// A key or touch on its way to the application: value is the key data.
class CPOSKeyDataRecord final : public CDataEventRecord {
  public:
    // QueueKeyEvent always sets this. Layout keys always carry kKeyDown; touches carry whatever
    // the frame reported.
    int32_t eventType = remotekeyboard::kKeyDown;
};

// Traits the base service uses for this device class: its profile class, event mask, the event
// kinds it delivers and its version and description.
ServiceTraits PosKeyboardTraits() {
    ServiceTraits traits;
    traits.profileClass = "POSKeyboard";
    traits.eventMask = kMaskInputDevices;
    // Output-complete records from the port server are passed over.
    traits.delivery.kinds =
        (1 << kEventData) | (1 << kEventDirectIO) | (1 << kEventError) | (1 << kEventStatusUpdate);
    traits.delivery.holdsInput = true;
    traits.serviceObjectVersion = CPOSKeyboard::kServiceObjectVersion;
    traits.serviceObjectDescription = kPosKeyboardDescription;
    traits.inputClass = true;
    return traits;
}

PortServerTraits PosKeyboardPortTraits(const char* progId) {
    PortServerTraits traits = RemotePortTraits(CPOSKeyboard::kUnit, progId);
    // The port-server thread is not started by Open; the header has it run from Claim to Release.
    traits.threadFromOpen = false;
    traits.threadCallsPortServer = true;  // AutoDisable tells the port server from the thread
    return traits;
}

// Both bounds are inclusive; anything outside gives the fallback. For example, MaxUserTables 0
// with bounds 1..112 becomes 16, and 112 stays 112.
int32_t InRange(int32_t value, int32_t low, int32_t high, int32_t fallback) {
    return value >= low && value <= high ? value : fallback;
}

bool IsClickTone(int32_t tone) {
    return tone == 600 || tone == 1200 || tone == 2400;
}

// Keeps 0 (no tone) and the three click tones; any other value, such as -1 or 1000, becomes 1200.
int32_t ToneFromProfile(int32_t value) {
    return value == kNoTone || IsClickTone(value) ? value : 1200;
}

PosKeyboardSettings ReadSettings(const ProfileSource& key) {
    PosKeyboardSettings s;
    s.keyRows = InRange(key.GetLong("KeyRows"), 1, wedge::kMaxLayoutRows, 7);
    s.keyColumns = InRange(key.GetLong("KeyColumns"), 1, wedge::kMaxRemoteLayoutColumns, 17);
    s.maxUserTables = InRange(key.GetLong("MaxUserTables"), 1, 112, 16);
    s.keyClickTone = ToneFromProfile(key.GetLongDefMinus1("KeyClickTone"));
    // A profile tone of 0 turns the key click off; kSetKeyClick can later turn it on without a
    // tone change.
    s.keyClick = s.keyClickTone != kNoTone;
    s.typematicEnable = key.GetBool("TypeMaticEnable");
    s.typematicRate = InRange(key.GetLong("TypeMaticRate"), 2, 30, 11);
    s.typematicDelay = InRange(key.GetLong("TypeMaticDelay"), 1, 4, 2);
    // Versions below kKeyDataWithPosition are raised to it, so key data always follows at least
    // that behaviour.
    const int32_t version = ParseVersion(key.GetString("Version_Behavior").value_or(""));
    s.versionBehavior =
        version < remotekeyboard::kKeyDataWithPosition ? remotekeyboard::kKeyDataWithPosition : version;
    s.capKeyUp = key.GetBool("Key_Up");
    s.touchClickTone = ToneFromProfile(key.GetLongDefMinus1("TouchClickTone"));
    return s;
}

}  // namespace

// Replaces the common GetPropertyNumber and SetPropertyNumber with the variants that also talk to
// the port server, and adds ClearInput.
const platform::DispatchTable<CPOSKeyboard>& CPOSKeyboard::Dispatch() {
    using C = CPOSKeyboard;
    static const platform::DispatchTable<C> table{
        CommonDispatchWith<C>({platform::DispMethod<C>(L"GetPropertyNumber", &C::GetPropertyNumberFromPort),
                               platform::DispMethod<C>(L"SetPropertyNumber", &C::SetPropertyNumberToPort)}),
        {platform::DispMethod<C>(L"ClearInput", &C::ClearInputOfPort)}};
    return table;
}

// Binds to the default port server with a default environment.
CPOSKeyboard::CPOSKeyboard() : CPOSKeyboard(ServiceEnvironment{}, kPortServerProgId) {}

CPOSKeyboard::CPOSKeyboard(ServiceEnvironment environment, const char* portProgId)
    : CPortServerService(PosKeyboardTraits(), PosKeyboardPortTraits(portProgId), std::move(environment)) {}

CPOSKeyboard::~CPOSKeyboard() {
    // Closes a still-open service before members such as the layout tables go away.
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CPOSKeyboard::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    remote_ = ReadRemoteProfile(key, basics_, "NumberSerial", true);
    // PeekInterval is bounded to 10..1000 with 100 as its fallback.
    peekIntervalMs_ = PeekIntervalFromProfile(key.GetLong("PeekInterval"), 10, 1000, 100);
    settings_ = ReadSettings(key);
    // Any device type other than kDeviceType53R gets the second description and name.
    if (remote_.deviceType == kDeviceType53R) {
        basics_.deviceDescription = "Tallyra 53R/M/U POSKeyboard";
        basics_.deviceName = "53R/M/U POSKeyboard";
    } else {
        basics_.deviceDescription = "Tallyra Q800 Korvane Many Item POSKeyboard";
        basics_.deviceName = "Korvane Many Item POSKeyboard";
    }
}

StatisticsSpec CPOSKeyboard::StatisticsBlock() const {
    return RemoteStatistics("POSKeyboard", "POSキーボード");
}

std::string CPOSKeyboard::ClaimMutexName() const {
    return RemoteClaimMutexName(RemoteDevice::kPosKeyboard, basics_.port);
}

void CPOSKeyboard::OnSessionStart() {
    // A table that cannot be made leaves its slot empty; the keyboard opens all the same.
    layouts_.Build(settings_.keyRows, settings_.keyColumns, settings_.maxUserTables, remote_.deviceType,
                   remote_.model.find("Brel53R_NATIVE") != std::string::npos);
    touchAreas_.Clear();
    // Clears the last key, its event type and the touch areas each session, and sets EventTypes
    // back to key-down only.
    posKeyData_ = 0;
    eventTypes_ = remotekeyboard::kKeyDown;
    posKeyEventType_ = 0;
}

void CPOSKeyboard::OnSessionEnd() {
    layouts_.Clear();
}

// The key click and typematic go out with the claim again; the touch areas and AutoDisable, which
// the port server keeps for the keyboard, are handed to the new one here.
void CPOSKeyboard::OnRebound() {
    // Resends the touch areas only when some are defined; Defined() of 0 sends nothing.
    const int32_t defined = touchAreas_.Defined();
    if (defined != 0) SendSetting(Soif(), kSoifTouchAreas, defined, touchAreas_.NibbleCodedRecords(defined));
    if (GetAutoDisable()) {
        // The port server gets AutoDisable again only when it is on, so a new binding starts with
        // it off.
        Soif().SetPropertyNumber(prop::kAutoDisable, 1);
        ReportException("AutoDisable", Soif());
    }
}

// ---------------------------------------------------------------------------------------------
// Claim: the unit's line, and the keyboard's settings sent again

long CPOSKeyboard::OnPortClaimed() {
    // With CTS already set there is no wait. Otherwise Claim waits up to 2000 ms; power failure, a
    // missing unit or a timeout makes it fail with OPOS_E_NOHARDWARE.
    if (!IsSet(CtsEvent())) {
        const portclient::LineReadiness ready = portclient::WaitForLineReady(
            Clock(), [this] { return IsPowerFailed(); },
            [this] { return !IsSet(NotExistEvent()) && IsSet(CtsEvent()); }, kClaimLineLimitMs);
        if (ready != portclient::LineReadiness::kReady) return OPOS_E_NOHARDWARE;
    }
    // Their answers do not decide the claim: the unit takes them again at the next Claim.
    CSOIFDriver& soif = Soif();
    // Rate goes in the high 16 bits and delay in the low ones. For example, rate 11 and delay 2
    // give 11*65536+2 = 720898, the same packing that kSetTypematicRate unpacks.
    SendSetting(soif, kSoifTypematicRate, settings_.typematicRate * 65536 + settings_.typematicDelay, {});
    SendSetting(soif, kSoifTypematic, settings_.typematicEnable ? 1 : 0, {});
    SendSetting(soif, kSoifKeyClickTone, settings_.keyClickTone, {});
    // On the T460KB11 this is 1 only while the device is enabled; other units get the setting as
    // it stands.
    SendSetting(soif, kSoifKeyClick, KeyClickValue(), {});
    // Only kDeviceTypeRlxEk gets the touch click tone.
    if (remote_.deviceType == kDeviceTypeRlxEk)
        SendSetting(soif, kSoifTouchClickTone, settings_.touchClickTone, {});
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled: the T460KB11 clicks only while enabled; the others' touch areas follow it.

void CPOSKeyboard::AfterPortEnable(bool enabled, CSOIFDriver& soif) {
    // The T460KB11 clicks only while enabled and the setting is on. Other units receive the
    // enabled touch-area mask, or 0 to silence every area while disabled.
    if (remote_.deviceType == kDeviceTypeT460KB11) {
        SendSetting(soif, kSoifKeyClick, enabled && settings_.keyClick ? 1 : 0, {});
    } else {
        SendSetting(soif, kSoifEnabledTouchAreas, enabled ? touchAreas_.Enabled() : 0, {});
    }
}

// Shared by Claim and kSetKeyClick, so both follow the same T460KB11 rule.
long CPOSKeyboard::KeyClickValue() const {
    if (remote_.deviceType == kDeviceTypeT460KB11) return settings_.keyClick && deviceEnabled_ ? 1 : 0;
    return settings_.keyClick ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Keys and touches (port-server thread)

void CPOSKeyboard::OnFrame(const CPODataRecord& frame) {
    // True once any record of this frame was queued; it decides the AutoDisable step below.
    bool queued = false;
    for (const remotekeyboard::PosKeyInput& input :
         remotekeyboard::ParsePosKeyFrame(frame.bytes.data(), frame.bytes.size(), remote_.deviceType)) {
        if (input.touch) {
            // A touch lifted off the panel reaches only an application that asked for key-up events.
            if (input.eventType == remotekeyboard::kKeyUp && eventTypes_ == remotekeyboard::kKeyDown)
                continue;
            queued |= QueueKeyEvent(static_cast<int32_t>(input.touchData), input.eventType);
            continue;
        }
        // A position that the current table does not map is dropped without an event.
        const std::optional<wedge::KeyCell> cell = layouts_.Lookup(input.position);
        if (!cell) continue;
        // One key cell may yield several key-data values, depending on versionBehavior; each is
        // queued as a separate key-down.
        for (int32_t keyData :
             remotekeyboard::KeyDataOf(cell->code, cell->extra, input.position, settings_.versionBehavior)) {
            queued |= QueueKeyEvent(keyData, remotekeyboard::kKeyDown);
        }
    }
    // Without AutoDisable, or when already disabled, the port server is left as it is.
    if (!autoDisable_ || !deviceEnabled_) return;
    if (queued) {
        // Every key of the frame is queued before the keyboard switches off.
        SetDeviceEnabled(false, true);
    } else {
        // Nothing reached the application, so the port server is told to keep the device enabled
        // and read on.
        CSOIFDriver& soif = Soif(true);
        soif.SetPropertyNumber(kSoifDeviceEnabled, 1);
        ReportException("DeviceEnabled", soif);
    }
}

bool CPOSKeyboard::QueueKeyEvent(int32_t keyData, int32_t eventType) {
    // Refuses, and reports false, while disabled or when no event queue exists.
    if (!deviceEnabled_ || Events() == nullptr) return false;
    auto record = std::make_unique<CPOSKeyDataRecord>();
    record->value = keyData;
    record->eventType = eventType;
    Events()->Queue(std::move(record));
    return true;
}

void CPOSKeyboard::Deliver(CEventRecord& record) {
    if (record.kind == kEventData) {
        // Data records are taken to be CPOSKeyDataRecord, the only data record QueueKeyEvent
        // makes.
        const auto& key = static_cast<const CPOSKeyDataRecord&>(record);
        // The properties are set before the event fires, so a handler that reads them sees this
        // key.
        posKeyData_ = key.value;
        posKeyEventType_ = key.eventType;
    } else if (record.kind == kEventError) {
        // An error record puts the service in the error state before it is fired.
        SetState(opos::kStateError);
    }
    Window().FireEvent(record);
}

// ---------------------------------------------------------------------------------------------
// Properties, ClearInput and CheckHealth

long CPOSKeyboard::GetPropertyNumberFromPort(long index) {
    // The port server switches the binding off itself with AutoDisable; its word stands.
    if (index == prop::kDeviceEnabled && opened_) {
        // Only while opened is the port server asked; otherwise the cached property answers.
        CSOIFDriver& soif = Soif();
        const int32_t answer = soif.GetPropertyNumber(kSoifDeviceEnabled);
        // A call that failed says nothing of the binding (a port server gone reports itself).
        const bool answered = soif.LastExceptionKind() == CSOIFDriver::kNoException && !soif.IsServerGone();
        // Only a clean answer of 0 or 1 updates the cache; other values and failed calls leave it
        // unchanged.
        if (answered && (answer == 0 || answer == 1)) deviceEnabled_ = answer == 1;
    }
    return GetPropertyNumber(index);
}

void CPOSKeyboard::SetPropertyNumberToPort(long index, long value) {
    SetPropertyNumber(index, value);
    // AutoDisable reaches the port server only after the base accepted the new value.
    if (index == prop::kAutoDisable && GetResultCode() == OPOS_SUCCESS) SetAutoDisableAtPort(value);
}

// The port server's input first, then what it handed over, then the events: a key that came during
// the call is gone with the rest.
long CPOSKeyboard::ClearInputOfPort() {
    // The port server is cleared only while opened and claimed; otherwise that step counts as
    // success.
    const long cleared = IsOpened() && GetClaimed() ? ClearPortServerInput() : OPOS_SUCCESS;
    const long result = ClearInput();
    // Back to idle only when the local clear succeeded.
    if (result == OPOS_SUCCESS) SetState(opos::kStateIdle);
    // Combines the local result with the port server's into one answer.
    return ClearInputAnswer(result, cleared);
}

std::optional<long> CPOSKeyboard::GetNumber(long index) {
    switch (index) {
        case kPOSKeyData:
            // These are atomics because Deliver writes them on the event thread while this runs on
            // the control thread.
            return posKeyData_.load();
        case kEventTypes:
            return eventTypes_.load();
        case kPOSKeyEventType:
            return posKeyEventType_.load();
        case kCapKeyUp:
            return settings_.capKeyUp ? 1 : 0;
        default:
            return std::nullopt;
    }
}

std::optional<long> CPOSKeyboard::SetNumber(long index, long value) {
    // Only EventTypes is settable here; other indices go back to the base with nullopt.
    if (index != kEventTypes) return std::nullopt;
    // Key-up events may be asked for only when the profile's Key_Up capability is on.
    const bool allowed =
        value == remotekeyboard::kKeyDown || (value == remotekeyboard::kKeyUp && settings_.capKeyUp);
    if (!allowed) return OPOS_E_ILLEGAL;
    eventTypes_ = static_cast<int32_t>(value);
    return OPOS_SUCCESS;
}

int32_t CPOSKeyboard::CheckHealthInternal() {
    return CheckHealthOfBinding();
}

// ---------------------------------------------------------------------------------------------
// DirectIO

std::optional<long> CPOSKeyboard::DirectIOCommand(long command, long* data, BSTR* text) {
    if (command < kSelectDefaultTable || command > kLastCommand) return std::nullopt;
    // Every command except kSelectDefaultTable reads or writes *data, so a null pointer is illegal
    // for them.
    if (command != kSelectDefaultTable && data == nullptr) return OPOS_E_ILLEGAL;
    switch (command) {
        case kSelectDefaultTable:
            return layouts_.SelectDefault();
        case kSelectTable:
            return layouts_.Select(static_cast<int32_t>(*data));
        case kLoadLayoutText:
            return LoadLayoutText(*data, text);
        case kGetCurrentTable:
            return GetCurrentTable(data, text);
        case kSetKeyClick:
            settings_.keyClick = *data != 0;
            // The flag changes even when the send fails or the keyboard is unclaimed.
            return SendSetting(kSoifKeyClick, KeyClickValue());
        case kSetKeyClickTone:
            if (!IsClickTone(static_cast<int32_t>(*data))) return OPOS_E_ILLEGAL;
            settings_.keyClickTone = static_cast<int32_t>(*data);
            return SendSetting(kSoifKeyClickTone, *data);
        case kSetTypematic:
            settings_.typematicEnable = *data != 0;
            return SendSetting(kSoifTypematic, settings_.typematicEnable ? 1 : 0);
        case kSetTypematicRate: {
            // Unpacks the same way Claim packs, e.g. 720898 gives rate 11 and delay 2. Both halves
            // are checked before anything changes.
            const uint32_t both = static_cast<uint32_t>(*data);
            const int32_t rate = static_cast<int32_t>(both >> 16),
                          delay = static_cast<int32_t>(both & 0xFFFF);
            if (rate < 2 || rate > 30 || delay < 1 || delay > 4) return OPOS_E_ILLEGAL;
            settings_.typematicRate = rate;
            settings_.typematicDelay = delay;
            return SendSetting(kSoifTypematicRate, *data);
        }
        case kSetTouchClickTone:
            // Unlike the key click tone, 0 is allowed here to mean no tone.
            if (*data != kNoTone && !IsClickTone(static_cast<int32_t>(*data))) return OPOS_E_ILLEGAL;
            settings_.touchClickTone = static_cast<int32_t>(*data);
            return SendSetting(kSoifTouchClickTone, *data);
        case kDefineTouchAreas:
            return DefineTouchAreas(*data, text);
        case kEnableTouchAreas:
            // Enable gives the mask that is sent to the port server.
            return SendSetting(kSoifEnabledTouchAreas, touchAreas_.Enable(static_cast<int32_t>(*data)));
        default:
            return OPOS_E_ILLEGAL;
    }
}

long CPOSKeyboard::LoadLayoutText(long slot, const BSTR* text) {
    // Only user slots may be loaded; a text that fails to load leaves the call's error as the
    // answer.
    if (!layouts_.IsUserSlot(static_cast<int32_t>(slot))) return OPOS_E_ILLEGAL;
    std::string name;
    // The BSTR is taken as the file name, converted under the current BinaryConversion and limited
    // to 512 characters.
    const long named = UserText(Converter(), GetBinaryConversion(), text, kMaxFileNameCharacters, name);
    if (named != OPOS_SUCCESS) return named;
    std::string contents;
    const long read = ReadUserFile(name, wedge::kMaxLayoutTextSize, contents);
    if (read != OPOS_SUCCESS) return read;
    // The last flag is true when the system's ANSI code page is the Japanese one.
    return layouts_.Load(static_cast<int32_t>(slot), contents, ::GetACP() == kJapaneseCodePage);
}

long CPOSKeyboard::GetCurrentTable(long* data, BSTR* text) {
    // text must be given; data was already checked non-null in DirectIOCommand.
    if (text == nullptr) return OPOS_E_ILLEGAL;
    const remotekeyboard::KeyLayoutTables::CurrentTable current = layouts_.Current();
    ReturnUserText(Converter(), GetBinaryConversion(), current.name, text);
    *data = current.number;
    return OPOS_SUCCESS;
}

long CPOSKeyboard::DefineTouchAreas(long source, const BSTR* text) {
    // 0 means text holds the definition itself; 1 means text names a file that holds it.
    if (source != 0 && source != 1) return OPOS_E_ILLEGAL;
    std::string given;
    const long converted =
        UserText(Converter(), GetBinaryConversion(), text,
                 source == 0 ? remotekeyboard::kMaxTouchDefinitionSize + 1 : kMaxFileNameCharacters, given);
    if (converted != OPOS_SUCCESS) return converted;
    std::string definition;
    if (source == 1) {
        const long read = ReadUserFile(given, remotekeyboard::kMaxTouchDefinitionSize, definition);
        if (read != OPOS_SUCCESS) return read;
        // An empty file is refused before parsing.
        if (definition.empty()) return OPOS_E_ILLEGAL;
    } else {
        definition = std::move(given);
    }
    const remotekeyboard::TouchDefinition parsed =
        remotekeyboard::ParseTouchDefinition(definition, ::GetACP() == kJapaneseCodePage);
    if (parsed.result != OPOS_SUCCESS) return parsed.result;
    const int32_t areas = touchAreas_.Define(parsed);
    // A definition that yields no area is refused.
    if (areas == 0) return OPOS_E_ILLEGAL;
    // The areas go to the port server at once, claimed or not: it hands them to the unit itself.
    return SendSetting(Soif(), kSoifTouchAreas, areas, touchAreas_.NibbleCodedRecords(areas));
}

long CPOSKeyboard::SendSetting(long soifCommand, long value, const std::string& text) {
    if (!claimed_) return OPOS_SUCCESS;  // kept; the next Claim or enable sends it
    // While claimed, a unit that is off line stops the send with CheckOnline's answer.
    const long online = CheckOnline();
    if (online != OPOS_SUCCESS) return online;
    return SendSetting(Soif(), soifCommand, value, text);
}

long CPOSKeyboard::SendSetting(CSOIFDriver& soif, long soifCommand, long value, const std::string& text) {
    long data = value;
    // The driver gets the BSTR's address, so it may hand another string back; whatever is there
    // afterwards is freed here.
    BSTR string = platform::BstrFromAnsi(text).Release();
    const long result = soif.DirectIO(static_cast<int32_t>(soifCommand), &data, &string);
    ::SysFreeString(string);
    // Any exception the call raised is reported whatever the result.
    ReportException("DirectIO", soif);
    return result;
}

}  // namespace remotekbd
