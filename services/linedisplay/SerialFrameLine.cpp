#include "services/linedisplay/SerialFrameLine.h"

#include <algorithm>
#include <utility>

#include "platform/win32/ClockWait.h"
#include "services/linedisplay/core/DisplayFrame.h"

namespace linedisplay {
namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// The line time-outs: a read ends 10 ms after the last byte or 10 ms per byte plus 100 ms after the
// start; a write may take 20 ms per byte plus 20 ms.
constexpr DWORD kReadInterval = 10;
constexpr DWORD kReadMultiplier = 10;
constexpr DWORD kReadConstant = 100;
constexpr DWORD kWriteMultiplier = 20;
constexpr DWORD kWriteConstant = 20;
// The port's own time-outs end reads and writes; this margin only keeps a port that ignores them
// from holding the port lock for ever.
constexpr DWORD kCompletionGuardMs = 1000;
// The pause after each wait for CTS, as the display needs after raising it.
constexpr DWORD kCtsSettleMs = 5;

constexpr DWORD kInQueue = 20;
constexpr DWORD kOutQueue = 128;

}  // namespace

SerialFrameLine::Overlapped::Overlapped() : event(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

OVERLAPPED* SerialFrameLine::Overlapped::Begin() {
    record = {};
    record.hEvent = event.Get();
    ::ResetEvent(record.hEvent);
    return &record;
}

SerialFrameLine::SerialFrameLine(platform::SerialPortFactory factory, HANDLE powerFailEvent,
                                 const platform::Clock& clock)
    : factory_(std::move(factory)), powerFailEvent_(powerFailEvent), clock_(clock) {}

SerialFrameLine::~SerialFrameLine() {
    Close();
}

int32_t SerialFrameLine::Open(const LineSettings& settings) {
    std::lock_guard<std::mutex> lock(portMutex_);
    CloseLocked();
    if (!writeIo_.event || !readIo_.event || !factory_) {
        return 111;
    }
    std::unique_ptr<platform::SerialPort> port = factory_(settings.port);
    if (!port) {
        return 111;
    }
    port->PurgeComm(kPurgeAll);
    // A status that cannot be read shows no CTS either.
    DWORD modem = 0;
    if (!port->GetCommModemStatus(&modem) || (modem & MS_CTS_ON) == 0) {
        port->Close();
        return 107;
    }
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = kReadInterval;
    timeouts.ReadTotalTimeoutMultiplier = kReadMultiplier;
    timeouts.ReadTotalTimeoutConstant = kReadConstant;
    timeouts.WriteTotalTimeoutMultiplier = kWriteMultiplier;
    timeouts.WriteTotalTimeoutConstant = kWriteConstant;
    port->SetCommTimeouts(&timeouts);
    port->SetupComm(kInQueue, kOutQueue);

    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    port->GetCommState(&dcb);
    // A settings text the system or the port refuses would leave the display on wrong line settings.
    if (!::BuildCommDCBA(settings.initString.c_str(), &dcb)) {
        port->Close();
        return 111;
    }
    dcb.fBinary = 1;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fNull = 0;
    if (!port->SetCommState(&dcb)) {
        port->Close();
        return 111;
    }
    port->PurgeComm(kPurgeAll);
    port->SetCommMask(EV_CTS);

    dcb_ = dcb;
    ctsWaitTimeoutMs_ = static_cast<DWORD>(std::max<int32_t>(settings.ctsWaitTimeoutMs, 10));
    ctsWaitRetryCount_ = settings.ctsWaitRetryCount < 1 ? 20 : settings.ctsWaitRetryCount;
    port_ = std::move(port);
    return 0;
}

void SerialFrameLine::Close() {
    std::lock_guard<std::mutex> lock(portMutex_);
    CloseLocked();
}

void SerialFrameLine::CloseLocked() {
    if (port_) {
        port_->Close();
        port_.reset();
    }
}

bool SerialFrameLine::IsOpen() const {
    std::lock_guard<std::mutex> lock(portMutex_);
    return port_ != nullptr;
}

void SerialFrameLine::SetResponseMode(bool on) {
    std::lock_guard<std::mutex> lock(portMutex_);
    responseMode_ = on;
}

void SerialFrameLine::SetWriteTrace(WriteTrace trace) {
    std::lock_guard<std::mutex> lock(portMutex_);
    writeTrace_ = std::move(trace);
}

bool SerialFrameLine::CtsOn() {
    std::lock_guard<std::mutex> lock(portMutex_);
    DWORD modem = 0;
    return port_ && port_->GetCommModemStatus(&modem) && (modem & MS_CTS_ON) != 0;
}

void SerialFrameLine::RestoreSettings() {
    std::lock_guard<std::mutex> lock(portMutex_);
    if (port_) {
        port_->SetCommState(&dcb_);
    }
}

bool SerialFrameLine::PowerFailed() const {
    return powerFailEvent_ != nullptr && ::WaitForSingleObject(powerFailEvent_, 0) == WAIT_OBJECT_0;
}

void SerialFrameLine::DropStaleInput() {
    DWORD errors = 0;
    COMSTAT status = {};
    if (port_->ClearCommError(&errors, &status) && status.cbInQue > 0) {
        port_->PurgeComm(PURGE_RXABORT | PURGE_RXCLEAR);
    }
}

int32_t SerialFrameLine::Write(const uint8_t* frame, size_t length) {
    std::lock_guard<std::mutex> lock(portMutex_);
    if (!port_ || frame == nullptr || length == 0 || length > kMaxFrameLength) {
        return 111;
    }
    if (!responseMode_) {
        DropStaleInput();
    }
    for (int32_t waits = 0;; ++waits) {
        DWORD modem = 0;
        const bool cts = port_->GetCommModemStatus(&modem) && (modem & MS_CTS_ON) != 0;
        const bool powerFailed = PowerFailed();
        if (cts && !powerFailed) {
            return WriteNow(frame, static_cast<DWORD>(length));
        }
        if (powerFailed || waits >= ctsWaitRetryCount_) {
            if (writeTrace_) writeTrace_(107, 0);
            return 107;
        }
        WaitForCts();
        clock_.Sleep(kCtsSettleMs);
    }
}

int32_t SerialFrameLine::WriteNow(const uint8_t* frame, DWORD length) {
    DWORD written = 0;
    const BOOL started = port_->WriteFile(frame, length, nullptr, writeIo_.Begin());
    if (Finish(started, writeIo_, kWriteMultiplier * length + kWriteConstant + kCompletionGuardMs,
               &written) &&
        written == length) {
        if (writeTrace_) writeTrace_(0, static_cast<int32_t>(written));
        return 0;
    }
    if (writeTrace_) writeTrace_(static_cast<int32_t>(::GetLastError()), static_cast<int32_t>(written));
    // Whatever is left of the frame must not reach the display later; switching the CTS flow control
    // off and on again releases a transmitter the flow control still holds.
    DWORD errors = 0;
    port_->ClearCommError(&errors, nullptr);
    port_->PurgeComm(PURGE_TXABORT | PURGE_TXCLEAR);
    DCB dcb = dcb_;
    dcb.fOutxCtsFlow = 0;
    port_->SetCommState(&dcb);
    dcb.fOutxCtsFlow = 1;
    port_->SetCommState(&dcb);
    return 111;
}

void SerialFrameLine::WaitForCts() {
    DWORD events = 0;
    const BOOL started = port_->WaitCommEvent(&events, writeIo_.Begin());
    DWORD ignored = 0;
    Finish(started, writeIo_, ctsWaitTimeoutMs_, &ignored);
}

int32_t SerialFrameLine::Read(uint8_t* buffer, size_t capacity) {
    std::lock_guard<std::mutex> lock(portMutex_);
    if (!port_ || buffer == nullptr) {
        return -1;
    }
    const DWORD wanted = static_cast<DWORD>(std::min(capacity, kReplyCapacity));
    if (wanted == 0) {
        return 0;
    }
    DWORD read = 0;
    const BOOL started = port_->ReadFile(buffer, wanted, nullptr, readIo_.Begin());
    if (!Finish(started, readIo_, kReadMultiplier * wanted + kReadConstant + kCompletionGuardMs, &read)) {
        return -1;
    }
    return static_cast<int32_t>(std::min(read, wanted));
}

bool SerialFrameLine::Finish(BOOL started, Overlapped& io, DWORD limitMs, DWORD* transferred) {
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    if (!started && !platform::WaitForHandle(clock_, io.event.Get(), limitMs)) {
        port_->CancelIo();
    }
    // The record is reused by the next call, so the operation is always collected, cancelled or not.
    const BOOL done = port_->GetOverlappedResult(&io.record, transferred, TRUE);
    ::ResetEvent(io.event.Get());
    return done != FALSE;
}

}  // namespace linedisplay
