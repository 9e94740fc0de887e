// The board's start-up, its reset, and the commands they are built from. They run on the thread of
// the method that needs them, in any process; their commands go through the owner, and their CTS
// tests read the modem status the owner's input thread refreshes when asked.
#include <algorithm>

#include "framework/core/ResultCodes.h"
#include "platform/win32/ClockWait.h"
#include "services/drawerpower/BoardLinkImpl.h"

namespace drawerpower {

namespace {

// How many times HardReset sends its reset request; the first success ends the tries early.
constexpr int kResetTries = 3;
constexpr uint32_t kReadyPollMs = 100;
// WaitBoardReady waits at least this long for CTS, even when HardReset_Total minus HardReset_Time
// is smaller or negative.
constexpr uint32_t kShortestReadyWaitMs = 2500;
// Together with kAnswerClearStepMs this bounds the wait for an earlier awaited answer: 500 rounds
// of 10 ms make about 5 seconds.
constexpr int kAnswerClearRounds = 500;
constexpr uint32_t kAnswerClearStepMs = 10;
// A firmware byte below this gives board type 1. This value or any above gives the three-fan board
// type, which InitializeBoard also puts in three-fan mode.
constexpr uint8_t kFirmwareThreeFans = 0x10;

}  // namespace

// Any non-success code from the link becomes OPOS_E_FAILURE, so callers of a send see only success
// or failure. ignoreCts is passed to the link unchanged; the software reset uses the profile's
// ignoreResetCTS for it.
long BoardLink::Impl::SendCommand(const BoardCommand& command, bool ignoreCts) {
    return link_.SendBoardRequest(command.data(), command.size(), ignoreCts) == OPOS_SUCCESS ? OPOS_SUCCESS
                                                                                           : OPOS_E_FAILURE;
}

// The shared batteryBackupOn flag changes only after the send succeeded. It keeps just the
// kBackupOn bit, so a setting without that bit records backup off.
long BoardLink::Impl::SetBatteryBackup(uint8_t setting) {
    const long result = SendCommand(BatteryBackupCommand(setting));
    if (result == OPOS_SUCCESS) shared_.Data().batteryBackupOn = setting & kBackupOn;
    return result;
}

// Raises DTR, holds it for kDtrResetPulseMs, then drops it; both escape requests are sent
// regardless of CTS. If the raise fails, the lower is never sent.
long BoardLink::Impl::DTRReset() {
    const EscapeRequest raise = MakeEscapeRequest(kEscapeSetDtr);
    const EscapeRequest lower = MakeEscapeRequest(kEscapeClearDtr);
    if (link_.SendBoardRequest(raise.data(), raise.size(), true) != OPOS_SUCCESS) return OPOS_E_FAILURE;
    clock_.Sleep(kDtrResetPulseMs);
    if (link_.SendBoardRequest(lower.data(), lower.size(), true) != OPOS_SUCCESS) return OPOS_E_FAILURE;
    return OPOS_SUCCESS;
}

// answerAwaited is set and the response event cleared before the query goes out, so a signal left
// from an earlier answer cannot end this wait.
long BoardLink::Impl::GetFirmwareVersion() {
    TarnSharedData& data = shared_.Data();
    data.answerAwaited = 1;
    ::ResetEvent(shared_.ResponseReceivedEvent());
    if (SendCommand(FirmwareQueryCommand()) != OPOS_SUCCESS) {
        data.answerAwaited = 0;
        return OPOS_E_FAILURE;
    }
    // On timeout the flag is cleared here and a missing PSU or answer is reported. On success the
    // flag is left as the answering side set it.
    if (!platform::WaitForHandle(clock_, shared_.ResponseReceivedEvent(), profile_.commandTimeout)) {
        data.answerAwaited = 0;
        Report(1, kEventPsuAbsentOrNoAnswer, nullptr, 0, nullptr);
        return OPOS_E_NOHARDWARE;
    }
    return OPOS_SUCCESS;
}

// With wait false, the query goes out with answerAwaited 0 and the method returns right after the
// send. With wait true, it blocks for the answer for up to commandTimeout.
long BoardLink::Impl::GetASBStatus(bool wait) {
    TarnSharedData& data = shared_.Data();
    if (wait && data.answerAwaited == 1) {
        host_.Trace("LASB", 0);
        // Paced in real time: the flag is cleared by other threads, and the bound must not move a
        // clock that the warning timers run on.
        for (int round = 0; round < kAnswerClearRounds && data.answerAwaited == 1; ++round)
            ::Sleep(kAnswerClearStepMs);
    }
    // This is set even when an earlier awaited answer never cleared within the rounds above; this
    // query then takes its place.
    data.answerAwaited = wait ? 1 : 0;
    ::ResetEvent(shared_.ResponseReceivedEvent());
    if (SendCommand(StatusQueryCommand()) != OPOS_SUCCESS) {
        data.answerAwaited = 0;
        return OPOS_E_FAILURE;
    }
    if (!wait) return OPOS_SUCCESS;
    if (!platform::WaitForHandle(clock_, shared_.ResponseReceivedEvent(), profile_.commandTimeout)) {
        data.answerAwaited = 0;
        Report(1, kEventPsuAbsentOrNoAnswer, nullptr, 0, nullptr);
        return OPOS_E_NOHARDWARE;
    }
    return OPOS_SUCCESS;
}

// Polls CTS every 100 ms. The limit is HardReset_Total minus HardReset_Time, but at least 2500 ms.
// For example, 8000 and 3000 give 5000 ms, while 3000 and 2000 give 1000, which is raised to 2500.
long BoardLink::Impl::WaitBoardReady() {
    const int32_t span = profile_.hardResetTotal - profile_.hardResetTime;
    const uint32_t limit = span > static_cast<int32_t>(kShortestReadyWaitMs) ? static_cast<uint32_t>(span)
                                                                            : kShortestReadyWaitMs;
    const uint32_t start = clock_.TickCount();
    for (;;) {
        // Makes the owner's input thread read the modem status again.
        ::SetEvent(shared_.PortStatusUpdateEvent());
        if ((shared_.Data().modemStatus & kCts) != 0) return OPOS_SUCCESS;
        if (platform::TicksElapsed(start, clock_.TickCount()) > limit) {
            Report(1, kEventTimedOut, nullptr, 0, "waiting for hardware reset done");
            host_.Trace("LRdy", 1, static_cast<long>(limit));
            return OPOS_E_FAILURE;
        }
        clock_.Sleep(kReadyPollMs);
    }
}

// chargeErrorSuppressed_ stays true from the pulse command through the status answer after it, and
// is cleared on every exit from that span.
long BoardLink::Impl::PulseBatterySetting() {
    chargeErrorSuppressed_ = true;
    if (SetBatteryBackup(batterySetting_ | kBackupOn | kBackupPulse) != OPOS_SUCCESS) {
        chargeErrorSuppressed_ = false;
        return OPOS_E_FAILURE;
    }
    // The board gets 500 ms with the pulse bit set before its status is read, and 300 ms after the
    // plain setting is restored.
    clock_.Sleep(500);
    const long status = GetASBStatus(true);
    chargeErrorSuppressed_ = false;
    if (status != OPOS_SUCCESS) return status;
    if (SetBatteryBackup(batterySetting_) != OPOS_SUCCESS) return OPOS_E_FAILURE;
    clock_.Sleep(300);
    return OPOS_SUCCESS;
}

// Steps in order: starting mode, optional execute mode with a 4 s pause, firmware, status, board
// type and fan mode, battery pulse, status again, interrupt mask, running mode. Any failed step
// returns at once, so running mode is sent only after all earlier steps succeeded.
long BoardLink::Impl::InitializeBoard() {
    TarnSharedData& data = shared_.Data();
    {
        // The power status word stays: the owner's first answer is a difference from it, so that a
        // failure that ended while no instance was open still ends for the machine.
        NamedLock lock = shared_.LockPowerStatus();
        data.lastPowerStatus = 0;
        data.powerProcessing = 0;
    }
    if (SendCommand(ASBModeCommand(kASBModeStarting)) != OPOS_SUCCESS) return OPOS_E_FAILURE;
    clock_.Sleep(250);
    if (profile_.executeModeCram) {
        if (SendCommand(ExecuteModeCommand()) != OPOS_SUCCESS) return OPOS_E_FAILURE;
        clock_.Sleep(4000);
    }
    // OPOS_SUCCESS is zero, so any non-zero result is an error and returns as it is.
    if (const long result = GetFirmwareVersion()) return result;
    if (const long result = GetASBStatus(true)) return result;
    // A power instance stops when the status answer marks the PSU absent; a drawer instance goes
    // on.
    if (IsPower() && data.psuAbsent == 1) {
        Report(1, kEventPsuAbsentOrNoAnswer, nullptr, 0, nullptr);
        return OPOS_E_NOHARDWARE;
    }
    if (data.firmwareByte < kFirmwareThreeFans) {
        data.boardType = 1;
    } else {
        data.boardType = kBoardTypeThreeFans;
        if (SendCommand(FanModeCommand(kFanModeThreeFans)) != OPOS_SUCCESS) return OPOS_E_FAILURE;
    }
    {
        NamedLock lock = shared_.LockPowerStatus();
        data.powerProcessing = 1;
    }
    const long pulse = PulseBatterySetting();
    // A failed pulse ends start-up only for a power instance.
    if (IsPower() && pulse != OPOS_SUCCESS) return pulse;
    if (const long result = GetASBStatus(true)) return result;
    // All interrupts are unmasked for a power instance or when shared data counts any power
    // instance; otherwise only drawer interrupts are unmasked.
    const uint8_t mask = IsPower() || data.powerInstances > 0 ? kMaskAll : kMaskDrawersOnly;
    if (SendCommand(InterruptMaskCommand(mask)) != OPOS_SUCCESS) return OPOS_E_FAILURE;
    if (SendCommand(ASBModeCommand(kASBModeRunning)) != OPOS_SUCCESS) return OPOS_E_FAILURE;
    return OPOS_SUCCESS;
}

// Mode 2 goes on after the board is back, restoring status, battery backup, fan mode, interrupt
// mask and running mode. Any other mode returns once CTS has come back. resetInProgress is 1
// during the call, and fail clears it on every return.
long BoardLink::Impl::HardReset(int mode) {
    TarnSharedData& data = shared_.Data();
    const bool dtr = profile_.dtrReset;
    const auto fail = [&](const char* step, long result) {
        data.resetInProgress = 0;
        if (step != nullptr) Report(1, kEventFailed, nullptr, 0, step);
        return result;
    };
    data.resetInProgress = 1;
    long sent = OPOS_E_FAILURE;
    for (int attempt = 0; attempt < kResetTries && sent != OPOS_SUCCESS; ++attempt)
        sent = dtr ? DTRReset() : SendCommand(SoftwareResetCommand(), profile_.ignoreResetCTS);
    if (sent != OPOS_SUCCESS)
        return fail(dtr ? "to request hardware reset" : "to send software reset command", OPOS_E_FAILURE);

    // The board drops CTS while it resets: the first look after HardReset_Time must find it off,
    // later looks wait for it to come back within HardReset_Total.
    const uint32_t start = clock_.TickCount();
    // Negative profile times count as 0. With a total of 0, the loop fails on its second round.
    const uint32_t resetTime = static_cast<uint32_t>(std::max<int32_t>(profile_.hardResetTime, 0));
    const uint32_t resetTotal = static_cast<uint32_t>(std::max<int32_t>(profile_.hardResetTotal, 0));
    bool firstLook = true;
    for (;;) {
        // Example with HardReset_Time 3000 and HardReset_Total 8000: the first poll at or after
        // 3000 ms must see CTS low, a later poll that sees it high ends the wait, and after 8000
        // ms the reset fails.
        if (platform::TicksElapsed(start, clock_.TickCount()) > resetTotal)
            return fail(dtr ? "to done hardware reset" : "to done software reset", OPOS_E_FAILURE);
        // A signalled power-fail event ends the reset with OPOS_E_NOHARDWARE and no event-log
        // report.
        if (IsSignalled(shared_.PowerFailEvent())) return fail(nullptr, OPOS_E_NOHARDWARE);
        ::SetEvent(shared_.PortStatusUpdateEvent());
        clock_.Sleep(kReadyPollMs);
        if (platform::TicksElapsed(start, clock_.TickCount()) < resetTime) continue;
        const bool cts = (data.modemStatus & kCts) != 0;
        if (firstLook) {
            firstLook = false;
            if (cts) return fail(dtr ? "to start hardware reset" : "to start software reset", OPOS_E_FAILURE);
            continue;
        }
        if (cts) break;
    }
    if (mode != 2) return fail(nullptr, OPOS_SUCCESS);

    clock_.Sleep(10);
    // A failed status read is reported. A power instance then returns OPOS_E_FAILURE, while a
    // drawer instance passes the status code on.
    if (const long status = GetASBStatus(true)) {
        fail("to get ASB status", status);
        return IsPower() ? OPOS_E_FAILURE : status;
    }
    // A power instance restores its own setting. A drawer instance turns backup on only when some
    // power instance is counted.
    const uint8_t backup = IsPower() ? batterySetting_.load() : (data.powerInstances > 0 ? kBackupOn : 0);
    if (SetBatteryBackup(backup) != OPOS_SUCCESS) return fail("to set PSU setting", OPOS_E_FAILURE);
    clock_.Sleep(300);
    // Three-fan mode is restored here only by a drawer instance.
    if (!IsPower() && data.boardType == kBoardTypeThreeFans &&
        SendCommand(FanModeCommand(kFanModeThreeFans)) != OPOS_SUCCESS)
        return fail("to set FAN mode", OPOS_E_FAILURE);
    const uint8_t mask = IsPower() || data.powerInstances > 0 ? kMaskAll : kMaskDrawersOnly;
    if (SendCommand(InterruptMaskCommand(mask)) != OPOS_SUCCESS) return fail("to set interrupt mask", OPOS_E_FAILURE);
    if (SendCommand(ASBModeCommand(kASBModeRunning)) != OPOS_SUCCESS) return fail("to set ASB mode", OPOS_E_FAILURE);
    return fail(nullptr, OPOS_SUCCESS);
}

// If the ready wait or initialization fails and HardReset_Total is positive, a mode-0 reset and a
// second initialization follow. If that retry fails too, the first error is returned, not the
// retry's.
long BoardLink::Impl::StartBoard() {
    long first = WaitBoardReady();
    if (first == OPOS_SUCCESS) first = InitializeBoard();
    if (first == OPOS_SUCCESS) return OPOS_SUCCESS;
    if (profile_.hardResetTotal > 0 && HardReset(0) == OPOS_SUCCESS && InitializeBoard() == OPOS_SUCCESS)
        return OPOS_SUCCESS;
    return first;
}

// ---- BoardLink ------------------------------------------------------------------------------------

long BoardLink::StartBoard() {
    return impl_->StartBoard();
}

long BoardLink::WaitBoardReady() {
    return impl_->WaitBoardReady();
}

long BoardLink::InitializeBoard() {
    return impl_->InitializeBoard();
}

long BoardLink::HardReset(int mode) {
    return impl_->HardReset(mode);
}

long BoardLink::SetBatteryBackup(uint8_t setting) {
    return impl_->SetBatteryBackup(setting);
}

// Each of these setters sends one command through SendCommand, so any failure returns as
// OPOS_E_FAILURE. Unlike SetBatteryBackup, they leave shared data unchanged.
long BoardLink::SetInterruptMask(uint8_t mask) {
    return impl_->SendCommand(InterruptMaskCommand(mask));
}

long BoardLink::SetASBMode(uint8_t mode) {
    return impl_->SendCommand(ASBModeCommand(mode));
}

long BoardLink::SetFanMode(uint8_t mode) {
    return impl_->SendCommand(FanModeCommand(mode));
}

// Uses the profile's ignoreResetCTS, as HardReset does for its software reset.
long BoardLink::SoftwareReset() {
    return impl_->SendCommand(SoftwareResetCommand(), impl_->profile_.ignoreResetCTS);
}

long BoardLink::SetExecuteMode() {
    return impl_->SendCommand(ExecuteModeCommand());
}

long BoardLink::DTRReset() {
    return impl_->DTRReset();
}

long BoardLink::GetFirmwareVersion() {
    return impl_->GetFirmwareVersion();
}

long BoardLink::GetASBStatus(bool wait) {
    return impl_->GetASBStatus(wait);
}

}  // namespace drawerpower
