// What the documents of one RemoteKeyboardPort process share: the environment (serial ports, clock,
// power-fail event, event log) and the port table of line objects, one per serial port.
#pragma once

#include <memory>
#include <string>

#include "framework/shell/ServiceEnvironment.h"
#include "portservers/remotekeyboard/RKbdComm.h"
#include "portservers/shell/core/PortTable.h"

// The port table's view of a line object.
class CRKbdPortEntry {
  public:
    explicit CRKbdPortEntry(const ServiceEnvironment& environment) : line_(environment) {}

    void SetPortName(const std::string& port) { line_.SetPortName(port); }
    const std::string& GetPortName() const { return line_.PortName(); }
    void SetInitString(const std::string& initString) { line_.SetInitString(initString); }
    void CreateDeviceSlots() { line_.CreateDeviceSlots(); }
    CKvTrace& GetTrace() { return line_.Trace(); }
    long& TraceChannel() { return *line_.TraceChannel(); }

    CRKbdComm& Line() { return line_; }

  private:
    CRKbdComm line_;
};

class CRemoteKeyboardPortServer {
  public:
    static constexpr const char* kProgramName = "RemoteKeyboardPort";

    // The environment's empty members are the system's own.
    explicit CRemoteKeyboardPortServer(const ServiceEnvironment& environment = {});
    ~CRemoteKeyboardPortServer();
    CRemoteKeyboardPortServer(const CRemoteKeyboardPortServer&) = delete;
    CRemoteKeyboardPortServer& operator=(const CRemoteKeyboardPortServer&) = delete;

    const ServiceEnvironment& Environment() const { return environment_; }
    portshell::PortTable<CRKbdPortEntry>& Ports() { return ports_; }

    // The server of this process, which the documents that COM makes use; the last one made and
    // still alive (a program makes one, as an application object). Null when there is none.
    static CRemoteKeyboardPortServer* Current();

  private:
    const ServiceEnvironment environment_;
    portshell::PortTable<CRKbdPortEntry> ports_;
    CRemoteKeyboardPortServer* previous_;
};
