/*
 * Shared plumbing for the drawer and power supply service objects: reading the board profile,
 * writing event-log entries with a localized insertion, running the per-instance statistics
 * thread, and the CBoardServiceObject base that owns the board link. At open, ReadBoardBasics must
 * come before OpenLink, because the link opens with board_, and StartStatistics needs link_ for
 * its shared block. StatisticsWatcher elects one instance per Watcher kind through BoardShared and
 * hands the role on when it stops. CloseLink stops the statistics thread before the link closes,
 * so the callbacks it runs do not outlive the link.
 */
#include "services/drawerpower/DrawerPowerShared.h"

#include "framework/ras/EventText.h"
#include "framework/registry/RegUty.h"
#include "framework/events/core/EventRecord.h"
#include "services/drawerpower/core/DeviceClasses.h"
#include "services/drawerpower/core/DeviceProfileRules.h"
#include "services/drawerpower/core/EventTexts.h"

namespace drawerpower {

BoardProfile ReadBoardProfile(const ProfileSource& key) {
    BoardProfile profile;
    // Missing strings fall back to the library defaults. Each numeric value goes through its rule
    // with whatever GetLong returned, so the rule decides the value stored.
    profile.port = key.GetString("Port").value_or(kDefaultPort);
    profile.portInitialize = key.GetString("Port_Initialize_String").value_or(kDefaultPortInitialize);
    profile.commandTimeout = CommandTimeoutRule(key.GetLong("Command_Timeout"));
    // The three reset readings go to one rule together, which returns all three values.
    const HardResetValues reset = HardResetRule(key.GetLong("HardReset_Time"), key.GetLong("HardReset_Total"),
                                                key.GetBool("DTR_Reset"));
    profile.hardResetTime = reset.time;
    profile.hardResetTotal = reset.total;
    profile.dtrReset = reset.dtrReset;
    profile.sendReadyTimeout = SendReadyTimeoutRule(key.GetLong("SendReady_Timeout"));
    profile.sendDoneTimeout = SendDoneTimeoutRule(key.GetLong("SendDone_Timeout"));
    profile.ignoreResetCTS = key.GetBoolDefTrue("Ignore_ResetCTS");
    CRegUty board;
    // Execute mode comes from a separate machine-wide board key. If that key cannot be opened,
    // executeModeCram keeps BoardProfile's default.
    if (board.Open(HKEY_LOCAL_MACHINE, kBoardKey, KEY_READ) == ERROR_SUCCESS) {
        profile.executeModeCram = IsCramExecuteMode(board.GetString("Execute Mode"));
    }
    return profile;
}

// With no English text the entry carries no insertion strings at all. Otherwise a missing Japanese
// form is looked up from the English text. When a Japanese form exists, LocalizedText chooses
// between the two; otherwise the English text is used as is. Either way exactly one insertion
// string is passed.
void ReportBoardEvent(CKvRAS& ras, long level, WORD type, DWORD eventId, const void* rawData, DWORD rawSize,
                      const char* english, const char* japaneseUtf8) {
    if (english == nullptr) {
        ras.ReportEvent(level, type, eventId, rawSize, rawData, 0, nullptr);
        return;
    }
    if (japaneseUtf8 == nullptr) japaneseUtf8 = JapaneseInsertion(english);
    const std::string text = japaneseUtf8 != nullptr ? ras::LocalizedText(english, japaneseUtf8) : english;
    // text outlives the ReportEvent call, so the c_str pointer stays valid for it.
    const char* const strings[] = {text.c_str()};
    ras.ReportEvent(level, type, eventId, rawSize, rawData, 1, strings);
}

StatisticsWatcher::StatisticsWatcher(BoardShared& shared, Watcher which, Events events, Work onWork,
                                     Work onLeave)
    : shared_(shared),
      which_(which),
      events_(events),
      onWork_(std::move(onWork)),
      onLeave_(std::move(onLeave)) {}

StatisticsWatcher::~StatisticsWatcher() {
    Stop();
}

// The role is tried before the thread exists, so Run starts in the right branch. On a failed
// create, exchange(false) gives the role back only if this instance actually took it.
bool StatisticsWatcher::Start() {
    watcher_ = shared_.TryBecomeWatcher(which_);
    if (!thread_.Create([this](platform::WorkerThread& self) { Run(self); }, THREAD_PRIORITY_HIGHEST)) {
        if (watcher_.exchange(false)) shared_.ClearWatcher(which_);
        return false;
    }
    thread_.Resume();
    return true;
}

// Returns at once when the thread was never created. exchange(false) lets only one path give the
// role back. Both kinds' wakeups are set, so a waiting instance of either kind retries
// TryBecomeWatcher.
void StatisticsWatcher::Stop() {
    if (!thread_.Created()) return;
    thread_.Stop();
    if (watcher_.exchange(false)) {
        shared_.ClearWatcher(which_);
        ::SetEvent(events_.wakeup);
        ::SetEvent(events_.otherWakeup);
    }
}

// As watcher the thread waits on stop, wakeup and work. Otherwise it waits only on stop and
// wakeup, and treats a wakeup as its cue to try for the role. Events are reset by this thread
// before it acts. Because work is reset before onWork_ runs, a signal that arrives during onWork_
// stays set and causes another pass.
void StatisticsWatcher::Run(platform::WorkerThread& self) {
    for (;;) {
        if (watcher_) {
            const HANDLE waits[] = {self.StopEvent(), events_.wakeup, events_.work};
            // With bWaitAll FALSE the lowest signalled index is returned, so a pending stop wins
            // over a wakeup or work set at the same time.
            const DWORD woke = ::WaitForMultipleObjects(3, waits, FALSE, INFINITE);
            // A wakeup while already watcher only clears the event; the role is kept.
            if (woke == WAIT_OBJECT_0 + 1) {
                ::ResetEvent(events_.wakeup);
            } else if (woke == WAIT_OBJECT_0 + 2) {
                ::ResetEvent(events_.work);
                onWork_();
            } else {
                break;  // stopped, or the wait failed
            }
        } else {
            const HANDLE waits[] = {self.StopEvent(), events_.wakeup};
            const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            // A stop (index 0), WAIT_FAILED or any other result leaves the loop.
            if (woke != WAIT_OBJECT_0 + 1) break;
            ::ResetEvent(events_.wakeup);
            // The watcher may have left: take the role. What waited meanwhile is still signalled.
            if (shared_.TryBecomeWatcher(which_)) watcher_ = true;
        }
    }
    // Only the instance holding the role at exit runs onLeave_; a non-watcher has nothing to hand
    // over.
    if (watcher_) onLeave_();
}

// ---------------------------------------------------------------------------------------------

ServiceTraits BoardServiceTraits(const char* profileClass, int32_t version, const char* description) {
    ServiceTraits traits;
    traits.profileClass = profileClass;
    traits.eventMask = 101;
    // Applications open, enable and use the drawers and the power supply unit without claiming them.
    traits.sharable = true;
    // Each delivered kind is one bit at its enum position; every other kind stays undelivered.
    traits.delivery.kinds = (1 << kEventDirectIO) | (1 << kEventStatusUpdate);
    traits.serviceObjectVersion = version;
    traits.serviceObjectDescription = description;
    return traits;
}

CBoardServiceObject::CBoardServiceObject(const ServiceTraits& traits, ServiceEnvironment environment)
    : CServiceObject(traits, std::move(environment)) {}

// basics_.port is copied from board_, so board_ must be read first. capPowerReporting is whatever
// the device class passes; CPSU passes 0.
void CBoardServiceObject::ReadBoardBasics(const ProfileSource& key, const char* description, const char* name,
                                          int32_t capPowerReporting) {
    board_ = ReadBoardProfile(key);
    basics_.port = board_.port;
    basics_.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    basics_.traceTick = key.GetBool("Trace_Tick");
    basics_.deviceDescription = description;
    basics_.deviceName = name;
    basics_.capPowerReporting = capPowerReporting;
}

long CBoardServiceObject::OpenLink(BoardInstanceKind kind, uint8_t drawer, NamedLock& watched) {
    // The link gets this object as its host for trace and event-log calls.
    link_ = std::make_unique<BoardLink>(kind, static_cast<BoardLinkHost&>(*this), drawer, Clock(),
                                        Environment().serialPorts);
    // Any non-success from Open is collapsed into OPOS_E_FAILURE.
    return link_->Open(board_, Window().Window(), watched) == OPOS_SUCCESS ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

long CBoardServiceObject::StartStatistics(Watcher which, StatisticsWatcher::Events events,
                                          StatisticsWatcher::Work onWork, StatisticsWatcher::Work onLeave) {
    // The watcher keeps a reference to link_'s shared block, so OpenLink must have succeeded
    // first.
    statistics_ = std::make_unique<StatisticsWatcher>(link_->Shared(), which, events, std::move(onWork),
                                                      std::move(onLeave));
    if (statistics_->Start()) return OPOS_SUCCESS;
    // The thread-creation error is read right after Start fails and is logged as raw data.
    const DWORD error = ::GetLastError();
    ReportBoardEvent(Ras(), 2, EVENTLOG_ERROR_TYPE, kEventFailed, &error, sizeof(error),
                     "to create RAS update thread");
    return OPOS_E_FAILURE;
}

// Each pointer is checked, so CloseLink can follow an OpenService that stopped before the link or
// the thread existed. Resetting leaves both null for a later open.
void CBoardServiceObject::CloseLink() {
    if (statistics_) statistics_->Stop();
    statistics_.reset();
    if (link_) link_->Close();
    link_.reset();
}

StatisticsSpec CBoardServiceObject::BoardStatistics(const EventText& label,
                                                    std::vector<std::string> counters) {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = ras::LocalizedText(label.english, label.japanese);
    spec.counters = std::move(counters);
    spec.eventSource = kEventSource;
    spec.moduleName = kEventSource;
    spec.failureResult = OPOS_E_FAILURE;
    return spec;
}

void CBoardServiceObject::Report(long level, WORD type, DWORD eventId, const EventText& step,
                                 const void* rawData, DWORD rawSize) {
    ReportBoardEvent(Ras(), level, type, eventId, rawData, rawSize, step.english, step.japanese);
}

// Only an extended result copies the link's extended code. Other results leave resultCodeExtended_
// as the caller set it; CPSU's callers set it to 0 first.
long CBoardServiceObject::Send(const BoardCommand& command) {
    const long result = link_->SendBoardRequest(command, false);
    if (result == OPOS_E_EXTENDED) resultCodeExtended_ = link_->LastResultCodeExtended();
    return result;
}

// With hardResetTotal 0, a failure returns at once. With a total of 3, a failing send triggers
// HardReset(2). If that reset succeeds, send runs once more and its result is returned; if the
// reset fails, the first failure is returned.
long CBoardServiceObject::SendWithReset(const std::function<long()>& send) {
    const long result = send();
    if (result == OPOS_SUCCESS || board_.hardResetTotal <= 0) return result;
    if (link_->HardReset(2) != OPOS_SUCCESS) return result;
    return send();
}

int32_t CBoardServiceObject::CheckHealthInternal() {
    // No board command is sent; the internal check always reports success with this fixed text.
    checkHealthText_ = "Internal HCheck: Successful";
    return OPOS_SUCCESS;
}

void CBoardServiceObject::ReportEvent(long level, WORD type, DWORD eventId, const void* rawData,
                                      DWORD rawSize, const char* insertion) {
    ReportBoardEvent(Ras(), level, type, eventId, rawData, rawSize, insertion);
}

void CBoardServiceObject::Trace(const char* tag, int count, long value1, long value2) {
    // count picks how many values are written: 0 or less writes none, 1 writes value1, 2 or more
    // writes both.
    if (count <= 0) {
        MethodTrace().Write(tag);
    } else if (count == 1) {
        MethodTrace().Write(tag, value1);
    } else {
        MethodTrace().Write(tag, value1, value2);
    }
}

void CBoardServiceObject::TraceBytes(const char* tag, const uint8_t* /*bytes*/, int length) {
    // Only the length reaches the trace, not the bytes.
    MethodTrace().Write(tag, length);
}

}  // namespace drawerpower
