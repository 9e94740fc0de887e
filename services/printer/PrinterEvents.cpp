// CPOSPrinter: what the communication thread reports, the event log and usage counters, and the
// delivery of events with the ErrorEvent's retry and clear.
#include "services/printer/Printer.h"
#include "services/printer/PrinterInternal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventRecord.h"
#include "framework/ras/EventText.h"
#include "services/printer/core/PrinterEventLog.h"

namespace printer {

using namespace internal;

// ---------------------------------------------------------------------------------------------
// What the communication thread reports

void CPOSPrinter::OnOutputComplete(int32_t outputId) {
    if (closing_) return;
    auto record = std::make_unique<COutputCompleteEventRecord>();
    record->value = outputId;
    QueueEvent(std::move(record));
}

void CPOSPrinter::OnErrorEvent(int32_t station, int32_t resultCode, int32_t extended, int32_t errorLevel) {
    if (closing_) return;
    auto record = std::make_unique<CPrinterErrorEventRecord>();
    record->value = resultCode;
    record->extended = extended;
    record->locus = kErrorLocusOutput;
    record->response = kErrorResponseRetry;
    record->errorLevel = errorLevel;
    record->errorStation = station;
    QueueEvent(std::move(record));
}

void CPOSPrinter::OnStatusUpdate(int32_t status) {
    switch (status) {
        case 11:
        case 12:
            props_.coverOpen = status == 11 ? 1 : 0;
            break;
        case 21:
        case 22:
        case 23:
            props_.jrn.empty = status == 21;
            props_.jrn.nearEnd = status == 22;
            break;
        case 24:
        case 25:
        case 26:
            props_.rec.empty = status == 24;
            props_.rec.nearEnd = status == 25;
            break;
        case 27:
        case 28:
        case 29:
            props_.slp.empty = status == 27;
            props_.slp.nearEnd = status == 28;
            break;
        default:
            break;
    }
    if (!closing_) CServiceObject::QueueStatusUpdate(status);
}

void CPOSPrinter::OnPowerChange(bool online) {
    if (online) {
        ReportDeviceBack();
    } else {
        ReportDeviceLost();
    }
}

void CPOSPrinter::OnStateError() {
    SetState(kStateError);
}

void CPOSPrinter::OnLog(const LogEntry& entry, const std::optional<Request>& request,
                        const std::optional<Answer>& answer) {
    LogPrinterEvent(entry.code, entry.extended, request, answer);
}

void CPOSPrinter::OnOutputIdle() {
    if (GetState() == kStateBusy) SetState(kStateIdle);
    if (GetState() == kStateIdle && props_.flagWhenIdle != 0) {
        props_.flagWhenIdle = 0;
        CServiceObject::QueueStatusUpdate(kStatusIdle);
    }
}

void CPOSPrinter::OnRequestDone(const Request& request) {
    CountStatistics(request);
}

void CPOSPrinter::LogPrinterEvent(int32_t code, int32_t extended, const std::optional<Request>& request,
                                  const std::optional<Answer>& answer, const char* text) {
    if (countingSuspended_ || !Ras().IsOpened()) return;
    const LogRow* row = FindLogRow(code, extended);
    if (row == nullptr) return;
    if (row->counter >= 0) Ras().IncrementCounter(row->counter);
    uint8_t raw[16] = {};
    DWORD rawSize = 0;
    if (request || answer) {
        if (answer) {
            raw[0] = answer->b0;
            raw[1] = answer->b1;
        }
        rawSize = 2;
        if (request) {
            const size_t n = std::min<size_t>(request->packet.size(), sizeof(raw) - 2);
            std::memcpy(raw + 2, request->packet.data(), n);
            rawSize += static_cast<DWORD>(n);
        }
    }
    const WORD type = row->type == LogType::kError     ? EVENTLOG_ERROR_TYPE
                      : row->type == LogType::kWarning ? EVENTLOG_WARNING_TYPE
                                                       : EVENTLOG_INFORMATION_TYPE;
    const std::string fallback = ras::LocalizedText(kDefaultRequestText, u8"POSプリンタへの要求");
    const char* strings[] = {text != nullptr ? text : fallback.c_str()};
    const bool withText = row->strings > 0 && (text != nullptr || row->messageId == 0xC000006F);
    Ras().ReportEvent(row->level, type, row->messageId, rawSize, rawSize ? raw : nullptr, withText ? 1 : 0,
                      withText ? strings : nullptr);
}

void CPOSPrinter::CountStatistics(const Request& request) {
    if (countingSuspended_ || !Ras().IsOpened()) return;
    for (const UsageCount& c : CountUsage(request, props_.device.model)) Ras().AddCounter(c.counter, c.amount);
}

// ---------------------------------------------------------------------------------------------
// Events

void CPOSPrinter::Deliver(CEventRecord& record) {
    if (!GetClaimed() || closing_) return;
    if (record.kind == kEventError) {
        DeliverError(record);
        return;
    }
    Window().FireEvent(record);
}

bool CPOSPrinter::LineInUse() const {
    return comm_ && GetClaimed() && !closing_;
}

// On the event thread. The printer is talked to only under the line-user lock and while the claim
// the error belongs to lasts: Release and Close take the lock before the line goes.
void CPOSPrinter::DeliverError(CEventRecord& record) {
    auto& error = static_cast<CPrinterErrorEventRecord&>(record);
    Clock().Sleep(kErrorEventPauseMs);
    uint64_t claim = 0;
    {
        std::lock_guard<std::mutex> held(lineUsers_);
        // Released or closed meanwhile: the record goes with the claim.
        if (!LineInUse()) return;
        claim = claimNumber_;
        if (error.value != OPOS_E_TIMEOUT && error.value != OPOS_E_NOHARDWARE && !comm_->RecoveryRunning()) {
            // The printer is reset before the application hears of the error. The reset's result is
            // its own: ResultCode stays whatever the application's last call made it.
            comm_->SetErrorReset(true);
            comm_->ResetPrinter(0);
            comm_->SetErrorReset(false);
        }
        SetState(kStateError);
        props_.errorLevel = error.errorLevel;
        props_.errorStation = error.errorStation;
        props_.errorString.clear();
    }
    Window().FireEvent(error);
    std::lock_guard<std::mutex> held(lineUsers_);
    // Dropped by a Release or Close (delivery off), or answered for a claim that has ended: output
    // restarts only on the claim the error belongs to.
    if (!LineInUse() || claimNumber_ != claim) return;
    // Clear drops the failed job; every other answer, "continue input" included, prints it again:
    // an output error has no input to continue, and held output must not stay stuck for good.
    if (error.response == kErrorResponseClear) {
        ClearFailedOutput();
    } else {
        RetryOutput();
    }
}

// The line-user lock is held.
void CPOSPrinter::RetryOutput() {
    if (comm_->RecoveryRunning()) return;
    SetState(kStateBusy);
    comm_->ResetPrinter(0);
    // A Release that began during the reset has dropped the output.
    if (comm_->RecoveryRunning() || closing_) return;
    SetState(kStateBusy);
    // The failed job from its first request, then everything parked behind it, in order.
    comm_->RetryHeld();
}

// The line-user lock is held.
void CPOSPrinter::ClearFailedOutput() {
    if (comm_->RecoveryRunning()) return;
    if (comm_->DropFailedHeld()) {
        RetryOutput();  // what was parked behind the failed job is sent after a reset
        return;
    }
    comm_->ResetPrinter(0);
    if (closing_) return;
    comm_->RetryHeld();  // nothing held: only the error state ends
    if (comm_->CountQueued() == 0) SetState(kStateIdle);
}

}  // namespace printer
