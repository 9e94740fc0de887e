/*
 * Runs the MSR service object built into the keyboard on top of the shared service framework. Open
 * creates the keyboard command channel, its command mutex, the firmware block mapping and two
 * handles, and Close releases them. Claim (OpenLine) starts the receive thread, installs the
 * shared keyboard hook, resolves the keyboard's firmware and refuses a reader that firmware does
 * not fit; Release (CloseLine) stops the thread and removes the hook. The receive thread polls the
 * hook's shared section, takes one block at a time under the block-taker mutex, parses it and
 * queues a swipe record, and the event thread hands each record to DeliverCard. Switching the
 * reader on or off and changing TracksToRead reach the keyboard as single command bytes, sent
 * under the command mutex.
 */
#include "services/wedge/msr/Msr.h"

#include <cstring>
#include <functional>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/ClaimRules.h"
#include "framework/events/core/EventMask.h"
#include "framework/ras/EventText.h"
#include "framework/ras/core/RasText.h"
#include "platform/win32/Locks.h"
#include "services/wedge/channel/core/BuildNames.h"
#include "services/wedge/channel/core/KeyboardCommands.h"
#include "services/wedge/channel/core/FirmwareResolution.h"
#include "services/wedge/msr/CardDelivery.h"
#include "services/wedge/msr/core/KeyCollector.h"

// {63208BB0-33DD-11CF-A800-0020AF9EBB73}
const CLSID CLSID_MSR = {0x63208bb0, 0x33dd, 0x11cf, {0xa8, 0x00, 0x00, 0x20, 0xaf, 0x9e, 0xbb, 0x73}};

namespace {

// Serves as both the event source and the module name of the statistics block.
constexpr char kEventSource[] = "MsrService";
constexpr char kServiceObjectDescription[] =
    "OPOS MSR Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";

// Event-log entries of the library's message table.
constexpr DWORD kMessageInvalidTrackOnly = 0x4000006A;
constexpr DWORD kMessageNotConnected = 0xC000006B;
// The levels LogEvent passes to the RAS log: the not-connected and read errors use the first, a
// refused TracksToRead value the second.
constexpr long kLevelError = 1;
constexpr long kLevelInformation = 2;
constexpr uint32_t kNoWantedTrack = 0x6F000000;

using Properties = msr::ReaderProperties;

// The MSR's places for the keyboard firmware: the block (its mutex held by the caller), the cache in
// the hook's section, and the keyboard, asked through the hook.
class MsrFirmwareSources final : public wedge::FirmwareSources {
  public:
    using Ask = std::function<std::optional<wedge::KeyboardFirmware>()>;
    // Holds references only, so it must not outlive the block's hold, which lives on
    // ResolveFirmware's stack.
    MsrFirmwareSources(wedge::FirmwareBlockMapping::Hold& block, msr::HookSection& section, Ask ask)
        : block_(block), section_(section), ask_(std::move(ask)) {}

    wedge::KeyboardFirmware ReadBlock() override { return block_.Read(); }
    void WriteBlock(const wedge::KeyboardFirmware& firmware) override { block_.Write(firmware); }
    // The cache is two fields of the hook's shared section, so what one process writes there every
    // other process loading the library reads.
    wedge::KeyboardFirmware ReadCache() override { return {section_.keyboardType, section_.firmwareVersion}; }
    void WriteCache(const wedge::KeyboardFirmware& firmware) override {
        section_.keyboardType = firmware.keyboardType;
        section_.firmwareVersion = firmware.firmwareVersion;
    }
    std::optional<wedge::KeyboardFirmware> AskKeyboard() override { return ask_(); }

  private:
    wedge::FirmwareBlockMapping::Hold& block_;
    msr::HookSection& section_;
    Ask ask_;
};

// Builds the framework traits of this class, with kServiceObjectVersion as the reported version.
ServiceTraits MsrTraits() {
    ServiceTraits traits;
    traits.profileClass = "MSR";
    traits.eventMask = kMaskInputDevices;
    traits.delivery.holdsInput = true;
    traits.serviceObjectVersion = CMSR::kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.inputClass = true;
    traits.releaseBusyWhileDelivering = true;
    traits.releaseUnopenedResult = OPOS_E_ILLEGAL;  // Release tests the claim only
    return traits;
}

}  // namespace

// The table is built once, on the first call, from the common methods plus ClearInput.
const platform::DispatchTable<CMSR>& CMSR::Dispatch() {
    using C = CMSR;
    static const platform::DispatchTable<C> table{CommonDispatch<C>(),
                                                  {platform::DispMethod<C>(L"ClearInput", &C::ClearInput)}};
    return table;
}

// Delegates with a default-constructed environment.
CMSR::CMSR() : CMSR(ServiceEnvironment{}) {}

CMSR::CMSR(ServiceEnvironment environment) : CServiceObject(MsrTraits(), std::move(environment)) {}

CMSR::~CMSR() {
    // A still-opened object is closed here, so its threads and handles do not outlive it.
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CMSR::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    // The profile reader is told whether the system's ANSI code page is the Japanese one.
    profile_ = msr::ReadMsrProfile(key, ::GetACP() == ras::kJapaneseCodePage);
    basics_.port = ras::LocalizedText("Keyboard Port", "キーボードポート");
    basics_.deviceDescription = "Tallyra T380MC, T385MC Korvane MSR";
    basics_.deviceName = "Korvane MSR";
    basics_.capPowerReporting = 0;
    basics_.traceEnable = profile_.traceEnable;
    basics_.traceTick = profile_.traceTick;
    basics_.traceSeparate = profile_.traceSeparate;
}

StatisticsSpec CMSR::StatisticsBlock() const {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = ras::LocalizedText("Magnetic Stripe Reader", "磁気ストライプリーダ");
    // The statistics block takes names of one width, blank-padded.
    for (const char* name : msr::kCounterNames) {
        // resize pads a short name with blanks up to kCounterNameLength and cuts a longer one to
        // that width.
        std::string padded(name);
        padded.resize(ras::kCounterNameLength, ' ');
        spec.counters.push_back(padded);
    }
    spec.eventSource = kEventSource;
    spec.moduleName = kEventSource;
    return spec;
}

long CMSR::OnOpened() {
    wedge::ApplyNumLockRule(profile_.ignoreNumlock);
    wedge::ChannelSettings settings;
    settings.trace = MethodTrace();
    settings.commandByteDelay = profile_.commandByteDelay;
    channel_ = wedge::KeyboardChannel::Open(settings);
    // A failed channel ends the open before any of the other resources is made.
    if (!channel_) return OPOS_E_FAILURE;
    commandMutex_ = std::make_unique<wedge::CommandMutex>();
    firmwareBlock_ = wedge::FirmwareBlockMapping::Open();
    detect_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    blockTaker_.Reset(
        ::CreateMutexW(nullptr, FALSE, wedge::BuildOwnName(L"Tallyra MSR Block Taker").c_str()));
    // A failure of any one of the four resources fails the open.
    if (!commandMutex_->Valid() || !firmwareBlock_ || !detect_.Valid() || !blockTaker_.Valid()) {
        return OPOS_E_FAILURE;
    }
    // Written into the shared section, so the hook in every process reads the same flag, and the
    // last opener's value stands.
    msr::SharedSection().ignoreKeyboardType = profile_.ignoreKeyboardType ? 1 : 0;

    // Each open starts the properties again from the profile's reader settings.
    properties_.Reset(profile_.reader);
    return OPOS_SUCCESS;
}

void CMSR::OnClosing() {
    // The hook and receive thread stop first, because the receive thread uses detect_ and
    // blockTaker_, which are released after them.
    CloseLine();
    detect_.Reset();
    blockTaker_.Reset();
    firmwareBlock_.reset();
    commandMutex_.reset();
    channel_.reset();
}

// ---------------------------------------------------------------------------------------------
// Claim and Release

std::string CMSR::ClaimMutexName() const {
    return PortClaimMutexName(ProfileName());
}

long CMSR::OpenLine() {
    if (!receiver_.Create([this](platform::WorkerThread& self) { ReceiveBlocks(self); },
                          THREAD_PRIORITY_ABOVE_NORMAL)) {
        return OPOS_E_FAILURE;
    }
    // The receive thread must already be running, because AskKeyboard waits on detect_, which only
    // that thread sets.
    receiver_.Resume();
    long result = hook_.Install(profile_.lowLevelHook, MethodTrace()) ? OPOS_SUCCESS : OPOS_E_FAILURE;
    // Firmware is resolved only once the hook is in, since the keyboard types its answer and the
    // hook reads it out of the input.
    if (result == OPOS_SUCCESS) result = ResolveFirmware();
    if (result == OPOS_SUCCESS &&
        !msr::FirmwareFitsReader(profile_.reader.typeCode, msr::SharedSection().firmwareVersion)) {
        result = OPOS_E_NOHARDWARE;
    }
    if (result != OPOS_SUCCESS) {
        // Any failure stops the receive thread and removes the hook before the result goes back.
        CloseLine();
        return result;
    }
    // Only keyboard types up to 2 get the option-on command, and its result is not checked.
    if (msr::SharedSection().keyboardType <= 2) SendCommand(wedge::kKeyboardOptionOn);
    return OPOS_SUCCESS;
}

void CMSR::CloseLine() {
    receiver_.Stop();
    hook_.Remove(MethodTrace());
}

long CMSR::ResolveFirmware() {
    wedge::FirmwareBlockMapping::Hold block(*firmwareBlock_);
    // When the block's mutex cannot be held, Claim succeeds without resolving the firmware.
    if (!block.Held()) return OPOS_SUCCESS;
    MsrFirmwareSources sources(block, msr::SharedSection(), [this] { return AskKeyboard(); });
    const wedge::FirmwareResolution resolution =
        wedge::ResolveFirmware({profile_.keyboardType, profile_.firmwareVersion}, sources);
    MethodTrace().Write(wedge::FirmwareOriginTag(resolution.origin),
                        static_cast<int32_t>(resolution.firmware.keyboardType),
                        static_cast<int32_t>(resolution.firmware.firmwareVersion));
    // A firmware that could not be learned from any source logs the not-connected entry and fails
    // Claim with OPOS_E_NOHARDWARE.
    if (resolution.Known()) return OPOS_SUCCESS;
    LogEvent(kLevelError, EVENTLOG_ERROR_TYPE, kMessageNotConnected, 0);
    return OPOS_E_NOHARDWARE;
}

// The keyboard answers the firmware request by typing; the hook reads the answer out of the input
// and hands back the user's keys it held meanwhile, which are posted again.
std::optional<wedge::KeyboardFirmware> CMSR::AskKeyboard() {
    msr::HookSection& section = msr::SharedSection();
    // The command lock is held for the whole exchange, so no other command reaches the keyboard
    // between the request and its answer.
    wedge::CommandLock lock(*commandMutex_);
    msr::BeginFirmwareRequest(section);
    ::ResetEvent(detect_.Get());
    channel_->Send(wedge::kFirmwareRequest);
    const bool answered = wedge::WaitForDetection(detect_.Get(), profile_.detectTimeout, Clock());
    // The user's keys held during the request are posted again even when the wait timed out.
    msr::PostApplicationKeys(msr::EndFirmwareRequest(section));
    const wedge::KeyboardFirmware learned{section.keyboardType, section.firmwareVersion};
    // A value comes back only when the answer arrived in time and gave a known firmware.
    if (!answered || !learned.Known()) return std::nullopt;
    return learned;
}

// ---------------------------------------------------------------------------------------------
// The reader in the keyboard

long CMSR::SendCommand(uint8_t command) {
    wedge::CommandLock lock(*commandMutex_);
    // The result depends only on whether the channel reports the byte as sent.
    return channel_->Send(command).Sent() ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

uint8_t CMSR::EnableByte() const {
    return wedge::ReaderEnableByte(static_cast<uint32_t>(profile_.reader.typeCode),
                                   properties_.TracksToRead(), msr::SharedSection().firmwareVersion);
}

long CMSR::EnableDevice(bool enable, bool /*onWorker*/) {
    // Disabling always reports success: the disable command's result is ignored.
    if (!enable) {
        SendCommand(wedge::kReaderDisable);  // a reader that stays on only types swipes nobody takes
        return OPOS_SUCCESS;
    }
    return SendCommand(EnableByte());
}

long CMSR::SetTracksToRead(long value) {
    // The value is checked against the reader's type code; a refused value logs an information
    // entry and changes nothing.
    if (!msr::TracksToReadAllowed(value, profile_.reader.typeCode)) {
        LogEvent(kLevelInformation, EVENTLOG_INFORMATION_TYPE, kMessageInvalidTrackOnly, 0);
        return OPOS_E_ILLEGAL;
    }
    properties_.SetTracksToRead(value);
    // A reader that is enabled gets the new enable byte at once; otherwise the stored value takes
    // effect at the next enable.
    if (GetDeviceEnabled()) return SendCommand(EnableByte());
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Properties and CheckHealth

int32_t CMSR::CheckHealthInternal() {
    checkHealthText_ = "Internal HCheck: Successful";
    return OPOS_SUCCESS;
}

std::optional<long> CMSR::GetNumber(long index) {
    return properties_.GetNumber(index, IsOpened());
}

std::optional<std::string> CMSR::GetString(long index) {
    return properties_.GetString(index);
}

std::optional<long> CMSR::SetNumber(long index, long value) {
    // std::nullopt is returned for an index this class does not handle.
    switch (index) {
        case Properties::kDecodeData:
        case Properties::kParseDecodeData:
            // Decoding and TracksToRead need the device claimed and enabled, and a failed check
            // returns the framework's result code; ErrorReportingType needs neither.
            if (!CheckClaimedEnabled("SetPropertyNumber")) return GetResultCode();
            properties_.SetDecoding(index, value);
            return OPOS_SUCCESS;
        case Properties::kTracksToRead:
            if (!CheckClaimedEnabled("SetPropertyNumber")) return GetResultCode();
            return SetTracksToRead(value);
        case Properties::kErrorReportingType:
            return properties_.SetErrorReportingType(value);
        default:
            return std::nullopt;
    }
}

void CMSR::LogEvent(long level, WORD type, DWORD eventId, uint32_t data) {
    if (!Ras().IsOpened()) return;
    // A zero data value attaches no bytes; a nonzero one, such as 5, attaches its 4 bytes.
    Ras().ReportEvent(level, type, eventId, data != 0 ? sizeof data : 0, data != 0 ? &data : nullptr, 0,
                      nullptr);
}

// ---------------------------------------------------------------------------------------------
// Receive thread

void CMSR::ReceiveBlocks(platform::WorkerThread& self) {
    msr::HookSection& section = msr::SharedSection();
    uint8_t block[msr::kBlockCapacity];
    const DWORD period = static_cast<DWORD>(profile_.peekInterval);
    // Each wait that times out is one poll, so a peekInterval of 50 polls about every 50 ms; the
    // stop event ends the loop.
    while (::WaitForSingleObject(self.StopEvent(), period) == WAIT_TIMEOUT) {
        size_t n = 0;
        {
            platform::MutexHold taker(blockTaker_.Get());
            // A round in which the mutex is not held takes no block, so a block goes to only one
            // of two claimants.
            if (taker.Held()) n = msr::TakeReadyBlock(section, block, sizeof block);
        }
        if (n != 0) {
            MethodTrace().Write("IRcv", static_cast<int32_t>(n), static_cast<int32_t>(section.headerTick),
                                static_cast<int32_t>(section.endTick));
            ParseTrackBlock(block, n);
            // Clears the card's bytes from the buffer instead of leaving them until the next block
            // overwrites them.
            std::memset(block, 0, sizeof block);
        }
        // The firmware answer is checked on every poll, with or without a block.
        if (msr::FirmwareAnswered(section)) ::SetEvent(detect_.Get());
    }
    MethodTrace().Write("IEnd");
}

void CMSR::ParseTrackBlock(const uint8_t* block, size_t size) {
    // Every block counts as a read, even one that is dropped next because the device is disabled.
    if (Ras().IsOpened()) Ras().IncrementCounter(msr::counter::kReads);
    if (!GetDeviceEnabled()) return;
    const int32_t tracksToRead = properties_.TracksToRead();
    const msr::ParsedSwipe swipe = msr::ParseTrackBlock(block, size, tracksToRead, profile_.reader);
    for (const msr::TrackEntry& entry : swipe.entries) {
        // The first byte is traced only when the entry's offset lies inside the block; 0 is traced
        // otherwise.
        const int32_t first = entry.offset < size ? block[entry.offset] : 0;
        MethodTrace().Write("ILen", entry.id, static_cast<int32_t>(entry.length), first);
    }
    if (const std::optional<uint32_t> data = swipe.ReadErrorLogData()) {
        LogEvent(kLevelError, EVENTLOG_ERROR_TYPE, msr::kReadErrorMessage, *data);
    }
    // A swipe without a wanted track queues no record and counts no error.
    if (!swipe.HasWantedTrack()) return;
    // Missing results stay 0, so a swipe with one checked track traces 0 for the other two.
    int32_t results[msr::kMaxTrackEntries] = {};
    for (size_t i = 0; i < swipe.checked.size() && i < msr::kMaxTrackEntries; ++i)
        results[i] = swipe.checked[i].result;
    MethodTrace().Write("IErr", results[0], results[1], results[2]);
    for (int32_t counter : swipe.ErrorCounters()) {
        if (Ras().IsOpened()) Ras().IncrementCounter(counter);
    }

    std::unique_ptr<msr::CMSRDataRecord> record = msr::MakeSwipeRecord(swipe);
    const bool counted =
        msr::PrepareForQueue(*record, properties_.ErrorReportingType(), profile_.reader.versionBehavior);
    // The queue counts data records; an error record that keeps good tracks counts too below 1003.
    if (record->countedAsData) {
        Window().IncrementDataCount();
        // With AutoDisable, a counted data record disables the device from the worker (onWorker
        // true) right after it is counted.
        if (counted && GetAutoDisable() && GetDeviceEnabled()) SetDeviceEnabled(false, true);
    }
    QueueEvent(std::move(record));
}

// ---------------------------------------------------------------------------------------------
// Delivery (event thread)

void CMSR::Deliver(CEventRecord& record) {
    // An error card without a good track leaves the last card's texts readable.
    if (!msr::DeliverCard(
            record, properties_, Window(), [this](int32_t state) { SetState(state); }, false)) {
        Window().FireEvent(record);
    }
}
