#include "services/portprinter/PortPrinter.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "framework/events/core/EventMask.h"
#include "framework/events/core/TraceHook.h"
#include "framework/portclient/core/BindingRules.h"
#include "framework/registry/RegUty.h"
#include "platform/win32/ClockWait.h"
#include "platform/win32/Strings.h"
#include "services/portprinter/PrinterPortCalls.h"
#include "services/portprinter/core/PortPrinterProperties.h"

// {2402EE34-F48D-11D1-A42D-0020AFA49D5A}
const CLSID CLSID_PortPrinter = {
    0x2402ee34, 0xf48d, 0x11d1, {0xa4, 0x2d, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};
// {2402EE37-F48D-11D1-A42D-0020AFA49D5A}
const CLSID CLSID_PortPrinterCallback = {
    0x2402ee37, 0xf48d, 0x11d1, {0xa4, 0x2d, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};

namespace portprinter {

namespace {

namespace prop = opos::property;

constexpr char kServiceObjectDescription[] =
    "OPOS POSPrinter Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
constexpr char kProfileRoot[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\";

// Output results that are printer notices of the line, and the answer when none is left.
constexpr long kNoticePrinterReset = 198;
constexpr long kNoOutputResult = 199;

constexpr int32_t kJapaneseCharacterSet = 932;
constexpr int32_t kErrorResponseRetry = 11;
constexpr int32_t kErrorResponseClear = 12;
constexpr int32_t kAllSyncClasses =
    job::kSynchronous | job::kImmediate | job::kDirect | job::kClear | job::kSetting;
// How often a synchronous caller looks whether the port server can still answer (real time).
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

constexpr long kStatusIdle = 1001;  // FlagWhenIdle's StatusUpdate
constexpr uint32_t kEnableWaitMs = 7500;
constexpr uint32_t kNotReadyPauseMs = 50;
constexpr int kOfflineChecks = 40;

ServiceTraits PortPrinterTraits() {
    ServiceTraits traits;
    traits.profileClass = "POSPrinter";
    traits.eventMask = kMaskOutputDevices;
    traits.delivery.kinds =
        (1 << kEventDirectIO) | (1 << kEventError) | (1 << kEventOutputComplete) | (1 << kEventStatusUpdate);
    traits.serviceObjectVersion = CPOSPrinter::kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.releaseKeepsEvents = true;
    return traits;
}

PortServerTraits PrinterPortTraits(const char* progId) {
    PortServerTraits traits;
    traits.progId = progId;
    traits.program = CSOIFDriver::Program::kPrinterPort;
    traits.unit = kUnitPrinter;
    traits.threadCallsPortServer = true;
    // SOIF Claim's answer is not Claim's: the claim mutex decided.
    traits.claimFailedResult = OPOS_SUCCESS;
    traits.threadFollowsPower = false;
    traits.lineReadyLimitMs = kEnableWaitMs;
    return traits;
}

}  // namespace

const platform::DispatchTable<CPOSPrinter>& CPOSPrinter::Dispatch() {
    using C = CPOSPrinter;
    static const platform::DispatchTable<C> table{
        CommonDispatchWith<C>({platform::DispMethod<C>(L"SetPropertyString", &C::SetPropertyStringRefused)}),
        {
            platform::DispMethod<C>(L"ClearOutput", &C::ClearOutput),
            platform::DispMethod<C>(L"PrintNormal", &C::PrintNormal),
            platform::DispMethod<C>(L"PrintTwoNormal", &C::PrintTwoNormal),
            platform::DispMethod<C>(L"PrintImmediate", &C::PrintImmediate),
            platform::DispMethod<C>(L"BeginInsertion", &C::BeginInsertion),
            platform::DispMethod<C>(L"EndInsertion", &C::EndInsertion),
            platform::DispMethod<C>(L"BeginRemoval", &C::BeginRemoval),
            platform::DispMethod<C>(L"EndRemoval", &C::EndRemoval),
            platform::DispMethod<C>(L"CutPaper", &C::CutPaper),
            platform::DispMethod<C>(L"RotatePrint", &C::RotatePrint),
            platform::DispMethod<C>(L"PrintBarCode", &C::PrintBarCode),
            platform::DispMethod<C>(L"PrintBitmap", &C::PrintBitmap),
            platform::DispMethod<C>(L"SetBitmap", &C::SetBitmap),
            platform::DispMethod<C>(L"SetLogo", &C::SetLogo),
            platform::DispMethod<C>(L"TransactionPrint", &C::TransactionPrint),
            platform::DispMethod<C>(L"ValidateData", &C::ValidateData),
        }};
    return table;
}

CPOSPrinter::CPOSPrinter() : CPOSPrinter(ServiceEnvironment{}, kPortServerProgId) {}

CPOSPrinter::CPOSPrinter(ServiceEnvironment environment, const char* portProgId)
    : CPortServerService(PortPrinterTraits(), PrinterPortTraits(portProgId), std::move(environment)) {
    // Before OpenService the class answers CapPowerReporting 2; the profile's 1 takes over at open.
    power_.Reset(2);
}

CPOSPrinter::~CPOSPrinter() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CPOSPrinter::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    CRegUty receipt;
    receipt.Open(HKEY_LOCAL_MACHINE, ReceiptProfileKey().c_str(), KEY_READ);
    profile_ = ReadPortPrinterProfile(key, receipt);
    ansiCodePage_ = ::GetACP();
    basics_.port = profile_.port;
    basics_.deviceDescription = DeviceDescriptionOf(profile_.px620);
    basics_.deviceName = DeviceNameOf(profile_.px620);
    basics_.capPowerReporting = 1;
    basics_.traceEnable = profile_.traceEnable;
    basics_.traceSeparate = profile_.traceSeparate;
    basics_.traceTick = profile_.traceTick;
    peekIntervalMs_ = 100;
}

std::string CPOSPrinter::ReceiptProfileKey() const {
    return kProfileRoot + ProfileName() + "\\Receipt";
}

std::string CPOSPrinter::ClaimMutexName() const {
    return PortObject("Claim");
}

long CPOSPrinter::OnBound() {
    const int32_t client = Soif().GetPropertyNumber(kSoifClientNumber);
    outputResult_.Reset(
        ::CreateEventA(nullptr, TRUE, FALSE, (PortObject("PRT") + "_" + std::to_string(client)).c_str()));
    prtChange_.Reset(::CreateEventA(nullptr, TRUE, FALSE, PortObject("PrtChange").c_str()));
    if (!outputResult_.Valid() || !prtChange_.Valid()) return OPOS_E_FAILURE;
    // Bound anew after a port server went, the printer keeps the settings the application made (they
    // go out again with the next initialisation); only the output in hand is lost.
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        status_ = PrinterStatus(
            {profile_.coverSensor, profile_.receipt.emptySensor, profile_.receipt.nearEndSensor});
        setUp_.StartAfresh();
        setUp_.SetUpLost();
    }
    resetInProgress_ = false;
    busySeen_ = false;
    outputError_.Discard();
    currentOutputId_ = 0;
    syncJobs_.Reset();
    responses_.Clear();
    PurgeJobLists();
    rotationState_ = 1;
    transactionState_ = 12;
    // No picture is known before the claim reads what the printer keeps.
    SetStoredBitmaps({});
    // Events wait while the device is disabled.
    Events()->SetEnabled(false);
    return OPOS_SUCCESS;
}

void CPOSPrinter::OnSessionStart() {
    firstEnable_ = true;
    mapMode_ = kMapModeDots;
    asyncMode_ = false;
    flagWhenIdle_ = false;
    rotateSpecial_ = 1;
    std::lock_guard<std::mutex> hold(stateLock_);
    // Every line property reads 0 until the first enable reads the profile's.
    lines_ = ReceiptLines{};
    lines_.lineHeight = 0;
    settings_ = PrinterSettings{};
    settings_.px620 = profile_.px620;
    errorLevel_ = 1;
    errorStation_ = 0;
    errorString_.clear();
    outputId_ = 1;
}

long CPOSPrinter::OnPortClaimed() {
    // Another application may have stored or deleted pictures since this one was opened.
    ReadStoredBitmaps();
    return OPOS_SUCCESS;
}

void CPOSPrinter::OnUnbinding() {
    responses_.Clear();
    prtChange_.Reset();
    outputResult_.Reset();
}

void CPOSPrinter::OnReleasing() {
    DiscardOutput();
}

// ---------------------------------------------------------------------------------------------
// Properties

std::optional<long> CPOSPrinter::GetNumber(long index) {
    namespace pp = property;
    if (const std::optional<int32_t> capability = CapabilityNumber(index, profile_)) return *capability;
    std::lock_guard<std::mutex> hold(stateLock_);
    switch (index) {
        case prop::kOutputId:
            return outputId_;
        case pp::kAsyncMode:
            return asyncMode_ ? 1 : 0;
        case pp::kCharacterSet:
            return settings_.characterSet;
        case pp::kCoverOpen:
            return status_.coverOpen() ? 1 : 0;
        case pp::kErrorStation:
            return errorStation_;
        case pp::kFlagWhenIdle:
            return flagWhenIdle_ ? 1 : 0;
        case pp::kMapMode:
            return mapMode_;
        case pp::kRecEmpty:
            return status_.recEmpty() ? 1 : 0;
        case pp::kRecLetterQuality:
            return lines_.letterQuality ? 1 : 0;
        case pp::kRecLineChars:
            return lines_.lineChars;
        case pp::kRecLineHeight:
            return DotsToMapMode(lines_.lineHeight, mapMode_);
        case pp::kRecLineSpacing:
            return DotsToMapMode(lines_.lineSpacing, mapMode_);
        case pp::kRecLinesToPaperCut:
            return lines_.linesToPaperCut;
        case pp::kRecLineWidth:
            return DotsToMapMode(lines_.lineWidth, mapMode_);
        case pp::kRecNearEnd:
            return status_.recNearEnd() ? 1 : 0;
        case pp::kRecSidewaysMaxChars:
            return lines_.sidewaysMaxChars;
        case pp::kRecSidewaysMaxLines:
            return lines_.sidewaysMaxLines;
        case pp::kErrorLevel:
            return errorLevel_;
        case pp::kRotateSpecial:
            return rotateSpecial_;
        default:
            // The journal's and slip's line properties.
            return std::nullopt;
    }
}

std::optional<std::string> CPOSPrinter::GetString(long index) {
    if (index == property::kErrorString) {
        std::lock_guard<std::mutex> hold(stateLock_);
        return errorString_;
    }
    return ProfileString(index, profile_);
}

std::optional<long> CPOSPrinter::SetNumber(long index, long value) {
    namespace pp = property;
    const SetterRow* row = FindPortPrinterSetter(index);
    if (row == nullptr) return std::nullopt;
    const int32_t allowed = CheckSetter(*row);
    if (allowed != OPOS_SUCCESS) return allowed;
    switch (index) {
        case pp::kAsyncMode:
            asyncMode_ = value != 0;
            return OPOS_SUCCESS;
        case pp::kCharacterSet:
            return SetCharacterSet(value);
        case pp::kFlagWhenIdle:
            // Already idle: the application hears so at once.
            if (value != 0 && GetState() == opos::kStateIdle && deviceEnabled_) {
                flagWhenIdle_ = false;
                QueueStatusUpdate(kStatusIdle);
            } else {
                flagWhenIdle_ = value != 0;
            }
            return OPOS_SUCCESS;
        case pp::kJrnLineChars:
        case pp::kSlpLineChars:
            return OPOS_E_ILLEGAL;
        case pp::kMapMode:
            if (!IsMapMode(value)) return OPOS_E_ILLEGAL;
            mapMode_ = value;
            return OPOS_SUCCESS;
        case pp::kRecLetterQuality:
            return SetRecLetterQuality(value);
        case pp::kRecLineChars:
            return SetRecLineChars(value);
        case pp::kRecLineSpacing:
            return SetRecLineSpacing(value);
        case pp::kRotateSpecial:
            if (value != 1 && (value < 257 || value > 259)) return OPOS_E_ILLEGAL;
            rotateSpecial_ = value;
            return OPOS_SUCCESS;
        default:
            // The letter quality, height and spacing of the journal and slip, and RecLineHeight.
            return OPOS_SUCCESS;
    }
}

// ---------------------------------------------------------------------------------------------
// CheckHealth

int32_t CPOSPrinter::CheckHealthInternal() {
    if (GetState() == opos::kStateBusy || outputError_.Pending()) return OPOS_E_BUSY;
    const int32_t answer = Soif().CheckHealth(opos::kHealthInternal);
    ReportException("CheckHealth", Soif());
    checkHealthText_ = answer == OPOS_SUCCESS ? "Internal HCheck: Successful" : "Internal HCheck: Fail";
    return answer;
}

int32_t CPOSPrinter::CheckHealthExternal() {
    if (GetState() == opos::kStateBusy || outputError_.Pending()) return OPOS_E_BUSY;
    return CPortServerService::CheckHealthExternal();
}

int32_t CPOSPrinter::CheckHealthInteractive() {
    if (GetState() == opos::kStateBusy || outputError_.Pending()) return OPOS_E_BUSY;
    return CPortServerService::CheckHealthInteractive();
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled

long CPOSPrinter::BeforePortEnable(bool enable, CSOIFDriver& /*soif*/) {
    if (!enable || !IsLineEventSet(BusyEvent())) return OPOS_SUCCESS;
    // A printer still busy (with its start, say) is waited for; one that stays busy is enabled all
    // the same and initialised later by the output thread.
    const portclient::LineReadiness busy = portclient::WaitForLineReady(
        Clock(), [this] { return IsPowerFailed(); }, [this] { return !IsLineEventSet(BusyEvent()); },
        kEnableWaitMs);
    return busy == portclient::LineReadiness::kPowerFailed ? OPOS_E_NOHARDWARE : OPOS_SUCCESS;
}

long CPOSPrinter::OnPortEnabled(CSOIFDriver& soif) {
    PrinterSettingLock::Hold setting = settingLock_.TakeForCaller(kSettingLockPatience);
    if (!setting) return OPOS_E_BUSY;
    // The enable's own steps queue StatusUpdates and run the readiness check: both need the flag.
    // It is set under the lock: the output thread's idle set-up starts once it sees the flag, and
    // set before, that set-up could go ahead of the enable's own.
    deviceEnabled_ = true;
    if (firstEnable_.exchange(false)) {
        CRegUty receipt;
        receipt.Open(HKEY_LOCAL_MACHINE, ReceiptProfileKey().c_str(), KEY_READ);
        const ReceiptLines lines = ReadReceiptLineSettings(receipt, ReceiptModelOf(profile_));
        std::lock_guard<std::mutex> hold(stateLock_);
        lines_ = lines;
        settings_.fontIndex = lines.fontIndex;
        settings_.printMode = lines.fontB ? 1 : 0;
        settings_.characterSet = DefaultCharacterSet(profile_.characterSets, ansiCodePage_);
        barCodeTables_ =
            BarCodeTablesFor(profile_.px620, profile_.korvaneCustom != 0, lines.lineChars, lines.lineWidth);
    }
    WithSetUp([](PrinterSetUp& s) {
        s.StartAfresh();
        s.Enabling();
    });
    if (!outputError_.Pending()) {
        // The enable starts afresh: a transaction or a rotation left open is given up, with what
        // it collected, and the initialisation prints upright.
        PurgeJobLists();
        rotationState_ = 1;
        transactionState_ = 12;
        // A failure leaves the initialisation to the output thread; the enable goes on.
        if (!IsLineEventSet(BusyEvent()) && InitializePrinter(false) == OPOS_SUCCESS)
            WithSetUp([](PrinterSetUp& s) { s.Sent(); });
    }
    ReadInitialStatus(soif);
    setting.Release();

    if (profile_.px620) {
        for (int check = 0; check < kOfflineChecks; ++check) {
            {
                std::lock_guard<std::mutex> hold(stateLock_);
                if (!status_.offline()) break;
            }
            if (IsPowerFailed()) {
                // Undone like every other failed enable: the caller switches the document off.
                deviceEnabled_ = false;
                return OPOS_E_NOHARDWARE;
            }
            Clock().Sleep(kNotReadyPauseMs);
        }
    }
    return OPOS_SUCCESS;
}

void CPOSPrinter::AfterPortEnable(bool enabled, CSOIFDriver& /*soif*/) {
    Events()->SetEnabled(enabled);
}

bool CPOSPrinter::ReadyAtEnable() {
    // The enable's own steps may have looked at the line before PowerState left 2000; from 2001 the
    // readiness check starts again as ready and reports 2004 itself when the printer is not. The
    // output thread looks too: had its look come between the restart and this one, it would have
    // reported the loss and left this look the 0 of a later one, and 2001 would follow the 2004.
    return CheckPrinterReady(true) == OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// The printer's state

bool CPOSPrinter::IsLineEventSet(HANDLE event) const {
    return event != nullptr && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

SetUpConditions CPOSPrinter::SetUpNow() const {
    SetUpConditions conditions;
    conditions.enabled = deviceEnabled_;
    conditions.resetInProgress = resetInProgress_;
    conditions.errorPending = outputError_.Pending();
    conditions.busy = IsLineEventSet(BusyEvent());
    return conditions;
}

long CPOSPrinter::CheckPrinterReady(bool afresh) {
    LineSignals signals;
    signals.notExist = IsLineEventSet(NotExistEvent());
    signals.powerFail = IsPowerFailed();
    signals.busy = IsLineEventSet(BusyEvent());
    signals.cts = IsLineEventSet(CtsEvent());
    const bool enabled = deviceEnabled_;
    const bool resetting = resetInProgress_;
    const PrinterSetUp::Readiness readiness = WithSetUp([&](PrinterSetUp& s) {
        if (afresh) s.RestartReadinessCheck();
        signals.offline = status_.offline();
        return s.CheckReady(signals, enabled, resetting);
    });
    if (readiness.report == PrinterSetUp::Report::kLost) {
        SetState(opos::kStateError);
        ReportDeviceLost();
    } else if (readiness.report == PrinterSetUp::Report::kBack) {
        SetState(opos::kStateIdle);
        ReportDeviceBack();
    }
    if (readiness.pause) Clock().Sleep(kNotReadyPauseMs);
    return readiness.result;
}

long CPOSPrinter::InitializePrinter(bool fromOutputThread, bool asInternalJob) {
    Bytes bytes;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        settings_.lineSpacing = lines_.lineSpacing;
        settings_.letterQuality = lines_.letterQuality;
        settings_.upsideDown = rotationState_ == 259;
        bytes = InitialisationBytes(settings_);
        const Bytes stored = StoredBitmapDefinitionLocked();
        bytes.insert(bytes.end(), stored.begin(), stored.end());
    }
    const bool internal = fromOutputThread || asInternalJob;
    return SendToPort(kReceipt, internal ? job::kAsynchronous | job::kInternal : job::kSetting, bytes, false,
                      fromOutputThread);
}

void CPOSPrinter::InitializeBeforeOutput(int32_t flags) {
    const SetUpConditions now = SetUpNow();
    if (!WithSetUp([&](PrinterSetUp& s) { return s.BeforeJob(flags, now); })) return;
    const PrinterSettingLock::Hold setting = settingLock_.TryTake();
    if (!setting || !WithSetUp([](PrinterSetUp& s) { return s.NeedsSetUp(); })) return;
    WithSetUp([](PrinterSetUp& s) { s.SendingOwnSetUp(); });
    if (InitializePrinter(false, true) != OPOS_SUCCESS)
        WithSetUp([](PrinterSetUp& s) { s.OwnSetUpReported(false); });
}

void CPOSPrinter::AwaitOwnSetUp(int32_t flags) {
    // Bounded: a result that never comes leaves the answer to the port server.
    portclient::WaitForLineReady(
        Clock(), [this] { return IsPowerFailed(); },
        [this, flags] {
            return IsBindingLost() || !WithSetUp([flags](PrinterSetUp& s) { return s.HoldsJob(flags); });
        },
        kEnableWaitMs);
}

long CPOSPrinter::SendToPort(int32_t station, int32_t flags, const uint8_t* data, size_t length,
                             bool addPrefix, bool fromOutputThread) {
    const long ready = CheckPrinterReady();
    if (ready != OPOS_SUCCESS) return ready;
    // A synchronous print or setting would queue behind the failed output, which waits for the
    // application's answer to its ErrorEvent (perhaps from this very handler): busy, at once.
    if ((flags & (job::kSynchronous | job::kSetting)) != 0 && outputError_.Outstanding()) return OPOS_E_BUSY;
    InitializeBeforeOutput(flags);
    if (!fromOutputThread) AwaitOwnSetUp(flags);
    // The service's own set-up is no output of the application's: it does not make the device busy.
    if ((flags & job::kInternal) == 0) SetState(opos::kStateBusy);
    if ((flags & (job::kRotated | job::kTransaction)) == 0) flags |= job::kLast;
    const std::optional<SyncClass> syncClass = SyncClassOf(flags);
    std::mutex* outputLock = nullptr;
    if (syncClass == SyncClass::kPrint) outputLock = &printLock_;
    if (syncClass == SyncClass::kImmediate) outputLock = &immediateLock_;
    if (syncClass == SyncClass::kDirect) outputLock = &directLock_;
    if (syncClass == SyncClass::kClear) outputLock = &clearLock_;
    std::unique_lock<std::mutex> held;
    if (outputLock != nullptr) {
        held = std::unique_lock<std::mutex>(*outputLock, std::try_to_lock);
        if (!held.owns_lock()) return OPOS_E_BUSY;
    }
    // A synchronous job's OutputID is its caller's number: its result is matched by it.
    int32_t outputId = 0;
    const int32_t jobClass = JobClass(flags);
    if (jobClass == job::kAsynchronous) {
        std::lock_guard<std::mutex> hold(stateLock_);
        outputId_ = NextOutputId(outputId_);
        outputId = outputId_;
    } else if (jobClass == (job::kAsynchronous | job::kRotated) ||
               jobClass == (job::kAsynchronous | job::kTransaction)) {
        outputId = currentOutputId_;
    }
    // Each call builds its own string: the output thread and the application's thread send at once.
    Bytes prefixed;
    if (addPrefix) {
        prefixed = SelectPrinter();
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            const Bytes normal = NormalState(settings_);
            prefixed.insert(prefixed.end(), normal.begin(), normal.end());
        }
        prefixed.insert(prefixed.end(), data, data + length);
        data = prefixed.data();
        length = prefixed.size();
    }
    if (length > static_cast<size_t>(INT32_MAX)) return OPOS_E_FAILURE;
    if (syncClass) outputId = syncJobs_.Open(*syncClass);
    CSOIFDriver& soif = Soif(fromOutputThread);
    const long written =
        soif.WritePort(kUnitPrinter, static_cast<int32_t>(length), data, outputId, flags, station);
    ReportException("WritePort", soif);
    if (!syncClass) return written;
    if (written != OPOS_SUCCESS) syncJobs_.Withdraw(*syncClass);
    return WaitForResult(written, *syncClass);
}

long CPOSPrinter::QueueOrSend(int32_t station, const Bytes& data, const Bytes& data2, int32_t flags,
                              bool collect) {
    const int32_t target = station == kReceipt ? kReceipt : kStationOther;
    if (!collect) return SendToPort(target, flags, data, true, false);
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        NormalState(settings_);
    }
    JobRecord record{data, data2, 0, flags, station};
    ((flags & job::kRotated) != 0 ? rotationJobs_ : transactionJobs_).Append(std::move(record));
    return OPOS_SUCCESS;
}

long CPOSPrinter::WaitForResult(long writeCode, SyncClass syncClass) {
    if (writeCode == OPOS_SUCCESS) {
        // The port server reports every job it accepted; a port server gone answers nothing more.
        const JobOutcome outcome = syncJobs_.Wait(syncClass, kWaitSlice, [this] { return !IsBindingLost(); });
        resultCodeExtended_ = outcome.extended;
        const long result = outcome.result;
        const bool cleared = result == OPOS_E_FAILURE && outcome.extended == kExtendedCleared;
        if (result == OPOS_SUCCESS || result == OPOS_E_TIMEOUT || result == OPOS_E_BUSY || cleared) {
            if (Soif().GetPropertyNumber(kSoifOpenOutputs) == 0) SetState(opos::kStateIdle);
        } else {
            SetState(opos::kStateError);
        }
        return result;
    }
    if (writeCode == OPOS_E_FAILURE || writeCode == OPOS_E_EXTENDED) {
        resultCodeExtended_ = Soif().GetPropertyNumber(kSoifExtended);
    }
    RefreshPrinterStatus(false);
    if (Soif().GetPropertyNumber(kSoifOpenOutputs) == 0) SetState(opos::kStateIdle);
    return writeCode;
}

void CPOSPrinter::ReleaseWaiters(int32_t classBits, int32_t extended) {
    syncJobs_.Release(classBits, JobOutcome{OPOS_E_FAILURE, extended});
}

int32_t CPOSPrinter::PurgeJobLists() {
    return rotationJobs_.Purge() | transactionJobs_.Purge() | sendJobs_.Purge();
}

void CPOSPrinter::DiscardOutput() {
    PurgeJobLists();
    rotationState_ = 1;
    transactionState_ = 12;
    // Every caller still waiting is released, whether or not its job was kept in a list here: the
    // port server drops its jobs too, and what it still reports for them matches no later job.
    ReleaseWaiters(kAllSyncClasses, kExtendedCleared);
    Events()->RemoveKinds(1 << kEventError);
    outputError_.Discard();
}

Bytes CPOSPrinter::ClearBytes() const {
    Bytes bytes = SelectPrinter();
    const Bytes clear =
        profile_.px620 ? Bytes{0x10, 0x05, 0x02, 0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08}
                       : Bytes{0x10, 0x05, 0x02};
    bytes.insert(bytes.end(), clear.begin(), clear.end());
    return bytes;
}

void CPOSPrinter::QueueStatusUpdates(const std::vector<int32_t>& updates) {
    for (int32_t update : updates) QueueStatusUpdate(update);
}

void CPOSPrinter::ReadInitialStatus(CSOIFDriver& soif) {
    const uint32_t word = static_cast<uint32_t>(soif.GetPropertyNumber(kSoifStatusWord));
    std::vector<int32_t> updates;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        updates = status_.ReadInitial(word);
    }
    QueueStatusUpdates(updates);
}

void CPOSPrinter::RefreshPrinterStatus(bool fromOutputThread) {
    const uint32_t word = static_cast<uint32_t>(Soif(fromOutputThread).GetPropertyNumber(kSoifStatusWord));
    if (!DecodeStatusWord(word)) return;
    std::vector<int32_t> updates;
    bool recovered = false;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        updates = status_.Refresh(word);
        recovered = status_.HasRecovered(lastErrorExtended_);
        if (recovered) {
            lastErrorExtended_ = 0;
            errorLevel_ = 1;
            errorString_.clear();
        }
    }
    if (recovered && GetState() == opos::kStateError) SetState(opos::kStateIdle);
    QueueStatusUpdates(updates);
}

// ---------------------------------------------------------------------------------------------
// The output thread

std::vector<HANDLE> CPOSPrinter::OwnHandles() const {
    // The custom variant follows the printer's status before its results.
    std::vector<HANDLE> handles = {outputResult_.Get(), prtChange_.Get(), responses_.Event()};
    if (profile_.korvaneCustom != 0) std::swap(handles[0], handles[1]);
    // Busy stays set while the printer is busy: the thread wakes when it comes, and leaves it out
    // of its waits until it has gone.
    if (busySeen_ && !IsLineEventSet(BusyEvent())) busySeen_ = false;
    if (!busySeen_) handles.push_back(BusyEvent());
    return handles;
}

void CPOSPrinter::OnOwnHandle(size_t index) {
    if (index == 2) {
        AnswerError();
        return;
    }
    if (index == 3) {
        // For the power state.
        busySeen_ = true;
        CheckPrinterReady();
        return;
    }
    const bool custom = profile_.korvaneCustom != 0;
    const bool outputResult = index == (custom ? 1 : 0);
    // Reset before the word is read: a change the port server reports meanwhile wakes the thread
    // again instead of being lost.
    ::ResetEvent(prtChange_.Get());
    if (outputResult && !custom) ProcessOutputResult();
    if (deviceEnabled_) RefreshPrinterStatus(true);
    if (outputResult && custom) ProcessOutputResult();
}

void CPOSPrinter::ProcessOutputResult() {
    CSOIFDriver& soif = Soif(true);
    long flags = 0, result = 0, extended = 0, outputId = 0, station = 0;
    const long answer = soif.GetOutputResult(&flags, &result, &extended, &outputId, &station);
    if (answer != kNoOutputResult) ReportException("GetOutputResult", soif);
    if (answer == kNoticePrinterReset) {
        // The printer started again (switched off and on, or reset by itself) with its own font,
        // code table and spacing, however it was set up before.
        WithSetUp([](PrinterSetUp& s) { s.SetUpLost(); });
        return;
    }
    if (answer != OPOS_SUCCESS) {
        // The port server resets the event once nothing is left; a binding gone bad must not spin.
        if (answer != kNoOutputResult) Clock().Sleep(peekIntervalMs_);
        return;
    }
    const int32_t jobFlags = static_cast<int32_t>(flags);
    if ((jobFlags & job::kAsynchronous) == 0) {
        const std::optional<SyncClass> syncClass = SyncClassOf(jobFlags);
        if (!syncClass) return;
        // The caller takes ResultCode and ResultCodeExtended from the outcome; the error properties
        // are a synchronous job's only when it is this caller's.
        if (syncJobs_.Complete(*syncClass, static_cast<int32_t>(outputId),
                               JobOutcome{static_cast<int32_t>(result), static_cast<int32_t>(extended)}) &&
            (jobFlags & job::kInternal) == 0) {
            std::lock_guard<std::mutex> hold(stateLock_);
            errorLevel_ = 1;
            errorString_.clear();
        }
        return;
    }
    if ((jobFlags & job::kInternal) != 0) {
        // The output thread's initialisation. One the port server discarded (ClearOutput) did not
        // fail: it is wanted again, and neither the port server nor the state hears of it.
        const bool succeeded = result == OPOS_SUCCESS;
        const bool failed = !succeeded && !(result == OPOS_E_FAILURE && extended == kExtendedCleared);
        if (failed) {
            soif.SOErrorResponse(kErrorResponseClear, 0);
            ReportException("SOErrorResponse", soif);
        }
        WithSetUp([&](PrinterSetUp& s) { s.OwnSetUpReported(succeeded); });
        if (failed) SetState(opos::kStateError);
        return;
    }
    const bool cleared = result == OPOS_E_FAILURE && extended == kExtendedCleared;
    if (result != OPOS_SUCCESS && !cleared) {
        SetState(opos::kStateError);
        outputError_.Failed(static_cast<int32_t>(outputId));
        SetErrorProperties(static_cast<int32_t>(result), static_cast<int32_t>(extended));
        NewErrorEvent(static_cast<int32_t>(result), static_cast<int32_t>(extended));
        return;
    }
    if (result == OPOS_SUCCESS && (jobFlags & job::kLast) != 0) {
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            errorLevel_ = 1;
            errorString_.clear();
        }
        QueueOutputComplete(static_cast<int32_t>(outputId));
    }
    if (soif.GetPropertyNumber(kSoifOpenOutputs) == 0) {
        SetState(opos::kStateIdle);
        if (flagWhenIdle_.exchange(false)) QueueStatusUpdate(kStatusIdle);
    }
}

void CPOSPrinter::OnBindingLost() {
    ReleaseWaiters(kAllSyncClasses, 0);
}

void CPOSPrinter::SetErrorProperties(int32_t result, int32_t extended) {
    const OutputErrorText text = OutputErrorOf(result, extended);
    std::lock_guard<std::mutex> hold(stateLock_);
    const bool japanese = settings_.characterSet == kJapaneseCharacterSet;
    errorStation_ = kReceipt;
    lastErrorExtended_ = extended;
    errorLevel_ = text.level;
    errorString_ =
        japanese ? platform::AnsiFromWide(platform::WideFromUtf8(text.japaneseUtf8)) : text.english;
}

void CPOSPrinter::NewErrorEvent(int32_t result, int32_t extended) {
    QueueEvent(MakeOutputErrorRecord(result, extended));
}

void CPOSPrinter::QueueOutputComplete(int32_t outputId) {
    auto record = std::make_unique<COutputCompleteEventRecord>();
    record->value = outputId;
    QueueEvent(std::move(record));
}

void CPOSPrinter::Deliver(CEventRecord& record) {
    if (record.kind != kEventError) {
        Window().FireEvent(record);
        return;
    }
    auto& error = static_cast<CErrorEventRecord&>(record);
    SetState(opos::kStateError);
    outputError_.Delivering();
    Window().FireEvent(error);
    if (outputError_.Answered()) SetState(opos::kStateError);
    auto answer = std::make_unique<CErrorEventRecord>();
    if (error.response == kErrorResponseClear) {
        sendJobs_.RemoveOutputAtHead(outputError_.FailedOutputId());
        answer->response = kErrorResponseClear;
        responses_.Push(std::move(answer));
        SetState(opos::kStateIdle);
        if (flagWhenIdle_.exchange(false)) QueueStatusUpdate(kStatusIdle);
        return;
    }
    // Retry, and any other answer: the port server sends the failed job again.
    SetState(opos::kStateBusy);
    answer->response = kErrorResponseRetry;
    responses_.Push(std::move(answer));
}

void CPOSPrinter::AnswerError() {
    std::unique_ptr<CEventRecord> taken = responses_.TakeFirst();
    if (!taken) return;
    CSOIFDriver& soif = Soif(true);
    soif.SOErrorResponse(static_cast<const CErrorEventRecord&>(*taken).response, 0);
    ReportException("SOErrorResponse", soif);
}

void CPOSPrinter::OnPortRecord(std::unique_ptr<CEventRecord> record) {
    // Of the port server's callbacks only DirectIO reaches the application.
    if (record->kind != kEventDirectIO) return;
    if (Soif(true).GetPropertyNumber(kSoifOpenOutputs) == 0) SetState(opos::kStateIdle);
    QueueEvent(std::move(record));
}

void CPOSPrinter::OnLineEvent() {
    if (CheckPrinterReady() != OPOS_SUCCESS) {
        WithSetUp([](PrinterSetUp& s) { s.SetUpLost(); });
        SetState(opos::kStateError);
    }
}

void CPOSPrinter::OnPeek() {
    if (deviceEnabled_) {
        CSOIFDriver& soif = Soif(true);
        const uint32_t word = static_cast<uint32_t>(soif.GetPropertyNumber(kSoifStatusWord));
        std::lock_guard<std::mutex> hold(stateLock_);
        status_.ReadOffline(word);
    } else if (syncJobs_.AnyWaiting()) {
        // Whether the port server can still answer the caller (a call that finds it gone says so).
        Soif(true).GetPropertyNumber(kSoifOpenOutputs);
    }
    const bool ready = CheckPrinterReady() == OPOS_SUCCESS;
    const SetUpConditions now = SetUpNow();
    if (!WithSetUp([&](PrinterSetUp& s) { return s.WhenIdle(ready, now); })) return;
    const PrinterSettingLock::Hold setting = settingLock_.TryTake();
    if (!setting) return;
    WithSetUp([](PrinterSetUp& s) { s.SendingOwnSetUp(); });
    if (InitializePrinter(true) == OPOS_SUCCESS) {
        SetState(opos::kStateIdle);
    } else {
        WithSetUp([](PrinterSetUp& s) { s.OwnSetUpReported(false); });
    }
}

}  // namespace portprinter
