/*
 * Wraps the line's serial port behind one mutex. Write, Read and the single-call helpers each hold
 * the lock for their whole span, while Configure relies on its caller holding it. Configure fills
 * dcb_, and both ApplyDcb and Write's recovery reuse it.
 */
#include "portservers/line/LinePort.h"

#include "framework/core/ResultCodes.h"
#include "platform/serial/SerialPortFactory.h"

namespace portline {

LinePort::LinePort(platform::SerialPortFactory ports, const platform::Clock& clock)
    : ports_(ports ? std::move(ports) : platform::DefaultSerialPortFactory()),
      clock_(clock),
      writeIo_(clock),
      readIo_(clock),
      commWait_(clock) {
    dcb_.DCBlength = sizeof(dcb_);
}

DWORD LinePort::Open(const std::string& name) {
    platform::ScopedLock lock(lock_);
    if (port_) return ERROR_ACCESS_DENIED;
    if (!writeIo_.Valid() || !readIo_.Valid() || !commWait_.Valid()) return ERROR_NOT_ENOUGH_MEMORY;
    ::SetLastError(0);
    port_ = ports_(name);
    if (port_) return 0;
    const DWORD error = ::GetLastError();
    return error != 0 ? error : ERROR_FILE_NOT_FOUND;
}

bool LinePort::Close() {
    platform::ScopedLock lock(lock_);
    if (!port_) return true;
    const BOOL closed = port_->Close();
    // The port is dropped even when its close failed, so the port is closed afterwards in every
    // case.
    port_.reset();
    return closed != FALSE;
}

long LinePort::Write(const void* data, DWORD size, HANDLE stop, DWORD* written, DWORD* lastError) {
    return Write(data, size, {stop}, written, lastError);
}

long LinePort::Write(const void* data, DWORD size, std::initializer_list<HANDLE> stops, DWORD* written,
                     DWORD* lastError) {
    platform::ScopedLock lock(lock_);
    long result = OPOS_E_FAILURE;
    platform::IoResult io;
    if (port_) {
        io = writeIo_.Write(*port_, data, size, stops);
        if (io.Whole(size)) {
            result = OPOS_SUCCESS;
        } else if (io.end == platform::IoEnd::kStopped) {
            result = OPOS_E_NOHARDWARE;
        }
    }
    if (written) *written = io.transferred;
    if (lastError) *lastError = io.error;
    if (result != OPOS_SUCCESS && port_) {
        DWORD errors = 0;
        port_->ClearCommError(&errors, nullptr);
        port_->PurgeComm(PURGE_TXABORT | PURGE_TXCLEAR);
        // Only a copy is toggled, so dcb_ keeps its stored CTS setting.
        DCB dcb = dcb_;
        dcb.fOutxCtsFlow = FALSE;
        port_->SetCommState(&dcb);
        dcb.fOutxCtsFlow = TRUE;
        port_->SetCommState(&dcb);
    }
    if (interCommandDelay_ != 0) clock_.Sleep(interCommandDelay_);
    return result;
}

long LinePort::Read(void* buffer, DWORD count, HANDLE stop, DWORD* got) {
    platform::ScopedLock lock(lock_);
    *got = 0;
    if (!port_) return OPOS_E_FAILURE;
    const platform::IoResult io = readIo_.Read(*port_, buffer, count, stop);
    *got = io.transferred;
    if (io.end == platform::IoEnd::kStopped) return OPOS_E_NOHARDWARE;
    if (!io.Done()) {
        DWORD errors = 0;
        port_->ClearCommError(&errors, nullptr);
        return OPOS_E_FAILURE;
    }
    // Example: asked for 8 bytes and only 5 arrive before the port's time-outs end the read, got
    // is 5 and the result is 109.
    return io.transferred == count ? OPOS_SUCCESS : OPOS_E_NOEXIST;
}

bool LinePort::GetModemStatus(DWORD* status) {
    platform::ScopedLock lock(lock_);
    return port_ && port_->GetCommModemStatus(status);
}

bool LinePort::ClearErrors(COMSTAT* status) {
    platform::ScopedLock lock(lock_);
    DWORD errors = 0;
    return port_ && port_->ClearCommError(&errors, status);
}

bool LinePort::Purge(DWORD flags) {
    platform::ScopedLock lock(lock_);
    return port_ && port_->PurgeComm(flags);
}

bool LinePort::Escape(DWORD function) {
    platform::ScopedLock lock(lock_);
    return port_ && port_->EscapeCommFunction(function);
}

bool LinePort::Configure(const LineSettings& settings) {
    // Takes no lock of its own, unlike the other port calls.
    if (!port_) return false;
    COMMTIMEOUTS timeouts = {};
    // Example: a 10-byte read may take up to 10*5+10 = 60 ms in total and a 10-byte write up to
    // 10*20+20 = 220 ms; a gap of more than 15 ms between bytes also ends a read.
    timeouts.ReadIntervalTimeout = 15;
    timeouts.ReadTotalTimeoutMultiplier = 5;
    timeouts.ReadTotalTimeoutConstant = 10;
    timeouts.WriteTotalTimeoutMultiplier = 20;
    timeouts.WriteTotalTimeoutConstant = 20;
    port_->SetCommTimeouts(&timeouts);
    port_->SetupComm(settings.inQueue, settings.outQueue);
    // The block is reset and read back from the port, so the fields the string does not name keep
    // the port's current values.
    dcb_ = {};
    dcb_.DCBlength = sizeof(dcb_);
    port_->GetCommState(&dcb_);
    if (settings.dropRts) {
        // RTS drops before the new block is applied and stays low for rtsDropMs; the handshake
        // setting below then takes RTS over.
        port_->EscapeCommFunction(CLRRTS);
        clock_.Sleep(settings.rtsDropMs);
    }
    if (!::BuildCommDCBA(settings.initString.c_str(), &dcb_)) return false;
    // These fields are set after the string, so the string cannot turn off binary mode, the RTS
    // handshake or CTS output flow, or turn on XON/XOFF.
    dcb_.fBinary = TRUE;
    dcb_.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb_.fOutxCtsFlow = TRUE;
    dcb_.fOutxDsrFlow = settings.dsrOutputFlow ? TRUE : FALSE;
    dcb_.fDtrControl = settings.dtrControl;
    dcb_.fOutX = FALSE;
    dcb_.fInX = FALSE;
    dcb_.fNull = FALSE;
    dcb_.fDsrSensitivity = FALSE;
    return port_->SetCommState(&dcb_) != FALSE;
}

bool LinePort::ApplyDcb() {
    platform::ScopedLock lock(lock_);
    return port_ && port_->SetCommState(&dcb_);
}

}  // namespace portline
