/*
 * Emulates a serial driver for a transport subclass, keeping the port's state under mutex_ and
 * completing overlapped reads, writes and event waits as data, modem status and time-outs arrive.
 * Bytes from the device end go into received_ through DeliverData and are copied into the front
 * pending read by ServiceReads. Writes are sent at once when nothing is queued and flow control
 * allows, and otherwise are queued for the worker thread. The worker also expires time-outs and
 * sleeps until the next deadline or a notification on changed_. Every Send hook runs with
 * sendMutex_ held and mutex_ released, and sendMutex_ is always taken before mutex_.
 */
#include "platform/serial/EmulatedSerialPort.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/PipeFrames.h"
#include "platform/win32/Handles.h"

namespace platform {

namespace {

constexpr DWORD kAllEvents = 0x1FFF;  // EV_RXCHAR .. EV_EVENT2
// The four purge flags PurgeComm accepts; any other bit makes it fail with
// ERROR_INVALID_PARAMETER.
constexpr DWORD kAllPurges = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// Milliseconds as a duration, from a 64-bit count so that MAXDWORD products do not wrap.
std::chrono::milliseconds Millis(uint64_t ms) {
    // The cap keeps the cast to int64_t in range, since a multiplier times a count plus a constant
    // can approach 2^64.
    return std::chrono::milliseconds(static_cast<int64_t>(std::min<uint64_t>(ms, 0xFFFFFFFFull * 4)));
}

}  // namespace

EmulatedSerialPort::~EmulatedSerialPort() {
    // Stop joins the worker, so the thread is gone before the members it uses are destroyed.
    Stop(ERROR_OPERATION_ABORTED);
}

std::string EmulatedSerialPort::SettingsText(const DCB& dcb) {
    // Both tables are indexed by the DCB value: Parity 0..4 is NOPARITY..SPACEPARITY and StopBits
    // 0..2 is ONESTOPBIT..TWOSTOPBITS.
    static const char kParity[] = "NOEMS";
    static const char* const kStop[] = {"1", "1.5", "2"};
    char text[48];
    // Out-of-range parity or stop bits print as '?'; for example, 115200 baud, ODDPARITY, 7 bits
    // and TWOSTOPBITS give "115200,O,7,2".
    std::snprintf(text, sizeof(text), "%lu,%c,%u,%s", static_cast<unsigned long>(dcb.BaudRate),
                  dcb.Parity < 5 ? kParity[dcb.Parity] : '?', static_cast<unsigned>(dcb.ByteSize),
                  dcb.StopBits < 3 ? kStop[dcb.StopBits] : "?");
    return text;
}

// ---- lifecycle, called by the transport

void EmulatedSerialPort::Start() {
    // Ends any earlier session and joins its worker before the lock is taken, because Stop locks
    // mutex_ itself and a restart must not leave two workers running.
    Stop(ERROR_OPERATION_ABORTED);
    std::lock_guard<SlimMutex> lock(mutex_);
    dcb_ = {};
    dcb_.DCBlength = sizeof(DCB);
    dcb_.BaudRate = CBR_9600;
    dcb_.fBinary = TRUE;
    dcb_.fDtrControl = DTR_CONTROL_ENABLE;
    dcb_.fRtsControl = RTS_CONTROL_ENABLE;
    dcb_.ByteSize = 8;
    dcb_.Parity = NOPARITY;
    dcb_.StopBits = ONESTOPBIT;
    dcb_.XonChar = 0x11;
    dcb_.XoffChar = 0x13;
    timeouts_ = {};
    eventMask_ = eventHistory_ = errors_ = 0;
    inQueueSize_ = kDefaultInQueue;
    outQueueSize_ = 0;
    modemStatus_ = 0;
    // lines_ starts at zero so that SendInitialLines sees DTR and RTS as changed and sends them.
    lines_ = 0;
    received_.clear();
    open_ = linkUp_ = true;
    stopWorker_ = false;
    // Started last, after the state is reset and stopWorker_ is cleared, so its first loop sees
    // the new session.
    worker_ = std::thread([this] { Worker(); });
}

bool EmulatedSerialPort::SendInitialLines() {
    std::lock_guard<SlimMutex> sendLock(sendMutex_);
    std::unique_lock<SlimMutex> lock(mutex_);
    if (!open_) return false;
    // With the defaults from Start, LinesFromDcb gives kLineDtr | kLineRts, which differs from the
    // zero in lines_, so one lines frame is sent.
    return SendLinesIfChanged(lock, LinesFromDcb(dcb_));
}

void EmulatedSerialPort::Stop(DWORD error) {
    {
        std::lock_guard<SlimMutex> lock(mutex_);
        open_ = linkUp_ = false;
        stopWorker_ = true;
        // Pending reads, writes and the wait complete with the given error, and their events are
        // set before the worker is told to stop.
        FailAll(error);
        changed_.notify_all();
    }
    // The join happens outside mutex_ because the worker needs the lock to see stopWorker_ and
    // leave its loop.
    if (worker_.joinable()) worker_.join();
}

void EmulatedSerialPort::DeliverData(const uint8_t* data, size_t size) {
    std::lock_guard<SlimMutex> lock(mutex_);
    // Input that arrives before Start, after Stop or after the link is lost is dropped without any
    // event.
    if (!open_ || !linkUp_ || size == 0) return;
    DWORD events = EV_RXCHAR;
    // Whatever SetupComm stored, the buffer holds between kDefaultInQueue and kMaxInQueue bytes.
    const size_t capacity = std::clamp(inQueueSize_, kDefaultInQueue, kMaxInQueue);
    for (size_t i = 0; i < size; ++i) {
        // EvtChar is matched on every byte, including bytes dropped for overflow.
        if (data[i] == static_cast<uint8_t>(dcb_.EvtChar)) events |= EV_RXFLAG;
        // A full buffer drops the rest of the input byte by byte and records CE_RXOVER, which
        // ClearCommError reports and clears.
        if (received_.size() >= capacity) {
            errors_ |= CE_RXOVER;
            events |= EV_ERR;
            continue;
        }
        received_.push_back(data[i]);
    }
    // Reads are served before events are raised, so a waiter woken by EV_RXCHAR finds the bytes
    // already taken by pending reads.
    ServiceReads(Clock::now());
    RaiseEvents(events);
    // A read still pending may now time its interval: the worker looks at its deadlines again.
    // The reads and waits the bytes completed have woken their callers already.
    if (!reads_.empty()) changed_.notify_all();
}

void EmulatedSerialPort::DeliverModemStatus(uint8_t status) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!open_ || !linkUp_) return;
    // Only the high nibble holds the MS_CTS_ON, MS_DSR_ON, MS_RING_ON and MS_RLSD_ON bits; XOR
    // marks the lines that flipped, and each flip maps to its EV_ bit.
    const DWORD changed = (modemStatus_ ^ status) & 0xF0;
    modemStatus_ = status & 0xF0;
    DWORD events = 0;
    if (changed & MS_CTS_ON) events |= EV_CTS;
    if (changed & MS_DSR_ON) events |= EV_DSR;
    if (changed & MS_RING_ON) events |= EV_RING;
    if (changed & MS_RLSD_ON) events |= EV_RLSD;
    RaiseEvents(events);
    changed_.notify_all();  // flow control may now let a write go
}

void EmulatedSerialPort::LinkLost() {
    std::lock_guard<SlimMutex> lock(mutex_);
    LinkLostLocked();
}

void EmulatedSerialPort::LinkLostLocked() {
    // Repeated losses are ignored. open_ stays true, so later calls fail through CheckUsable with
    // kRemovedPortError rather than ERROR_INVALID_HANDLE.
    if (!linkUp_) return;
    linkUp_ = false;
    FailAll(kRemovedPortError);
    changed_.notify_all();
}

// ---- helpers (mutex_ held unless said otherwise)

bool EmulatedSerialPort::CheckUsable() {
    // A closed port is checked first, so after Stop calls report an invalid handle even if the
    // link was also lost.
    if (!open_) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!linkUp_) {
        ::SetLastError(kRemovedPortError);
        return false;
    }
    return true;
}

void EmulatedSerialPort::BeginOperation(OVERLAPPED* overlapped) {
    // STATUS_PENDING in Internal marks the operation as running; ReadFile and GetOverlappedResult
    // test it to see whether Complete has run.
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
}

// The event is reset only for an operation that goes on after the call (its caller then waits for
// the set): one that ends in the call has it set by Complete, and a reset first would be one more
// system call for a state no one sees.
BOOL EmulatedSerialPort::Pend(OVERLAPPED* overlapped) {
    if (overlapped->hEvent != nullptr) ::ResetEvent(overlapped->hEvent);
    ::SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

void EmulatedSerialPort::Complete(const Operation& operation, DWORD error, DWORD transferred) {
    // Internal is written last because it is the field waiters test, and all of them read it under
    // mutex_.
    operation.overlapped->InternalHigh = transferred;
    operation.overlapped->Internal = error;
    if (operation.overlapped->hEvent != nullptr) ::SetEvent(operation.overlapped->hEvent);
    // Only a caller without an event waits on the condition; the worker has nothing to do for an
    // operation that ended, and waking it for every byte the line brings costs a round of calls.
    if (eventlessWaiters_ > 0) changed_.notify_all();
}

void EmulatedSerialPort::ServiceReads(Clock::time_point now) {
    while (!reads_.empty()) {
        PendingRead& read = reads_.front();
        // Only the front read takes bytes, so reads complete in the order they were issued. For
        // example, with 10 wanted and 4 buffered, got becomes 4 and the read stays pending.
        const size_t take = std::min<size_t>(received_.size(), read.wanted - read.got);
        if (take > 0) {
            std::copy_n(received_.begin(), take, read.buffer + read.got);
            received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(take));
            read.got += static_cast<DWORD>(take);
            read.lastByte = now;
        }
        // Returning here keeps later reads queued behind an unfinished front read. A zero-length
        // read passes at once, because got equals wanted.
        if (read.got < read.wanted && !(read.endOnAnyByte && read.got > 0)) return;
        Complete(read, ERROR_SUCCESS, read.got);
        reads_.pop_front();
    }
}

void EmulatedSerialPort::ExpireOperations(Clock::time_point now) {
    // Time-outs are not errors on a serial port: the operation completes with what it moved.
    for (auto it = reads_.begin(); it != reads_.end();) {
        // The interval time-out starts only after the first byte, so a read with no bytes waits
        // for its total deadline or forever.
        const bool total = it->totalDeadline && now >= *it->totalDeadline;
        const bool interval =
            it->intervalMs != 0 && it->got > 0 && now >= it->lastByte + Millis(it->intervalMs);
        if (total || interval) {
            Complete(*it, ERROR_SUCCESS, it->got);
            it = reads_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = writes_.begin(); it != writes_.end();) {
        if (it->deadline && now >= *it->deadline) {
            // A queued write is sent whole or not at all, so on time-out it reports zero bytes
            // moved.
            Complete(*it, ERROR_SUCCESS, 0);
            it = writes_.erase(it);
        } else {
            ++it;
        }
    }
}

// Must test the same conditions as ExpireOperations; otherwise the worker sleeps past a deadline
// or wakes for one that is never acted on.
std::optional<EmulatedSerialPort::Clock::time_point> EmulatedSerialPort::NextDeadline() const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    for (const auto& read : reads_) {
        if (read.totalDeadline) consider(*read.totalDeadline);
        if (read.intervalMs != 0 && read.got > 0) consider(read.lastByte + Millis(read.intervalMs));
    }
    for (const auto& write : writes_) {
        if (write.deadline) consider(*write.deadline);
    }
    return next;
}

bool EmulatedSerialPort::FlowAllows() const {
    // With CTS or DSR output flow enabled, the line must be reported on; until the device end
    // reports modem status it is off, so such writes wait.
    if (dcb_.fOutxCtsFlow && !(modemStatus_ & MS_CTS_ON)) return false;
    if (dcb_.fOutxDsrFlow && !(modemStatus_ & MS_DSR_ON)) return false;
    return true;
}

uint8_t EmulatedSerialPort::LinesFromDcb(const DCB& dcb) {
    uint8_t lines = 0;
    // DISABLE leaves the line low, while HANDSHAKE counts as raised, the same as ENABLE.
    if (dcb.fDtrControl == DTR_CONTROL_ENABLE || dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) lines |= kLineDtr;
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) lines |= kLineRts;
    return lines;
}

void EmulatedSerialPort::RaiseEvents(DWORD events) {
    // Events outside the mask are dropped entirely; they are neither delivered nor kept in the
    // history.
    events &= eventMask_;
    if (events == 0) return;
    // Only one wait can be pending; it takes all the masked events of this call and completes.
    if (wait_) {
        *wait_->eventMask = events;
        Complete(*wait_, ERROR_SUCCESS, sizeof(DWORD));
        wait_.reset();
    } else {
        // With no wait pending, events add up until the next WaitCommEvent returns them at once.
        eventHistory_ |= events;
    }
}

void EmulatedSerialPort::FailAll(DWORD error) {
    FailReads(error, false);
    FailWrites(error, false);
    if (wait_) {
        *wait_->eventMask = 0;
        Complete(*wait_, error, 0);
        wait_.reset();
    }
}

void EmulatedSerialPort::FailReads(DWORD error, bool callerOnly) {
    const DWORD thread = ::GetCurrentThreadId();
    for (auto it = reads_.begin(); it != reads_.end();) {
        // callerOnly serves CancelIo, which ends only the operations issued by the calling thread.
        if (callerOnly && it->thread != thread) {
            ++it;
            continue;
        }
        Complete(*it, error, it->got);
        it = reads_.erase(it);
    }
}

void EmulatedSerialPort::FailWrites(DWORD error, bool callerOnly) {
    const DWORD thread = ::GetCurrentThreadId();
    for (auto it = writes_.begin(); it != writes_.end();) {
        if (callerOnly && it->thread != thread) {
            ++it;
            continue;
        }
        Complete(*it, error, 0);
        it = writes_.erase(it);
    }
}

// Called with sendMutex_ held; releases mutex_ around the send.
bool EmulatedSerialPort::SendLinesIfChanged(std::unique_lock<SlimMutex>& lock, uint8_t lines) {
    // Unchanged lines send nothing and count as success.
    if (lines == lines_) return true;
    // lines_ is updated before the unlock so a call made while the send runs compares against the
    // new value. sendMutex_, held by the caller, keeps the frames in call order.
    lines_ = lines;
    lock.unlock();
    const bool sent = SendLines(lines);
    lock.lock();
    // A failed send marks the link lost, which fails every pending operation.
    if (!sent) LinkLostLocked();
    return sent;
}

// The worker ends reads and writes on their time-outs and sends writes that flow control held back.
void EmulatedSerialPort::Worker() {
    std::unique_lock<SlimMutex> lock(mutex_);
    while (!stopWorker_) {
        ExpireOperations(Clock::now());
        // Sends only while there is a queued write, a live link and flow control that allows it;
        // otherwise it sleeps.
        if (!writes_.empty() && linkUp_ && FlowAllows()) {
            // mutex_ is dropped before taking sendMutex_ to keep the lock order sendMutex_ then
            // mutex_.
            lock.unlock();
            std::lock_guard<SlimMutex> sendLock(sendMutex_);
            lock.lock();
            // Everything may have changed while both locks were free, so the checks are repeated.
            // The continue releases sendMutex_ as the block ends.
            if (stopWorker_ || writes_.empty() || !linkUp_ || !FlowAllows()) continue;
            // The write leaves the queue before the send, so a time-out cannot complete it while
            // its bytes are on the way.
            PendingWrite write = std::move(writes_.front());
            writes_.pop_front();
            lock.unlock();
            const bool sent = SendData(write.data.data(), write.data.size());
            lock.lock();
            if (!sent) {
                // The failed write is completed here because it is no longer in writes_, where
                // LinkLostLocked would find it.
                Complete(write, kRemovedPortError, 0);
                LinkLostLocked();
                continue;
            }
            Complete(write, ERROR_SUCCESS, static_cast<DWORD>(write.data.size()));
            // EV_TXEMPTY is raised only once the queue has drained, not after each write.
            if (writes_.empty()) RaiseEvents(EV_TXEMPTY);
            continue;
        }
        // Waits until the earliest deadline, or without limit when there is none; any notify_all
        // on changed_ wakes it to check again.
        const auto next = NextDeadline();
        if (next) {
            changed_.wait_until(lock, *next);
        } else {
            changed_.wait(lock);
        }
    }
}

template <class Issue>
BOOL EmulatedSerialPort::RunBlocking(DWORD* transferred, Issue issue) {
    // If CreateEventW fails, hEvent is null, and the operation takes the eventless path: Pend
    // skips the reset and GetOverlappedResult waits on changed_.
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.Get();
    DWORD count = 0;
    // The issue function calls the overlapped form of the same call with this local OVERLAPPED.
    BOOL ok = issue(&overlapped);
    if (ok) {
        count = static_cast<DWORD>(overlapped.InternalHigh);
    } else if (::GetLastError() == ERROR_IO_PENDING) {
        // Waits for completion; the local OVERLAPPED must outlive the operation, and waiting here
        // ensures it does.
        ok = GetOverlappedResult(&overlapped, &count, TRUE);
    }
    if (transferred != nullptr) *transferred = count;
    return ok;
}

// ---- the comm calls

bool EmulatedSerialPort::IsOpen() const {
    std::lock_guard<SlimMutex> lock(mutex_);
    return open_;
}

BOOL EmulatedSerialPort::GetCommState(DCB* dcb) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (dcb == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *dcb = dcb_;
    return TRUE;
}

BOOL EmulatedSerialPort::SetCommState(const DCB* dcb) {
    // Invalid settings are refused before any lock is taken and leave dcb_ unchanged.
    if (dcb == nullptr || dcb->BaudRate == 0 || dcb->ByteSize < 5 || dcb->ByteSize > 8 ||
        dcb->Parity > SPACEPARITY || dcb->StopBits > TWOSTOPBITS) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<SlimMutex> sendLock(sendMutex_);
    std::unique_lock<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    // The new DCB is kept even if the sends below fail, but then the link is lost and later calls
    // fail anyway.
    dcb_ = *dcb;
    dcb_.DCBlength = sizeof(DCB);
    changed_.notify_all();  // flow control may have been switched off
    const std::string text = SettingsText(dcb_);
    // The settings frame goes out with only sendMutex_ held, then the lines that the new DTR and
    // RTS control modes give.
    lock.unlock();
    const bool sent = SendSettings(text);
    lock.lock();
    // Either send failing ends with kRemovedPortError. SendLinesIfChanged has already marked the
    // link lost when it fails.
    if (!sent) {
        LinkLostLocked();
    } else if (SendLinesIfChanged(lock, LinesFromDcb(dcb_))) {
        return TRUE;
    }
    ::SetLastError(kRemovedPortError);
    return FALSE;
}

BOOL EmulatedSerialPort::GetCommTimeouts(COMMTIMEOUTS* timeouts) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (timeouts == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *timeouts = timeouts_;
    return TRUE;
}

BOOL EmulatedSerialPort::SetCommTimeouts(const COMMTIMEOUTS* timeouts) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (timeouts == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timeouts_ = *timeouts;
    return TRUE;
}

BOOL EmulatedSerialPort::GetCommMask(DWORD* eventMask) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (eventMask == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *eventMask = eventMask_;
    return TRUE;
}

BOOL EmulatedSerialPort::SetCommMask(DWORD eventMask) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    // Bits outside EV_RXCHAR..EV_EVENT2 are refused.
    if (eventMask & ~kAllEvents) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    eventMask_ = eventMask;
    // Events collected under the old mask are discarded.
    eventHistory_ = 0;
    // A new mask ends a pending wait with no events, as the driver does.
    if (wait_) {
        *wait_->eventMask = 0;
        Complete(*wait_, ERROR_SUCCESS, sizeof(DWORD));
        wait_.reset();
    }
    return TRUE;
}

BOOL EmulatedSerialPort::SetupComm(DWORD inQueue, DWORD outQueue) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (inQueue == 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size only grows and is capped. For example, a request of 1000 leaves 4096, and 100000
    // gives 65536.
    inQueueSize_ = std::max(inQueueSize_, std::min(inQueue, kMaxInQueue));
    // The output size is stored only so that GetCommProperties can report it back.
    outQueueSize_ = outQueue;
    return TRUE;
}

BOOL EmulatedSerialPort::GetCommProperties(COMMPROP* properties) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (properties == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *properties = {};
    properties->wPacketLength = sizeof(COMMPROP);
    properties->wPacketVersion = 2;
    properties->dwServiceMask = SP_SERIALCOMM;
    properties->dwMaxTxQueue = 0;
    properties->dwMaxRxQueue = 0;
    properties->dwMaxBaud = BAUD_USER;
    properties->dwProvSubType = PST_RS232;
    properties->dwProvCapabilities = PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD | PCF_PARITY_CHECK |
                                     PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS | PCF_SPECIALCHARS;
    properties->dwSettableParams =
        SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK | SP_RLSD;
    properties->dwSettableBaud = BAUD_USER;
    properties->wSettableData = DATABITS_5 | DATABITS_6 | DATABITS_7 | DATABITS_8;
    properties->wSettableStopParity = STOPBITS_10 | STOPBITS_15 | STOPBITS_20 | PARITY_NONE | PARITY_ODD |
                                      PARITY_EVEN | PARITY_MARK | PARITY_SPACE;
    // The current queue sizes are the values from SetupComm, and the receive size starts at
    // kDefaultInQueue.
    properties->dwCurrentTxQueue = outQueueSize_;
    properties->dwCurrentRxQueue = inQueueSize_;
    return TRUE;
}

BOOL EmulatedSerialPort::WaitCommEvent(DWORD* eventMask, OVERLAPPED* overlapped) {
    if (overlapped == nullptr) {
        // A call without an OVERLAPPED becomes an overlapped call on a private one, and
        // RunBlocking waits for it.
        return RunBlocking(nullptr, [&](OVERLAPPED* own) { return WaitCommEvent(eventMask, own); });
    }
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    // The driver refuses a wait with an empty mask and a second wait while one is pending.
    if (eventMask == nullptr || eventMask_ == 0 || wait_) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BeginOperation(overlapped);
    // The thread id is recorded so that CancelIo from this thread can end the wait.
    const PendingWait wait{{overlapped, ::GetCurrentThreadId()}, eventMask};
    // Events gathered since the last wait complete this one at once, and the call returns TRUE.
    if (eventHistory_ != 0) {
        *eventMask = eventHistory_;
        eventHistory_ = 0;
        Complete(wait, ERROR_SUCCESS, sizeof(DWORD));
        return TRUE;
    }
    *eventMask = 0;
    // The mask pointer is kept and written by RaiseEvents, FailAll or SetCommMask when the wait
    // ends.
    wait_ = wait;
    return Pend(overlapped);
}

BOOL EmulatedSerialPort::ReadFile(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    // Cleared first so every failure path below leaves zero.
    if (read != nullptr) *read = 0;
    if (overlapped == nullptr) {
        // The inner call gets no count pointer; RunBlocking fills read from the OVERLAPPED result.
        return RunBlocking(read, [&](OVERLAPPED* own) { return ReadFile(buffer, toRead, nullptr, own); });
    }
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (buffer == nullptr && toRead > 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BeginOperation(overlapped);
    const auto now = Clock::now();
    const COMMTIMEOUTS& t = timeouts_;
    PendingRead pending{{overlapped, ::GetCurrentThreadId()},
                        static_cast<uint8_t*>(buffer),
                        toRead,
                        0,
                        false,
                        std::nullopt,
                        0,
                        now};
    // MAXDWORD interval with zero multiplier and constant means "return what is buffered now",
    // even if that is nothing.
    const bool endAtOnce = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                           t.ReadTotalTimeoutConstant == 0;
    // MAXDWORD interval and multiplier with a constant strictly between 0 and MAXDWORD: the read
    // ends at the first byte, or after the constant with nothing.
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD) {
        pending.endOnAnyByte = true;
        pending.totalDeadline = now + Millis(t.ReadTotalTimeoutConstant);
    } else {
        // For example, multiplier 10, toRead 100 and constant 500 give a 1500 ms total deadline. A
        // total of zero means no total deadline.
        const uint64_t total = uint64_t{t.ReadTotalTimeoutMultiplier} * toRead + t.ReadTotalTimeoutConstant;
        if (total != 0) pending.totalDeadline = now + Millis(total);
        if (t.ReadIntervalTimeout != MAXDWORD) pending.intervalMs = t.ReadIntervalTimeout;
    }
    reads_.push_back(pending);
    ServiceReads(now);
    // The read may already be complete and gone, or it may still be queued behind earlier reads;
    // in the latter case it ends here with the bytes it holds.
    if (endAtOnce) {
        auto it = std::find_if(reads_.begin(), reads_.end(),
                               [&](const PendingRead& r) { return r.overlapped == overlapped; });
        if (it != reads_.end()) {
            Complete(*it, ERROR_SUCCESS, it->got);
            reads_.erase(it);
        }
    }
    // Completed within the call, so the count is returned directly and the event stays set.
    if (overlapped->Internal != STATUS_PENDING) {
        if (read != nullptr) *read = static_cast<DWORD>(overlapped->InternalHigh);
        return TRUE;
    }
    changed_.notify_all();  // the worker watches the new deadlines
    return Pend(overlapped);
}

BOOL EmulatedSerialPort::WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
    if (written != nullptr) *written = 0;
    if (overlapped == nullptr) {
        return RunBlocking(written, [&](OVERLAPPED* own) { return WriteFile(data, toWrite, nullptr, own); });
    }
    std::unique_lock<SlimMutex> sendLock(sendMutex_);
    std::unique_lock<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (data == nullptr && toWrite > 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BeginOperation(overlapped);
    const Operation operation{overlapped, ::GetCurrentThreadId()};
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A zero-length write completes at once without sending anything.
    if (toWrite == 0) {
        Complete(operation, ERROR_SUCCESS, 0);
        return TRUE;
    }
    // Sent directly only when nothing is queued, so data keeps call order behind writes held by
    // flow control.
    if (writes_.empty() && FlowAllows()) {
        lock.unlock();
        const bool sent = SendData(bytes, toWrite);
        lock.lock();
        if (!sent) {
            LinkLostLocked();
            overlapped->Internal = kRemovedPortError;
            ::SetLastError(kRemovedPortError);
            return FALSE;
        }
        Complete(operation, ERROR_SUCCESS, toWrite);
        RaiseEvents(EV_TXEMPTY);
        if (written != nullptr) *written = toWrite;
        return TRUE;
    }
    // The bytes are copied, so the caller's buffer is not used after the call returns.
    PendingWrite pending{operation, std::vector<uint8_t>(bytes, bytes + toWrite), std::nullopt};
    const uint64_t total =
        uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * toWrite + timeouts_.WriteTotalTimeoutConstant;
    // A total of zero means no time-out, and the write waits for flow control without limit.
    if (total != 0) pending.deadline = Clock::now() + Millis(total);
    writes_.push_back(std::move(pending));
    changed_.notify_all();
    return Pend(overlapped);
}

BOOL EmulatedSerialPort::GetOverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    if (overlapped == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_lock<SlimMutex> lock(mutex_);
    // A completed operation reports its count and error without waiting.
    if (overlapped->Internal == STATUS_PENDING) {
        if (!wait) {
            ::SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        // The lock is released while waiting on the event, because Complete must take mutex_ to
        // set it.
        if (overlapped->hEvent != nullptr) {
            lock.unlock();
            ::WaitForSingleObject(overlapped->hEvent, INFINITE);
            lock.lock();
        } else {
            // The count tells Complete to notify changed_, which is how this eventless wait wakes.
            ++eventlessWaiters_;
            changed_.wait(lock, [&] { return overlapped->Internal != STATUS_PENDING; });
            --eventlessWaiters_;
        }
        // Someone else set the event while the operation still runs: say so rather than succeed.
        if (overlapped->Internal == STATUS_PENDING) {
            ::SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
    }
    if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    const DWORD error = static_cast<DWORD>(overlapped->Internal);
    if (error != ERROR_SUCCESS) {
        ::SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL EmulatedSerialPort::CancelIo() {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!open_) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Checks only open_, so it still succeeds after the link is lost.
    FailReads(ERROR_OPERATION_ABORTED, true);
    FailWrites(ERROR_OPERATION_ABORTED, true);
    // The pending wait is cancelled only if the calling thread issued it.
    if (wait_ && wait_->thread == ::GetCurrentThreadId()) {
        Complete(*wait_, ERROR_OPERATION_ABORTED, 0);
        wait_.reset();
    }
    return TRUE;
}

BOOL EmulatedSerialPort::GetCommModemStatus(DWORD* modemStatus) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (modemStatus == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *modemStatus = modemStatus_;
    return TRUE;
}

BOOL EmulatedSerialPort::EscapeCommFunction(DWORD function) {
    std::lock_guard<SlimMutex> sendLock(sendMutex_);
    std::unique_lock<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    // Starts from the lines last sent, so each function changes one line and keeps the other.
    uint8_t lines = lines_;
    switch (function) {
        case SETDTR:
            lines |= kLineDtr;
            break;
        case CLRDTR:
            lines &= ~kLineDtr;
            break;
        case SETRTS:
            lines |= kLineRts;
            break;
        case CLRRTS:
            lines &= ~kLineRts;
            break;
        case SETXOFF:
        case SETXON:
        case SETBREAK:
        case CLRBREAK:
            return TRUE;  // nothing the device end is told about
        default:
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    // Repeating a line's current state sends nothing and returns TRUE.
    if (SendLinesIfChanged(lock, lines)) return TRUE;
    ::SetLastError(kRemovedPortError);
    return FALSE;
}

BOOL EmulatedSerialPort::PurgeComm(DWORD flags) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    if (flags & ~kAllPurges) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Abort flags complete every queued operation, whatever thread issued it, with
    // ERROR_OPERATION_ABORTED.
    if (flags & PURGE_TXABORT) FailWrites(ERROR_OPERATION_ABORTED, false);
    if (flags & PURGE_RXABORT) FailReads(ERROR_OPERATION_ABORTED, false);
    // RXCLEAR drops the buffered bytes that have not been read.
    if (flags & PURGE_RXCLEAR) received_.clear();
    return TRUE;
}

BOOL EmulatedSerialPort::ClearCommError(DWORD* errors, COMSTAT* status) {
    std::lock_guard<SlimMutex> lock(mutex_);
    if (!CheckUsable()) return FALSE;
    // The errors are reported once: reading them clears them, even when errors is null.
    if (errors != nullptr) *errors = errors_;
    errors_ = 0;
    if (status != nullptr) {
        *status = {};
        status->fCtsHold = dcb_.fOutxCtsFlow && !(modemStatus_ & MS_CTS_ON);
        status->fDsrHold = dcb_.fOutxDsrFlow && !(modemStatus_ & MS_DSR_ON);
        status->cbInQue = static_cast<DWORD>(received_.size());
        DWORD queued = 0;
        // Counts only writes still queued; a write the worker is sending has already left writes_.
        for (const auto& write : writes_) queued += static_cast<DWORD>(write.data.size());
        status->cbOutQue = queued;
    }
    return TRUE;
}

}  // namespace platform
