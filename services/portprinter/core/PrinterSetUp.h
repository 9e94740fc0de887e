// When the port printer counts its printer ready, and when the printer must be set up again (sent
// its initialisation string) before the next output.
//
// Readiness: every output path, printer setting and the output thread look at the line first. The
// first look after the line went answers 107 (printer absent, power failure) or 108 (busy, CTS off,
// offline) and reports the loss; later looks let the caller on to the port server, which answers
// for the printer. The line is reported back only after a loss was. While the printer is being
// reset (DirectIO 100) the line counts as ready: the reset's own set-up runs while it settles.
//
// Set-up: the printer needs one after each enable, when it started again (the line went, its
// power-on notice, the reset) and when ClearOutput cleared a printer that was set up. The enable
// sends it when it can; otherwise it goes ahead of the application's next output or at the output
// thread's next idle look, whichever comes first, once the printer is free.
//
// Not thread-safe: its owner locks around it.
#pragma once

#include <cstdint>

#include "services/portprinter/core/PrinterStatus.h"

namespace portprinter {

// What a set-up waits for besides the printer's need of it.
struct SetUpConditions {
    bool enabled = false;
    bool resetInProgress = false;  // DirectIO 100 sets the printer up itself
    bool errorPending = false;     // an ErrorEvent is on its way
    bool busy = false;             // "OlePosPO_Busy_": the printer is starting or offline
};

class PrinterSetUp {
  public:
    enum class Report { kNone, kLost, kBack };
    struct Readiness {
        int32_t result = 0;  // 0, or 107 / 108 at the first look after the line went
        Report report = Report::kNone;
        bool pause = false;  // not ready: the caller pauses before it looks again
    };

    // --- readiness
    Readiness CheckReady(const LineSignals& signals, bool enabled, bool resetInProgress);
    // Bound or enabled: the line is taken as ready, no loss is outstanding and no result of an
    // earlier set-up is awaited (the enable sets the printer up itself).
    void StartAfresh();
    // PowerState leaves 2000 at the enable: the check starts again from ready; a loss reported
    // before is still outstanding, so that its end is reported.
    void RestartReadinessCheck() { line_.Reset(); }

    // --- set-up
    bool NeedsSetUp() const { return needed_; }
    bool SetUp() const { return setUp_; }
    // An enable sets the printer up.
    void Enabling() { needed_ = true; }
    // The printer's set-up is gone or unknown: bound anew, or the printer started again with its
    // own settings (the line went, its power-on notice, the reset).
    void SetUpLost();
    // A set-up went out.
    void Sent();
    // A set-up goes out as the service's own job, whose result the output thread takes. Marked
    // before it is sent, as the port server may answer first; a send that fails is reported as a
    // failed set-up.
    void SendingOwnSetUp();
    // The output thread's own set-up was reported: a failed one is wanted again. Either way none
    // counts as standing any more (a later ClearOutput asks for none).
    void OwnSetUpReported(bool succeeded);
    // Whether a job with these flags waits for the result of the service's own set-up first: after
    // the printer started again the port server refuses the application's output (113) until that
    // result is taken. None of the service's own jobs waits.
    bool HoldsJob(int32_t flags) const;
    // ClearOutput: a printer that was set up is set up again.
    void OutputCleared();

    // Whether the set-up goes ahead of a job with these flags (none ahead of a clear, a printer
    // setting or the set-up itself).
    bool BeforeJob(int32_t flags, const SetUpConditions& conditions) const;
    // Whether the output thread sends it at its idle look, the line being `ready`.
    bool WhenIdle(bool ready, const SetUpConditions& conditions) const;

  private:
    bool Wanted(const SetUpConditions& conditions) const;

    LineReadiness line_;
    bool lineLost_ = false;  // a loss was reported and its end not yet
    bool needed_ = true;
    bool setUp_ = false;
    bool ownResultAwaited_ = false;
};

}  // namespace portprinter
