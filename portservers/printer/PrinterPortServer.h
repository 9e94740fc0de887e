// What the documents of one PrinterPort process share: the environment (serial ports, clock,
// power-fail event) and the port table of printer lines, one per serial port.
#pragma once

#include "framework/shell/ServiceEnvironment.h"
#include "portservers/printer/EscpComm.h"
#include "portservers/shell/LinePortServer.h"

class CPrinterPortServer : public portshell::LinePortServer<CPrinterPortServer, CEscpComm> {
  public:
    static constexpr const char* kProgramName = "PrinterPort";

    // Port names are compared byte by byte in this program.
    explicit CPrinterPortServer(const ServiceEnvironment& environment = {})
        : LinePortServer(kProgramName, portshell::PortNameComparison::kBytewise, environment) {}
};
