/*
 * Tracks line readiness and the printer's need of a set-up. CheckReady feeds LineReadiness and
 * turns its changes into loss and recovery reports. needed_, setUp_ and ownResultAwaited_ record
 * whether a set-up must go out, whether one stands, and whether the output thread still awaits its
 * own set-up's result.
 */
#include "services/portprinter/core/PrinterSetUp.h"

#include "services/portprinter/core/OutputJobs.h"

namespace portprinter {

namespace {

// The service's own jobs: the clear, a printer setting, the set-up itself.
constexpr int32_t kOwnJobs = job::kClear | job::kSetting | job::kInternal;

}  // namespace

PrinterSetUp::Readiness PrinterSetUp::CheckReady(const LineSignals& signals, bool enabled,
                                                 bool resetInProgress) {
    Readiness readiness;
    // During a reset the line is not checked, so the check neither advances nor reports, and
    // result 0 lets every caller on.
    if (resetInProgress) return readiness;
    const LineReadiness::Answer answer = line_.Check(signals, enabled);
    readiness.result = answer.result;
    readiness.pause = answer.notReady;
    if (answer.change == LineReadiness::Change::kLost) {
        lineLost_ = true;
        readiness.report = Report::kLost;
    } else if (answer.change == LineReadiness::Change::kBack && lineLost_) {
        lineLost_ = false;
        readiness.report = Report::kBack;
    }
    return readiness;
}

void PrinterSetUp::StartAfresh() {
    line_.Reset();
    lineLost_ = false;
    ownResultAwaited_ = false;
}

void PrinterSetUp::SetUpLost() {
    needed_ = true;
    setUp_ = false;
}

void PrinterSetUp::Sent() {
    needed_ = false;
    setUp_ = true;
}

void PrinterSetUp::SendingOwnSetUp() {
    Sent();
    ownResultAwaited_ = true;
}

void PrinterSetUp::OwnSetUpReported(bool succeeded) {
    if (!succeeded) needed_ = true;
    setUp_ = false;
    ownResultAwaited_ = false;
}

bool PrinterSetUp::HoldsJob(int32_t flags) const {
    // Example: a synchronous print (0x0002) is held while ownResultAwaited_ is set; a clear
    // (0x0001) or a setting (0x0040) never is.
    return (flags & kOwnJobs) == 0 && ownResultAwaited_;
}

void PrinterSetUp::OutputCleared() {
    // Only a standing set-up turns into a new need; otherwise needed_ stays as it was.
    if (!setUp_) return;
    setUp_ = false;
    needed_ = true;
}

bool PrinterSetUp::Wanted(const SetUpConditions& conditions) const {
    return needed_ && conditions.enabled && !conditions.resetInProgress && !conditions.errorPending &&
           !conditions.busy;
}

bool PrinterSetUp::BeforeJob(int32_t flags, const SetUpConditions& conditions) const {
    return (flags & kOwnJobs) == 0 && Wanted(conditions);
}

bool PrinterSetUp::WhenIdle(bool ready, const SetUpConditions& conditions) const {
    return ready && Wanted(conditions);
}

}  // namespace portprinter
