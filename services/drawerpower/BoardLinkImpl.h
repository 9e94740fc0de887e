// The board link's inside: one instance's port (when it owns it), its threads and its owner state.
// Shared between BoardLink.cpp (ownership, threads, requests, status) and BoardStartup.cpp
// (start-up, reset and the command senders).
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/serial/OverlappedIo.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"
#include "platform/win32/WorkerThread.h"
#include "services/drawerpower/BoardLink.h"
#include "services/drawerpower/core/BoardPackets.h"
#include "services/drawerpower/core/BoardStatus.h"

namespace drawerpower {

// Event-log entries of the link.
constexpr DWORD kEventPsuAbsentOrNoAnswer = 0xC000006B;
constexpr DWORD kEventFailed = 0xC000006F;
constexpr DWORD kEventTimedOut = 0xC0000070;
constexpr DWORD kEventStatusError = 0xC00001FC;

// The dump request the owner posts to its event window when the dump switch is pushed.
constexpr WORD kDumpCommand = 0x6FFE;

constexpr uint8_t kCts = 0x10;
constexpr size_t kMaxRequest = 16;

inline bool IsSignalled(HANDLE event) {
    return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

class BoardLink::Impl {
  public:
    Impl(BoardLink& link, BoardInstanceKind kind, BoardLinkHost& host, uint8_t drawer, const platform::Clock& clock,
         platform::SerialPortFactory ports);
    ~Impl();

    long Open(const BoardProfile& profile, HWND eventWindow, NamedLock& watched);
    void Close();

    // Requests through the owner.
    long SendBoardRequest(const uint8_t* bytes, size_t length, bool ignoreCts, long& resultCodeExtended);
    // Broadcast with acknowledgement to every counted instance of the kind but `exclude` of them
    // (the owner does not count itself).
    void Notify(bool power, int32_t exclude);
    void MarkSoftDump(bool running);

    // Start-up and reset (BoardStartup.cpp).
    long SendCommand(const BoardCommand& command, bool ignoreCts = false);
    long SetBatteryBackup(uint8_t setting);
    long DTRReset();
    long GetFirmwareVersion();
    long GetASBStatus(bool wait);
    long WaitBoardReady();
    long InitializeBoard();
    long PulseBatterySetting();
    long HardReset(int mode);
    long StartBoard();

    BoardLink& link_;
    const BoardInstanceKind kind_;
    BoardLinkHost& host_;
    const uint8_t drawer_;
    const platform::Clock& clock_;
    platform::SerialPortFactory ports_;

    BoardProfile profile_;
    HWND eventWindow_ = nullptr;
    BoardShared shared_;
    std::atomic<bool> open_{false};
    std::atomic<bool> owner_{false};
    std::atomic<uint8_t> batterySetting_{0};
    std::atomic<bool> chargeErrorSuppressed_{false};

  private:
    bool IsPower() const { return kind_ == BoardInstanceKind::kPower; }
    void Report(long level, DWORD eventId, const void* raw, DWORD rawSize, const char* insertion);
    void ReportWin32(const char* step, DWORD error);

    // Port ownership.
    enum class Election { kOwner, kNotOwner, kPortFailed };
    Election Elect();
    bool TakeOver();
    void BeginOwnerState();
    DWORD OpenBoardPort();
    void CloseBoardPort();
    void LeaveOwnership();
    void ReleaseOwnerMutex();

    // Threads.
    void InputThread(platform::WorkerThread& self);
    void OutputThread(platform::WorkerThread& self);
    void TimerThread(platform::WorkerThread& self);
    bool StopRequested() const { return input_.StopRequested(); }
    void Throttle();

    // The owner's port work.
    DWORD ReadModemStatus();
    long WriteBoardPort(const uint8_t* bytes, size_t length);
    void WaitBoardInput();
    void ProcessInput();
    void Dispatch(const BoardPacket& packet);
    void ApplyOutcome(const StatusOutcome& outcome);
    void SetBroadcast(uint8_t bit);
    void Broadcast(uint8_t bits);
    void WriteDiagLog(const char* text);

    // The status step of every instance, with its acknowledgement; false when nothing was new.
    bool StatusStep();

    Election election_ = Election::kNotOwner;
    platform::UniqueHandle elected_;  // set by the input thread once it knows
    std::atomic<bool> ownsMutex_{false};

    // Owner state; the port is used by the owner's threads only.
    std::unique_ptr<platform::SerialPort> port_;
    platform::Mutex portLock_;
    platform::OverlappedIo writeIo_;
    platform::OverlappedIo readIo_;
    platform::OverlappedIo commWait_;
    DWORD commEvents_ = 0;
    bool commWaitRunning_ = false;
    BoardPacketAssembler assembler_;
    std::deque<BoardPacket> packets_;
    // Broadcast bits of the pass (the timer thread adds to them too).
    std::atomic<uint8_t> broadcast_{0};
    // Changes kept back while an answer was awaited, broadcast once it no longer is.
    std::atomic<uint8_t> heldBroadcast_{0};

    // BoardStatus and the carrying out of its outcomes, between the input and timer threads; taken
    // before any named mutex.
    std::mutex statusMutex_;
    std::unique_ptr<BoardStatus> status_;  // saved in the side record after every change
    platform::UniqueHandle timerWake_;     // auto-reset: a warning may have been armed or cancelled
    platform::UniqueHandle timerExpired_;  // manual-reset: bit 8 is due

    platform::WorkerThread input_;
    platform::WorkerThread output_;
    platform::WorkerThread timer_;

    // What the status step last handed to the host, and the counters it has seen.
    int32_t lastDrawerCounter_ = -1;
    int32_t lastPowerCounter_ = -1;
    bool stepSeen_ = false;
    uint32_t stepValue_ = 0;
    bool retryTakeOver_ = false;
};

}  // namespace drawerpower
