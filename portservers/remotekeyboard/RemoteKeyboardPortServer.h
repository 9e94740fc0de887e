// What the documents of one RemoteKeyboardPort process share: the environment (serial ports, clock,
// power-fail event, event log) and the port table of line objects, one per serial port.
#pragma once

#include "framework/shell/ServiceEnvironment.h"
#include "portservers/remotekeyboard/RKbdComm.h"
#include "portservers/shell/LinePortServer.h"

// The port table's view of a line object.
using CRKbdPortEntry = portshell::LinePortEntry<CRKbdComm>;

// A program makes one, as an application object.
class CRemoteKeyboardPortServer
    : public portshell::LinePortServer<CRemoteKeyboardPortServer, CRKbdPortEntry> {
  public:
    static constexpr const char* kProgramName = "RemoteKeyboardPort";

    explicit CRemoteKeyboardPortServer(const ServiceEnvironment& environment = {})
        : LinePortServer(kProgramName, portshell::PortNameComparison::kMultibyte, environment) {}
};
