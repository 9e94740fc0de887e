// A serial port emulated on the host, over a transport that carries bytes and line changes to and
// from a device end. It keeps what a serial driver keeps (receive buffer, DCB, time-outs, event mask,
// modem status, output lines, line errors) and answers the comm calls as a driver does:
// - reads end by count or by the COMMTIMEOUTS rules; writes wait while CTS (or DSR) output flow
//   control holds them, up to the write time-out, and a write time-out completes with fewer bytes;
// - overlapped operations set Internal/InternalHigh and the OVERLAPPED's event, as the system does;
// - once the transport is gone every call fails with ERROR_BAD_COMMAND, like a removed port.
// The transport (a derived class) implements Open/Close and the three Send hooks, and calls Start,
// Stop and the Deliver functions.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/SerialPort.h"
#include "platform/win32/SlimLocks.h"

namespace platform {

class EmulatedSerialPort : public SerialPort {
  public:
    // The error every call answers once the device end is gone.
    static constexpr DWORD kRemovedPortError = ERROR_BAD_COMMAND;
    // The receive buffer never holds less than this, whatever SetupComm asks; nor more than the maximum.
    static constexpr DWORD kDefaultInQueue = 4096;
    static constexpr DWORD kMaxInQueue = 65536;

    ~EmulatedSerialPort() override;

    bool IsOpen() const override;
    BOOL GetCommState(DCB* dcb) override;
    BOOL SetCommState(const DCB* dcb) override;
    BOOL GetCommTimeouts(COMMTIMEOUTS* timeouts) override;
    BOOL SetCommTimeouts(const COMMTIMEOUTS* timeouts) override;
    BOOL GetCommMask(DWORD* eventMask) override;
    BOOL SetCommMask(DWORD eventMask) override;
    BOOL SetupComm(DWORD inQueue, DWORD outQueue) override;
    BOOL GetCommProperties(COMMPROP* properties) override;
    BOOL WaitCommEvent(DWORD* eventMask, OVERLAPPED* overlapped) override;
    BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) override;
    BOOL WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) override;
    BOOL GetOverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override;
    BOOL CancelIo() override;
    BOOL GetCommModemStatus(DWORD* modemStatus) override;
    BOOL EscapeCommFunction(DWORD function) override;
    BOOL PurgeComm(DWORD flags) override;
    BOOL ClearCommError(DWORD* errors, COMSTAT* status) override;

    // The settings text of a DCB as sent to the device end: "9600,E,8,1".
    static std::string SettingsText(const DCB& dcb);

  protected:
    EmulatedSerialPort() = default;

    // Transport hooks. Called without the state lock and one at a time, in the order of the calls
    // that caused them; false means the device end is gone.
    virtual bool SendData(const uint8_t* data, size_t size) = 0;
    virtual bool SendLines(uint8_t lines) = 0;
    virtual bool SendSettings(const std::string& text) = 0;

    // Opens the emulation with the driver's defaults (9600,N,8,1, DTR and RTS enabled, no time-outs,
    // empty mask, all modem lines off until the device end reports them).
    void Start();
    // Sends the output lines as opening the port raised them.
    bool SendInitialLines();
    // Closes the emulation: pending operations complete with `error`, later calls fail.
    void Stop(DWORD error);
    // Input from the device end, from the transport's thread.
    void DeliverData(const uint8_t* data, size_t size);
    void DeliverModemStatus(uint8_t status);
    // The device end went away.
    void LinkLost();

  private:
    using Clock = std::chrono::steady_clock;
    struct Operation {
        OVERLAPPED* overlapped;
        DWORD thread;
    };
    struct PendingRead : Operation {
        uint8_t* buffer;
        DWORD wanted;
        DWORD got;
        bool endOnAnyByte;  // MAXDWORD interval and multiplier: done as soon as one byte is there
        std::optional<Clock::time_point> totalDeadline;
        DWORD intervalMs;  // 0: no interval time-out
        Clock::time_point lastByte;
    };
    struct PendingWrite : Operation {
        std::vector<uint8_t> data;
        std::optional<Clock::time_point> deadline;
    };
    struct PendingWait : Operation {
        DWORD* eventMask;
    };

    template <class Issue>
    BOOL RunBlocking(DWORD* transferred, Issue issue);
    bool CheckUsable();  // with the lock held; sets the last error when not
    static void BeginOperation(OVERLAPPED* overlapped);
    // With the lock held, for an operation that stays pending: resets its event; FALSE with
    // ERROR_IO_PENDING.
    static BOOL Pend(OVERLAPPED* overlapped);
    void Complete(const Operation& operation, DWORD error, DWORD transferred);
    void ServiceReads(Clock::time_point now);
    void ExpireOperations(Clock::time_point now);
    std::optional<Clock::time_point> NextDeadline() const;
    bool FlowAllows() const;
    static uint8_t LinesFromDcb(const DCB& dcb);
    void RaiseEvents(DWORD events);
    void FailAll(DWORD error);
    void FailReads(DWORD error, bool callerOnly);
    void FailWrites(DWORD error, bool callerOnly);
    void LinkLostLocked();
    bool SendLinesIfChanged(std::unique_lock<SlimMutex>& lock, uint8_t lines);
    void Worker();

    // Slim locks: the transport's thread and the line's reader take mutex_ at every frame.
    mutable SlimMutex mutex_;  // guards the state below
    SlimMutex sendMutex_;      // orders the Send hooks; taken before mutex_
    SlimCondition changed_;    // completions, deadlines and state changes
    int eventlessWaiters_ = 0;         // GetOverlappedResult calls waiting without an event
    bool open_ = false;
    bool linkUp_ = false;
    bool stopWorker_ = false;
    DCB dcb_ = {};
    COMMTIMEOUTS timeouts_ = {};
    DWORD eventMask_ = 0;
    DWORD eventHistory_ = 0;  // events seen while no wait was pending
    DWORD errors_ = 0;
    DWORD inQueueSize_ = kDefaultInQueue;
    DWORD outQueueSize_ = 0;
    DWORD modemStatus_ = 0;
    uint8_t lines_ = 0;  // kLineDtr | kLineRts as last sent
    std::deque<uint8_t> received_;
    std::deque<PendingRead> reads_;
    std::deque<PendingWrite> writes_;
    std::optional<PendingWait> wait_;
    std::thread worker_;
};

}  // namespace platform
