// The Tarn board link: one instance on the machine, the port owner, holds the board's serial port;
// every drawer and power instance in every process sends its commands through the owner's output
// thread; the owner alone reads the board, publishes what it learns in the shared board record and
// wakes the other instances. When the owner closes, or its process ends, another instance takes the
// port over.
//
// Ownership is a held named mutex ("Korvane Tarn Port Owner"), taken by the owner's input thread for
// as long as it owns the port. Releasing it on Close hands the port to exactly one waiting instance;
// a process that ends without Close leaves it abandoned, which the next instance takes as the port
// being free. Neither can be missed the way a pulsed event can.
//
// Usage by a service object (drawer engine or power object):
//   BoardLink link(BoardInstanceKind::kDrawer, host);          // host: the object's trace, log, status step
//   NamedLock watched;                                         // "Shared CashDrawer Watched"
//   link.Open(profile, eventWindow, watched);                  // 0 or 111; the link's threads run
//   if (link.IsOwner()) result = link.StartBoard();            // start-up with its one reset retry
//   watched.Unlock();
//   link.SendBoardRequest(*OpenDrawerCommand(0), false);       // 0, 112 or 114
//   link.Close();                                              // threads stopped, port handed over
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "services/drawerpower/BoardShared.h"
#include "services/drawerpower/core/BoardCommands.h"

namespace drawerpower {

enum class BoardInstanceKind { kDrawer, kPower };

// The profile values of the link, as the device class read them at OpenService (after its rules for
// minimums and defaults).
struct BoardProfile {
    std::string port = "\\\\.\\COM10";
    std::string portInitialize = "19200,N,8,1";
    uint32_t commandTimeout = 6000;
    uint32_t sendReadyTimeout = 3000;
    uint32_t sendDoneTimeout = 6000;
    bool ignoreResetCTS = true;
    bool dtrReset = false;
    int32_t hardResetTime = 0;
    int32_t hardResetTotal = 0;  // 0: never reset
    bool executeModeCram = false;  // the board key's "Execute Mode" is "CRAM"
};

// What the link needs of the service object that carries it. Called from the link's threads and from
// the caller's own thread.
class BoardLinkHost {
  public:
    virtual ~BoardLinkHost() = default;

    // An event-log entry through the object's statistics object (CKvRAS::ReportEvent). insertion is
    // the English text of the step, or null; the host picks the Japanese text when its language
    // flag says so.
    virtual void ReportEvent(long level, WORD type, DWORD eventId, const void* rawData, DWORD rawSize,
                             const char* insertion) = 0;
    // A trace record on the object's method channel.
    virtual void Trace(const char* tag, int count, long value1 = 0, long value2 = 0) = 0;
    virtual void TraceBytes(const char* tag, const uint8_t* bytes, int length) = 0;

    // The status step of a drawer instance, on the link's input thread after every pass, once the
    // instance has acknowledged the broadcast. open: this drawer's shared open field. answer: the
    // step took an awaited answer, so the value is taken without reporting a change.
    virtual void DrawerStatusStep(bool open, bool answer) { (void)open, (void)answer; }
    // The same for a power instance: word is the power status word, mapped for the board type
    // (ReportedPowerStatus) and not yet masked with EventMask.
    virtual void PowerStatusStep(uint32_t word, bool answer) { (void)word, (void)answer; }
};

class BoardLink {
  public:
    // drawer: which drawer's open field the status step reads (0 or 1; ignored for power).
    BoardLink(BoardInstanceKind kind, BoardLinkHost& host, uint8_t drawer = 0,
              const platform::Clock& clock = platform::SystemClock(),
              platform::SerialPortFactory ports = nullptr);
    ~BoardLink();
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    // OpenService's part: the named objects, the input thread and port ownership (the first instance
    // on the machine opens the port and starts the output and timer threads). 0; 111 when a named
    // object, a thread or the port failed, or "Shared CashDrawer Watched" stayed held longer than a
    // start-up takes; everything opened is closed again then.
    // eventWindow receives the dump request (WM_COMMAND 0x6FFE, posted) when this instance owns the
    // port and the board's dump switch is pushed. On success `watched` holds "Shared CashDrawer
    // Watched", taken before the election: the caller's start-up or configuration runs under the same
    // hold, and no other instance configures the board in between. The host's status steps may run
    // from the moment Open returns.
    long Open(const BoardProfile& profile, HWND eventWindow, NamedLock& watched);
    // The same, letting the lock go at once.
    long Open(const BoardProfile& profile, HWND eventWindow);
    // Stops the threads, leaves the port to another instance, closes every handle. Safe to call
    // twice and after a failed Open.
    void Close();
    bool IsOpen() const;
    bool IsOwner() const;

    // "Shared CashDrawer Watched" for the start-up and configuration steps of OpenService.
    NamedLock LockWatched();

    // The owner's start-up at OpenService, with "Shared CashDrawer Watched" held: WaitBoardReady and
    // InitializeBoard, once retried through HardReset(0) when HardReset_Total is above 0. 0 or the
    // first failure's code.
    long StartBoard();
    long WaitBoardReady();     // 0 or 111
    long InitializeBoard();    // 0, 111 or 107
    long HardReset(int mode);  // mode 0 after a failed start-up, 2 after a failed command: 0, 107, 111

    // Hands bytes to the owner's output thread: 0; 112 no owner or no completion in time; 114 the
    // board could not be written, with LastResultCodeExtended() 111. At most 16 bytes; more: 114.
    long SendBoardRequest(const uint8_t* bytes, size_t length, bool ignoreCts);
    long SendBoardRequest(const BoardCommand& command, bool ignoreCts = false) {
        return SendBoardRequest(command.data(), command.size(), ignoreCts);
    }
    long LastResultCodeExtended() const { return resultCodeExtended_; }

    // Command senders: 0, or 111 when SendBoardRequest did not answer 0.
    long SetBatteryBackup(uint8_t setting);  // also records (setting & 1) as the shared backup bit
    long SetInterruptMask(uint8_t mask);
    long SetASBMode(uint8_t mode);
    long SetFanMode(uint8_t mode);
    long SoftwareReset();
    long SetExecuteMode();
    long DTRReset();
    // Requests that wait for the board's answer: 0, 111 send failed, 107 no answer in Command_Timeout.
    long GetFirmwareVersion();
    long GetASBStatus(bool wait);

    // SoftDump: sets or clears bit 9 of the power status word and tells every power instance.
    void MarkSoftDump(bool running);

    // The battery-backup setting byte of this instance (drawer 0, power 1 at Open; a register report
    // of the board may change it).
    uint8_t BatterySetting() const;
    void SetBatterySetting(uint8_t setting);

    // The shared board record and its named locks; valid between Open and Close.
    BoardShared& Shared();

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
    long resultCodeExtended_ = 0;
};

}  // namespace drawerpower
