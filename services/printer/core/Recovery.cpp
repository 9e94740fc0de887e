/*
 * Runs the printer's two recovery sequences as resumable state machines that the owner advances by
 * calling Step until it returns a result, with nullopt meaning "call again later". ResetPrinter
 * passes the power gate, the MayReset check and the ResetLock, restarts the sequence numbering,
 * sends one reset request and then polls for its answer. RecoverPort holds the sender, waits for
 * in-flight requests to drain, restarts output, parks the current station at 0, pulses DTR, waits
 * out a quiet time, purges the line, runs an embedded ResetPrinter and finally sends the printer
 * settings one at a time. Waits are measured from the moment each phase is entered, on the
 * injected clock. Both destructors undo whatever a sequence abandoned half way still holds: the
 * lock, the sender hold, the reset-in-progress flag and the saved station.
 */
#include "services/printer/core/Recovery.h"

#include "framework/core/ResultCodes.h"
#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/StationText.h"

namespace printer {

namespace {

// A setting-type request whose packet carries one command byte and one argument byte for the given
// station; QueueSettings builds its list from these.
Request SettingRequest(uint8_t command, uint8_t argument, int32_t station) {
    Request r;
    r.station = station;
    r.packet = MakeCommandArg(command, argument);
    r.type = rtype::kSetting;
    return r;
}

}  // namespace

ResetPrinter::ResetPrinter(RecoveryPort& port, ResetLock& lock, int32_t station)
    : port_(port), lock_(lock), station_(station) {}

// Destroying a reset that never finished still releases the lock it took.
ResetPrinter::~ResetPrinter() {
    if (locked_) lock_.Unlock();
}

// locked_ is cleared before unlocking, so neither a later Finish nor the destructor unlocks a
// second time.
void ResetPrinter::Finish(int32_t result, int32_t extended) {
    result_ = result;
    extended_ = extended;
    if (locked_) {
        locked_ = false;
        lock_.Unlock();
    }
}

std::optional<int32_t> ResetPrinter::Step() {
    // result_ is an optional, so any stored result ends here, including 0, and repeated calls keep
    // returning it.
    if (result_) return result_;
    if (!started_) {
        started_ = true;
        if (const int32_t gate = port_.PowerGate()) {
            Finish(gate);
            return result_;
        }
        // When the printer may not be reset, the step succeeds without sending anything or taking
        // the lock.
        if (!port_.MayReset()) {
            Finish(OPOS_SUCCESS);
            return result_;
        }
        // A second reset while one holds the lock is refused at once with OPOS_E_BUSY rather than
        // waiting.
        if (!lock_.TryLock()) {
            Finish(OPOS_E_BUSY);
            return result_;
        }
        locked_ = true;
        port_.ResetSequence();
        Request r;
        r.station = station_;
        r.packet = MakeCommand(cmd::kReset);
        r.type = rtype::kReset;
        job_ = port_.Send(std::move(r));
    }
    // job_ holds a value here: every start path that does not send sets result_ and returns, and
    // later calls stop at the first check.
    if (const std::optional<JobResult> done = port_.TakeResult(*job_)) {
        Finish(done->resultCode, done->extended);
    }
    return result_;
}

RecoverPort::RecoverPort(RecoveryPort& port, ResetLock& lock, const platform::Clock& clock,
                         PrinterSettings settings)
    : port_(port), lock_(lock), clock_(clock), settings_(settings) {}

// kDone means Finish already released the sender and restored the station; any other phase is
// undone here, and reset_'s own destructor frees the reset lock.
RecoverPort::~RecoverPort() {
    // Abandoned half way: the line and the station must not stay as the recovery left them.
    if (phase_ == Phase::kDone) return;
    ReleaseSender();
    if (reset_) port_.SetResetInProgress(false);
    if (savedStation_) port_.SetCurrentStation(*savedStation_);
}

// Counts from the entry into the current phase, so each wait starts afresh when Enter is called.
bool RecoverPort::Reached(uint32_t duration) const {
    return platform::TicksElapsed(phaseStart_, clock_.TickCount()) >= duration;
}

void RecoverPort::Enter(Phase phase) {
    phase_ = phase;
    phaseStart_ = clock_.TickCount();
}

void RecoverPort::ReleaseSender() {
    if (!senderHeld_) return;
    senderHeld_ = false;
    port_.HoldSender(false);
}

// The drain and the DTR pulse are polled every 50 ms; every other phase, including the quiet time,
// the reset and the settings, every 10 ms.
uint32_t RecoverPort::Pause() const {
    switch (phase_) {
        case Phase::kDrain:
            return kDrainLook;
        case Phase::kDtr:
            return kDtrPulse;
        default:
            return kQuietLook;
    }
}

// Marking kDone and clearing savedStation_ leaves the destructor nothing to undo; the result
// returned may be 0.
std::optional<int32_t> RecoverPort::Finish() {
    ReleaseSender();
    if (savedStation_) port_.SetCurrentStation(*savedStation_);
    savedStation_.reset();
    phase_ = Phase::kDone;
    return result_;
}

// result_ holds the last power-gate result: with the gate closed the line is neither purged nor
// reset and Step finishes, though the sender is released in both cases.
void RecoverPort::EndLine() {
    if (result_ == 0) port_.PurgeLine();
    ReleaseSender();
    if (result_ != 0) return;
    port_.SetResetInProgress(true);
    // The reset goes to the station the port reports now, after the drain phase set it to 0.
    reset_.emplace(port_, lock_, port_.CurrentStation());
    Enter(Phase::kReset);
}

void RecoverPort::QueueSettings() {
    // Only an enabled thermal printer gets settings; otherwise the list stays empty and the
    // settings phase finishes at once with the reset's result.
    if (!settings_.enabled || !settings_.model.IsThermal()) return;
    if (settings_.journalFormat) {
        settingsToSend_.push_back(
            SettingRequest(cmd::kStationFormat, *settings_.journalFormat, kStationJournal));
    }
    // Before the narrow probe every print-mode bit except the journal-invert one is masked off;
    // the print-mode request is queued whether or not a format byte is present.
    const uint8_t mode = settings_.narrowProbeDone ? settings_.printModeFlags
                                                   : (settings_.printModeFlags & kModeJournalInvert);
    settingsToSend_.push_back(SettingRequest(cmd::kPrintMode, mode, kStationJournal));
    if (settings_.receiptFormat) {
        settingsToSend_.push_back(
            SettingRequest(cmd::kStationFormat, *settings_.receiptFormat, kStationReceipt));
    }
    if (settings_.model.variant == kVariantAsianThermal) {
        // The national-set request goes to station 0.
        settingsToSend_.push_back(SettingRequest(cmd::kNationalSet, settings_.codePage, 0));
    }
}

std::optional<int32_t> RecoverPort::Step() {
    // Phases fall through, so one call can pass several phases when nothing has to be waited for.
    switch (phase_) {
        case Phase::kDone:
            return result_;
        case Phase::kStart:
            result_ = port_.PowerGate();
            if (result_ != 0) return Finish();
            port_.HoldSender(true);
            senderHeld_ = true;
            Enter(Phase::kDrain);
            [[fallthrough]];
        case Phase::kDrain:
            // The first pass comes straight from kStart, which has just checked the gate, so only
            // later calls check it again.
            if (drainLooked_) {
                result_ = port_.PowerGate();
                if (result_ != 0) return Finish();
            }
            drainLooked_ = true;
            // A silent printer does not hold the recovery up for longer than the drain time-out.
            if (port_.InFlight() != 0 && !Reached(kDrainTimeout)) return std::nullopt;
            port_.RestartOutput();
            // The station is saved before it is set to 0, so that Finish and the destructor can
            // put it back.
            savedStation_ = port_.CurrentStation();
            port_.SetCurrentStation(0);
            port_.SetDtr(true);
            Enter(Phase::kDtr);
            return std::nullopt;
        case Phase::kDtr:
            // DTR stays raised for at least kDtrPulse before it drops again.
            if (!Reached(kDtrPulse)) return std::nullopt;
            port_.SetDtr(false);
            Enter(Phase::kQuiet);
            return std::nullopt;
        case Phase::kQuiet:
            // The gate is read on every call, so a closed gate ends the quiet wait early and the
            // recovery ends with its result.
            result_ = port_.PowerGate();
            if (result_ == 0 && !Reached(kQuietTime)) return std::nullopt;
            EndLine();
            if (result_ != 0) return Finish();
            [[fallthrough]];
        case Phase::kReset: {
            // EndLine has always created reset_ before this point is reached, whether by falling
            // through or on a later call.
            const std::optional<int32_t> reset = reset_->Step();
            if (!reset) return std::nullopt;
            reset_.reset();
            port_.SetResetInProgress(false);
            // The initialised flag is cleared for every reset result except OPOS_E_FAILURE,
            // including busy and gate results.
            if (*reset != OPOS_E_FAILURE) port_.ClearPrinterInitialised();
            result_ = *reset;
            if (result_ != 0) return Finish();
            QueueSettings();
            Enter(Phase::kSettings);
        }
            [[fallthrough]];
        case Phase::kSettings:
            // Each setting must be answered before the next is sent; the first non-zero result
            // ends the recovery with the rest unsent.
            while (true) {
                if (settingJob_) {
                    const std::optional<JobResult> done = port_.TakeResult(*settingJob_);
                    if (!done) return std::nullopt;
                    settingJob_.reset();
                    result_ = done->resultCode;
                    if (result_ != 0) return Finish();
                    // The printer numbers from 0 again after a national-set command.
                    if (CommandOf(settingsToSend_[nextSetting_].packet) == cmd::kNationalSet)
                        port_.ResetSequence();
                    ++nextSetting_;
                }
                if (nextSetting_ >= settingsToSend_.size()) return Finish();
                settingJob_ = port_.Send(settingsToSend_[nextSetting_]);
            }
    }
    return std::nullopt;
}

}  // namespace printer
