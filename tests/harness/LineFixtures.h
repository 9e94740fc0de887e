// Pieces the in-process tests of the port servers' line objects and documents share: a serial port
// that passes every call on (a test's port overrides only what it watches or spoils), the
// power-fail event handed to a line as copies, a line's environment on the test's manual clock, and
// the port's named objects opened as the service objects open them.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "framework/shell/ServiceEnvironment.h"
#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"
#include "portservers/shell/core/PortNames.h"

namespace harness {

class ForwardingSerialPort : public platform::SerialPort {
  public:
    explicit ForwardingSerialPort(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}

    BOOL Open(const std::string& name) override { return port_->Open(name); }
    BOOL Close() override { return port_->Close(); }
    bool IsOpen() const override { return port_->IsOpen(); }
    BOOL GetCommState(DCB* dcb) override { return port_->GetCommState(dcb); }
    BOOL SetCommState(const DCB* dcb) override { return port_->SetCommState(dcb); }
    BOOL GetCommTimeouts(COMMTIMEOUTS* t) override { return port_->GetCommTimeouts(t); }
    BOOL SetCommTimeouts(const COMMTIMEOUTS* t) override { return port_->SetCommTimeouts(t); }
    BOOL GetCommMask(DWORD* mask) override { return port_->GetCommMask(mask); }
    BOOL SetCommMask(DWORD mask) override { return port_->SetCommMask(mask); }
    BOOL SetupComm(DWORD in, DWORD out) override { return port_->SetupComm(in, out); }
    BOOL GetCommProperties(COMMPROP* p) override { return port_->GetCommProperties(p); }
    BOOL WaitCommEvent(DWORD* mask, OVERLAPPED* o) override { return port_->WaitCommEvent(mask, o); }
    BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* o) override {
        return port_->ReadFile(buffer, toRead, read, o);
    }
    BOOL WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* o) override {
        return port_->WriteFile(data, toWrite, written, o);
    }
    BOOL GetOverlappedResult(OVERLAPPED* o, DWORD* n, BOOL wait) override {
        return port_->GetOverlappedResult(o, n, wait);
    }
    BOOL CancelIo() override { return port_->CancelIo(); }
    BOOL GetCommModemStatus(DWORD* status) override { return port_->GetCommModemStatus(status); }
    BOOL EscapeCommFunction(DWORD function) override { return port_->EscapeCommFunction(function); }
    BOOL PurgeComm(DWORD flags) override { return port_->PurgeComm(flags); }
    BOOL ClearCommError(DWORD* errors, COMSTAT* status) override {
        return port_->ClearCommError(errors, status);
    }

  private:
    std::unique_ptr<platform::SerialPort> port_;
};

// A ServiceEnvironment's powerFailEvent: each call a copy of `event`, which the line closes when it
// is done while the test keeps (and sets) the event itself.
inline std::function<platform::UniqueHandle()> CopiesOf(HANDLE event) {
    return [event] {
        HANDLE copy = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), event, ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        return platform::UniqueHandle(copy);
    };
}

// Wraps each port the simulator opens by its name (null stays null; a wrapper may refuse one).
using PortWrapper = std::function<std::unique_ptr<platform::SerialPort>(
    const std::string& name, std::unique_ptr<platform::SerialPort>)>;

// The simulator's ports, each wrapped; the test's clock; a copy of `powerFail` for each line.
inline ServiceEnvironment LineEnvironment(platform::SerialPortFactory ports, PortWrapper wrap,
                                          const platform::Clock& clock, HANDLE powerFail) {
    ServiceEnvironment environment;
    environment.serialPorts = [ports,
                               wrap](const std::string& name) -> std::unique_ptr<platform::SerialPort> {
        std::unique_ptr<platform::SerialPort> opened = ports(name);
        if (!opened) return nullptr;
        return wrap(name, std::move(opened));
    };
    environment.clock = &clock;
    environment.powerFailEvent = CopiesOf(powerFail);
    return environment;
}

inline bool IsSet(HANDLE event) {
    return event != nullptr && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// The port's named event (prefix + port with '/' for '\'), made or opened as the service objects do.
inline platform::UniqueHandle PortEvent(const std::string& prefix, const std::string& port) {
    const std::string name = prefix + portshell::PortObjectName(port);
    return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
}

// The value of the port's named 4-byte mapping; -1 when it does not exist.
inline LONG PortValue(const std::string& prefix, const std::string& port) {
    const std::string name = prefix + portshell::PortObjectName(port);
    platform::UniqueHandle mapping(::OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
    if (!mapping.Valid()) return -1;
    platform::MappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(LONG)));
    return view.Valid() ? *static_cast<volatile LONG*>(view.Get()) : -1;
}

}  // namespace harness
