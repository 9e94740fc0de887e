// How the printer line comes back from a printer that went away: a power failure, or a printer
// switched off (CTS lost), however briefly. The line then marks itself troubled (107), fails its
// output, waits the ready time once the printer is back and initialises it again, which turns its
// status reporting back on (a printer starts with it off).
//
// A printer switched off and on again within a few milliseconds may have CTS back before the line
// looks: the port still reported the change (EV_CTS), and that report alone counts as a restart.
//
// The state is read by the documents' thread (WaitReady, the power-on notice) and changed by the
// reader thread, so it is atomic; the ready timer has its own lock. Times are tick values passed in.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "portservers/printer/core/EscpProtocol.h"

namespace escp {

// Armed while start or deadline is non-zero; expired once the widened tick is past the deadline.
class ReadyTimer {
  public:
    void Arm(uint32_t now, uint32_t delayMs);
    void Disarm();
    bool Armed() const;
    bool Expired(uint32_t now) const;
    // Not armed, or armed and run out.
    bool Over(uint32_t now) const { return !Armed() || Expired(now); }

  private:
    mutable std::mutex mutex_;
    uint64_t start_ = 0;
    uint64_t deadline_ = 0;
};

// What one look at the modem lines makes of CTS, the printer's presence line.
struct CtsLook {
    bool before = false;          // CTS as last looked at
    bool now = false;             // CTS now
    bool changeReported = false;  // the port reported a CTS change since the last look (EV_CTS)
    bool absent = false;          // "OlePosPO_NotExist_" set
    bool readyWaitOver = false;   // the ready timer not armed, or run out
    bool powerFailed = false;
};
enum class CtsChange {
    kNone,
    kLost,  // the printer went (or went and came back): absent, its output fails, it restarts
    kBack,  // the printer is there again: present, and set up once the ready time has passed
};
CtsChange LookAtCts(const CtsLook& look);

// How the line sets the printer up, or finds out how it stands.
enum class SetUpStep {
    kNone,
    kInitialise,      // the initialisation: automatic status back on, the paper sensors chosen
    kAskStatus,       // DLE EOT 1 to 4
    kAbandonAnswers,  // a status query answered in part is given up
    kEndQuery,        // the status query is over
};
// Once the ready time has run out: a printer that is there and ready is initialised, any other
// asked for its status.
SetUpStep ResumeStep(bool ctsAndDsr, bool troubleNow);
// The idle check of a printer that has sent no status since its (re)start: a query answered in
// part is given up; else, with no query running and the printer there, an offline printer is asked
// for its status and a ready one initialised; a query still running ends.
struct IdleStepLook {
    int32_t answersAwaited = 0;
    bool dleEotRunning = false;
    bool absent = false;        // "OlePosPO_NotExist_"
    bool offlineBlock = false;  // the status block's offline bit
    bool ctsAndDsr = false;
};
SetUpStep IdleStep(const IdleStepLook& look);

class LineRecovery {
  public:
    // The line opened, or the printer was reset by DTR: the printer is awaited for the ready time.
    void AwaitPrinter(uint32_t now);
    // The reader starts with the line's trouble as it stands (power failure or printer absent).
    void ReaderStarted(int32_t trouble, uint32_t now);
    // The printer took an initialisation or answered a full status query.
    void Confirmed() { onlineConfirmed_ = true; }
    // The reader's first initialisation went out: online, nothing more to wait for.
    void StartedOnline() {
        onlineConfirmed_ = true;
        ready_.Disarm();
    }

    // The printer went (power failure, CTS lost): true the first time, when the line marks itself
    // offline and busy.
    bool Lost();
    // CTS is back: troubled until a turn finds the line clear.
    void CtsBack() { trouble_ = kTroubled; }
    // A turn while troubled, with the line's trouble as it stands now: true when it has just
    // cleared (the line purges its port; the ready time starts).
    bool TroubleCleared(int32_t troubleNow, uint32_t now);
    // The ready time ran out while no status query runs: the printer is set up (or asked).
    bool ResumeDue(bool dleEotRunning, uint32_t now) const;
    // The resume starts (the ready time again, for its answer), and failed or succeeded.
    void Resuming(uint32_t now) { ready_.Arm(now, kReadyDelayMs); }
    void ResumeFailed() { ready_.Disarm(); }
    // After a turn: a printer neither awaited nor confirmed is awaited again.
    void AwaitIfForgotten(bool dleEotRunning, bool powerFailed, uint32_t now);
    // The printer's power-on notice: a line that neither awaits the printer nor has it online is
    // troubled until its next turn.
    void PowerOnNotice(bool dleEotRunning, bool powerFailed);

    // WaitReady: whether the ready time still runs, and its answer once it has run out (1 ready).
    bool StillWaiting(uint32_t now) const { return ready_.Armed() && !ready_.Expired(now); }
    int32_t ReadyAnswer(bool troubleNow, bool dsr) const;
    // Whether the idle check acts now: the printer has sent no status since its (re)start, nothing
    // holds the line back, the ready time is over and the last check that acted is 1.5 s ago.
    struct IdleLook {
        bool statusSeen = false;
        bool inFlight = false;
        bool outputError = false;  // a client's output failed and waits for its answer
        bool powerFailed = false;
    };
    bool IdleCheckDue(const IdleLook& look, uint32_t now);

    int32_t Trouble() const { return trouble_; }
    bool WaitingReady() const { return waitingReady_; }
    bool OnlineConfirmed() const { return onlineConfirmed_; }
    ReadyTimer& Ready() { return ready_; }

  private:
    static constexpr int32_t kTroubled = 107;

    ReadyTimer ready_;
    std::atomic<int32_t> trouble_{0};
    std::atomic<bool> waitingReady_{false};
    std::atomic<bool> onlineConfirmed_{false};
    uint32_t lastIdleCheck_ = 0;  // the reader's own
};

}  // namespace escp
