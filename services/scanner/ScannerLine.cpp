#include "services/scanner/ScannerLine.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "platform/serial/PortSetup.h"
#include "platform/win32/ClockWait.h"

namespace scanner {

namespace {

constexpr DWORD kInQueue = 127;
constexpr DWORD kOutQueue = 100;
constexpr DWORD kLineSettleMs = 200;  // after raising DTR and RTS, before looking at CTS
constexpr DWORD kStopWaitMs = 5000;   // the read thread ends well before; past it the port is closed under it
constexpr DWORD kPowerPollMs = 1000;  // after a reported power failure: how often the read thread looks again
constexpr uint32_t kMarkedPauseMs = 100;  // the device is marked off and the event still set
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

platform::PortSetup PortSetupFor(const LineSettings& settings) {
    platform::PortSetup setup;
    setup.timeouts.ReadIntervalTimeout = settings.timeouts.readInterval;
    setup.timeouts.ReadTotalTimeoutMultiplier = settings.timeouts.readTotalMultiplier;
    setup.timeouts.ReadTotalTimeoutConstant = settings.timeouts.readTotalConstant;
    setup.timeouts.WriteTotalTimeoutMultiplier = settings.timeouts.writeTotalMultiplier;
    setup.timeouts.WriteTotalTimeoutConstant = settings.timeouts.writeTotalConstant;
    setup.inQueue = kInQueue;
    setup.outQueue = kOutQueue;
    setup.initString = settings.initString;
    const char sentinel = static_cast<char>(settings.sentinel);
    setup.lineFlags = [sentinel](DCB& dcb) {
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.EvtChar = sentinel;
    };
    setup.eventMask = EV_RXFLAG | EV_CTS;
    return setup;
}

}  // namespace

ScannerLine::ScannerLine(LineSettings settings, platform::SerialPortFactory factory, LineSink& sink,
                         const platform::Clock& clock)
    : settings_(std::move(settings)),
      factory_(std::move(factory)),
      sink_(sink),
      clock_(clock),
      framer_(settings_.sentinel),
      readIo_(clock),
      writeIo_(clock) {}

ScannerLine::~ScannerLine() {
    Close();
}

int32_t ScannerLine::Open() {
    if (port_) return OPOS_SUCCESS;
    const CTraceChannel& trace = settings_.trace;
    trace.WriteString("PCrt", settings_.port, 0);
    port_ = factory_ ? factory_(settings_.port) : nullptr;
    if (!port_) {
        trace.Write("pCrt", OPOS_E_FAILURE);
        return OPOS_E_FAILURE;
    }
    trace.Write("pCrt", OPOS_SUCCESS);
    port_->PurgeComm(kPurgeAll);
    if (!platform::SetUpPort(*port_, PortSetupFor(settings_))) {
        port_.reset();
        return OPOS_E_FAILURE;
    }

    SetLines(true);
    clock_.Sleep(kLineSettleMs);
    port_->PurgeComm(kPurgeAll);
    DWORD modem = 0;
    port_->GetCommModemStatus(&modem);

    if (!WatchesCts(settings_.type)) return OPOS_SUCCESS;
    if ((modem & MS_CTS_ON) == 0) {
        ctsPresent_ = false;
        port_->Close();
        port_.reset();
        return OPOS_E_NOSERVICE;
    }
    ctsPresent_ = true;
    if (settings_.type == ScannerType::kBrelHand || settings_.type == ScannerType::kBrelTabletop) {
        WriteCommand(CommandsFor(settings_.type).disable);
    } else if (EnabledByLines(settings_.type)) {
        SetLines(false);
    }
    return OPOS_SUCCESS;
}

bool ScannerLine::Start() {
    if (!port_ || !readIo_.Valid() || thread_.Created()) return false;
    framer_.DropTail();
    lookForPowerEnd_ = false;
    if (!thread_.Create([this](platform::WorkerThread& self) { ReadLoop(self); }, THREAD_PRIORITY_HIGHEST)) {
        return false;
    }
    thread_.Resume();
    return true;
}

void ScannerLine::Close() {
    if (thread_.Created() && ::GetCurrentThreadId() != thread_.Id()) {
        thread_.RequestStop();
        thread_.Resume();
        if (!platform::WaitForHandle(clock_, thread_.Handle(), kStopWaitMs) && port_) {
            // Closing the port completes whatever the thread still waits for.
            port_->Close();
        }
        thread_.Stop(INFINITE);
    }
    platform::ScopedLock lock(writeLock_);  // a write on another thread finishes first
    if (port_) port_->Close();
    port_.reset();
}

bool ScannerLine::SetLines(bool on) {
    if (!port_) return false;
    const BOOL dtr = port_->EscapeCommFunction(on ? SETDTR : CLRDTR);
    const BOOL rts = port_->EscapeCommFunction(on ? SETRTS : CLRRTS);
    return dtr && rts;
}

void ScannerLine::Purge() {
    if (port_) port_->PurgeComm(kPurgeAll);
}

bool ScannerLine::CtsOn() {
    DWORD modem = 0;
    return port_ && port_->GetCommModemStatus(&modem) && (modem & MS_CTS_ON) != 0;
}

bool ScannerLine::WriteCommand(const uint8_t* bytes, size_t length) {
    platform::ScopedLock lock(writeLock_);
    if (!port_ || bytes == nullptr || length == 0 || length > MAXDWORD) return false;
    const DWORD toWrite = static_cast<DWORD>(length);
    settings_.trace.WriteString("PWrt", std::string(reinterpret_cast<const char*>(bytes), length), 1,
                                static_cast<int32_t>(toWrite));
    // The port's write time-out bounds the wait.
    const platform::IoResult result = writeIo_.Write(*port_, bytes, toWrite);
    const bool whole = result.Whole(toWrite);
    settings_.trace.Write("pWrt", whole ? OPOS_SUCCESS : OPOS_E_FAILURE, static_cast<int32_t>(result.transferred));
    // Only a write the port refused outright is an error event; one that failed under way is traced.
    if (result.end == platform::IoEnd::kRefused && Enabled()) sink_.OnLineError(LineErrorLocus::kOutput);
    return whole;
}

bool ScannerLine::SendSteps(const std::vector<CommandStep>& steps) {
    bool allQuick = true;
    for (const CommandStep& step : steps) {
        if (step.pauseBeforeMs != 0) clock_.Sleep(step.pauseBeforeMs);
        if (step.withRetries) {
            allQuick = SendWithRetries(clock_, [&] { WriteCommand(step.bytes); }) && allQuick;
        } else {
            WriteCommand(step.bytes);
        }
    }
    return allQuick;
}

bool ScannerLine::AwaitCommEvent(bool* stopped) {
    const HANDLE stop = thread_.StopEvent();
    const HANDLE powerFail = settings_.powerFail;
    for (;;) {
        // Only a failure reported to the application is looked after once a second; an unreported
        // one keeps the device marked off until DeviceEnabled recovers it.
        const DWORD timeout = lookForPowerEnd_ ? kPowerPollMs : INFINITE;
        const uint32_t recoveries = sink_.PowerRecoveries();
        const DWORD result =
            powerFail != nullptr ? readIo_.Await({stop, powerFail}, timeout) : readIo_.Await({stop}, timeout);
        if (result == WAIT_OBJECT_0) return readIo_.Finish().Done();
        if (result == WAIT_OBJECT_0 + 2) {
            // The event stays set while the failure lasts: a device already marked off only pauses.
            if (sink_.PowerOffMarked()) {
                clock_.Sleep(kMarkedPauseMs);
            } else {
                lookForPowerEnd_ = sink_.OnPowerFailure(recoveries);
            }
            continue;
        }
        if (result == WAIT_TIMEOUT) {
            if (::WaitForSingleObject(powerFail, 0) != WAIT_OBJECT_0) {
                lookForPowerEnd_ = false;
                sink_.OnPowerRestored();
            }
            continue;
        }
        // The stop event, or a wait that cannot be made: either way this thread is done.
        *stopped = true;
        readIo_.Abandon(platform::IoEnd::kStopped);
        return false;
    }
}

void ScannerLine::ReadLoop(platform::WorkerThread& self) {
    ReadPasses(self);
    settings_.trace.Write("PEnd");
}

void ScannerLine::ReadPasses(platform::WorkerThread& self) {
    bool stopped = false;
    while (!stopped && !self.StopRequested()) {
        sink_.OnWaiting();
        DWORD events = 0;
        const std::optional<platform::IoResult> started = readIo_.StartCommEventWait(*port_, &events);
        if (started && started->end == platform::IoEnd::kRefused) {
            // The port is gone: nothing more will come; wait for the owner to stop us.
            ::WaitForSingleObject(self.StopEvent(), INFINITE);
            return;
        }
        if (!started && !AwaitCommEvent(&stopped)) continue;
        if (events & EV_RXFLAG) ReadMessages(&stopped);
        // Both may come with one wait; neither is lost.
        if (!stopped && (events & EV_CTS)) WatchCts();
    }
}

void ScannerLine::ReadMessages(bool* stopped) {
    uint8_t buffer[MessageFramer::kMaxRead];
    for (;;) {
        const DWORD room = static_cast<DWORD>(std::min(framer_.ReadRoom(), sizeof(buffer)));
        sink_.OnReading();
        settings_.trace.Write("PRed", static_cast<int32_t>(room));
        // The port's read time-outs end the read; only the stop cuts it short.
        const platform::IoResult read = readIo_.Read(*port_, buffer, room, thread_.StopEvent());
        if (read.end == platform::IoEnd::kStopped) {
            *stopped = true;
            return;
        }
        if (read.end == platform::IoEnd::kRefused) {
            if (Enabled()) sink_.OnLineError(LineErrorLocus::kInput);
            return;
        }
        // A read that failed under way is only traced: nothing was read.
        const DWORD got = read.Done() ? std::min(read.transferred, room) : 0;
        settings_.trace.Write("pRed", static_cast<int32_t>(got));
        if (got > 0) {
            HandleBlock(framer_.TakeRead(buffer, got));
        }
        // The port raises one event however many end bytes arrived before we looked, so messages
        // still queued behind a full read would wait for the scanner's next one: read them now.
        DWORD errors = 0;
        COMSTAT status = {};
        if (got == 0 || !port_->ClearCommError(&errors, &status) || status.cbInQue == 0) return;
    }
}

void ScannerLine::HandleBlock(const std::vector<uint8_t>& block) {
    // The answer's two value bytes may look like end bytes (269 seconds is 01 0D, then the end
    // byte): it is recognised on the whole read, before any cutting.
    if (TakeScanningTime(block)) return;
    // Enabled or not is decided once for the whole read: a read that came while enabled delivers
    // every label in it and keeps its tail, even when its first label disables the device
    // (AutoDisable).
    const bool enabled = Enabled();
    // Each message on its own: a status message, an identification or a dual label read together
    // with another message is still recognised (and split from its own start).
    size_t start = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        if (!IsEndByte(block[i], settings_.sentinel)) continue;
        HandleMessage(std::vector<uint8_t>(block.begin() + start, block.begin() + i + 1), enabled);
        start = i + 1;
    }
}

bool ScannerLine::TakeScanningTime(const std::vector<uint8_t>& block) {
    const ScannerType type = settings_.type;
    if (type != ScannerType::kKvTabletop || !scanningTimeExpected_) return false;
    const std::optional<uint32_t> seconds = ScanningTimeAnswer(block, settings_.sentinel);
    if (!seconds || !scanningTimeExpected_.exchange(false)) return false;
    sink_.OnScanningTime(*seconds);
    clock_.Sleep(kCommandPauseMs);
    WriteCommand(CommandsFor(type).scanningTimeClear);
    return true;
}

void ScannerLine::HandleMessage(std::vector<uint8_t> block, bool enabled) {
    const ScannerType type = settings_.type;
    const uint8_t sentinel = settings_.sentinel;
    // An answer read together with other messages is still one message of its own.
    if (TakeScanningTime(block)) return;
    if (!enabled) {
        framer_.DropTail();
        return;
    }
    if (const std::optional<Identification> identification = IdentifyMessage(block)) {
        sink_.OnIdentified(*identification);
        return;
    }
    if (IsStatusMessage(block)) {
        sink_.OnStatusMessage(block, ReadStatusMessage(type, block));
        return;
    }
    SplitDualLabels(block, type, sentinel);
    for (const std::string& label : CutLabels(block, sentinel)) {
        sink_.OnLabel(ScanLabel{label, DecodeScanData(label, type)});
    }
}

void ScannerLine::WatchCts() {
    DWORD modem = 0;
    if (!port_->GetCommModemStatus(&modem) || !Enabled()) return;
    const bool on = (modem & MS_CTS_ON) != 0;
    ctsPresent_ = on;
    sink_.OnCtsChanged(on);
}

}  // namespace scanner
