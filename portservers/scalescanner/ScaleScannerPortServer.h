// What the documents of one ScaleScannerPort process share: the environment (serial ports, clock,
// power-fail event) and the port table of scale and scanner lines, one per serial port.
#pragma once

#include <string>

#include "framework/shell/ServiceEnvironment.h"
#include "portservers/scalescanner/VeltroComm.h"
#include "portservers/shell/core/PortTable.h"

// The port table's view of a line object, with the number of this process's documents on it: the
// first document on a port waits for the unit's re-initialisation, the others do not.
class CVeltroPortEntry {
  public:
    explicit CVeltroPortEntry(const ServiceEnvironment& environment) : line_(environment) {}

    void SetPortName(const std::string& port) { line_.SetPortName(port); }
    const std::string& GetPortName() const { return line_.PortName(); }
    void SetInitString(const std::string& initString) { line_.SetInitString(initString); }
    void CreateDeviceSlots() { line_.CreateDeviceSlots(); }
    CKvTrace& GetTrace() { return line_.Trace(); }
    long& TraceChannel() { return *line_.TraceChannel(); }

    CVeltroComm& Line() { return line_; }
    // Main thread only: documents count in as they register and out as they leave.
    void AddDocument() { ++documents_; }
    void RemoveDocument() {
        if (documents_ > 0) --documents_;
    }
    int Documents() const { return documents_; }

  private:
    CVeltroComm line_;
    int documents_ = 0;
};

class CScaleScannerPortServer {
  public:
    static constexpr const char* kProgramName = "ScaleScannerPort";

    // The environment's empty members are the system's own.
    explicit CScaleScannerPortServer(const ServiceEnvironment& environment = {});
    ~CScaleScannerPortServer();
    CScaleScannerPortServer(const CScaleScannerPortServer&) = delete;
    CScaleScannerPortServer& operator=(const CScaleScannerPortServer&) = delete;

    const ServiceEnvironment& Environment() const { return environment_; }
    portshell::PortTable<CVeltroPortEntry>& Ports() { return ports_; }

    // The server of this process, which the documents that COM makes use; the last one made and
    // still alive. Null when there is none.
    static CScaleScannerPortServer* Current();

  private:
    const ServiceEnvironment environment_;
    portshell::PortTable<CVeltroPortEntry> ports_;
    CScaleScannerPortServer* previous_;
};
