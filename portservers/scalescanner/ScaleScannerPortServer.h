// What the documents of one ScaleScannerPort process share: the environment (serial ports, clock,
// power-fail event) and the port table of scale and scanner lines, one per serial port.
#pragma once

#include "framework/shell/ServiceEnvironment.h"
#include "portservers/scalescanner/VeltroComm.h"
#include "portservers/shell/LinePortServer.h"

// The port table's view of a line object, with the number of this process's documents on it: the
// first document on a port waits for the unit's re-initialisation, the others do not.
class CVeltroPortEntry : public portshell::LinePortEntry<CVeltroComm> {
  public:
    using LinePortEntry::LinePortEntry;

    // Main thread only: documents count in as they register and out as they leave.
    void AddDocument() { ++documents_; }
    void RemoveDocument() {
        if (documents_ > 0) --documents_;
    }
    int Documents() const { return documents_; }

  private:
    int documents_ = 0;
};

class CScaleScannerPortServer : public portshell::LinePortServer<CScaleScannerPortServer, CVeltroPortEntry> {
  public:
    static constexpr const char* kProgramName = "ScaleScannerPort";

    // Port names are compared multibyte-aware and without case in this program.
    explicit CScaleScannerPortServer(const ServiceEnvironment& environment = {})
        : LinePortServer(kProgramName, portshell::PortNameComparison::kMultibyte, environment) {}
};
