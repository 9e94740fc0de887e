/*
 * Runs one keylock instance's position thread. Start launches it and blocks until Run has settled,
 * by trying the owner mutex without waiting, whether this instance owns the hook, is a non-owner,
 * or could not install one. Run then loops on waits that keep dispatching this thread's messages,
 * and after each wake-up, timeout or message it calls Round, which reads the section, lets
 * DecidePositionStep choose the steps and carries them out in order. The hook mutex keeps installs
 * and removals apart, and the position mutex guards the shared position and the wake list. On
 * stop, HandOver removes the hook and releases the owner mutex before the thread leaves the wake
 * list.
 */
#include "services/wedge/keylock/PositionThread.h"

#include <string>
#include <utility>

#include "framework/events/DeviceThreads.h"
#include "platform/win32/Locks.h"
#include "services/wedge/keylock/KeylockHook.h"
#include "services/wedge/keylock/core/PositionSteps.h"

namespace keylock {
namespace {

// An abandoned mutex counts as taken: the wait hands it to this thread even though the process
// that held it ended without releasing it. For index 1, both WAIT_OBJECT_0 + 1 and
// WAIT_ABANDONED_0 + 1 match.
bool Acquired(DWORD waited, DWORD index) {
    return waited == WAIT_OBJECT_0 + index || waited == WAIT_ABANDONED_0 + index;
}

}  // namespace

PositionThread::PositionThread(KeylockSignals& signals, KeylockMachineObjects& objects, HANDLE commandMutex,
                               uint32_t peekIntervalMs, CTraceChannel trace, StatusSink statusUpdate)
    : signals_(signals),
      objects_(objects),
      commandMutex_(commandMutex),
      peekIntervalMs_(peekIntervalMs),
      trace_(trace),
      statusUpdate_(std::move(statusUpdate)),
      started_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

PositionThread::~PositionThread() {
    Stop();
}

PositionThread::StartResult PositionThread::Start() {
    if (!started_.Valid()) return StartResult::kNoThread;
    thread_ = CreateWorker([this](platform::WorkerThread& self) { Run(self); });
    if (!IsValidThreadObject(thread_)) return StartResult::kNoThread;
    ResumeWorker(thread_);
    const HANDLE settled[] = {started_.Get(), thread_->Handle()};
    // The thread handle is in the set so that a thread that ends without setting started_ cannot
    // block Start forever; then the result is WAIT_OBJECT_0 + 1 and Start reports kNoThread. When
    // both are signalled (the kNoHook path sets started_ and returns), the lower index wins, so
    // started_ is reported.
    if (::WaitForMultipleObjects(2, settled, FALSE, INFINITE) != WAIT_OBJECT_0) return StartResult::kNoThread;
    // Run stores startResult_ before it sets started_, so this load sees its decision.
    return static_cast<StartResult>(startResult_.load());
}

void PositionThread::Stop() {
    // The destructor also calls Stop, and a thread that was never created leaves thread_ empty.
    if (thread_) WaitThreadEnd(thread_);
}

void PositionThread::Run(platform::WorkerThread& self) {
    const HANDLE stop = self.StopEvent();
    // Nobody holds the owner mutex: no instance owns the hook, so this one installs it.
    StartResult result = StartResult::kNonOwner;
    // A timeout of 0 makes this a test-and-take: only the first instance, or one that finds the
    // mutex abandoned, becomes owner.
    if (Acquired(::WaitForSingleObject(objects_.ownerMutex.Get(), 0), 0)) {
        holdsOwnerMutex_ = true;
        result = InstallAsOwner() ? StartResult::kOwner : StartResult::kNoHook;
    }
    startResult_ = static_cast<int>(result);
    // An owner that cannot install releases the mutex at once so that another instance can try,
    // and it never enters the wake list.
    if (result == StartResult::kNoHook) {
        ::ReleaseMutex(objects_.ownerMutex.Get());
        holdsOwnerMutex_ = false;
        ::SetEvent(started_.Get());
        return;
    }
    // The thread is in the wake list before Start returns, so no wake-up sent after that is
    // missed.
    EnterWakeList();
    ::SetEvent(started_.Get());

    for (;;) {
        if (holdsOwnerMutex_) {
            const HANDLE handles[] = {stop, wake_.Get()};
            // Only a stop ends the loop; a wake, a timeout or a dispatched message all go on to
            // Round, so the owner compares at least every peek interval.
            if (PumpingWait(handles, 2, peekIntervalMs_) == WAIT_OBJECT_0) break;
            // A take-over whose installation failed tries again.
            if (!owner_) InstallAsOwner();
        } else {
            const HANDLE handles[] = {stop, objects_.ownerMutex.Get(), wake_.Get()};
            // A thread without a wake slot cannot be woken by WakeOthers, so it polls every peek
            // interval instead of sleeping without end.
            const DWORD woken = PumpingWait(handles, 3, wakeSlot_ >= 0 ? INFINITE : peekIntervalMs_);
            trace_.WriteString("ITrd", "WFSO", 1, static_cast<int32_t>(woken));
            if (woken == WAIT_OBJECT_0) break;
            // Getting the owner mutex, released or abandoned by the last owner, makes this thread
            // the owner.
            if (Acquired(woken, 1)) {
                holdsOwnerMutex_ = true;
                InstallAsOwner();
            }
        }
        Round();
    }
    // HandOver comes first so that its wake-up reaches the others while this thread is still
    // listed; WakeOthers skips its own id anyway.
    HandOver();
    LeaveWakeList();
    trace_.Write("IEnd");
}

void PositionThread::EnterWakeList() {
    const DWORD self = ::GetCurrentThreadId();
    const std::wstring name = WakeEventName(self);
    // The event is named after the thread id so that WakeOthers can open it from that id alone; if
    // creation fails, wakeSlot_ stays -1 and the thread polls.
    wake_.Reset(::CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
    if (!wake_.Valid()) return;
    platform::MutexHold hold(objects_.positionMutex.Get());
    wakeSlot_ = SharedSection().waiting.Add(self);
}

void PositionThread::LeaveWakeList() {
    if (wakeSlot_ < 0) return;
    platform::MutexHold hold(objects_.positionMutex.Get());
    SharedSection().waiting.Remove(wakeSlot_);
    wakeSlot_ = -1;
}

void PositionThread::WakeOthers() {
    const DWORD self = ::GetCurrentThreadId();
    WakeList& list = SharedSection().waiting;
    // The position mutex is held for the whole pass so that no slot is added or removed while the
    // list is walked.
    platform::MutexHold hold(objects_.positionMutex.Get());
    for (size_t i = 0; i < WakeList::kCapacity; ++i) {
        const uint32_t thread = list.At(i);
        // Slot value 0 marks a free slot.
        if (thread == 0 || thread == self) continue;
        const std::wstring name = WakeEventName(thread);
        const platform::UniqueHandle wake(::OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
        if (wake.Valid()) {
            ::SetEvent(wake.Get());
        } else {
            // Its process ended without closing: the slot is free again.
            list.Remove(static_cast<int>(i));
        }
    }
}

bool PositionThread::InstallAsOwner() {
    platform::MutexHold hold(objects_.hookMutex.Get());
    // Whoever holds the owner mutex is the only owner: a handle still in the section is that of an
    // owner that is gone, whose hook went with its thread.
    SharedSection().hookHandle = 0;
    // A failed install leaves owner_ false while the owner mutex is still held, and the loop then
    // tries again.
    owner_ = InstallKeylockHook(trace_);
    return owner_;
}

void PositionThread::HandOver() {
    if (!holdsOwnerMutex_) return;
    if (owner_) {
        platform::MutexHold hold(objects_.hookMutex.Get());
        // Removal happens under the hook mutex so that it cannot overlap a new owner's install.
        RemoveKeylockHook(trace_);
        owner_ = false;
    }
    ::ReleaseMutex(objects_.ownerMutex.Get());
    holdsOwnerMutex_ = false;
    // Others are woken only after the release, so a waiting non-owner can already take the mutex.
    WakeOthers();
}

void PositionThread::EndOrphanedFirmwareQuery() {
    KeylockSection& section = SharedSection();
    // Only firmware mode switched on, with a command mutex to test, can be an orphaned query.
    if (section.firmwareMode.load() != 1 || commandMutex_ == nullptr) return;
    // A query holds the command mutex from before it switches the mode on until after it switches
    // it off: a mutex free (or left by a process that ended) means nobody is asking.
    const DWORD taken = ::WaitForSingleObject(commandMutex_, 0);
    // Any other result means a live query still holds the mutex.
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return;
    // This is checked again under the mutex because the query may have switched the mode off
    // before releasing it.
    if (section.firmwareMode.load() == 1) {
        trace_.WriteString("IFwE", "Orph", 0);
        section.firmwareMode = 0;
        section.firmwareAnswer = 0;
        section.parser = wedge::FirmwareAnswerParser{};
        wedge::KeyEvent dropped[KeptKeys::kCapacity];
        // Draining into a buffer of full capacity empties the store; the copied keys are dropped.
        section.keptKeys.Drain(dropped, KeptKeys::kCapacity);  // the asking application is gone
    }
    ::ReleaseMutex(commandMutex_);
}

void PositionThread::Round() {
    KeylockSection& section = SharedSection();
    // Only the owner ends orphaned queries, so at most one instance does it at a time.
    if (owner_) EndOrphanedFirmwareQuery();
    uint32_t shared = 0;
    {
        platform::MutexHold hold(objects_.positionMutex.Get());
        shared = section.keyPosition.load();
    }
    PositionView view;
    view.owner = owner_;
    view.sharedPosition = shared;
    view.keyPosition = signals_.Position();
    view.positionAnswer = section.positionAnswer.load() == 1;
    view.requestFlag = signals_.requestFlag;
    view.waitingFlag = signals_.waitingFlag;
    view.firmwareAnswer = section.firmwareAnswer.load() == 1;
    view.firmwareRequest = signals_.firmwareRequest;
    // Everything the decision needs is read before any step runs, so the steps all act on one
    // consistent view.
    const PositionStep step = DecidePositionStep(view);

    if (step.clearPositionAnswer) section.positionAnswer = 0;
    if (step.storePosition) {
        trace_.Write("ISts", static_cast<int32_t>(shared), static_cast<int32_t>(view.keyPosition));
        {
            std::lock_guard<std::mutex> hold(signals_.positionLock);
            // The write is made under positionLock, the same lock that Position() takes.
            signals_.keyPosition = shared;
        }
        // The thread's own stop event goes in so that a stop also ends the hand-shake wait.
        if (step.handShake) AnswerChange(thread_ ? thread_->StopEvent() : nullptr);
        // A WaitForKeylockChange that this change ended has cleared its flag by now.
        if (step.statusUpdate && !signals_.waitingFlag) statusUpdate_(shared);
    }
    if (step.answerQuery) {
        trace_.WriteString("ISet", "RESP", 0);
        ::SetEvent(signals_.answer.Get());
    }
    if (step.wakeOthers) {
        trace_.Write("IPls", static_cast<int32_t>(shared), static_cast<int32_t>(section.lastKeyWParam.load()),
                     static_cast<int32_t>(section.lastKeyLParam.load()));
        // The trace records the position and the parameters of the last position key.
        WakeOthers();
    }
    if (step.answerFirmware) {
        trace_.WriteString("ISet", "FWVL", 2, static_cast<int32_t>(section.firmwareMinor.load()),
                           static_cast<int32_t>(section.firmwareMajor.load()));
        ::SetEvent(signals_.answer.Get());
    }
    if (step.wakeOthersForFirmware) {
        trace_.Write("IPls");
        WakeOthers();
    }
}

void PositionThread::AnswerChange(HANDLE stop) {
    trace_.WriteString("ISet", "Chge", 0);
    ::ResetEvent(signals_.acknowledge.Get());
    // The method may have ended between the test of its flag and the reset, its last
    // acknowledgement gone with the reset: then nobody is left to answer.
    if (!signals_.waitingFlag && !signals_.requestFlag) return;
    ::SetEvent(signals_.answer.Get());
    const HANDLE handles[] = {stop, signals_.acknowledge.Get()};
    // The loop goes on while the result is WAIT_OBJECT_0 + 2, which means only that messages were
    // dispatched; it ends on stop, on the acknowledgement, or when the wait fails.
    while (PumpingWait(handles, 2, INFINITE) == WAIT_OBJECT_0 + 2) {
    }
}

DWORD PositionThread::PumpingWait(const HANDLE* handles, DWORD count, DWORD timeoutMs) {
    const DWORD woken = ::MsgWaitForMultipleObjects(count, handles, FALSE, timeoutMs, QS_ALLINPUT);
    // An index equal to count means input is queued, and every queued message is dispatched before
    // returning.
    if (woken == WAIT_OBJECT_0 + count) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return woken;
}

}  // namespace keylock
