#include "services/linedisplay/SerialFrameLine.h"

#include <algorithm>
#include <utility>

#include "platform/serial/PortSetup.h"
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

platform::PortSetup DisplayPortSetup(const std::string& initString) {
    platform::PortSetup setup;
    setup.timeouts.ReadIntervalTimeout = kReadInterval;
    setup.timeouts.ReadTotalTimeoutMultiplier = kReadMultiplier;
    setup.timeouts.ReadTotalTimeoutConstant = kReadConstant;
    setup.timeouts.WriteTotalTimeoutMultiplier = kWriteMultiplier;
    setup.timeouts.WriteTotalTimeoutConstant = kWriteConstant;
    setup.inQueue = kInQueue;
    setup.outQueue = kOutQueue;
    setup.initString = initString;
    setup.lineFlags = [](DCB& dcb) {
        dcb.fBinary = 1;
        dcb.fOutxCtsFlow = 1;
        dcb.fOutxDsrFlow = 0;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = 0;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fNull = 0;
    };
    setup.eventMask = EV_CTS;
    return setup;
}

}  // namespace

SerialFrameLine::SerialFrameLine(platform::SerialPortFactory factory, HANDLE powerFailEvent,
                                 const platform::Clock& clock)
    : factory_(std::move(factory)), powerFailEvent_(powerFailEvent), clock_(clock), writeIo_(clock), readIo_(clock) {}

SerialFrameLine::~SerialFrameLine() {
    Close();
}

int32_t SerialFrameLine::Open(const LineSettings& settings) {
    std::lock_guard<std::mutex> lock(portMutex_);
    CloseLocked();
    if (!writeIo_.Valid() || !readIo_.Valid() || !factory_) {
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
    DCB dcb = {};
    // A settings text the system or the port refuses would leave the display on wrong line settings.
    if (!platform::SetUpPort(*port, DisplayPortSetup(settings.initString), &dcb)) {
        return 111;
    }
    port->PurgeComm(kPurgeAll);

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
    const platform::IoResult write =
        writeIo_.Write(*port_, frame, length, nullptr, kWriteMultiplier * length + kWriteConstant + kCompletionGuardMs);
    const int32_t written = static_cast<int32_t>(write.transferred);
    if (write.Whole(length)) {
        if (writeTrace_) writeTrace_(0, written);
        return 0;
    }
    if (writeTrace_) writeTrace_(static_cast<int32_t>(write.error), written);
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
    writeIo_.WaitCommEvent(*port_, &events, nullptr, ctsWaitTimeoutMs_);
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
    const platform::IoResult read =
        readIo_.Read(*port_, buffer, wanted, nullptr, kReadMultiplier * wanted + kReadConstant + kCompletionGuardMs);
    if (!read.Done()) {
        return -1;
    }
    return static_cast<int32_t>(std::min(read.transferred, wanted));
}

}  // namespace linedisplay
