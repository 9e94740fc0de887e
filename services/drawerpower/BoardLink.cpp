#include "services/drawerpower/BoardLink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/core/ResultCodes.h"
#include "platform/serial/SerialPortFactory.h"
#include "platform/win32/ClockWait.h"
#include "services/drawerpower/BoardLinkImpl.h"
#include "services/drawerpower/core/DiagLog.h"

namespace drawerpower {

namespace {

// After a failed take-over the instance waits this long before it asks for the port again, so that
// instances whose port cannot be opened do not pass it round without pause.
constexpr DWORD kTakeOverRetryMs = 1000;
// The pace of an input loop that found nothing new (the status event stays set until every
// instance has acknowledged).
constexpr DWORD kIdleStepMs = 10;
constexpr int kBroadcastRounds = 500;
constexpr uint32_t kBroadcastStepMs = 10;

// "Shared CashDrawer Watched" is held by an opener for its election and its start-up: an opener
// waits as long as a start-up with its one reset may take on a board that answers, then gives up.
uint32_t ElectionWaitMs(const BoardProfile& profile) {
    const int64_t readySpan =
        std::max<int64_t>(int64_t{profile.hardResetTotal} - profile.hardResetTime, 2500);
    const int64_t startUp = readySpan + 5250 + 4 * int64_t{profile.commandTimeout};
    const int64_t total = 2 * startUp + std::max<int32_t>(profile.hardResetTotal, 0);
    return static_cast<uint32_t>(std::min<int64_t>(total, INFINITE - 1));
}

constexpr uint8_t kBroadcastDrawer = 0x01;
constexpr uint8_t kBroadcastPower = 0x02;

}  // namespace

BoardLink::Impl::Impl(BoardLink& link, BoardInstanceKind kind, BoardLinkHost& host, uint8_t drawer,
                      const platform::Clock& clock, platform::SerialPortFactory ports)
    : link_(link),
      kind_(kind),
      host_(host),
      drawer_(drawer == 0 ? 0 : 1),
      clock_(clock),
      ports_(ports ? std::move(ports) : platform::DefaultSerialPortFactory()),
      elected_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeIo_(clock),
      readIo_(clock),
      commWait_(clock),
      status_(std::make_unique<BoardStatus>(clock)),
      timerWake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      timerExpired_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

BoardLink::Impl::~Impl() {
    Close();
}

void BoardLink::Impl::Report(long level, DWORD eventId, const void* raw, DWORD rawSize, const char* insertion) {
    host_.ReportEvent(level, EVENTLOG_ERROR_TYPE, eventId, raw, rawSize, insertion);
}

void BoardLink::Impl::ReportWin32(const char* step, DWORD error) {
    Report(2, kEventFailed, &error, sizeof(error), step);
}

long BoardLink::Impl::Open(const BoardProfile& profile, HWND eventWindow, NamedLock& watched) {
    if (open_) return OPOS_E_ILLEGAL;
    if (!elected_.Valid() || !timerWake_.Valid() || !timerExpired_.Valid() || !writeIo_.Valid() ||
        !readIo_.Valid() || !commWait_.Valid())
        return OPOS_E_FAILURE;
    profile_ = profile;
    eventWindow_ = eventWindow;
    batterySetting_ = IsPower() ? kBackupOn : 0;
    chargeErrorSuppressed_ = false;
    lastDrawerCounter_ = lastPowerCounter_ = -1;
    stepSeen_ = false;
    retryTakeOver_ = false;
    if (!shared_.Open()) return OPOS_E_FAILURE;

    // Held from the election to the end of the caller's start-up or configuration, so that no
    // other instance configures the board in between.
    watched = NamedLock(shared_.WatchedMutex(), ElectionWaitMs(profile_));
    if (!watched.Held()) {
        host_.Trace("LWat", 1, static_cast<long>(ElectionWaitMs(profile_)));
        shared_.Close();
        return OPOS_E_FAILURE;
    }
    const auto fail = [&] {
        watched.Unlock();
        shared_.Close();
        return OPOS_E_FAILURE;
    };
    ::ResetEvent(elected_.Get());
    if (!input_.Create([this](platform::WorkerThread& self) { InputThread(self); }, THREAD_PRIORITY_ABOVE_NORMAL)) {
        ReportWin32("to create Input thread", ::GetLastError());
        return fail();
    }
    input_.Resume();
    // The input thread elects the owner: ownership belongs to the thread that holds the owner mutex.
    ::WaitForSingleObject(elected_.Get(), INFINITE);
    if (election_ == Election::kPortFailed) {
        input_.Stop();
        return fail();
    }
    open_ = true;
    return OPOS_SUCCESS;
}

void BoardLink::Impl::Close() {
    // The input thread leaves the port to another instance on its way out.
    input_.Stop();
    if (shared_.IsOpen()) shared_.Close();
    open_ = false;
}

// ---- Port ownership -------------------------------------------------------------------------------

// With "Shared CashDrawer Watched" held by the opener for this thread.
BoardLink::Impl::Election BoardLink::Impl::Elect() {
    const DWORD wait = ::WaitForSingleObject(shared_.PortOwnerMutex(), 0);
    if (wait == WAIT_TIMEOUT) return Election::kNotOwner;
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return Election::kPortFailed;
    // Free, or abandoned by an owner whose process ended: the port is ours to open. The start-up
    // that follows asks the board for its status.
    ownsMutex_ = true;
    if (OpenBoardPort() != 0) {
        ReleaseOwnerMutex();
        return Election::kPortFailed;
    }
    return Election::kOwner;
}

bool BoardLink::Impl::TakeOver() {
    NamedLock watched = shared_.LockWatched();
    host_.Trace("PCrt", 0);
    const DWORD error = OpenBoardPort();
    host_.Trace("pCrt", 1, static_cast<long>(error));
    if (error != 0) {
        ReleaseOwnerMutex();
        retryTakeOver_ = true;
        return false;
    }
    // What the board reported while nobody read it is lost: ask where it stands. The answer is
    // taken as a difference from what the last owner knew.
    SendCommand(StatusQueryCommand());
    return true;
}

void BoardLink::Impl::BeginOwnerState() {
    // Goes on from the state the last owner handed over (none when no instance stayed open since),
    // the power byte of the record and the power-fail signal as they stand.
    OwnerState handedOver;
    std::unique_ptr<BoardStatus> status = shared_.HandedOverOwnerState(handedOver)
                                              ? std::make_unique<BoardStatus>(clock_, handedOver)
                                              : std::make_unique<BoardStatus>(clock_);
    uint8_t sharedPower;
    {
        NamedLock lock = shared_.LockPowerStatus();
        sharedPower = static_cast<uint8_t>(shared_.Data().powerStatusWord & 0xFF);
    }
    status->TakeOwnership(sharedPower, IsSignalled(shared_.PowerFailEvent()));
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_ = std::move(status);
    shared_.SaveOwnerState(status_->State());
}

void BoardLink::Impl::ReleaseOwnerMutex() {
    if (ownsMutex_.exchange(false)) ::ReleaseMutex(shared_.PortOwnerMutex());
}

DWORD BoardLink::Impl::OpenBoardPort() {
    TarnSharedData& data = shared_.Data();
    // No partial packet of a previous owner; its owner state goes on.
    BeginOwnerState();
    assembler_.Clear();
    packets_.clear();
    broadcast_ = heldBroadcast_ = 0;
    ::ResetEvent(timerExpired_.Get());
    {
        // A request that an owner which ended left in the buffer is not to be written by this one.
        // One whose sender still waits for it (it holds the request lock: the ended owner left
        // "Output Ready" set) is written by the new output thread, rather than the sender timing
        // out while it holds up the take-over.
        const NamedLock request = shared_.TryLockRequest();
        if (request.Held()) ::ResetEvent(shared_.OutputRequestEvent());
    }

    ::SetLastError(0);
    std::unique_ptr<platform::SerialPort> port = ports_(profile_.port);
    const auto failed = [&](const char* step) {
        DWORD error = ::GetLastError();
        if (error == 0) error = ERROR_GEN_FAILURE;
        ReportWin32(step, error);
        if (port) port->Close();
        // The owner flag stays as it is: still set, it tells the next instance that takes the
        // port that the last owner ended without leaving it.
        ::ResetEvent(shared_.OutputReadyEvent());
        return error;
    };
    if (!port) return failed("to open COM port");
    constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    if (!port->PurgeComm(kPurgeAll)) return failed("to purge COM port");
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = 10;
    timeouts.ReadTotalTimeoutConstant = 50;
    timeouts.WriteTotalTimeoutConstant = 100;
    if (!port->SetCommTimeouts(&timeouts)) return failed("to set timeout value of COM port");
    if (!port->SetupComm(128, 128)) return failed("to set buffer size of COM port");
    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    if (!port->GetCommState(&dcb)) return failed("to get DCB of COM port");
    ::BuildCommDCBA(profile_.portInitialize.c_str(), &dcb);  // a text it cannot read keeps the port's own
    dcb.fBinary = TRUE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.EvtChar = static_cast<char>(kEsc);
    if (!port->SetCommState(&dcb)) return failed("to set DCB of COM port");
    if (!port->SetCommMask(EV_RXCHAR | EV_RXFLAG)) return failed("to set event mask of COM port");
    if (!port->PurgeComm(kPurgeAll)) return failed("to purge COM port");
    port_ = std::move(port);
    ReadModemStatus();

    // A thread that cannot start leaves nothing behind: the port is closed and nobody owns it.
    if (!output_.Create([this](platform::WorkerThread& self) { OutputThread(self); }, THREAD_PRIORITY_ABOVE_NORMAL)) {
        port = std::move(port_);
        return failed("to create Output thread");
    }
    output_.Resume();
    if (!timer_.Create([this](platform::WorkerThread& self) { TimerThread(self); }, THREAD_PRIORITY_ABOVE_NORMAL)) {
        const DWORD error = ::GetLastError();
        output_.Stop();
        port = std::move(port_);
        ::SetLastError(error);
        return failed("to create Timer thread");
    }
    timer_.Resume();

    owner_ = true;
    data.ownerExists = 1;
    ::SetEvent(shared_.OutputReadyEvent());
    return 0;
}

void BoardLink::Impl::CloseBoardPort() {
    if (commWaitRunning_) {
        commWait_.Abandon(platform::IoEnd::kStopped);
        commWaitRunning_ = false;
    }
    if (port_) port_->Close();
    port_.reset();
    packets_.clear();
    assembler_.Clear();
}

void BoardLink::Impl::LeaveOwnership() {
    NamedLock watched = shared_.LockWatched();
    TarnSharedData& data = shared_.Data();
    shared_.ForgetEndedProcesses();
    if (!IsSignalled(shared_.PowerFailEvent()) && data.powerInstances <= 0 && data.batteryBackupOn == 1)
        SetBatteryBackup(0);
    owner_ = false;
    {
        // Waits for a request in progress.
        NamedLock request = shared_.LockRequest();
        data.ownerExists = 0;
        output_.Stop();
        host_.Trace("PCls", 0);
        CloseBoardPort();
        host_.Trace("pCls", 0);
        timer_.Stop();
        ::ResetEvent(shared_.OutputReadyEvent());
    }
    // Nobody is left to take the port over: the next owner starts from the record and the signal,
    // and arms afresh what the board's state calls for.
    if (data.drawerInstances + data.powerInstances <= 0) shared_.DropOwnerState();
    // Exactly one waiting instance gets the port; one that is busy finds it free at its next wait.
    ReleaseOwnerMutex();
}

// ---- Threads ----------------------------------------------------------------------------------------

void BoardLink::Impl::Throttle() {
    ::WaitForSingleObject(input_.StopEvent(), kIdleStepMs);
}

void BoardLink::Impl::InputThread(platform::WorkerThread& self) {
    TarnSharedData& data = shared_.Data();
    election_ = Elect();
    // Counted once its role is settled; a broadcast before that was not this instance's to see.
    if (election_ != Election::kPortFailed) {
        const int32_t counter = shared_.CountInstance(IsPower(), 1);
        (IsPower() ? lastPowerCounter_ : lastDrawerCounter_) = counter;
    }
    ::SetEvent(elected_.Get());
    if (election_ == Election::kPortFailed) return;

    while (!self.StopRequested()) {
        if (owner_) {
            WaitBoardInput();
            if (self.StopRequested()) break;
        } else {
            const HANDLE stop = self.StopEvent();
            const HANDLE update = shared_.StatusUpdateEvent(IsPower());
            DWORD wait;
            if (retryTakeOver_) {
                wait = platform::WaitForAny(clock_, {stop, update}, kTakeOverRetryMs);
                if (wait == WAIT_TIMEOUT) {
                    retryTakeOver_ = false;
                    continue;
                }
                if (wait == WAIT_OBJECT_0 + 1) wait = WAIT_OBJECT_0 + 2;
            } else {
                // The owner mutex before the status event: a set event cannot hide a free port.
                const HANDLE handles[] = {stop, shared_.PortOwnerMutex(), update};
                wait = ::WaitForMultipleObjects(3, handles, FALSE, INFINITE);
            }
            if (wait == WAIT_OBJECT_0) break;
            if (wait == WAIT_OBJECT_0 + 1 || wait == WAIT_ABANDONED_0 + 1) {
                ownsMutex_ = true;
                if (self.StopRequested()) break;
                TakeOver();
            } else if (wait != WAIT_OBJECT_0 + 2) {
                Throttle();
                continue;
            }
        }
        Broadcast(broadcast_.exchange(0));
        const bool news = StatusStep();
        // A change kept back while an answer was awaited goes out as soon as the answer is taken
        // (often by the step just run), not at the board's next packet.
        if (owner_ && heldBroadcast_ != 0 && data.answerAwaited == 0) Broadcast(heldBroadcast_.exchange(0));
        if (!news) Throttle();
    }

    shared_.CountInstance(IsPower(), -1);
    if (owner_) LeaveOwnership();
    ReleaseOwnerMutex();
    host_.Trace("IEnd", 0);
}

void BoardLink::Impl::Broadcast(uint8_t bits) {
    if (bits != 0) shared_.ForgetEndedProcesses();
    // The owner does not count itself.
    if (bits & kBroadcastDrawer) Notify(false, IsPower() ? 0 : 1);
    if (bits & kBroadcastPower) Notify(true, IsPower() ? 1 : 0);
}

void BoardLink::Impl::OutputThread(platform::WorkerThread& self) {
    TarnSharedData& data = shared_.Data();
    const HANDLE handles[] = {self.StopEvent(), shared_.OutputRequestEvent()};
    while (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        ::ResetEvent(shared_.OutputRequestEvent());
        // Any process can write the record: the length is bounded before the copy.
        const size_t length = std::min<size_t>(static_cast<uint32_t>(data.requestLength), kMaxRequest);
        uint8_t bytes[kMaxRequest];
        std::memcpy(bytes, data.request, kMaxRequest);
        long result;
        if (const std::optional<uint32_t> code = EscapeCode(bytes, length)) {
            {
                platform::ScopedLock lock(portLock_);
                port_->EscapeCommFunction(*code);
            }
            host_.Trace("PEsc", 1, static_cast<long>(*code));
            ReadModemStatus();
            result = OPOS_SUCCESS;
        } else {
            result = WriteBoardPort(bytes, length);
        }
        data.requestResult = result;
        ::SetEvent(shared_.OutputCompleteEvent());
    }
    host_.Trace("OEnd", 0);
}

void BoardLink::Impl::TimerThread(platform::WorkerThread& self) {
    const HANDLE handles[] = {self.StopEvent(), timerWake_.Get()};
    for (;;) {
        std::optional<uint32_t> due;
        {
            std::lock_guard<std::mutex> lock(statusMutex_);
            due = status_->WarningDue();
        }
        const DWORD wait = platform::WaitForAny(clock_, handles, 2, due ? *due : INFINITE);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED) break;
        if (wait != WAIT_TIMEOUT) continue;  // armed or cancelled meanwhile: look again
        {
            // Worked out and carried out under one lock with the reader's packets, so that a
            // warning running out as AC power returns cannot set the signal after its reset.
            std::lock_guard<std::mutex> lock(statusMutex_);
            const StatusOutcome outcome = status_->CheckWarningTimer();
            if (outcome.events.empty() && !outcome.powerChanged) continue;
            ApplyOutcome(outcome);
            shared_.SaveOwnerState(status_->State());
        }
        // The input thread tells the power instances.
        ::SetEvent(timerExpired_.Get());
    }
}

// ---- The owner's port work --------------------------------------------------------------------------

DWORD BoardLink::Impl::ReadModemStatus() {
    TarnSharedData& data = shared_.Data();
    platform::ScopedLock lock(portLock_);
    DWORD status = 0;
    if (port_ && port_->GetCommModemStatus(&status)) data.modemStatus = static_cast<int32_t>(status);
    return static_cast<DWORD>(data.modemStatus);
}

long BoardLink::Impl::WriteBoardPort(const uint8_t* bytes, size_t length) {
    TarnSharedData& data = shared_.Data();
    long result = OPOS_E_FAILURE;
    bool ctsOff = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD modem = ReadModemStatus();
        if (data.ignoreCts == 0 && (modem & kCts) == 0) {
            ctsOff = true;
            clock_.Sleep(55);
            continue;
        }
        ctsOff = false;
        host_.TraceBytes("PWrt", bytes, static_cast<int>(length));
        platform::IoResult written;
        {
            platform::ScopedLock lock(portLock_);
            written = writeIo_.Write(*port_, bytes, static_cast<DWORD>(length));
        }
        if (written.Whole(static_cast<DWORD>(length))) {
            result = OPOS_SUCCESS;
            break;
        }
        host_.Trace("PWrE", 2, static_cast<long>(written.error), static_cast<long>(written.transferred));
        platform::ScopedLock lock(portLock_);
        DWORD errors = 0;
        port_->ClearCommError(&errors, nullptr);
    }
    if (ctsOff) {
        Report(1, kEventTimedOut, bytes, static_cast<DWORD>(length), "waiting CTS ON state");
        host_.Trace("PWrt", 2, 0x20535443 /* "CTS " */, data.modemStatus);
        platform::ScopedLock lock(portLock_);
        DWORD errors = 0;
        port_->ClearCommError(&errors, nullptr);
        port_->PurgeComm(PURGE_TXABORT | PURGE_TXCLEAR);
        // Switching CTS flow control on and off again lets the driver drop a write held by CTS.
        DCB dcb = {};
        dcb.DCBlength = sizeof(dcb);
        if (port_->GetCommState(&dcb)) {
            dcb.fOutxCtsFlow = TRUE;
            port_->SetCommState(&dcb);
            dcb.fOutxCtsFlow = FALSE;
            port_->SetCommState(&dcb);
        }
    }
    return result;
}

void BoardLink::Impl::WaitBoardInput() {
    if (packets_.empty()) {
        DWORD errors = 0;
        COMSTAT comstat = {};
        port_->ClearCommError(&errors, &comstat);
        while (comstat.cbInQue == 0) {
            if (!commWaitRunning_) {
                commEvents_ = 0;
                const std::optional<platform::IoResult> ended = commWait_.StartCommEventWait(*port_, &commEvents_);
                if (!ended) {
                    commWaitRunning_ = true;
                } else if (!ended->Done()) {
                    Throttle();  // a port that fails every call must not spin
                    return;
                } else {
                    break;
                }
            }
            const HANDLE stop = input_.StopEvent();
            const DWORD wait =
                IsPower() ? commWait_.Await({stop, timerExpired_.Get(), shared_.PortStatusUpdateEvent(),
                                             shared_.StatusUpdateEvent(true)},
                                            INFINITE)
                          : commWait_.Await({stop, timerExpired_.Get(), shared_.PortStatusUpdateEvent()}, INFINITE);
            if (wait == WAIT_OBJECT_0) {
                commWaitRunning_ = false;
                if (!commWait_.Finish().Done()) {
                    Throttle();
                    return;
                }
                if (commEvents_ != 0) break;
                continue;
            }
            if (wait == WAIT_OBJECT_0 + 1) return;  // stopping
            if (wait == WAIT_OBJECT_0 + 2) {
                ::ResetEvent(timerExpired_.Get());
                SetBroadcast(kBroadcastPower);
                return;
            }
            if (wait == WAIT_OBJECT_0 + 3) {
                ::ResetEvent(shared_.PortStatusUpdateEvent());
                ReadModemStatus();
                continue;
            }
            if (wait == WAIT_OBJECT_0 + 4) return;  // a power instance's broadcast: take part in it
            Throttle();
            return;
        }
        port_->ClearCommError(&errors, nullptr);
        ProcessInput();
    }
    if (packets_.empty()) return;
    const BoardPacket packet = packets_.front();
    packets_.pop_front();
    Dispatch(packet);
}

void BoardLink::Impl::ProcessInput() {
    uint8_t buffer[kMaxPacketLength] = {};
    platform::IoResult read;
    {
        platform::ScopedLock lock(portLock_);
        read = readIo_.Read(*port_, buffer, sizeof(buffer));
    }
    if (!read.Done()) {
        host_.Trace("pRed", 2, static_cast<long>(read.error), static_cast<long>(read.transferred));
        return;
    }
    const size_t count = std::min<size_t>(read.transferred, sizeof(buffer));
    host_.TraceBytes("PRed", buffer, static_cast<int>(count));
    // The assembler keeps a partial packet until the next read completes it.
    std::vector<BoardPacket> complete;
    const size_t stray = assembler_.Feed(buffer, count, complete);
    if (IsPower())
        for (size_t i = 0; i < stray; ++i) WriteDiagLog(kOutOfSyncText);
    packets_.insert(packets_.end(), complete.begin(), complete.end());
}

void BoardLink::Impl::Dispatch(const BoardPacket& packet) {
    if (packet.length != 4 && packet.length != 6) return;
    TarnSharedData& data = shared_.Data();
    const PacketAction action = ActionFor(packet);
    switch (action.kind) {
        case PacketAction::Kind::kNone:
            break;
        case PacketAction::Kind::kFirmwareByte:
            data.firmwareByte = action.value;
            break;
        case PacketAction::Kind::kBatteryBackupSetting:
            batterySetting_ = action.value;
            break;
        case PacketAction::Kind::kStatusError: {
            const uint8_t raw[4] = {action.status.power, action.status.drawers, action.status.extra,
                                    action.status.error};
            Report(1, kEventStatusError, raw, sizeof(raw), nullptr);
            break;
        }
        case PacketAction::Kind::kStatus: {
            BoardView view;
            view.boardType = data.boardType;
            {
                NamedLock lock = shared_.LockPowerStatus();
                view.powerProcessing = data.powerProcessing != 0;
            }
            view.chargeErrorSuppressed = chargeErrorSuppressed_;
            view.warnings.powerFail = shared_.WarningTime(WarningField::kPowerFail);
            view.warnings.batteryLow = shared_.WarningTime(WarningField::kBatteryLow);
            view.warnings.fanAlarm = shared_.WarningTime(WarningField::kFanAlarm);
            const StatusPacket status{action.status.power, action.status.drawers, action.status.extra,
                                      action.status.error};
            {
                std::lock_guard<std::mutex> lock(statusMutex_);
                ApplyOutcome(status_->ProcessASB(status, view));
                shared_.SaveOwnerState(status_->State());
            }
            ::SetEvent(timerWake_.Get());  // a warning may have been armed or cancelled
            break;
        }
    }
    // The waiter reads what the answer set (the firmware byte, the PSU's absence): told once it is in.
    if (data.answerAwaited == 1) ::SetEvent(shared_.ResponseReceivedEvent());
}

void BoardLink::Impl::SetBroadcast(uint8_t bit) {
    const TarnSharedData& data = shared_.Data();
    // While an answer is awaited the instance that takes it reads the value; a change is kept back
    // and told once the answer is in, so that no instance loses it.
    if (data.resetInProgress == 1 || data.answerAwaited == 0)
        broadcast_ |= bit;
    else
        heldBroadcast_ |= bit;
}

void BoardLink::Impl::ApplyOutcome(const StatusOutcome& outcome) {
    TarnSharedData& data = shared_.Data();
    if (outcome.drawers) {
        {
            NamedLock lock = shared_.LockOpenStatus();
            for (uint8_t i = 0; i < kDrawerCount; ++i) {
                const DrawerState& drawer = (*outcome.drawers)[i];
                data.drawerOpen[i] = drawer.open ? 1 : 0;
                if (drawer.opened) ::SetEvent(shared_.DrawerOpenEvent(i));
            }
            ++data.drawerUpdateCounter;
        }
        SetBroadcast(kBroadcastDrawer);
    }
    if (outcome.psuAbsent) data.psuAbsent = 1;
    if (outcome.powerFail == StatusOutcome::Signal::kSet) ::SetEvent(shared_.PowerFailEvent());
    if (outcome.powerFail == StatusOutcome::Signal::kReset) ::ResetEvent(shared_.PowerFailEvent());
    for (const PowerEvent& event : outcome.events) shared_.QueuePowerEvent(event);
    if (outcome.powerChanged) {
        {
            NamedLock lock = shared_.LockPowerStatus();
            data.powerStatusWord = static_cast<int32_t>(outcome.ApplyTo(static_cast<uint32_t>(data.powerStatusWord)));
            ++data.powerUpdateCounter;
        }
        SetBroadcast(kBroadcastPower);
    }
    // Posted, never sent: the board's reader must not wait for the application's thread.
    if (outcome.postDumpRequest && eventWindow_ != nullptr)
        ::PostMessageW(eventWindow_, WM_COMMAND, MAKEWPARAM(kDumpCommand, 0), 0);
}

void BoardLink::Impl::WriteDiagLog(const char* text) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const LocalTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    const std::string line = DiagLogLine(time, text);
    // Only where the folder exists; the file is text, so the line feed ends the line as the system does.
    if (FILE* file = std::fopen(kDiagLogPath, "a")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

// ---- Status step and broadcasts ---------------------------------------------------------------------

bool BoardLink::Impl::StatusStep() {
    TarnSharedData& data = shared_.Data();
    bool news = false;
    uint32_t value;
    if (IsPower()) {
        host_.Trace("LPIP", 0);
        NamedLock lock = shared_.LockPowerStatus();
        value = ReportedPowerStatus(static_cast<uint32_t>(data.powerStatusWord), data.boardType);
        if (data.powerUpdateCounter != lastPowerCounter_) {
            lastPowerCounter_ = data.powerUpdateCounter;
            --data.powerAcksDue;
            news = true;
        }
    } else {
        host_.Trace("LCIP", 0);
        NamedLock lock = shared_.LockOpenStatus();
        value = data.drawerOpen[drawer_] != 0 ? 1 : 0;
        if (data.drawerUpdateCounter != lastDrawerCounter_) {
            lastDrawerCounter_ = data.drawerUpdateCounter;
            --data.drawerAcksDue;
            news = true;
        }
    }
    bool answer = false;
    if (data.answerAwaited == 1) {
        data.answerAwaited = 0;
        ::SetEvent(shared_.ResponseReceivedEvent());
        answer = true;
        news = true;
    }
    const bool changed = stepSeen_ && value != stepValue_;
    // An answer is taken without a report, unless the value changed since this instance last looked:
    // that change is the application's to see.
    if (changed) answer = false;
    news = news || changed;
    stepSeen_ = true;
    stepValue_ = value;
    if (IsPower()) {
        if (!answer) data.lastPowerStatus = static_cast<int32_t>(value);
        host_.PowerStatusStep(value, answer);
    } else {
        host_.DrawerStatusStep(value != 0, answer);
    }
    return news;
}

void BoardLink::Impl::Notify(bool power, int32_t exclude) {
    TarnSharedData& data = shared_.Data();
    int32_t& due = power ? data.powerAcksDue : data.drawerAcksDue;
    int32_t count;
    {
        // Under the guard an instance is counted under: each counted one sees this update.
        NamedLock lock = power ? shared_.LockPowerStatus() : shared_.LockOpenStatus();
        count = (power ? data.powerInstances : data.drawerInstances) - exclude;
        due = count;
    }
    host_.Trace(power ? "LPSU" : "LCDW", 1, count);
    const HANDLE update = shared_.StatusUpdateEvent(power);
    ::SetEvent(update);
    int rounds = 0;
    int32_t remaining = 0;
    for (; rounds < kBroadcastRounds; ++rounds) {
        {
            NamedLock lock = power ? shared_.LockPowerStatus() : shared_.LockOpenStatus();
            remaining = due;
        }
        if (remaining <= 0) break;
        // Paced in real time: the acknowledgements come from other threads, and a give-up bound
        // must not move a clock that the warning timers run on.
        ::Sleep(kBroadcastStepMs);
    }
    ::ResetEvent(update);
    if (rounds == kBroadcastRounds) host_.Trace("Tout", 0);
    host_.Trace(power ? "lPSU" : "lCDW", 2, remaining, rounds);
}

void BoardLink::Impl::MarkSoftDump(bool running) {
    TarnSharedData& data = shared_.Data();
    {
        NamedLock lock = shared_.LockPowerStatus();
        data.powerStatusWord = running ? (data.powerStatusWord | static_cast<int32_t>(kPowerSoftDump))
                                       : (data.powerStatusWord & ~static_cast<int32_t>(kPowerSoftDump));
        ++data.powerUpdateCounter;
    }
    shared_.ForgetEndedProcesses();
    Notify(true, 0);
}

// ---- Requests through the owner ---------------------------------------------------------------------

long BoardLink::Impl::SendBoardRequest(const uint8_t* bytes, size_t length, bool ignoreCts,
                                       long& resultCodeExtended) {
    if (!shared_.IsOpen() || (bytes == nullptr && length != 0) || length > kMaxRequest) {
        resultCodeExtended = OPOS_E_FAILURE;
        return OPOS_E_EXTENDED;
    }
    TarnSharedData& data = shared_.Data();
    NamedLock request = shared_.LockRequest();
    if (!platform::WaitForHandle(clock_, shared_.OutputReadyEvent(), profile_.sendReadyTimeout)) {
        Report(1, kEventTimedOut, bytes, static_cast<DWORD>(length), "waiting output thread ready");
        return OPOS_E_TIMEOUT;
    }
    const int32_t savedIgnoreCts = data.ignoreCts;
    data.ignoreCts = ignoreCts ? 1 : 0;
    data.requestLength = static_cast<int32_t>(length);
    std::memset(data.request, 0, sizeof(data.request));
    if (length != 0) std::memcpy(data.request, bytes, length);
    host_.TraceBytes("LOpR", bytes, static_cast<int>(length));
    ::ResetEvent(shared_.OutputCompleteEvent());
    ::SetEvent(shared_.OutputRequestEvent());
    const bool completed = platform::WaitForHandle(clock_, shared_.OutputCompleteEvent(), profile_.sendDoneTimeout);
    data.ignoreCts = savedIgnoreCts;
    if (!completed) {
        Report(1, kEventTimedOut, bytes, static_cast<DWORD>(length), "waiting complete of Tarn command send");
        return OPOS_E_TIMEOUT;
    }
    if (data.requestResult == 0) return OPOS_SUCCESS;
    resultCodeExtended = data.requestResult;
    return OPOS_E_EXTENDED;
}

// ---- BoardLink ------------------------------------------------------------------------------------

BoardLink::BoardLink(BoardInstanceKind kind, BoardLinkHost& host, uint8_t drawer, const platform::Clock& clock,
                     platform::SerialPortFactory ports)
    : impl_(std::make_unique<Impl>(*this, kind, host, drawer, clock, std::move(ports))) {}

BoardLink::~BoardLink() = default;

long BoardLink::Open(const BoardProfile& profile, HWND eventWindow, NamedLock& watched) {
    return impl_->Open(profile, eventWindow, watched);
}

long BoardLink::Open(const BoardProfile& profile, HWND eventWindow) {
    NamedLock watched;
    return impl_->Open(profile, eventWindow, watched);
}

void BoardLink::Close() {
    impl_->Close();
}

bool BoardLink::IsOpen() const {
    return impl_->open_;
}

bool BoardLink::IsOwner() const {
    return impl_->owner_;
}

NamedLock BoardLink::LockWatched() {
    return impl_->shared_.IsOpen() ? impl_->shared_.LockWatched() : NamedLock();
}

long BoardLink::SendBoardRequest(const uint8_t* bytes, size_t length, bool ignoreCts) {
    return impl_->SendBoardRequest(bytes, length, ignoreCts, resultCodeExtended_);
}

void BoardLink::MarkSoftDump(bool running) {
    impl_->MarkSoftDump(running);
}

uint8_t BoardLink::BatterySetting() const {
    return impl_->batterySetting_;
}

void BoardLink::SetBatterySetting(uint8_t setting) {
    impl_->batterySetting_ = setting;
}

BoardShared& BoardLink::Shared() {
    return impl_->shared_;
}

}  // namespace drawerpower
