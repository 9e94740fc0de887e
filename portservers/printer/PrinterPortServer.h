// What the documents of one PrinterPort process share: the environment (serial ports, clock,
// power-fail event) and the port table of printer lines, one per serial port.
#pragma once

#include "framework/shell/ServiceEnvironment.h"
#include "portservers/printer/EscpComm.h"
#include "portservers/shell/core/PortTable.h"

class CPrinterPortServer {
  public:
    static constexpr const char* kProgramName = "PrinterPort";

    // The environment's empty members are the system's own.
    explicit CPrinterPortServer(const ServiceEnvironment& environment = {});
    ~CPrinterPortServer();
    CPrinterPortServer(const CPrinterPortServer&) = delete;
    CPrinterPortServer& operator=(const CPrinterPortServer&) = delete;

    const ServiceEnvironment& Environment() const { return environment_; }
    portshell::PortTable<CEscpComm>& Ports() { return ports_; }

    // The server of this process, which the documents that COM makes use; the last one made and
    // still alive. Null when there is none.
    static CPrinterPortServer* Current();

  private:
    const ServiceEnvironment environment_;
    portshell::PortTable<CEscpComm> ports_;
    CPrinterPortServer* previous_;
};
