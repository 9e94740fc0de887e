/*
 * Implements the keylock service object. Opening creates the keyboard channel, the command mutex,
 * the firmware block, the machine-wide objects and the signals, then starts the position thread
 * that reports changes through QueueStatusUpdate. GetKeyPosition and WaitForKeylockChange reset
 * the answer event, raise request flags and pump keyboard messages in timed passes until the
 * position thread signals an answer, then set acknowledge. DirectIO either resolves the firmware
 * version from the shared block, the section's cache or the keyboard, or sends a keylock command
 * only while the command lock is held. Closing resets the objects in exact reverse of their
 * creation.
 */
#include "services/wedge/keylock/Keylock.h"

#include <utility>

#include "framework/events/core/EventMask.h"
#include "framework/ras/EventText.h"
#include "platform/win32/ClockWait.h"
#include "platform/win32/Locks.h"
#include "services/wedge/channel/core/KeyboardCommands.h"
#include "services/wedge/keylock/KeyboardInput.h"
#include "services/wedge/keylock/KeylockHook.h"
#include "services/wedge/keylock/core/KeylockCommands.h"
#include "services/wedge/keylock/core/KeylockWait.h"

// {63208BAA-33DD-11CF-A800-0020AF9EBB73}
const CLSID CLSID_Keylock = {0x63208baa, 0x33dd, 0x11cf, {0xa8, 0x00, 0x00, 0x20, 0xaf, 0x9e, 0xbb, 0x73}};

namespace {

using keylock::KeylockSection;
using keylock::SharedSection;

constexpr char kEventSource[] = "KeylockService";
constexpr char kServiceObjectDescription[] =
    "OPOS Keylock Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
constexpr DWORD kEventNoAnswer = 0xC000006B;
constexpr long kEventLogLevel = 1;
constexpr MethodTags kWaitForKeylockChange{"MWat", "mWat"};

// A firmware pair as the trace records carry it.
int32_t TracePair(uint32_t type, uint32_t version) {
    // Version goes in the high 16 bits and type in the low 16: type 3 with version 2 gives (2 <<
    // 16) | 3 = 0x00020003.
    return static_cast<int32_t>((version << 16) | (type & 0xFFFFu));
}

ServiceTraits KeylockTraits() {
    ServiceTraits traits;
    traits.profileClass = "Keylock";
    traits.eventMask = kMaskStatusDevices;
    traits.serviceObjectVersion = CKeylock::kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.shared = true;
    return traits;
}

// The keylock's firmware sources: the machine-wide block (its mutex held by the caller), the
// library's cache in the shared section, and the keyboard.
class KeylockFirmwareSources final : public wedge::FirmwareSources {
  public:
    // Keeps references only: the block hold and the section must outlive these sources, which
    // exist just for one FirmwareVersion call.
    KeylockFirmwareSources(wedge::FirmwareBlockMapping::Hold& block, KeylockSection& section,
                           std::function<std::optional<wedge::KeyboardFirmware>()> ask)
        : block_(block), section_(section), ask_(std::move(ask)) {}
    wedge::KeyboardFirmware ReadBlock() override { return block_.Read(); }
    void WriteBlock(const wedge::KeyboardFirmware& firmware) override { block_.Write(firmware); }
    wedge::KeyboardFirmware ReadCache() override {
        return {section_.firmwareMajor.load(), section_.firmwareMinor.load()};
    }
    void WriteCache(const wedge::KeyboardFirmware& firmware) override {
        section_.firmwareMajor = firmware.keyboardType;
        section_.firmwareMinor = firmware.firmwareVersion;
    }
    std::optional<wedge::KeyboardFirmware> AskKeyboard() override { return ask_(); }

  private:
    wedge::FirmwareBlockMapping::Hold& block_;
    KeylockSection& section_;
    std::function<std::optional<wedge::KeyboardFirmware>()> ask_;
};

}  // namespace

// Built once on the first call, this table adds WaitForKeylockChange to the common dispatch
// methods.
const platform::DispatchTable<CKeylock>& CKeylock::Dispatch() {
    using C = CKeylock;
    static const platform::DispatchTable<C> table{
        CommonDispatch<C>(), {platform::DispMethod<C>(L"WaitForKeylockChange", &C::WaitForKeylockChange)}};
    return table;
}

// The default constructor opens the real keyboard channel; the second one takes any channel
// factory.
CKeylock::CKeylock() : CKeylock(ServiceEnvironment{}, &wedge::KeyboardChannel::Open) {}

CKeylock::CKeylock(ServiceEnvironment environment, ChannelFactory channels)
    : CServiceObject(KeylockTraits(), std::move(environment)), channels_(std::move(channels)) {}

CKeylock::~CKeylock() {
    // An instance released while still open is closed here.
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CKeylock::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    // Reading the profile is serialised machine-wide, as every keylock library does.
    platform::UniqueHandle traceId(::CreateMutexW(nullptr, FALSE, keylock::kTraceIdMutexName));
    // The handle is declared before the hold, so the mutex is released before its handle is
    // closed.
    platform::MutexHold hold(traceId.Get());
    Profile profile;
    // Peek interval goes through PeekIntervalFromProfile; the other values are stored as the
    // readers return them.
    profile.peekIntervalMs = keylock::PeekIntervalFromProfile(key.GetLong("PeekInterval"));
    profile.detectTimeout = key.GetLong("Detect_Timeout");
    profile.ignoreNumlock = key.GetBool("Ignore_Numlock");
    basics_.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    basics_.traceSeparate = key.GetBool("Trace_Separate");
    basics_.traceTick = key.GetBool("Trace_Tick");
    profile.commandByteDelay = key.GetLongDefMinus1("CommandByte_Delay");
    profile.firmware.keyboardType = key.GetLongDefMinus1("KeyboardType");
    profile.firmware.firmwareVersion = key.GetLongDefMinus1("FirmwareVersion");
    // Built locally and assigned once, so profile_ never holds a partly read profile.
    profile_ = profile;
    basics_.port = ras::LocalizedText("Keyboard Port", "キーボードポート");
    basics_.deviceDescription = "Tallyra, T460KB Korvane Keylock";
    basics_.deviceName = "Korvane Keylock";
    basics_.capPowerReporting = 0;
}

StatisticsSpec CKeylock::StatisticsBlock() const {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = ras::LocalizedText("", "キーロック");
    spec.eventSource = kEventSource;
    spec.moduleName = kEventSource;
    return spec;
}

long CKeylock::OnOpened() {
    wedge::ApplyNumLockRule(profile_.ignoreNumlock);
    wedge::ChannelSettings settings;
    settings.trace = LineTrace();
    settings.commandByteDelay = profile_.commandByteDelay;
    channel_ = channels_(settings);
    // Without a channel the open fails.
    if (!channel_) return OPOS_E_FAILURE;

    // Without its command mutex the keylock opens all the same; it then sends nothing, since a
    // command must never meet another sender's on the keyboard.
    commandMutex_ = std::make_unique<wedge::CommandMutex>();
    firmwareBlock_ = wedge::FirmwareBlockMapping::Open();
    objects_ = std::make_unique<keylock::KeylockMachineObjects>();
    signals_ = std::make_unique<keylock::KeylockSignals>();
    // Any named object or signal that could not be made fails the open.
    if (!objects_->Valid() || !signals_->Valid()) return OPOS_E_FAILURE;
    {
        // Seeds this instance's position from the shared section while holding the machine-wide
        // position mutex, then the local lock, so neither kind of writer changes it mid-copy.
        platform::MutexHold hold(objects_->positionMutex.Get());
        std::lock_guard<std::mutex> position(signals_->positionLock);
        signals_->keyPosition = SharedSection().keyPosition.load();
    }
    // The callback runs on the position thread and captures this, so position_ has to be reset
    // before the object goes; OnClosing resets it first.
    position_ = std::make_unique<keylock::PositionThread>(
        *signals_, *objects_, commandMutex_->Handle(), profile_.peekIntervalMs, MethodTrace(),
        [this](uint32_t position) { QueueStatusUpdate(static_cast<int32_t>(position)); });
    const keylock::PositionThread::StartResult started = position_->Start();
    // Only these two start results fail the open; any other lets it go on.
    if (started == keylock::PositionThread::StartResult::kNoHook ||
        started == keylock::PositionThread::StartResult::kNoThread) {
        return OPOS_E_FAILURE;
    }
    // The new owner learns the position from the keyboard.
    if (position_->Owner()) GetKeyPosition();
    return OPOS_SUCCESS;
}

void CKeylock::OnClosing() {
    position_.reset();  // an owner hands the hook over on its way out
    // Signals and objects are released only after the thread that uses them has gone.
    signals_.reset();
    objects_.reset();
    firmwareBlock_.reset();
    commandMutex_.reset();
    channel_.reset();
}

long CKeylock::EnableDevice(bool, bool) {
    return OPOS_SUCCESS;  // enabling asks the keyboard for nothing
}

int32_t CKeylock::CheckHealthInternal() {
    checkHealthText_ = "Internal HCheck: Successful";
    return OPOS_SUCCESS;
}

std::optional<long> CKeylock::GetNumber(long index) {
    switch (index) {
        case kKeyPosition:
            // Before opening or after closing there are no signals, and KeyPosition reads as
            // kPositionNormal.
            if (!signals_) return static_cast<long>(keylock::kPositionNormal);
            // On the NT family each read while enabled asks the keyboard.
            if (deviceEnabled_ && wedge::IsNtPlatform()) return static_cast<long>(GetKeyPosition());
            // Elsewhere, or while disabled, the last position the position thread stored, with no
            // keyboard query.
            return static_cast<long>(signals_->Position());
        case kPositionCount:
            return static_cast<long>(keylock::kPositionCount);
        default:
            // Other indexes are not this object's; nullopt leaves them to the caller.
            return std::nullopt;
    }
}

bool CKeylock::LowLevelHook() const {
    // InstallKeylockHook writes this flag into the shared section, so every instance sees which
    // kind of hook is installed.
    return SharedSection().lowLevel.load() == 1;
}

// ---------------------------------------------------------------------------------------------
// The keyboard

long CKeylock::SendKeyboardCommand(int32_t n) {
    // An n without a command byte returns OPOS_E_ILLEGAL without touching the channel; a missing
    // channel or a send that reports not sent gives OPOS_E_FAILURE.
    const std::optional<uint8_t> byte = wedge::KeylockCommandByte(n);
    if (!byte) return OPOS_E_ILLEGAL;
    return channel_ && channel_->Send(*byte).Sent() ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

// The query mutex allows one position query at a time across processes. A command lock that cannot
// be taken only skips the send: the wait still runs, and the stored position is returned.
uint32_t CKeylock::GetKeyPosition() {
    keylock::KeylockSignals& signals = *signals_;
    KeylockSection& section = SharedSection();
    const CTraceChannel& trace = MethodTrace();
    platform::MutexHold query(objects_->queryMutex.Get());
    wedge::CommandLock command(*commandMutex_);
    ::ResetEvent(signals.answer.Get());  // an answer left from a method that has ended
    signals.requestFlag = true;
    // Both request flags are up before the command goes out, so an answer that comes at once
    // already finds them.
    section.positionRequest = 1;
    if (command.Held()) SendKeyboardCommand(keylock::kCommandKeyPosition);
    trace.WriteString("LWat", "Bgin", 1, static_cast<int32_t>(signals.Position()));
    {
        // The keeper lives only for the loop, so the messages it took are posted back before the
        // flags drop and acknowledge is set.
        keylock::KeyMessageKeeper keeper(!LowLevelHook());
        // Up to kPositionQueryPasses passes of kPositionQueryPassMs each; each pass first pumps
        // one keyboard message so a plain hook on this thread can run.
        for (uint32_t pass = 0; pass < keylock::kPositionQueryPasses; ++pass) {
            keeper.TakeOne();
            if (platform::WaitForHandle(Clock(), signals.answer.Get(), keylock::kPositionQueryPassMs)) break;
        }
    }
    section.positionRequest = 0;
    signals.requestFlag = false;
    ::SetEvent(signals.acknowledge.Get());
    const uint32_t position = signals.Position();
    trace.WriteString("LWat", "End", 1, static_cast<int32_t>(position));
    return position;
}

long CKeylock::WaitForKeylockChange(long keyPosition, long timeout) {
    CMethodTrace trace(MethodTrace(), kWaitForKeylockChange, keyPosition, timeout);
    resultCodeExtended_ = 0;
    // Not open means no signals, and kPositionNormal is what CheckWaitCall is given.
    const uint32_t stored = signals_ ? signals_->Position() : keylock::kPositionNormal;
    // A code from CheckWaitCall ends the call here, before the signals are dereferenced below.
    if (const std::optional<int32_t> at = keylock::CheckWaitCall(opened_, deviceEnabled_, keyPosition, stored)) {
        return trace.Exit(SetResultCode(*at, "WaitForKeylockChange"));
    }
    keylock::KeylockSignals& signals = *signals_;
    // positionLock is held while the plan and the wait are built from one position reading, and
    // released before the blocking loop so the position thread can store new positions.
    std::unique_lock<std::mutex> position(signals.positionLock);
    // PlanWait either answers at once or gives a pass count, each pass lasting one peek interval.
    const keylock::WaitPlan plan = keylock::PlanWait(keyPosition, signals.keyPosition, timeout, profile_.peekIntervalMs);
    // If every pass times out, the result stays OPOS_E_TIMEOUT.
    long result = OPOS_E_TIMEOUT;
    if (plan.answer) {
        result = *plan.answer;
    } else {
        ::ResetEvent(signals.answer.Get());  // an answer left from a method that has ended
        // The flag goes up while the lock is still held, before any position change can be stored.
        signals.waitingFlag = true;
        keylock::KeylockWait wait(keyPosition, signals.keyPosition);
        position.unlock();
        MethodTrace().WriteString("LWat", "Bgin", 1, static_cast<int32_t>(stored));
        keylock::KeyMessageKeeper keeper(!LowLevelHook());
        for (uint64_t pass = 0; pass < plan.passes; ++pass) {
            keeper.TakeOne();
            // Index 0 is the answer event and 1 the power-fail event, so WAIT_OBJECT_0 means the
            // position thread answered.
            const DWORD woken = platform::WaitForAny(Clock(), {signals.answer.Get(), PowerFailEvent()},
                                                     profile_.peekIntervalMs);
            MethodTrace().WriteString("LWat", "WFSO", 1, static_cast<int32_t>(woken));
            // A timed-out pass goes on to the next, which pumps one more message.
            if (woken == WAIT_TIMEOUT) continue;
            if (woken != WAIT_OBJECT_0) {
                result = OPOS_E_FAILURE;  // power failure, or a wait that cannot be made
                break;
            }
            {
                std::lock_guard<std::mutex> hold(signals.positionLock);
                // OnAnswer decides under the lock whether the stored position ends the wait;
                // nullopt keeps waiting.
                if (const std::optional<int32_t> done = wait.OnAnswer(signals.keyPosition)) {
                    result = *done;
                    break;
                }
            }
            // Acknowledged only once seen: an acknowledgement at every pass would free a position
            // thread whose answer is not taken yet, and that thread, finding the wait still on,
            // would drop the status update of the change that ends it.
            ::SetEvent(signals.acknowledge.Get());
        }
        // The keeper, declared in this block, posts its messages back after the flag has dropped.
        signals.waitingFlag = false;
    }
    // Still owned only when the plan answered at once.
    if (position.owns_lock()) position.unlock();
    ::SetEvent(signals.acknowledge.Get());
    MethodTrace().WriteString("LWat", "End", 1, static_cast<int32_t>(signals.Position()));
    return trace.Exit(SetResultCode(result, "WaitForKeylockChange"), GetResultCodeExtended());
}

// ---------------------------------------------------------------------------------------------
// DirectIO

std::optional<long> CKeylock::DirectIOCommand(long command, long* data, BSTR* /*text*/) {
    // RouteDirectIO picks the kind of request from the command number.
    const keylock::DirectIORoute route = keylock::RouteDirectIO(command);
    switch (route.kind) {
        case keylock::DirectIORoute::Kind::kFirmwareVersion:
            return FirmwareVersion(data);
        case keylock::DirectIORoute::Kind::kKeyboardCommand: {
            wedge::CommandLock lock(*commandMutex_);
            // Never a command sent beside another sender's.
            if (!lock.Held()) return OPOS_E_FAILURE;
            // Any send failure, an unknown n or a channel fault, is reported here as
            // OPOS_E_ILLEGAL.
            return SendKeyboardCommand(command) == OPOS_SUCCESS ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
        }
        case keylock::DirectIORoute::Kind::kIllegal:
            break;
    }
    return OPOS_E_ILLEGAL;
}

long CKeylock::FirmwareVersion(long* data) {
    if (!firmwareBlock_) return OPOS_E_FAILURE;
    // The block's mutex stays held for the whole resolution, as the sources require.
    wedge::FirmwareBlockMapping::Hold block(*firmwareBlock_);
    if (!block.Held()) return OPOS_E_FAILURE;
    // Cleared so that only this resolution's keyboard query counts; a command lock it could not
    // take fails the call rather than reporting no hardware.
    commandLockFailed_ = false;
    KeylockFirmwareSources sources(block, SharedSection(), [this] { return AskKeyboardFirmware(); });
    const wedge::FirmwareResolution resolution = wedge::ResolveFirmware(profile_.firmware, sources);
    if (commandLockFailed_) return OPOS_E_FAILURE;
    MethodTrace().Write(wedge::FirmwareOriginTag(resolution.origin),
                        TracePair(resolution.firmware.keyboardType, resolution.firmware.firmwareVersion));
    // Unknown firmware, or firmware with no version number, gives OPOS_E_NOHARDWARE, logged as an
    // error event when the log is open.
    const std::optional<int32_t> number =
        resolution.Known() ? keylock::FirmwareVersionNumber(resolution.firmware) : std::nullopt;
    if (!number) {
        if (Ras().IsOpened()) {
            Ras().ReportEvent(kEventLogLevel, EVENTLOG_ERROR_TYPE, kEventNoAnswer, 0, nullptr, 0, nullptr);
        }
        return OPOS_E_NOHARDWARE;
    }
    // data may be null; the call still succeeds.
    if (data != nullptr) *data = *number;
    return OPOS_SUCCESS;
}

std::optional<wedge::KeyboardFirmware> CKeylock::AskKeyboardFirmware() {
    wedge::CommandLock command(*commandMutex_);
    if (!command.Held()) {
        commandLockFailed_ = true;
        return std::nullopt;
    }
    keylock::KeylockSignals& signals = *signals_;
    KeylockSection& section = SharedSection();
    // The parser and answer fields are cleared before the answer event is reset and the mode
    // raised, so each query starts from an empty parse.
    section.parser = wedge::FirmwareAnswerParser{};
    section.firmwareAnswer = 0;
    section.firmwareMajor = 0;
    section.firmwareMinor = 0;
    ::ResetEvent(signals.answer.Get());
    section.firmwareMode = 1;
    signals.firmwareRequest = true;
    bool answered = false;
    // A send that fails skips the wait, so answered stays false.
    if (SendKeyboardCommand(keylock::kCommandFirmwareVersion) == OPOS_SUCCESS) {
        // The hook runs on the position thread, which answers: this thread takes none of its
        // messages meanwhile.
        answered = platform::WaitForHandle(Clock(), signals.answer.Get(), wedge::DetectTimeoutMs(profile_.detectTimeout));
    }
    // Both requests are dropped before the parser's held keys are settled.
    signals.firmwareRequest = false;
    section.firmwareMode = 0;
    // The keys held for an answer that did not complete are the application's.
    for (const wedge::SettledKey& key : section.parser.Finish()) {
        if (key.owner == wedge::KeyOwner::kApplication) section.keptKeys.Push(key.key);
    }
    section.firmwareAnswer = 0;
    // Kept keys are retyped only after firmwareMode has been cleared.
    keylock::TypeKeptKeys(section);
    const wedge::KeyboardFirmware learned{section.firmwareMajor.load(), section.firmwareMinor.load()};
    // An answer must have come in time and the learned pair be known; otherwise nullopt, and
    // ResolveFirmware decides what follows.
    if (!answered || !learned.Known()) return std::nullopt;
    return learned;
}
