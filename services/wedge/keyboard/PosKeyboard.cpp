/*
 * Implements the POS keyboard service object on the shared service framework, which calls its
 * hooks in order. Open reads the profile, writes the profile's keys into the shared key table,
 * opens the keyboard channel and builds the layout slots. Claim installs the hook and, when the
 * profile is focus-independent, starts the key receive thread. Keys then arrive either through
 * QueueKey from the hook or from the shared ring that the thread empties. Both paths become data
 * records, and delivering one copies its value into POSKeyData and POSKeyEventType. DirectIO 0 to
 * 3 works on the layouts, and higher commands up to the keyboard option are turned into a command
 * byte or a typematic pair for the channel.
 */
#include "services/wedge/keyboard/PosKeyboard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/service/UserFile.h"
#include "platform/com/ServerModule.h"
#include "platform/win32/Strings.h"

// {81AA90C6-E97E-11CF-9439-42ADE2000000}
const CLSID CLSID_POSKeyboard = {
    0x81aa90c6, 0xe97e, 0x11cf, {0x94, 0x39, 0x42, 0xad, 0xe2, 0x00, 0x00, 0x00}};
// {81AA90C2-E97E-11CF-9439-42ADE2000000}
const GUID LIBID_POSKeyboard = {0x81aa90c2, 0xe97e, 0x11cf, {0x94, 0x39, 0x42, 0xad, 0xe2, 0x00, 0x00, 0x00}};
// {81AA90C5-E97E-11CF-9439-42ADE2000000}
const IID DIID_POSKeyboard = {0x81aa90c5, 0xe97e, 0x11cf, {0x94, 0x39, 0x42, 0xad, 0xe2, 0x00, 0x00, 0x00}};

namespace {

constexpr char kServiceObjectDescription[] =
    "OPOS POS Keyboard Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
constexpr char kDeviceDescription[] = "Tallyra Q800 Korvane POS Keyboard";
constexpr char kDeviceName[] = "Korvane POS Keyboard";
constexpr int32_t kEventMask = 111;

// Properties of this class.
constexpr long kPOSKeyData = 12001;
constexpr long kEventTypes = 12002;
constexpr long kPOSKeyEventType = 12003;
constexpr long kCapKeyUp = 12501;
// The only event type: GetNumber reports it for EventTypes, and SetNumber refuses any other value.
constexpr long kKeyDown = 1;

// DirectIO commands of the key layouts.
constexpr long kSelectDefaultTable = 0;
constexpr long kSelectTable = 1;
constexpr long kLoadLayoutText = 2;
constexpr long kGetCurrentTable = 3;

// The longest file name LoadLayoutText accepts from the caller's text.
constexpr UINT kMaxFileNameCharacters = 512;
// LoadLayoutText tells the layout loader whether the process's ANSI code page is this one.
constexpr UINT kJapaneseCodePage = 932;

// A POS key on its way to the application: value2 holds the key value.
class CPOSKeyDataRecord final : public CDataEventRecord {
  public:
    // Deliver copies this into POSKeyEventType together with value2 into POSKeyData.
    int32_t eventType = kKeyDown;
};

// Fixed behaviour the framework applies to this class: an input class that holds input, busy
// released while delivering, and its own answers for a failed claim wait and for Release while not
// open.
ServiceTraits PosKeyboardTraits() {
    ServiceTraits traits;
    traits.profileClass = "POSKeyboard";
    traits.eventMask = kEventMask;
    traits.delivery.holdsInput = true;
    traits.serviceObjectVersion = CPOSKeyboard::kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.inputClass = true;
    traits.releaseBusyWhileDelivering = true;
    traits.claimWaitFailedResult = OPOS_E_FAILURE;
    traits.releaseUnopenedResult = OPOS_E_ILLEGAL;  // Release tests the claim only
    return traits;
}

// Maps the channel's send outcome to a result. For example, kNoPair gives OPOS_E_ILLEGAL, and any
// status other than kSent or kNoPair gives OPOS_E_FAILURE.
long SendResultCode(const wedge::SendResult& sent) {
    switch (sent.status) {
        case wedge::SendStatus::kSent:
            return OPOS_SUCCESS;
        case wedge::SendStatus::kNoPair:
            return OPOS_E_ILLEGAL;
        default:
            return OPOS_E_FAILURE;
    }
}

}  // namespace

// Built once on first use: the common methods, with COFreezeEvents routed to the long-taking
// wrapper, plus ClearInput bound to ClearKeys.
const platform::DispatchTable<CPOSKeyboard>& CPOSKeyboard::Dispatch() {
    using C = CPOSKeyboard;
    static const platform::DispatchTable<C> table{
        CommonDispatchWith<C>({platform::DispMethod<C>(L"COFreezeEvents", &C::FreezeEventsFromControl)}),
        {platform::DispMethod<C>(L"ClearInput", &C::ClearKeys)}};
    return table;
}

CPOSKeyboard::CPOSKeyboard() : CPOSKeyboard(ServiceEnvironment{}) {}

CPOSKeyboard::CPOSKeyboard(ServiceEnvironment environment)
    : CServiceObject(PosKeyboardTraits(), std::move(environment)) {}

// Closes a still-open service before the members go, so the hook, thread and channel are not left
// behind.
CPOSKeyboard::~CPOSKeyboard() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Type information

bool CPOSKeyboard::OffersInterface(REFIID iid) const {
    // Only the dispatch interface of the type library is answered here.
    return IsEqualIID(iid, DIID_POSKeyboard);
}

STDMETHODIMP CPOSKeyboard::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CPOSKeyboard::GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    // There is a single type info, so any index other than 0 is refused.
    if (index != 0) return DISP_E_BADINDEX;
    ITypeLib* library = nullptr;
    // Version 1.0 from the registry in the caller's locale; a load failure is returned unchanged
    // with *info still null.
    const HRESULT loaded = ::LoadRegTypeLib(LIBID_POSKeyboard, 1, 0, locale, &library);
    if (FAILED(loaded)) return loaded;
    const HRESULT found = library->GetTypeInfoOfGuid(DIID_POSKeyboard, info);
    // The library reference is dropped whether or not the lookup found the interface.
    library->Release();
    return found;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CPOSKeyboard::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    // The profile is read afresh on each open. The port is the profile name, power reporting is
    // off, and tracing follows the profile.
    profile_ = wedge::ReadPosKeyboardProfile(key);
    basics_.port = ProfileName();
    basics_.deviceDescription = kDeviceDescription;
    basics_.deviceName = kDeviceName;
    basics_.capPowerReporting = 0;
    basics_.traceEnable = profile_.traceEnable;
    basics_.traceSeparate = profile_.traceSeparate;
    basics_.traceTick = profile_.traceTick;
}

// The profile's keys and the NumLock rule are applied before the channel opens. If the channel
// fails, open fails with no command mutex, so later SendCommand calls also fail.
long CPOSKeyboard::OnOpened() {
    wedge::PosKeyboardShared& shared = wedge::SharedPosKeys();
    wedge::ApplyProfileToKeys(profile_, shared);
    wedge::ApplyNumLockRule(profile_.ignoreNumlock);
    wedge::ChannelSettings settings;
    settings.trace = MethodTrace();
    settings.pauseAfterEachByte = false;
    channel_ = wedge::KeyboardChannel::Open(settings);
    if (!channel_) return OPOS_E_FAILURE;
    commandMutex_ = std::make_unique<wedge::CommandMutex>();
    // Mapped so that the block lives while any wedge library is open; this class never reads it.
    firmwareBlock_ = wedge::FirmwareBlockMapping::Open();

    // The per-open state restarts from the profile and zero.
    features_ = profile_.features;
    posKeyData_ = 0;
    posKeyEventType_ = 0;
    // The default layout is built from the shared key table. The count is clamped to the array
    // size so a bad keyCount cannot read past it.
    layouts_.Build(profile_.keyRows, profile_.keyColumns, profile_.maxUserTables, shared.keys.data(),
                   std::min<size_t>(shared.keyCount, shared.keys.size()));
    return OPOS_SUCCESS;
}

void CPOSKeyboard::OnClosing() {
    // Stops the receive thread and the hook first, so nothing queues keys while the channel and
    // mutex go.
    CloseLine();
    firmwareBlock_.reset();
    commandMutex_.reset();
    channel_.reset();
}

std::string CPOSKeyboard::ClaimMutexName() const {
    // Kernel object names take no backslash, so each one becomes a slash; for example, profile
    // "A\B" gives "OlePosSO_A/B".
    std::string name = "OlePosSO_" + ProfileName();
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// ---------------------------------------------------------------------------------------------
// Claim: the key receive thread and the hook

long CPOSKeyboard::OpenLine() {
    // The thread starts before the hook. If the hook cannot go in, the thread is stopped again, so
    // a failed claim leaves nothing running.
    if (profile_.focusIndependent && !StartKeyReceiveThread()) return OPOS_E_FAILURE;
    if (!hook_.Install(platform::ServerModule::Handle(), *this, profile_.focusIndependent)) {
        StopKeyReceiveThread();
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

void CPOSKeyboard::CloseLine() {
    StopKeyReceiveThread();
    if (hook_.Remove()) MethodTrace().Write("HRel");
}

bool CPOSKeyboard::StartKeyReceiveThread() {
    keyThread_ = std::make_unique<platform::WorkerThread>();
    // A failed create drops the object, so StopKeyReceiveThread later sees no thread. The thread
    // is resumed only after creation succeeds.
    if (!keyThread_->Create([this](platform::WorkerThread& self) { KeyReceiveThread(self); },
                            THREAD_PRIORITY_ABOVE_NORMAL)) {
        keyThread_.reset();
        return false;
    }
    keyThread_->Resume();
    return true;
}

void CPOSKeyboard::StopKeyReceiveThread() {
    // Returns at once with no thread, so CloseLine can call this whether or not the claim was
    // focus-independent.
    if (!keyThread_) return;
    keyThread_->Stop();
    keyThread_.reset();
}

// Every PeekInterval, the keys the hook left in the ring become data events (dropped while the
// device is disabled). The hook took them out of the input already, so every key taken in one round
// is queued before AutoDisable switches the device off. Keys left when the thread stops wait for
// ClearInput or the next claim.
void CPOSKeyboard::KeyReceiveThread(platform::WorkerThread& self) {
    wedge::KeyRing& ring = wedge::SharedPosKeys().ring;
    // Each wait ends the loop on anything but a timeout: the stop event being signalled, or a
    // failed wait.
    while (::WaitForSingleObject(self.StopEvent(), profile_.peekIntervalMs) == WAIT_TIMEOUT) {
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(ringLock_);
            // The ring is emptied even while the device is disabled, so keys taken while disabled
            // are discarded rather than kept for later.
            while (const std::optional<uint32_t> value = ring.Take()) {
                if (!deviceEnabled_) continue;
                Events()->Queue(KeyRecord(*value));
                queued = true;
            }
        }
        // AutoDisable acts once per round, after the lock is released, so every key of the round
        // is already queued.
        if (queued && GetAutoDisable() && deviceEnabled_) SetDeviceEnabled(false, true);
    }
    MethodTrace().Write("IEnd");
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled and the keys

long CPOSKeyboard::EnableDevice(bool enable, bool /*onWorker*/) {
    // The flag lives in the shared section; the release store lets hook threads in any process
    // that loads the library see the new value.
    __atomic_store_n(&wedge::SharedPosKeys().enabled, enable ? 1u : 0u, __ATOMIC_RELEASE);
    return OPOS_SUCCESS;
}

std::unique_ptr<CEventRecord> CPOSKeyboard::KeyRecord(uint32_t value) {
    auto record = std::make_unique<CPOSKeyDataRecord>();
    record->value2 = static_cast<int32_t>(value);
    return record;
}

// From the hook, one key at a time: AutoDisable switches the device off as it is queued.
void CPOSKeyboard::QueueKey(uint32_t value) {
    // Keys that arrive while the device is disabled are dropped rather than queued.
    if (!deviceEnabled_) return;
    QueueEvent(KeyRecord(value));
}

void CPOSKeyboard::Deliver(CEventRecord& record) {
    // Only data records update the key properties; every other kind is fired unchanged.
    if (record.kind == kEventData) {
        const auto& key = static_cast<const CPOSKeyDataRecord&>(record);
        posKeyData_ = key.value2;
        posKeyEventType_ = key.eventType;
    }
    Window().FireEvent(record);
}

long CPOSKeyboard::FreezeEventsFromControl(long freeze) {
    // Any nonzero value freezes.
    return COFreezeEvents(freeze != 0);
}

long CPOSKeyboard::ClearKeys() {
    // The framework's ClearInput runs first. Only when it succeeds is the ring emptied under the
    // lock and the state set back to idle.
    const long result = ClearInput();
    if (result != OPOS_SUCCESS) return result;
    {
        std::lock_guard<std::mutex> lock(ringLock_);
        wedge::SharedPosKeys().ring.Drain();
    }
    SetState(opos::kStateIdle);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Properties and CheckHealth

std::optional<long> CPOSKeyboard::GetNumber(long index) {
    // EventTypes is always key down and CapKeyUp is always 0. Any other index returns nullopt,
    // which leaves it to the framework.
    switch (index) {
        case kPOSKeyData:
            return posKeyData_.load();
        case kEventTypes:
            return kKeyDown;
        case kPOSKeyEventType:
            return posKeyEventType_.load();
        case kCapKeyUp:
            return 0;
        default:
            return std::nullopt;
    }
}

std::optional<long> CPOSKeyboard::SetNumber(long index, long value) {
    // Only EventTypes is handled here, and key down is the only value it takes.
    if (index != kEventTypes) return std::nullopt;
    return value == kKeyDown ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

int32_t CPOSKeyboard::CheckHealthInternal() {
    // The internal check always succeeds with fixed text and does not touch the device.
    checkHealthText_ = "Internal HCheck: Successful";
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// DirectIO

std::optional<long> CPOSKeyboard::DirectIOCommand(long command, long* data, BSTR* text) {
    // Commands outside 0 to the keyboard option go to the framework. Every command except 0 needs
    // a data pointer.
    if (command < kSelectDefaultTable || command > wedge::kDirectIOKeyboardOption) return std::nullopt;
    if (command != kSelectDefaultTable && data == nullptr) return OPOS_E_ILLEGAL;
    switch (command) {
        case kSelectDefaultTable:
        case kSelectTable:
            // Command 0 ignores data; command 1 selects the table number in *data.
            return SelectTable(command, command == kSelectTable ? *data : 0);
        case kLoadLayoutText:
            return LoadLayoutText(*data, text);
        case kGetCurrentTable:
            return GetCurrentTable(data, text);
        default:
            return SetKeyboardFeature(command, *data);
    }
}

long CPOSKeyboard::SelectTable(long command, long number) {
    const long result = command == kSelectDefaultTable ? layouts_.SelectDefault()
                                                       : layouts_.Select(static_cast<int32_t>(number));
    // The selected table's codes reach the machine-wide key table only while this object holds the
    // claim.
    if (result == OPOS_SUCCESS && claimed_) CopyCurrentTable();
    return result;
}

// Only while claimed: the key codes are machine-wide, and the claimant's layout is the one in use.
void CPOSKeyboard::CopyCurrentTable() {
    const wedge::CKeyLayout* table = layouts_.Current();
    // With no current table, the shared key codes stay as they are.
    if (table == nullptr) return;
    wedge::PosKeyboardShared& shared = wedge::SharedPosKeys();
    // The count is clamped like the one in OnOpened.
    wedge::CopyLayoutCodes(*table, shared.keys.data(), std::min<size_t>(shared.keyCount, shared.keys.size()));
}

long CPOSKeyboard::LoadLayoutText(long number, BSTR* text) {
    // Only user slots take a loaded layout, and the file name must be supplied.
    if (!layouts_.IsUserSlot(static_cast<int32_t>(number)) || text == nullptr) return OPOS_E_ILLEGAL;
    std::string name;
    // The file name is decoded from the caller's text, up to 512 characters, using the
    // binary-conversion setting.
    const long named = UserText(Converter(), GetBinaryConversion(), text, kMaxFileNameCharacters, name);
    if (named != OPOS_SUCCESS) return named;
    std::string contents;
    // A file larger than kMaxLayoutTextSize makes ReadUserFile fail, and its result code is
    // returned.
    const long read = ReadUserFile(name, wedge::kMaxLayoutTextSize, contents);
    if (read != OPOS_SUCCESS) return read;
    return layouts_.Load(static_cast<int32_t>(number), contents, ::GetACP() == kJapaneseCodePage);
}

long CPOSKeyboard::GetCurrentTable(long* data, BSTR* text) {
    // DirectIOCommand has already checked data, so only text needs checking here.
    if (text == nullptr) return OPOS_E_ILLEGAL;
    const wedge::CKeyLayout* table = layouts_.Current();
    // An empty name is returned when no table is current.
    ReturnUserText(Converter(), GetBinaryConversion(), table != nullptr ? table->Name() : std::string(),
                   text);
    *data = layouts_.CurrentNumber();
    return OPOS_SUCCESS;
}

long CPOSKeyboard::SetKeyboardFeature(long command, long value) {
    // Unlike the layout commands, feature commands need the state check to pass.
    if (!CheckState("DirectIO")) return GetResultCode();
    const wedge::FeatureCommand step =
        wedge::ApplyFeatureCommand(features_, static_cast<int32_t>(command), static_cast<int32_t>(value));
    if (step.result != OPOS_SUCCESS) return step.result;
    // A command byte takes precedence over a typematic pair. A step with neither succeeds without
    // touching the keyboard.
    if (step.commandByte) return SendCommand(*step.commandByte);
    if (step.typematic)
        return channel_ && channel_->SetTypematic(*step.typematic) ? OPOS_SUCCESS : OPOS_E_FAILURE;
    return OPOS_SUCCESS;
}

long CPOSKeyboard::SendCommand(uint8_t byte) {
    if (!channel_ || !commandMutex_) return OPOS_E_FAILURE;
    // The byte is sent only while the command mutex is held. If it cannot be taken, the send fails
    // without reaching the channel.
    wedge::CommandLock lock(*commandMutex_);
    if (!lock.Held()) return OPOS_E_FAILURE;
    return SendResultCode(channel_->Send(byte));
}
