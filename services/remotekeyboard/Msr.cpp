/*
 * Reads cards from the remote keyboard unit's magnetic stripe reader through the port server, with
 * the 53R device type fixed whatever the profile's Model says. On the port-server thread, OnFrame
 * takes the card blocks from a POData frame, ParseTrackFrame turns them into a data or error
 * record, and AfterCard turns the port server's DeviceEnabled back on for a card that left the
 * device enabled under AutoDisable without being counted. The event thread hands each queued
 * record to msr::DeliverCard. properties_ holds the reader's properties for the session, and its
 * TracksToRead goes to the port server at every binding and at every change.
 */
#include "services/remotekeyboard/Msr.h"

#include <utility>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventMask.h"
#include "framework/ras/core/RasText.h"
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"
#include "services/wedge/msr/CardDelivery.h"
#include "services/wedge/msr/core/SwipeParser.h"

// {183A5767-C0B3-11D0-8FB8-0020AFA49D5A}
const CLSID CLSID_RemoteMSR = {0x183a5767, 0xc0b3, 0x11d0, {0x8f, 0xb8, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};

namespace remotekbd {

namespace {

constexpr char kMsrDescription[] =
    "OPOS MSR Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";

// Event-log entries of the library's message table.
constexpr DWORD kMessageInvalidTrackOnly = 0x4000006A;
// The level passed first to Ras().ReportEvent through LogEvent: errors for read-error data from a
// card, information for a TracksToRead the reader cannot take.
constexpr long kLevelError = 1;
constexpr long kLevelInformation = 2;

using Properties = msr::ReaderProperties;

ServiceTraits MsrTraits() {
    ServiceTraits traits;
    traits.profileClass = "MSR";
    traits.eventMask = kMaskInputDevices;
    traits.delivery.holdsInput = true;
    traits.serviceObjectVersion = CMSR::kServiceObjectVersion;
    traits.serviceObjectDescription = kMsrDescription;
    traits.inputClass = true;
    traits.releaseBusyWhileDelivering = true;
    return traits;
}

PortServerTraits MsrPortTraits(const char* progId) {
    PortServerTraits traits = RemotePortTraits(CMSR::kUnit, progId);
    traits.threadFromOpen = false;
    // AfterCard runs on the port-server thread and sets the port server's DeviceEnabled, so that
    // thread does call the port server.
    traits.threadCallsPortServer = true;  // the DeviceEnabled messages after a card
    return traits;
}

}  // namespace

const platform::DispatchTable<CMSR>& CMSR::Dispatch() {
    using C = CMSR;
    static const platform::DispatchTable<C> table{CommonDispatch<C>(),
                                                  {platform::DispMethod<C>(L"ClearInput", &C::ClearInput)}};
    return table;
}

CMSR::CMSR() : CMSR(ServiceEnvironment{}, kPortServerProgId) {}

CMSR::CMSR(ServiceEnvironment environment, const char* portProgId)
    : CPortServerService(MsrTraits(), MsrPortTraits(portProgId), std::move(environment)) {
    basics_.deviceDescription = "Tallyra Q800 Korvane Remote POSKeyboard MSR";
    basics_.deviceName = "Korvane Remote POSKeyboard MSR";
}

CMSR::~CMSR() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CMSR::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    // The descriptions set at the end replace the ones the constructor set.
    remote_ = ReadRemoteProfile(key, basics_, "Brel53RMSR", false);
    peekIntervalMs_ = PeekIntervalFromProfile(key.GetLong("PeekInterval"), 10, 1000, 100);
    reader_.typeCode = msr::RemoteTypeCodeFromText(key.GetString("MSRType"));
    reader_.versionBehavior =
        msr::VersionBehaviorFromProfile(key.GetString("Version_Behavior"), std::nullopt);
    // The MSR is always the 53R family's, whatever Model says.
    basics_.deviceDescription = "Tallyra 53R/M/U POSKeyboard MSR";
    basics_.deviceName = "53R/M/U POSKeyboard MSR";
}

StatisticsSpec CMSR::StatisticsBlock() const {
    StatisticsSpec spec = RemoteStatistics("Magnetic Stripe Reader", "磁気ストライプリーダ");
    // The statistics block takes names of one width, blank-padded.
    for (const char* name : msr::kCounterNames) {
        // resize both pads and cuts: a 5-character name gets kCounterNameLength minus 5 blanks,
        // and a longer name is cut to kCounterNameLength.
        std::string padded(name);
        padded.resize(ras::kCounterNameLength, ' ');
        spec.counters.push_back(padded);
    }
    return spec;
}

int32_t CMSR::PortDeviceType() const {
    // Fixed, not remote_.deviceType, to match the 53R descriptions that ReadProfile sets.
    return kDeviceType53R;
}

void CMSR::OnSessionStart() {
    // Each session starts from the reader settings that ReadProfile read, so a choice from an
    // earlier session does not carry over.
    properties_.Reset(reader_);
}

// Every binding reads the tracks the application chose: all of them until it chooses.
long CMSR::OnBound() {
    // A rebound port server gets the current TracksToRead, so it reads the same tracks as the
    // binding it replaces.
    Soif().SetPropertyNumber(Properties::kTracksToRead, properties_.TracksToRead());
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Claim, Release and ClearInput

std::string CMSR::ClaimMutexName() const {
    return RemoteClaimMutexName(RemoteDevice::kMsr, Basics().port);
}

void CMSR::OnPortReleasing() {
    ClearPortServerInput();
}

long CMSR::ClearInput() {
    // The port server's input is cleared only while opened and claimed; otherwise that step counts
    // as success. The base ClearInput runs either way, and ClearInputAnswer combines both results.
    const long cleared = IsOpened() && GetClaimed() ? ClearPortServerInput() : OPOS_SUCCESS;
    const long result = CServiceObject::ClearInput();
    return ClearInputAnswer(result, cleared);
}

// ---------------------------------------------------------------------------------------------
// Properties and CheckHealth

int32_t CMSR::CheckHealthInternal() {
    return CheckHealthOfBinding();
}

std::optional<long> CMSR::GetNumber(long index) {
    return properties_.GetNumber(index, IsOpened());
}

std::optional<std::string> CMSR::GetString(long index) {
    return properties_.GetString(index);
}

std::optional<long> CMSR::SetNumber(long index, long value) {
    switch (index) {
        case Properties::kDecodeData:
        case Properties::kParseDecodeData:
            // On refusal, CheckClaimedEnabled has already set the result code that is returned.
            if (!CheckClaimedEnabled(index == Properties::kDecodeData ? "DecodeData" : "ParseDecodeData"))
                return GetResultCode();
            properties_.SetDecoding(index, value);
            return OPOS_SUCCESS;
        case Properties::kTracksToRead:
            if (!CheckClaimedEnabled("TracksToRead")) return GetResultCode();
            return SetTracksToRead(value);
        case Properties::kErrorReportingType:
            // Unlike the other writable properties here, ErrorReportingType needs no claim or
            // enable.
            return properties_.SetErrorReportingType(value);
        default:
            return std::nullopt;
    }
}

// The port server is told first: a TracksToRead it refuses leaves the property as the reader has it.
long CMSR::SetTracksToRead(long value) {
    // Starting at OPOS_E_ILLEGAL means a value the reader type lacks never reaches the port
    // server, and it is logged like a refusal.
    long answer = OPOS_E_ILLEGAL;
    if (msr::ReaderHasTracks(value, reader_.typeCode)) {
        answer = Soif().SetPropertyNumber(Properties::kTracksToRead, value);
        ReportException("TracksToRead", Soif());
    }
    if (answer == OPOS_SUCCESS) {
        properties_.SetTracksToRead(value);
    } else if (answer == OPOS_E_ILLEGAL) {
        LogEvent(kLevelInformation, EVENTLOG_INFORMATION_TYPE, kMessageInvalidTrackOnly, 0);
    }
    return answer;
}

void CMSR::LogEvent(long level, WORD type, DWORD eventId, uint32_t data) {
    if (!Ras().IsOpened()) return;
    // With data 0 no data bytes go to the event log.
    Ras().ReportEvent(level, type, eventId, data != 0 ? sizeof data : 0, data != 0 ? &data : nullptr, 0,
                      nullptr);
}

// ---------------------------------------------------------------------------------------------
// Cards (port-server thread)

void CMSR::OnFrame(const CPODataRecord& frame) {
    AfterCard(ParseTrackFrame(remotekeyboard::CardBlocksOf(frame.bytes.data(), frame.bytes.size())));
}

long CMSR::ParseTrackFrame(const remotekeyboard::CardBlocks& blocks) {
    // A card is counted as a read before the enabled check, so cards that come while disabled are
    // counted too.
    if (Ras().IsOpened()) Ras().IncrementCounter(msr::counter::kReads);
    if (!GetDeviceEnabled()) return OPOS_E_DISABLED;
    const remotekeyboard::CardRead card =
        remotekeyboard::ParseTrackFrame(blocks.blocks, blocks.length, properties_.TracksToRead(), reader_);
    MethodTrace().Write("ILen", card.lengthTrace[0], card.lengthTrace[1], card.lengthTrace[2]);
    const msr::ParsedSwipe& swipe = card.swipe;
    if (const std::optional<uint32_t> data = swipe.ReadErrorLogData()) {
        LogEvent(kLevelError, EVENTLOG_ERROR_TYPE, msr::kReadErrorMessage, *data);
    }
    // No event is queued. AfterCard then turns the port server's DeviceEnabled back on if
    // AutoDisable is set and the device is still enabled.
    if (!swipe.HasWantedTrack()) return OPOS_E_FAILURE;
    MethodTrace().Write("IErr", card.codeTrace[0], card.codeTrace[1], card.codeTrace[2]);
    for (int32_t counter : swipe.ErrorCounters()) {
        if (Ras().IsOpened()) Ras().IncrementCounter(counter);
    }

    // Whatever ErrorReportingType says, a card with a failed track is an error record.
    std::unique_ptr<msr::CMSRDataRecord> record = msr::MakeSwipeRecord(swipe);
    const bool counted = msr::CountsAsData(*record, reader_.versionBehavior);
    // Here only an error record that CountsAsData raises DataCount.
    record->countedAsData = counted && record->kind == kEventError;
    if (record->countedAsData) Window().IncrementDataCount();
    if (counted && GetAutoDisable() && GetDeviceEnabled()) SetDeviceEnabled(false, true);
    QueueEvent(std::move(record));
    // OPOS_E_NOEXIST marks a card queued but not counted, so AfterCard still re-enables the port
    // server's device under AutoDisable.
    return counted ? OPOS_SUCCESS : OPOS_E_NOEXIST;
}

void CMSR::AfterCard(long answer) {
    // A card that disabled the device has had its message; so has one that came while disabled.
    if (answer == OPOS_SUCCESS || !GetAutoDisable() || !GetDeviceEnabled()) return;
    CSOIFDriver& soif = Soif(true);
    soif.SetPropertyNumber(kSoifDeviceEnabled, 1);
    ReportException("DeviceEanbled", soif);
}

// ---------------------------------------------------------------------------------------------
// Delivery (event thread)

void CMSR::Deliver(CEventRecord& record) {
    // At track level an error card shows the tracks it read, none included.
    if (!msr::DeliverCard(
            record, properties_, Window(), [this](int32_t state) { SetState(state); }, true)) {
        // A record that DeliverCard does not take is fired as it stands.
        Window().FireEvent(record);
    }
}

}  // namespace remotekbd
