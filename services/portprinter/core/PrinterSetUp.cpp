#include "services/portprinter/core/PrinterSetUp.h"

#include "services/portprinter/core/OutputJobs.h"

namespace portprinter {

PrinterSetUp::Readiness PrinterSetUp::CheckReady(const LineSignals& signals, bool enabled,
                                                 bool resetInProgress) {
    Readiness readiness;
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
}

void PrinterSetUp::SetUpLost() {
    needed_ = true;
    setUp_ = false;
}

void PrinterSetUp::Sent() {
    needed_ = false;
    setUp_ = true;
}

void PrinterSetUp::OwnSetUpReported(bool succeeded) {
    if (!succeeded) needed_ = true;
    setUp_ = false;
}

void PrinterSetUp::OutputCleared() {
    if (!setUp_) return;
    setUp_ = false;
    needed_ = true;
}

bool PrinterSetUp::Wanted(const SetUpConditions& conditions) const {
    return needed_ && conditions.enabled && !conditions.resetInProgress && !conditions.errorPending &&
           !conditions.busy;
}

bool PrinterSetUp::BeforeJob(int32_t flags, const SetUpConditions& conditions) const {
    const int32_t ownJobs = job::kClear | job::kSetting | job::kInternal;
    return (flags & ownJobs) == 0 && Wanted(conditions);
}

bool PrinterSetUp::WhenIdle(bool ready, const SetUpConditions& conditions) const {
    return ready && Wanted(conditions);
}

}  // namespace portprinter
