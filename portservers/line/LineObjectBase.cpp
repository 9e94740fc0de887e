/*
 * Implements the steps every line object shares: opening, setting up and closing the port, and the
 * reader thread's wait. WaitForReaderWork and FollowPower share comm_, readPending_ and
 * powerFailed_. The first works out what woke the thread. The second turns power-fail wakes into
 * idle rounds until the event clears, and then into a comm event with CTS.
 */
#include "portservers/line/LineObjectBase.h"

#include <utility>

#include "framework/core/ResultCodes.h"
#include "platform/win32/ClockWait.h"
#include "portservers/line/LineThread.h"
#include "portservers/line/core/LineSettingsText.h"
#include "portservers/line/core/ReaderWait.h"

namespace portline {

bool IsSignalled(HANDLE event) {
    return event != nullptr && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

bool ReadPlatformVersion(OSVERSIONINFOA* version) {
    *version = {};
    // GetVersionExA requires the size field to be set before the call, so the structure is zeroed
    // and then sized.
    version->dwOSVersionInfoSize = sizeof(*version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return ::GetVersionExA(version) != FALSE;
#pragma GCC diagnostic pop
}

// environment_ is declared before clock_ and line_, so the clock reference comes from the
// defaulted copy, not from the argument.
LineObjectBase::LineObjectBase(const ServiceEnvironment& environment)
    : environment_(environment.WithDefaults()),
      clock_(environment_.Clock()),
      line_(environment_.serialPorts, clock_),
      threadStarted_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

LineObjectBase::~LineObjectBase() {
    long* channels[] = {&channel_};
    trace_.CloseChannels(1, channels);
}

bool LineObjectBase::OpenOrOpening() {
    // Example: "\\.\COM3" holds no "QLN", so it counts as ordinary; a name holding "QLN" gets the
    // smaller input queue and no RTS drop.
    ordinaryPort_ = port_.find("QLN") == std::string::npos;
    return open_ || opening_;
}

long LineObjectBase::OpenPort(long failure) {
    trace_.WriteString(channel_, "PCrt", port_.c_str(), 0);
    // The settings are checked before the port is opened, so a refused string leaves the port
    // closed.
    if (!ReadLineSettings(initString_)) {
        trace_.Write(channel_, "pCrt", 2, kUnusableSettings, static_cast<long>(ERROR_INVALID_PARAMETER));
        return kUnusableSettings;
    }
    const DWORD error = line_.Open(port_);
    if (error != 0) {
        trace_.Write(channel_, "pCrt", 2, failure, static_cast<long>(error));
        return failure;
    }
    trace_.Write(channel_, "pCrt", 2, OPOS_SUCCESS, 0);
    return OPOS_SUCCESS;
}

LineSettings LineObjectBase::BaseSettings(DWORD outQueue) const {
    LineSettings settings;
    settings.inQueue = ordinaryPort_ ? kInQueue : kQlnInQueue;
    settings.outQueue = outQueue;
    settings.dropRts = ordinaryPort_;
    settings.rtsDropMs = kRtsDropMs;
    settings.initString = initString_;
    return settings;
}

bool LineObjectBase::CreateNamedObjects(const NamedObjectSpec* specs, size_t count) {
    if (!threadStarted_.Valid()) return false;
    powerFail_ = environment_.powerFailEvent();
    if (!powerFail_.Valid()) return false;
    return named_.Create(port_, specs, count);
}

bool LineObjectBase::ClosePort(bool purge) {
    platform::ScopedLock portHold(line_.Lock());
    if (purge) line_.Purge(kPurgeAll);
    trace_.Write(channel_, "PCls", 0);
    line_.Escape(CLRRTS);
    const bool closed = line_.Close();
    trace_.Write(channel_, "pCls", 1, closed ? OPOS_SUCCESS : OPOS_E_FAILURE);
    named_.Close();
    powerFail_.Reset();
    open_ = false;
    return closed;
}

bool LineObjectBase::StartThread(platform::WorkerThread& thread, platform::WorkerThread::Body body) {
    return StartLineThread(thread, std::move(body), threadStarted_.Get());
}

long LineObjectBase::ReadTraced(void* buffer, DWORD count, HANDLE stop, DWORD* got) {
    trace_.Write(channel_, "PRed", 1, static_cast<long>(count));
    const long result = line_.Read(buffer, count, stop, got);
    trace_.Write(channel_, "pRed", 2, result, static_cast<long>(*got));
    return result;
}

LineObjectBase::ReaderWake LineObjectBase::WaitForReaderWork(HANDLE sendEvent, HANDLE stopEvent,
                                                             uint32_t pollMs, DWORD timeoutMs) {
    // TakeReady runs before the readPending_ test, so the ready flag is cleared even when pending
    // input alone would have answered.
    const bool ready = comm_.TakeReady();
    if (readPending_ || ready) return ReaderWake::kCommEvent;
    const DWORD limit = ReaderWaitMs(powerFailed_, pollMs, timeoutMs);
    DWORD wait;
    if (comm_.Running()) {
        wait = comm_.Await({sendEvent, stopEvent, powerFail_.Get()}, limit);
        if (wait == WAIT_OBJECT_0) return ReaderWake::kCommEvent;
        if (wait == WAIT_TIMEOUT) return ReaderWake::kTimeout;
        if (wait == WAIT_FAILED) return ReaderWake::kWaitFailed;
        // Await puts the comm event at index 0, so a stop wake comes back as WAIT_OBJECT_0 + 2 and
        // becomes 1, the value WaitForAny gives for it.
        wait -= 1;
    } else {
        wait = platform::WaitForAny(clock_, {sendEvent, stopEvent, powerFail_.Get()}, limit);
        if (wait == WAIT_TIMEOUT) return ReaderWake::kTimeout;
        if (wait == WAIT_FAILED) return ReaderWake::kWaitFailed;
    }
    switch (wait - WAIT_OBJECT_0) {
        case 0:
            return ReaderWake::kSendEvent;
        case 1:
            return ReaderWake::kStopEvent;
        case 2:
            return ReaderWake::kPowerFailEvent;
        default:
            return ReaderWake::kWaitFailed;
    }
}

LineObjectBase::ReaderWake LineObjectBase::FollowPower(ReaderWake wake, platform::WorkerThread& self,
                                                       uint32_t pollMs, const std::function<void()>& failed,
                                                       const std::function<void()>& returned) {
    if (wake == ReaderWake::kPowerFailEvent) {
        // Only the first power-fail wake calls failed; later wakes while the event stays set skip
        // it.
        if (!powerFailed_) {
            powerFailed_ = true;
            failed();
        }
        // Polled: the event stays set while power is off.
        platform::WaitForHandle(clock_, self.StopEvent(), pollMs);
        // The pause above ends early on the thread's stop event; if power is still off after it,
        // the round stays idle.
        if (PowerFailSignalled()) return ReaderWake::kPowerFailEvent;
    } else if (!powerFailed_ || PowerFailSignalled()) {
        return wake;
    }
    powerFailed_ = false;
    returned();
    if (wake == ReaderWake::kStopEvent) return wake;
    // EV_CTS is ORed into the round's events, so events gathered earlier in the round remain.
    comm_.Events() |= EV_CTS;
    return ReaderWake::kCommEvent;
}

void LineObjectBase::SetNamed(size_t index, bool set) {
    const HANDLE event = named_.Event(index);
    if (event != nullptr) set ? ::SetEvent(event) : ::ResetEvent(event);
}

void LineObjectBase::PulseNamed(size_t index) {
    const HANDLE event = named_.Event(index);
    if (event != nullptr) ::PulseEvent(event);
}

}  // namespace portline
