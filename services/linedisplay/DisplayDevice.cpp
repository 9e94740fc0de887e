/*
 * Runs a line display's commands on worker threads. Callers Queue commands, and the output thread
 * drains them through the engine and the frame writer. A cleanup thread runs cleanup passes when
 * woken, and an optional marquee and power thread steps marquees and refreshes in rounds.
 * windowsLock_ guards the engine and the writer across these threads. StartThreads must succeed
 * before commands are accepted, and StopThreads, also run by the destructor, stops accepting, ends
 * every thread and purges the queue.
 */
#include "services/linedisplay/DisplayDevice.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/DeviceThreads.h"
#include "platform/win32/ClockWait.h"
#include "services/linedisplay/core/RoundSchedule.h"

namespace linedisplay {
namespace {

// After the blank command the display needs a moment before it takes the next frame.
constexpr DWORD kBlankSettleMs = 1000;

DisplayConfig WithThreads(DisplayConfig config) {
    // Without the marquee and power thread, nobody refreshes on a timer: every change goes out at once.
    config.immediateRefresh = config.deviceWindows == 0;
    return config;
}

std::vector<HANDLE> PresentEvents(std::vector<HANDLE> events) {
    // Null handles are dropped, so the wait arrays below hold only real events; a null
    // powerFailEvent leaves the list empty.
    events.erase(std::remove(events.begin(), events.end(), nullptr), events.end());
    return events;
}

}  // namespace

// Builds and owns a serial line. The same power-fail event serves both the line and the device,
// and the line's response mode is set after delegation because only then does serialLine_ exist.
DisplayDevice::DisplayDevice(const Settings& settings, platform::SerialPortFactory serialPorts,
                             HANDLE powerFailEvent, const platform::Clock& clock)
    : DisplayDevice(settings,
                    std::make_unique<SerialFrameLine>(std::move(serialPorts), powerFailEvent, clock), nullptr,
                    {powerFailEvent}, clock) {
    serialLine_->SetResponseMode(settings.responseMode);
}

// With a caller's line no serial line is owned, so OpenLine and CloseLine do nothing, and the line
// must outlive the device.
DisplayDevice::DisplayDevice(const Settings& settings, FrameLine& line, std::vector<HANDLE> powerEvents,
                             const platform::Clock& clock)
    : DisplayDevice(settings, nullptr, &line, std::move(powerEvents), clock) {}

// line_ refers to the given line, or else to the owned serial line. The wake events are
// auto-reset, and one that fails to be created stays null, which makes StartThreads refuse.
DisplayDevice::DisplayDevice(const Settings& settings, std::unique_ptr<SerialFrameLine> serialLine,
                             FrameLine* line, std::vector<HANDLE> powerEvents, const platform::Clock& clock)
    : settings_(settings),
      powerEvents_(PresentEvents(std::move(powerEvents))),
      clock_(clock),
      serialLine_(std::move(serialLine)),
      line_(line != nullptr ? *line : *serialLine_),
      writer_(line_, settings.frameSequence),
      engine_(WithThreads(settings.display), writer_),
      outputWake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      cleanupWake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      marqueeWake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    // Stores the engine's effective config, including immediateRefresh, so later reads of
    // settings_.display match what the engine runs with.
    settings_.display = engine_.Config();
    writer_.SetResponseMode(settings.responseMode);
}

DisplayDevice::~DisplayDevice() {
    // Threads end before the line closes, so no worker writes to a closed line.
    StopThreads();
    CloseLine();
}

int32_t DisplayDevice::OpenLine() {
    return serialLine_ ? serialLine_->Open(settings_.line) : 0;
}

void DisplayDevice::CloseLine() {
    if (serialLine_) serialLine_->Close();
}

bool DisplayDevice::StartThreads(PowerWait powerWait, CommandTrace trace) {
    if (!outputWake_ || !cleanupWake_ || !marqueeWake_) {
        return false;
    }
    powerWait_ = std::move(powerWait);
    commandTrace_ = std::move(trace);
    output_ = CreateWorker([this](platform::WorkerThread& self) { OutputLoop(self); });
    // The marquee and power thread is created only when MarqueeThreads is true, and the success
    // check below allows for its absence.
    if (MarqueeThreads()) {
        marqueePower_ = CreateWorker([this](platform::WorkerThread& self) { MarqueePowerLoop(self); });
    }
    cleanup_ = CreateWorker([this](platform::WorkerThread& self) { CleanupLoop(self); });
    const bool created = output_ && cleanup_ && (!MarqueeThreads() || marqueePower_);
    if (!created) {
        // StopThreads ends whichever workers were created; the queue is still not accepting at
        // this point.
        StopThreads();
        return false;
    }
    // Commands are accepted, and workers resumed, only after every needed thread exists.
    queue_.SetAccepting(true);
    ResumeWorker(output_);
    ResumeWorker(marqueePower_);
    ResumeWorker(cleanup_);
    return true;
}

void DisplayDevice::StopThreads() {
    // Accepting stops first so nothing new arrives while the threads end; the purge then drops
    // whatever is left.
    queue_.SetAccepting(false);
    WaitThreadEnd(output_);
    WaitThreadEnd(cleanup_);
    WaitThreadEnd(marqueePower_);
    queue_.Purge();
}

int32_t DisplayDevice::Queue(DisplayCommand command) {
    // While lineGone reports true, commands are refused with OPOS_E_FAILURE and never queued. The
    // output thread is woken only when the push returns 0.
    if (settings_.lineGone && settings_.lineGone()) return OPOS_E_FAILURE;
    const int32_t result = queue_.Push(std::move(command));
    if (result == 0) {
        ::SetEvent(outputWake_.Get());
    }
    return result;
}

void DisplayDevice::RequestRefresh() {
    // Without device descriptors there is nothing to send, so no command is queued.
    if (settings_.display.deviceDescriptors == 0) {
        return;
    }
    DisplayCommand command;
    command.type = CommandType::kRefreshDescriptors;
    Queue(std::move(command));
}

void DisplayDevice::WakeMarqueeThread() {
    if (MarqueeThreads() && marqueeWake_) {
        ::SetEvent(marqueeWake_.Get());
    }
}

void DisplayDevice::RequestCleanup() {
    if (cleanupWake_) {
        ::SetEvent(cleanupWake_.Get());
    }
}

void DisplayDevice::ApplyBrightness() {
    bool descriptors = false;
    bool blank = false;
    {
        std::lock_guard<std::mutex> lock(windowsLock_);
        // The engine is read under the lock, but the one-second blank settle and the refresh
        // request happen after release, so other threads are not held up.
        descriptors = engine_.ApplyBrightness();
        blank = engine_.DeviceBrightness() == 0;
    }
    if (blank) {
        clock_.Sleep(kBlankSettleMs);
    }
    if (descriptors) {
        RequestRefresh();
    }
}

void DisplayDevice::SetResponseMode(bool on) {
    // The writer is shared with the output thread, so sending the mode takes the same lock.
    std::lock_guard<std::mutex> lock(windowsLock_);
    writer_.SendResponseMode(on);
}

Exchange DisplayDevice::ExecuteDirectIO(const DisplayCommand& command) {
    Exchange exchange;
    // ExecuteAlone's callback takes a mutable command, so a copy of the const argument is passed.
    DisplayCommand copy = command;
    queue_.ExecuteAlone(copy, [&](DisplayCommand& c) {
        if (commandTrace_) commandTrace_(c);
        exchange = ExecuteDirectIOLocked(c);
    });
    return exchange;
}

Exchange DisplayDevice::ExecuteDirectIOLocked(const DisplayCommand& command) {
    std::lock_guard<std::mutex> lock(windowsLock_);
    // Command 1 sends user characters; any other number sends the response mode, switched on only
    // for 2.
    if (command.command == 1) {
        return writer_.SendUserCharacters(command.data.data(), command.data.size());
    }
    return writer_.SendResponseMode(command.command == 2);
}

void DisplayDevice::Execute(DisplayCommand& command) {
    if (commandTrace_) commandTrace_(command);
    switch (command.type) {
        case CommandType::kText:
        case CommandType::kTextAt:
            ExecuteText(command);
            return;
        case CommandType::kClearText:
            WithEngine([](DisplayEngine& e) { e.ClearText(); });
            return;
        case CommandType::kScroll:
            WithEngine([&](DisplayEngine& e) { e.Scroll(command.direction, command.units); });
            return;
        case CommandType::kSetDescriptor:
            WithEngine([&](DisplayEngine& e) { e.SetDescriptor(command.descriptor, command.attribute); });
            return;
        case CommandType::kClearDescriptors:
            WithEngine([](DisplayEngine& e) { e.ClearDescriptors(); });
            return;
        case CommandType::kRefreshDescriptors:
            WithEngine([](DisplayEngine& e) { e.SendDescriptors(); });
            return;
        case CommandType::kDirectIO:
            // A DirectIO that arrives through the queue discards its exchange result.
            ExecuteDirectIOLocked(command);
            return;
    }
}

// A text with an inter-character wait gives the windows lock up between its bytes, so marquees
// and refreshes go on while it runs.
void DisplayDevice::ExecuteText(DisplayCommand& command) {
    // The guard wakes the marquee thread however the function leaves.
    const WakeMarqueeOnExit wake(*this);
    std::unique_lock<std::mutex> lock(windowsLock_);
    TextRun run = engine_.BeginText(TakeText(command));
    if (!run.wait) {
        // Without a wait the whole text is stepped out under a single hold of the lock.
        while (engine_.TextStep(run)) {
        }
        engine_.EndText(run);
        return;
    }
    const DWORD wait = static_cast<DWORD>(run.window->interCharacterWait);
    for (;;) {
        const bool more = engine_.TextStep(run);
        const bool sleep = run.SleepDue();
        lock.unlock();
        WakeMarqueeThread();  // the characters so far go out with the next round
        // The pause waits on the output thread's stop event, so stopping cuts the text short;
        // EndText still runs afterwards. When no sleep is due, the loop steps on at once.
        if (sleep && output_ && platform::WaitForHandle(clock_, output_->StopEvent(), wait)) {
            lock.lock();
            break;
        }
        lock.lock();
        if (!more) {
            break;
        }
    }
    engine_.EndText(run);
}

void DisplayDevice::OutputLoop(platform::WorkerThread& self) {
    const auto scope = settings_.threadScope ? settings_.threadScope() : nullptr;
    const HANDLE handles[] = {self.StopEvent(), outputWake_.Get()};
    // Only the wake event, index 1, runs another drain. The stop event or a failed wait ends the
    // loop, and the purge leaves nothing queued.
    while (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        queue_.Drain([this](DisplayCommand& command) { Execute(command); });
    }
    queue_.Purge();
}

void DisplayDevice::CleanupLoop(platform::WorkerThread& self) {
    const HANDLE handles[] = {self.StopEvent(), cleanupWake_.Get()};
    while (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        WithEngine([](DisplayEngine& e) { e.CleanupPass(); });
    }
}

bool DisplayDevice::PowerFailSet() const {
    // Each event is polled with a zero timeout; the result is true when any of them is set.
    return std::any_of(powerEvents_.begin(), powerEvents_.end(),
                       [](HANDLE event) { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; });
}

// Each round steps the marquees and, in the normal power phase, refreshes the display; between rounds
// the thread waits for the power-fail event, its wake event or the next round with work.
void DisplayDevice::MarqueePowerLoop(platform::WorkerThread& self) {
    const DWORD interval = settings_.marqueeRefreshIntervalMs;
    // A wait answers the lowest index set: the stop, then a power failure, then the wake.
    const auto scope = settings_.threadScope ? settings_.threadScope() : nullptr;
    std::vector<HANDLE> handles{self.StopEvent()};
    handles.insert(handles.end(), powerEvents_.begin(), powerEvents_.end());
    handles.push_back(marqueeWake_.Get());
    const DWORD count = static_cast<DWORD>(handles.size());
    // The wake event is placed last, so its result is the highest index and all power events lie
    // between stop and wake.
    const DWORD woken = WAIT_OBJECT_0 + count - 1;
    // The countdowns of the marquee waits fall by the time passed whenever the thread looks at them.
    MarqueeTimer timer(clock_);
    RoundSchedule schedule(clock_, interval);
    for (;;) {
        uint32_t stepDueIn = 0;
        {
            std::lock_guard<std::mutex> lock(windowsLock_);
            // Countdowns are advanced before the next due step is read, so the wait length
            // reflects the time already passed.
            engine_.TickCountdowns(timer.Elapsed());
            stepDueIn = engine_.NextStepDueIn();
        }
        const DWORD wait =
            platform::WaitForAny(clock_, handles.data(), count, schedule.WaitForNextRound(stepDueIn));
        if (wait == WAIT_OBJECT_0) {
            return;
        }
        if (wait == woken) {
            // A wake only recomputes the wait and starts no round.
            schedule.Changed();
            continue;
        }
        // Any result other than stop or wake starts a round, including a timed-out wait; signalled
        // is true only for a power event.
        const bool signalled = wait > WAIT_OBJECT_0 && wait < woken;
        // Without powerWait_ the round takes PowerMonitor::Round's defaults.
        const PowerMonitor::Round round = powerWait_ ? powerWait_(signalled) : PowerMonitor::Round{};
        schedule.RoundStarted(round.recheckInMs);
        {
            std::lock_guard<std::mutex> lock(windowsLock_);
            engine_.TickCountdowns(timer.Elapsed());
            // Marquee steps go ahead unless the callback exists and refuses them.
            const bool step = !settings_.marqueeStepsAllowed || settings_.marqueeStepsAllowed();
            engine_.MarqueeRound(round.refresh, round.fullRefresh, step);
        }
        if (round.fullRefresh) {
            // The full refresh is queued after the lock is released, so the output thread sends
            // the descriptors.
            RequestRefresh();
        }
        // The event stays set during a failure: wait a little before looking again.
        if (signalled && platform::WaitForHandle(clock_, self.StopEvent(), interval / 2)) {
            return;
        }
        schedule.RoundEnded();
    }
}

}  // namespace linedisplay
