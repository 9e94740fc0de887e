/*
 * Power supply unit service object on the shared board link. It opens the link, configures the
 * board once per machine, exposes power status and warning timers as properties, and counts power
 * events for statistics. OnOpened creates the claim-abort event and the dump mutex before
 * StartLink. StartLink opens the link, starts the statistics thread, then either starts the board
 * as port owner or takes or builds the configuration in the shared block. The link's input thread
 * feeds PowerStatusStep, which updates status_ and queues status updates, while the elected
 * watcher thread drains the shared power event queue.
 */
#include "services/drawerpower/PowerSupply.h"

#include <utility>

#include "platform/win32/Strings.h"
#include "trace/TraceWriterApi.h"
#include "services/drawerpower/core/BoardCommands.h"
#include "services/drawerpower/core/DeviceClasses.h"
#include "services/drawerpower/core/DeviceProfileRules.h"
#include "services/drawerpower/core/EventTexts.h"
#include "services/drawerpower/core/PowerStatistics.h"
#include "services/drawerpower/core/PowerSupplyRules.h"

// The class id the library registers for the power supply unit.
const CLSID CLSID_PowerSupplyUnit = {
    0x9C1784A1, 0xB7F2, 0x11D0, {0x8B, 0x14, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

namespace {

using namespace drawerpower;
namespace prop = opos::property;

constexpr MethodTags kSoftPowerOffTags{"MPof", "mPof"};
constexpr MethodTags kSoftDumpTags{"MDmp", "mDmp"};

// The only DirectIO command this class handles itself.
constexpr long kSilentSoftDump = 0;

// Error, and any value outside the three cases, falls to the final return and maps to the error
// type.
WORD LogTypeOf(LogType type) {
    switch (type) {
        case LogType::kWarning:
            return EVENTLOG_WARNING_TYPE;
        case LogType::kInformation:
            return EVENTLOG_INFORMATION_TYPE;
        case LogType::kError:
            break;
    }
    return EVENTLOG_ERROR_TYPE;
}

// The common numbers the class does not have: they read 0.
bool IsAbsentNumber(long index) {
    switch (index) {
        case prop::kDataEventEnabled:
        case prop::kAutoDisable:
        case prop::kBinaryConversion:
        case prop::kDataCount:
        case prop::kPowerNotify:
        case prop::kPowerState:
        case prop::kCapPowerReporting:
            return true;
        default:
            return false;
    }
}

// A claim wait that ends otherwise than by the mutex or the abort event is a failure (111).
ServiceTraits PowerTraits() {
    ServiceTraits traits =
        BoardServiceTraits(kPowerProfileClass, kPowerServiceObjectVersion, kPowerServiceDescription);
    traits.claimWaitFailedResult = OPOS_E_FAILURE;
    return traits;
}

}  // namespace

const platform::DispatchTable<CPSU>& CPSU::Dispatch() {
    // Starts from the common entries and swaps in CPSU's own GetPropertyNumber, SetPropertyNumber
    // and Claim by name. Entries not matched keep the common handlers. It then appends the two
    // methods only this class has. The table is built once, in a static.
    static const platform::DispatchTable<CPSU> table = [] {
        std::vector<platform::DispatchEntry<CPSU>> entries = CommonDispatch<CPSU>();
        for (auto& entry : entries) {
            const std::wstring name = entry.name;
            if (name == L"GetPropertyNumber") {
                entry = platform::DispMethod<CPSU>(L"GetPropertyNumber", &CPSU::GetPropertyNumber);
            } else if (name == L"SetPropertyNumber") {
                entry = platform::DispMethod<CPSU>(L"SetPropertyNumber", &CPSU::SetPropertyNumber);
            } else if (name == L"Claim") {
                entry = platform::DispMethod<CPSU>(L"Claim", &CPSU::Claim);
            }
        }
        entries.push_back(platform::DispMethod<CPSU>(L"SoftPowerOff", &CPSU::SoftPowerOff));
        entries.push_back(platform::DispMethod<CPSU>(L"SoftDump", &CPSU::SoftDump));
        return platform::DispatchTable<CPSU>(std::move(entries));
    }();
    return table;
}

CPSU::CPSU() : CPSU(ServiceEnvironment{}) {}

// eventMask_ starts at the default here and is set again on each open.
CPSU::CPSU(ServiceEnvironment environment)
    : CBoardServiceObject(PowerTraits(), std::move(environment)), eventMask_(kDefaultEventMask) {}

CPSU::~CPSU() {
    // Runs the close path when the object is destroyed while still open.
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CPSU::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    // Power reporting capability is given as 0. Each warning timer goes through its own rule, and
    // whatever that rule returns is stored.
    ReadBoardBasics(key, kPowerDescription, kPowerDeviceName, 0);
    warnings_.fanAlarm = FanAlarmWarningRule(key.GetLong("Fan Alarm Warning Timer (sec)"));
    warnings_.batteryLow = BatteryLowWarningRule(key.GetLong("Battery Low Warning Timer (sec)"));
    warnings_.powerFail = PowerFailWarningRule(key.GetLong("Power Fail Warning Timer (sec)"));
}

StatisticsSpec CPSU::StatisticsBlock() const {
    return BoardStatistics(kPowerHandlerLabel, PowerCounterNames());
}

long CPSU::OnOpened() {
    // status_ and the event mask start over on every open.
    status_ = 1;
    eventMask_ = kDefaultEventMask;
    // The abort event is manual-reset and starts unsignalled, so Claim resets it itself. The dump
    // mutex is named, so SoftDump waits on every holder of that name. If either handle fails, the
    // open ends before any link exists.
    claimAbort_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    dumpMutex_ = platform::UniqueHandle(
        ::CreateMutexW(nullptr, FALSE, platform::WideFromAnsi(board_names::kDump).c_str()));
    if (!claimAbort_.Valid() || !dumpMutex_.Valid()) return OPOS_E_FAILURE;
    return StartLink();
}

long CPSU::StartLink() {
    // Held from the election to the end of the start-up or configuration.
    NamedLock watched;
    const long opened = OpenLink(BoardInstanceKind::kPower, 0, watched);
    if (opened != OPOS_SUCCESS) return opened;
    BoardShared& shared = link_->Shared();
    // This instance wakes on the power kind's wakeup and works on the power change event; when it
    // stops, the drawer kind's wakeup is set too. CountPowerEvents runs on each change, and
    // EndBatteryDrive runs when the watcher leaves.
    const long counting = StartStatistics(
        Watcher::kPower, {shared.PowerRasWakeup(), shared.DrawerRasWakeup(), shared.PowerChangeEvent()},
        [this] { CountPowerEvents(); }, [this] { EndBatteryDrive(); });
    if (counting != OPOS_SUCCESS) return counting;

    // The port owner writes the settings, starts the board and marks the PSU configured. A
    // non-owner takes the status from the shared block when another instance already configured
    // it, and otherwise configures the board itself.
    if (link_->IsOwner()) {
        StoreSharedSettings();
        const long started = link_->StartBoard();
        if (started != OPOS_SUCCESS) return started;
        shared.SetPSUConfigured();
        return OPOS_SUCCESS;
    }
    if (shared.PSUConfigured()) {
        status_ = ReportedPowerStatus(shared.PowerStatusWord(), shared.BoardType());
        return OPOS_SUCCESS;
    }
    return ConfigureBoard();
}

// Power save mode returns to 0, and the three warning times come from this instance's profile,
// overwriting the shared values.
void CPSU::StoreSharedSettings() {
    BoardShared& shared = link_->Shared();
    shared.SetPowerSaveMode(0);
    shared.SetWarningTime(WarningField::kPowerFail, warnings_.powerFail);
    shared.SetWarningTime(WarningField::kBatteryLow, warnings_.batteryLow);
    shared.SetWarningTime(WarningField::kFanAlarm, warnings_.fanAlarm);
}

long CPSU::ConfigureBoard() {
    BoardShared& shared = link_->Shared();
    // An absent PSU ends the open with OPOS_E_NOHARDWARE and an entry with no insertion.
    if (shared.PSUAbsent()) {
        ReportBoardEvent(Ras(), 1, EVENTLOG_ERROR_TYPE, kEventNoAnswer, nullptr, 0, nullptr);
        return OPOS_E_NOHARDWARE;
    }
    StoreSharedSettings();
    status_ = ReportedPowerStatus(shared.PowerStatusWord(), shared.BoardType());
    // Battery backup, ASB status and interrupt mask are sent in order, each only after the
    // previous one succeeded. The first failing result is logged with its code as raw data and
    // returned. PSUConfigured is set only after all three succeed.
    long result = link_->SetBatteryBackup(link_->BatterySetting());
    if (result == OPOS_SUCCESS) result = link_->GetASBStatus(false);
    if (result == OPOS_SUCCESS) result = link_->SetInterruptMask(kMaskAll);
    if (result != OPOS_SUCCESS) {
        const int32_t code = static_cast<int32_t>(result);
        ReportBoardEvent(Ras(), 2, EVENTLOG_ERROR_TYPE, kEventFailed, &code, sizeof(code),
                         "to set 3 FAN alarm mode");
        return result;
    }
    shared.SetPSUConfigured();
    return OPOS_SUCCESS;
}

void CPSU::OnClosing() {
    // The link and statistics threads stop before the abort event and dump mutex handles they use
    // are closed.
    CloseLink();
    claimAbort_.Reset();
    dumpMutex_.Reset();
}

// ---------------------------------------------------------------------------------------------
// Claim

long CPSU::Claim(long timeout) {
    // Result codes are cleared first; an object already claimed answers success without waiting
    // again.
    CMethodTrace trace(MethodTrace(), method_tags::kClaim, timeout);
    ClearResultCodes();
    // Before OpenService, or after Close, there is no mutex to wait for.
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Claim"));
    if (claimed_) return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
    ::ResetEvent(claimAbort_.Get());
    claimWaiting_ = true;
    // The abort event stands where the other classes wait for the power-fail event: 107 means it.
    const long waited =
        claim_.Claim(ClaimMutexName(), timeout, claimAbort_.Get(), traits_.claimWaitFailedResult);
    claimWaiting_ = false;
    long result = OPOS_SUCCESS;
    // A wait ended by the abort event is logged as a power alarm and answered as a failure. A
    // timeout stays a timeout. Any other result, including claimWaitFailedResult, becomes a
    // failure.
    switch (waited) {
        case OPOS_SUCCESS:
            break;
        case OPOS_E_NOHARDWARE:
            Report(2, EVENTLOG_ERROR_TYPE, kEventFailed, kClaimPowerAlarm);
            result = OPOS_E_FAILURE;
            break;
        case OPOS_E_TIMEOUT:
            Report(2, EVENTLOG_ERROR_TYPE, kEventTimeout, kGetClaimTimeout);
            result = OPOS_E_TIMEOUT;
            break;
        default:
            Report(2, EVENTLOG_ERROR_TYPE, kEventFailed, kGetClaimFailed);
            result = OPOS_E_FAILURE;
            break;
    }
    if (result != OPOS_SUCCESS) return trace.Exit(SetResultCode(result, "Claim"));
    claimed_ = true;
    Window().ResetDataCount();
    Events()->SetTransition(false);
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
}

void CPSU::ReportOpenFailure(OpenFailure failure) {
    // A second open of the same object logs a multiple-open error; any other failure logs the
    // control object connection failure.
    if (failure == OpenFailure::kAlreadyOpened) {
        Report(2, EVENTLOG_ERROR_TYPE, kEventErrorOccurred, kMultipleOpen);
    } else {
        Report(2, EVENTLOG_ERROR_TYPE, kEventFailed, kConnectControlObject);
    }
}

std::string CPSU::ClaimMutexName() const {
    return kPowerClaimMutex;
}

// Release and Close end the claim here.
void CPSU::CloseLine() {
    claim_.Release();
}

// ---------------------------------------------------------------------------------------------
// Properties

long CPSU::GetPropertyNumber(long index) {
    // Numbers the class lacks answer 0 under this class's own trace; all others go to the base.
    if (!IsAbsentNumber(index)) return CServiceObject::GetPropertyNumber(index);
    CMethodTrace trace(MethodTrace(), method_tags::kGetPropertyNumber, index);
    return trace.Exit(0);
}

// Returns nullopt before the link exists or for an index this class does not own, leaving it to
// the common handling. PowerSaveMode and the warning times come from the shared block, so they
// show settings made by any instance. PowerStatus combines status_, the shared last status and the
// event mask.
std::optional<long> CPSU::GetNumber(long index) {
    if (!link_) return std::nullopt;
    BoardShared& shared = link_->Shared();
    switch (index) {
        case psu_property::kEventMask:
            return static_cast<long>(eventMask_.load());
        case psu_property::kPowerSaveMode:
            return shared.PowerSaveMode();
        case psu_property::kPowerStatus:
            return static_cast<long>(
                PowerStatusProperty(status_, static_cast<uint32_t>(shared.LastPowerStatus()), eventMask_));
        case psu_property::kWarningTimeoutPF:
            return shared.WarningTime(WarningField::kPowerFail);
        case psu_property::kWarningTimeoutBL:
            return shared.WarningTime(WarningField::kBatteryLow);
        case psu_property::kWarningTimeoutFA:
            return shared.WarningTime(WarningField::kFanAlarm);
        default:
            return std::nullopt;
    }
}

void CPSU::SetPropertyNumber(long index, long value) {
    // DeviceEnabled and FreezeEvents keep the base behaviour and its own trace.
    if (index == prop::kDeviceEnabled || index == prop::kFreezeEvents) {
        CServiceObject::SetPropertyNumber(index, value);
        return;
    }
    CMethodTrace trace(MethodTrace(), method_tags::kSetPropertyNumber, index, value);
    resultCodeExtended_ = 0;
    // A number without a setter (PowerStatus, the common ones the class lacks) answers 0.
    long result = OPOS_SUCCESS;
    const PowerSetter* setter = FindPowerSetter(index);
    // Closed gives OPOS_E_CLOSED. A number with a setter is checked for enabled and claimed before
    // SetPowerNumber runs. The result code is named after the setter when there is one.
    if (!opened_) {
        result = OPOS_E_CLOSED;
    } else if (setter != nullptr) {
        result = CheckPowerSetter(*setter, deviceEnabled_, claimed_);
        if (result == OPOS_SUCCESS) result = SetPowerNumber(index, value);
    }
    SetResultCode(result, setter != nullptr ? setter->name : "SetPropertyNumber");
    trace.Exit(GetResultCode(), GetResultCodeExtended());
}

long CPSU::SetPowerNumber(long index, long value) {
    BoardShared& shared = link_->Shared();
    switch (index) {
        case psu_property::kEventMask: {
            // The event mask is checked against the board type and stored only in this instance.
            const long result = CheckEventMask(value, shared.BoardType());
            if (result == OPOS_SUCCESS) eventMask_ = static_cast<uint32_t>(value);
            return result;
        }
        case psu_property::kPowerSaveMode:
            return SetPowerSaveMode(value);
        case psu_property::kWarningTimeoutPF:
        case psu_property::kWarningTimeoutBL:
        // The warning timeouts go to the shared block and apply to every instance. Example:
        // WarningTimeoutBL passes CheckWarningTimeout, maps to kBatteryLow and is stored there.
        case psu_property::kWarningTimeoutFA: {
            const long result = CheckWarningTimeout(value);
            if (result != OPOS_SUCCESS) return result;
            const WarningField field = index == psu_property::kWarningTimeoutPF   ? WarningField::kPowerFail
                                       : index == psu_property::kWarningTimeoutBL ? WarningField::kBatteryLow
                                                                                  : WarningField::kFanAlarm;
            shared.SetWarningTime(field, value);
            return OPOS_SUCCESS;
        }
        default:
            return OPOS_E_ILLEGAL;
    }
}

long CPSU::SetPowerSaveMode(long mode) {
    const long checked = CheckPowerSaveMode(mode);
    if (checked != OPOS_SUCCESS) return checked;
    BoardShared& shared = link_->Shared();
    // The named lock is held from the comparison until the new mode is stored, so another instance
    // changing the mode waits. An unchanged mode sends nothing.
    NamedLock lock = shared.LockPowerSaveMode();
    if (shared.PowerSaveMode() == mode) return OPOS_SUCCESS;
    // The command carries the link's battery setting adjusted for the mode, with one reset and
    // retry when the profile allows. Any failure becomes OPOS_E_FAILURE and leaves the shared mode
    // unchanged.
    const long sent = SendWithReset(
        [this, mode] { return link_->SetBatteryBackup(PowerSaveSetting(link_->BatterySetting(), mode)); });
    if (sent != OPOS_SUCCESS) return OPOS_E_FAILURE;
    shared.SetPowerSaveMode(mode);
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// SoftPowerOff, SoftDump and DirectIO

long CPSU::SoftPowerOff(long delay) {
    CMethodTrace trace(MethodTrace(), kSoftPowerOffTags, delay);
    resultCodeExtended_ = 0;
    // Disabled answers before unclaimed, as for the class's claimed setters.
    if (!CheckOpenedEnabled("SoftPowerOff")) return trace.Exit(GetResultCode());
    if (!claimed_) return trace.Exit(SetResultCode(OPOS_E_NOTCLAIMED, "SoftPowerOff"));
    // SoftPowerOffRequest checks the delay against the battery setting and builds the command; a
    // rejected delay returns its result without sending.
    const PowerOffRequest request = SoftPowerOffRequest(delay, link_->BatterySetting());
    if (request.result != OPOS_SUCCESS) return trace.Exit(SetResultCode(request.result, "SoftPowerOff"));
    const long result = SendWithReset([this, &request] { return Send(request.command); });
    return trace.Exit(SetResultCode(result, "SoftPowerOff"));
}

long CPSU::SoftDump() {
    CMethodTrace trace(MethodTrace(), kSoftDumpTags);
    resultCodeExtended_ = 0;
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "SoftDump"));
    if (!deviceEnabled_) return trace.Exit(SetResultCode(OPOS_E_DISABLED, "SoftDump"));
    // Waits without limit for the named dump mutex; an abandoned mutex still counts as taken.
    const DWORD taken = ::WaitForSingleObject(dumpMutex_.Get(), INFINITE);
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED)
        return trace.Exit(SetResultCode(OPOS_E_FAILURE, "SoftDump"));
    // MarkSoftDump brackets the save, telling the link a dump is in progress.
    link_->MarkSoftDump(true);
    ITraceWriter* writer = MethodTrace().Writer();
    // With no trace writer the save counts as failed. Only a FileSave result of 0 logs the
    // soft-dump event and returns success. The mutex is released on every path once taken.
    const int32_t saved = writer != nullptr ? writer->FileSave() : OPOS_E_FAILURE;
    long result = OPOS_E_FAILURE;
    if (saved == 0) {
        ReportBoardEvent(Ras(), 2, EVENTLOG_INFORMATION_TYPE, kEventSoftDump, nullptr, 0, nullptr);
        result = OPOS_SUCCESS;
    }
    link_->MarkSoftDump(false);
    ::ReleaseMutex(dumpMutex_.Get());
    return trace.Exit(SetResultCode(result, "SoftDump"));
}

std::optional<long> CPSU::DirectIOCommand(long command, long* /*data*/, BSTR* text) {
    // Any other command returns nullopt and is left to the common DirectIO handling.
    if (command != kSilentSoftDump) return std::nullopt;
    return SilentSoftDump(text);
}

// The trace library's save without its dialog, when the process has the library loaded already.
long CPSU::SilentSoftDump(BSTR* text) {
    // GetModuleHandleW does not load the DLL, so a process without it gets OPOS_E_ILLEGAL, as does
    // a DLL lacking the export.
    const HMODULE trace = ::GetModuleHandleW(L"TraceWriter.DLL");
    if (trace == nullptr) return OPOS_E_ILLEGAL;
    const auto save = reinterpret_cast<OPOSTraceSaveCoreFn>(
        reinterpret_cast<void*>(::GetProcAddress(trace, "OPOSTraceSaveCore")));
    if (save == nullptr) return OPOS_E_ILLEGAL;
    // A null or empty BSTR passes nullptr to the save. Otherwise the text, converted to ANSI, is
    // passed as the path.
    const bool given = text != nullptr && *text != nullptr && ::SysStringLen(*text) > 0;
    const std::string path = given ? platform::AnsiFromBstr(*text) : std::string();
    return save(given ? path.c_str() : nullptr) == 0 ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

// ---------------------------------------------------------------------------------------------
// The power reports and statistics

// On the link's input thread: word is the shared power status word as this board reports it.
void CPSU::PowerStatusStep(uint32_t word, bool answer) {
    // An answer to a request only stores the word, with no event. For an unsolicited report, a
    // waiting claim is aborted when AC-fail or fan bits are set. The word is then masked, status_
    // swaps to the masked value, and a StatusUpdate is queued only if that value changed. Example:
    // mask 0x3 and word 0x5 give 0x1; if status_ was already 0x1, nothing is queued.
    if (answer) {
        status_ = word;
        return;
    }
    if (claimWaiting_ && (word & (kPowerAcFail | kPowerFan)) != 0) ::SetEvent(claimAbort_.Get());
    const uint32_t masked = word & eventMask_;
    if (masked == status_.exchange(masked)) return;
    MethodTrace().Write("ISts", static_cast<int32_t>(masked));
    QueueStatusUpdate(static_cast<int32_t>(masked));
}

// On the statistics thread while this instance is the watcher.
void CPSU::CountPowerEvents() {
    // Drains the whole shared queue in one wake. The battery-drive start is read from and written
    // back to the shared block around each HandlePowerEvent, so a later watcher continues from the
    // same start.
    BoardShared& shared = link_->Shared();
    PowerEvent event;
    while (shared.DequeuePowerEvent(event)) {
        int32_t start = shared.BatteryDriveStart();
        const PowerEventOutcome outcome = HandlePowerEvent(event, Clock().TickCount(), start);
        shared.SetBatteryDriveStart(start);
        // A counter is added only for a non-negative index and a positive amount.
        if (outcome.counter >= 0 && outcome.add > 0)
            Ras().AddCounter(outcome.counter, static_cast<long>(outcome.add));
        // A log entry is written only for a non-zero event id, with the event's status bytes as
        // raw data when the outcome asks for them.
        if (outcome.log.eventId != 0) {
            const DWORD size = outcome.log.statusBytes ? static_cast<DWORD>(event.status.size()) : 0;
            Ras().ReportEvent(outcome.log.level, LogTypeOf(outcome.log.type), outcome.log.eventId, size,
                              outcome.log.statusBytes ? event.status.data() : nullptr, 0, nullptr);
        }
    }
}

// The watcher leaves: the time on battery so far is counted now, since no later watcher knows it.
void CPSU::EndBatteryDrive() {
    BoardShared& shared = link_->Shared();
    const uint32_t seconds = BatteryDrive::Seconds(shared.BatteryDriveStart(), Clock().TickCount());
    // Zero seconds adds nothing. The start is cleared to 0 either way, so the next watcher does
    // not count the same span.
    if (seconds > 0) Ras().AddCounter(kTotalBatteryDriveTime, static_cast<long>(seconds));
    shared.SetBatteryDriveStart(0);
}
