/*
 * Implements a COM dispatch service object for one of two cash drawers on top of the board service
 * base. Opening creates two manual-reset events, joins the board link, and starts the power-watch
 * thread and the opening counter. When this process owns the port, opening also starts the board.
 * OpenDrawer sends the pulse command and waits on the opened event; WaitForDrawerClose waits on
 * the closed event and beeps between waits. The link's input thread sets both events through
 * DrawerStatusStep, and the power-fail event cuts both waits short.
 */
#include "services/drawerpower/CashDrawer.h"

#include <new>
#include <utility>

#include "services/drawerpower/core/BoardCommands.h"
#include "services/drawerpower/core/DeviceClasses.h"
#include "services/drawerpower/core/DeviceProfileRules.h"
#include "services/drawerpower/core/EventTexts.h"
#include "services/drawerpower/core/PowerStatistics.h"

const CLSID CLSID_CashDrawer = {0x2E0747C5, 0xAF9A, 0x11D0, {0xB4, 0xEF, 0xDA, 0x34, 0x07, 0x94, 0x92, 0x0C}};
const CLSID CLSID_CashDrawer2 = {
    0x3DD452A1, 0xC7D9, 0x11D0, {0x8B, 0x14, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

namespace {

using namespace drawerpower;

constexpr MethodTags kOpenDrawerTags{"MOpD", "mOpD"};
constexpr MethodTags kWaitTags{"MWat", "mWat"};

// The power watch's poll period, and also its pause before looking again while power stays failed.
constexpr DWORD kPowerWatchMs = 50;

// Release drops the creating reference, leaving the caller with only the reference QueryInterface
// handed out.
HRESULT Create(uint8_t drawer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    CCashDrawer* instance = new (std::nothrow) CCashDrawer(drawer);
    if (instance == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = instance->QueryInterface(iid, object);
    instance->Release();
    return hr;
}

}  // namespace

// Built once, on the first call: the common service methods plus the two drawer methods.
const platform::DispatchTable<CCashDrawer>& CCashDrawer::Dispatch() {
    static const platform::DispatchTable<CCashDrawer> table{
        CommonDispatch<CCashDrawer>(),
        {
            platform::DispMethod<CCashDrawer>(L"OpenDrawer", &CCashDrawer::OpenDrawer),
            platform::DispMethod<CCashDrawer>(L"WaitForDrawerClose", &CCashDrawer::WaitForDrawerClose),
        }};
    return table;
}

HRESULT CCashDrawer::CreateFirst(REFIID iid, void** object) {
    return Create(0, iid, object);
}
HRESULT CCashDrawer::CreateSecond(REFIID iid, void** object) {
    return Create(1, iid, object);
}

// drawer_ maps 0 to 0 and any other value to 1. An empty beeper becomes a call to the Win32 Beep.
CCashDrawer::CCashDrawer(uint8_t drawer, ServiceEnvironment environment, DrawerBeeper beeper)
    : CBoardServiceObject(
          BoardServiceTraits(kDrawerProfileClass, kDrawerServiceObjectVersion, kDrawerServiceDescription),
          std::move(environment)),
      drawer_(drawer == 0 ? 0 : 1),
      beeper_(beeper ? std::move(beeper)
                     : DrawerBeeper([](DWORD frequency, DWORD duration) { ::Beep(frequency, duration); })) {}

CCashDrawer::~CCashDrawer() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CCashDrawer::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    ReadBoardBasics(key, kDrawerDescription, kDrawerDeviceNames[drawer_], 1);
    // The profile value passes through OpenDrawerTimeoutRule before it serves as OpenDrawer's
    // wait.
    openDrawerTimeout_ = OpenDrawerTimeoutRule(key.GetLong("OpenDrawer_Timeout"));
}

StatisticsSpec CCashDrawer::StatisticsBlock() const {
    return BoardStatistics(kCashDrawerLabel, DrawerCounterNames());
}

std::string CCashDrawer::ClaimMutexName() const {
    // Each drawer claims through its own named mutex, indexed by drawer_.
    return kDrawerClaimMutexes[drawer_];
}

// CapStatus becomes 1 only when both events exist and StartLink succeeded. Any failure leaves it 0
// and drawerOpened_ false.
long CCashDrawer::OnOpened() {
    drawerOpened_ = false;
    capStatus_ = 0;
    drawerOpenedEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    drawerClosedEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!drawerOpenedEvent_.Valid() || !drawerClosedEvent_.Valid()) return OPOS_E_FAILURE;
    const long started = StartLink();
    if (started != OPOS_SUCCESS) return started;
    capStatus_ = 1;
    return OPOS_SUCCESS;
}

long CCashDrawer::StartLink() {
    // Held from the election to the end of the start-up.
    NamedLock watched;
    // OpenLink fills watched, and it is held until StartLink returns, so the start-up below runs
    // under it.
    const long opened = OpenLink(BoardInstanceKind::kDrawer, drawer_, watched);
    if (opened != OPOS_SUCCESS) return opened;

    if (!powerWatch_.Create([this](platform::WorkerThread& self) { PowerWatch(self); },
                            THREAD_PRIORITY_ABOVE_NORMAL)) {
        return OPOS_E_FAILURE;
    }
    powerWatch_.Resume();

    BoardShared& shared = link_->Shared();
    // Drawer 0 uses Watcher::kDrawer1 and drawer 1 uses kDrawer2. The first callback adds one to
    // counter 0; the second does nothing.
    const long counting = StartStatistics(
        drawer_ == 0 ? Watcher::kDrawer1 : Watcher::kDrawer2,
        {shared.DrawerRasWakeup(), shared.PowerRasWakeup(), shared.DrawerOpenEvent(drawer_)},
        [this] { Ras().IncrementCounter(0); }, [] {});
    if (counting != OPOS_SUCCESS) return counting;

    // The port owner starts the board itself. Another process only copies the drawer state kept in
    // shared data.
    if (link_->IsOwner()) return link_->StartBoard();
    drawerOpened_ = shared.DrawerOpen(drawer_);
    return OPOS_SUCCESS;
}

void CCashDrawer::OnClosing() {
    // The threads that queue events and read the link end first; the link then leaves the port.
    powerWatch_.Stop();
    CloseLink();
    // The events are released after CloseLink, so the input thread that sets them has already
    // ended.
    drawerOpenedEvent_.Reset();
    drawerClosedEvent_.Reset();
    capStatus_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Properties and CheckHealth

std::optional<long> CCashDrawer::GetNumber(long index) {
    switch (index) {
        case drawer_property::kDrawerOpened:
            return drawerOpened_ ? 1 : 0;
        case drawer_property::kCapStatus:
            return capStatus_.load();
        default:
            return std::nullopt;
    }
}

// A number without a setter is ignored: ResultCode stays as it was.
std::optional<long> CCashDrawer::SetNumber(long /*index*/, long /*value*/) {
    return GetResultCode();
}

// Pulses the drawer; a failed command gets one reset and one more try.
int32_t CCashDrawer::CheckHealthExternal() {
    // OPOS_E_TIMEOUT gets no reset. After a successful reset, the drawer is pulsed again only if
    // no open report arrived; otherwise the first failure code stays.
    long result = Send(*OpenDrawerCommand(drawer_));
    if (result != OPOS_SUCCESS && result != OPOS_E_TIMEOUT && board_.hardResetTotal > 0) {
        const long reset = ResetAfterFailure();
        if (!drawerOpened_ && reset == OPOS_SUCCESS)
            result = Send(*OpenDrawerCommand(drawer_));
        else if (reset != OPOS_SUCCESS)
            result = reset;
    }
    checkHealthText_ = result == OPOS_SUCCESS ? "External HCheck: Successful, CD Opened"
                                              : "External HCheck: Failed, See ResultCode";
    return static_cast<int32_t>(result);
}

// ---------------------------------------------------------------------------------------------
// OpenDrawer and WaitForDrawerClose

long CCashDrawer::ResetAfterFailure() {
    // Mode 2 restores status, backup, fan and mask after the reset. A drawer already seen open is
    // queued again as StatusUpdate 1.
    const long reset = link_->HardReset(2);
    if (reset == OPOS_SUCCESS && drawerOpened_) QueueStatusUpdate(1);
    return reset;
}

long CCashDrawer::OpenDrawer() {
    CMethodTrace trace(MethodTrace(), kOpenDrawerTags);
    resultCodeExtended_ = 0;
    if (!CheckSharedUse("OpenDrawer")) return trace.Exit(GetResultCode());
    const bool resets = board_.hardResetTotal > 0;
    long result = OPOS_E_FAILURE;
    // At most two attempts, with a reset between them only when HardReset_Total is positive.
    // Example: a failed send on attempt 0 resets and retries, and a failed send on attempt 1 ends
    // with its code.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::ResetEvent(drawerOpenedEvent_.Get());
        result = Send(*OpenDrawerCommand(drawer_));
        if (result == OPOS_E_TIMEOUT) {
            ReportBoardEvent(Ras(), 2, EVENTLOG_ERROR_TYPE, kEventTimeout, nullptr, 0,
                             "to sned command for drawer open");
            break;
        }
        if (result != OPOS_SUCCESS) {
            if (attempt > 0 || !resets) break;
            const long reset = ResetAfterFailure();
            if (reset != OPOS_SUCCESS) {
                result = reset;
                break;
            }
            continue;
        }
        if (drawerOpened_) break;
        const HANDLE waits[] = {drawerOpenedEvent_.Get(), PowerFailEvent()};
        // A timeout or a power failure is reported as failed. Only a timeout on attempt 0, with
        // resets allowed, retries after a reset.
        const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, openDrawerTimeout_);
        if (woke == WAIT_OBJECT_0) break;
        const bool powerFailed = woke == WAIT_OBJECT_0 + 1;
        const EventText& step = powerFailed ? kOpeningDrawerPowerFail : kOpeningDrawer;
        Report(1, EVENTLOG_ERROR_TYPE, kEventFailed, step);
        result = OPOS_E_FAILURE;
        if (powerFailed || attempt > 0 || !resets) break;
        const long reset = ResetAfterFailure();
        if (reset != OPOS_SUCCESS) {
            result = reset;
            break;
        }
    }
    return trace.Exit(SetResultCode(result, "OpenDrawer"));
}

long CCashDrawer::WaitForDrawerClose(long beepTimeout, long beepFrequency, long beepDuration,
                                     long beepDelay) {
    CMethodTrace trace(MethodTrace(), kWaitTags, beepTimeout, beepDelay);
    resultCodeExtended_ = 0;
    if (!CheckSharedUse("WaitForDrawerClose")) return trace.Exit(GetResultCode());
    // Returns success at once when CapStatus is 0 or the drawer is already closed.
    if (capStatus_ == 0 || !drawerOpened_)
        return trace.Exit(SetResultCode(OPOS_SUCCESS, "WaitForDrawerClose"));
    ::ResetEvent(drawerClosedEvent_.Get());
    const HANDLE waits[] = {drawerClosedEvent_.Get(), PowerFailEvent()};
    // A drawer that closed between the test above and the reset is not waited for.
    DWORD woke = drawerOpened_ ? ::WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(beepTimeout))
                               : WAIT_OBJECT_0;
    // Each timeout sounds one beep, which returns when the sound ends, then waits beepDelay. The
    // loop stops on the closed event, the power-fail event, or a wait failure.
    while (woke == WAIT_TIMEOUT) {
        beeper_(static_cast<DWORD>(beepFrequency), static_cast<DWORD>(beepDuration));
        woke = ::WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(beepDelay));
    }
    beeper_(0, 0);
    // Success needs the closed event with the drawer still closed. A power failure or wait error
    // gives OPOS_E_FAILURE.
    const long result = woke == WAIT_OBJECT_0 && !drawerOpened_ ? OPOS_SUCCESS : OPOS_E_FAILURE;
    return trace.Exit(SetResultCode(result, "WaitForDrawerClose"));
}

// ---------------------------------------------------------------------------------------------
// The drawer status and the power state

// On the link's input thread.
void CCashDrawer::DrawerStatusStep(bool open, bool answer) {
    // exchange returns the previous state, so changed is true only on a real transition.
    const bool changed = drawerOpened_.exchange(open) != open;
    // The waits of OpenDrawer and WaitForDrawerClose see every report, an awaited answer included:
    // each resets its event before it asks.
    ::SetEvent(open ? drawerOpenedEvent_.Get() : drawerClosedEvent_.Get());
    // Awaited answers and repeated states set the event but queue no StatusUpdate.
    if (answer || !changed) return;
    MethodTrace().Write("ISts", open ? 1 : 0);
    QueueStatusUpdate(open ? 1 : 0);
}

// PowerState follows the machine-wide power-fail event while the drawer is enabled.
void CCashDrawer::PowerWatch(platform::WorkerThread& self) {
    const HANDLE waits[] = {self.StopEvent(), PowerFailEvent()};
    for (;;) {
        // A timeout counts as power present, so while the device is enabled ReportDeviceBack is
        // called every 50 ms. WAIT_FAILED ends the thread like a stop.
        const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, kPowerWatchMs);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
        const bool failed = woke == WAIT_OBJECT_0 + 1;
        // While the device is disabled, power changes are not reported.
        if (GetDeviceEnabled()) {
            if (failed)
                ReportDeviceLost();
            else
                ReportDeviceBack();
        }
        // While the power stays failed, look again after a while rather than at once.
        if (failed && ::WaitForSingleObject(self.StopEvent(), kPowerWatchMs) == WAIT_OBJECT_0) break;
    }
}
