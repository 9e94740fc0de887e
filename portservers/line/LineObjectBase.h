// What every line object of a port server holds and does the same way around its own protocol: the
// environment and its clock, the port with its lock, the per-port named objects and the power-fail
// event, the port name and initialise string, the trace binding with its one channel, the open state
// and the steps that open, set up and close the port. A line object's implementation derives from it
// and adds its frames, its threads and its device state.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/shell/ServiceEnvironment.h"
#include "framework/trace/KvTrace.h"
#include "platform/core/Clock.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/line/LineCommEvents.h"
#include "portservers/line/LineNamedObjects.h"
#include "portservers/line/LinePort.h"

namespace portline {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// True while `event` is signalled; false for a null handle.
bool IsSignalled(HANDLE event);

// The platform's version; false when it cannot be read (a line then does not open).
bool ReadPlatformVersion(OSVERSIONINFOA* version);

class LineObjectBase {
  public:
    // The port's driver queues: a driver-provided QLN port takes a smaller input queue.
    static constexpr DWORD kInQueue = 512;
    static constexpr DWORD kQlnInQueue = 124;
    static constexpr uint32_t kRtsDropMs = 100;

    LineObjectBase(const LineObjectBase&) = delete;
    LineObjectBase& operator=(const LineObjectBase&) = delete;

    bool IsOpen() const { return open_.load(); }

    std::string port_;
    std::string initString_;
    CKvTrace trace_;
    long channel_ = CKvTrace::kNoChannel;

  protected:
    // The environment's empty members are the system's own.
    explicit LineObjectBase(const ServiceEnvironment& environment);
    // Closes the trace channel (the line has been closed by then).
    ~LineObjectBase();

    // Under the open and port locks, first thing in Open: notes whether the port is an ordinary one
    // (its name does not hold "QLN"); true when the line is open or being opened already.
    bool OpenOrOpening();
    // What opening the line answers when its initialise string is not a setting a port can take
    // (portline::ReadLineSettings): the unit would not hear a line on the port's own settings. The
    // service objects report it as a unit that is not connected.
    static constexpr long kUnusableSettings = 107;  // OPOS_E_NOHARDWARE

    // Under the port lock: opens the port by name, traced; 0, kUnusableSettings when the initialise
    // string is refused (the port is not touched), or `failure` when the port cannot be opened.
    long OpenPort(long failure);
    // The set-up every line starts from: the driver queues by port kind, RTS dropped for a while
    // on an ordinary port, and the initialise string.
    LineSettings BaseSettings(DWORD outQueue) const;
    // Under the port lock: the power-fail event and the port's named objects; false when one
    // cannot be had (or the thread-started event was not made).
    bool CreateNamedObjects(const NamedObjectSpec* specs, size_t count);
    // With the threads stopped: takes the port lock, purges the port when asked, drops RTS and
    // closes it (traced), and lets go of the named objects and the power-fail event; the line is
    // closed afterwards. True when the port's handle closed.
    bool ClosePort(bool purge);

    // Starts one of the line's threads (StartLineThread with the line's thread-started event); the
    // body sets that event once it watches its events.
    bool StartThread(platform::WorkerThread& thread, platform::WorkerThread::Body body);
    void SignalThreadStarted() { ::SetEvent(threadStarted_.Get()); }

    // Reads through the port, traced; as LinePort::Read.
    long ReadTraced(void* buffer, DWORD count, HANDLE stop, DWORD* got);

    // What woke a reader thread that writes a send queue.
    enum class ReaderWake { kCommEvent, kSendEvent, kStopEvent, kPowerFailEvent, kTimeout, kWaitFailed };
    // The reader's wait: input still waiting from the last round, or a comm-event wait that ended at
    // once, come first; then the comm event, `sendEvent`, `stopEvent` and the power-fail event (a
    // port that refused the comm-event wait: the other three only), until `timeoutMs` (kTimeout).
    // While the reader counts the power as failed the wait ends after `pollMs` at the latest: the
    // event's reset wakes no one.
    ReaderWake WaitForReaderWork(HANDLE sendEvent, HANDLE stopEvent, uint32_t pollMs,
                                 DWORD timeoutMs = INFINITE);
    // The power side of a reader round. The first wake by the power-fail event calls `failed`; while
    // the event stays set each round polls for `pollMs` and gives kPowerFailEvent (nothing more to do
    // this round). Once it has cleared, `returned` runs and the round goes on as a comm event with
    // EV_CTS, so that the line looks at CTS again (a stop stays a stop). Other wakes pass unchanged.
    ReaderWake FollowPower(ReaderWake wake, platform::WorkerThread& self, uint32_t pollMs,
                           const std::function<void()>& failed, const std::function<void()>& returned);

    // The named events, by their index in the line's table; nothing while the line is closed.
    bool IsNamedSet(size_t index) const { return IsSignalled(named_.Event(index)); }
    void SetNamed(size_t index, bool set);
    void PulseNamed(size_t index);
    bool PowerFailSignalled() const { return IsSignalled(powerFail_.Get()); }

    ServiceEnvironment environment_;
    const platform::Clock& clock_;
    portline::LinePort line_;
    portline::LineNamedObjects named_;
    platform::Mutex openLock_;
    std::atomic<bool> open_{false};
    bool opening_ = false;
    std::atomic<bool> ordinaryPort_{true};
    platform::UniqueHandle powerFail_;
    platform::UniqueHandle threadStarted_;

    // The reader thread's comm-event wait, whether input is still waiting from its last round, and
    // whether it has seen power fail (and not return yet).
    portline::LineCommEvents comm_{line_};
    bool readPending_ = false;
    bool powerFailed_ = false;
};

}  // namespace portline
