// What the documents of one port-server process share: the environment (serial ports, clock,
// power-fail event) and the port table of line objects, one per serial port; and which server is
// the process's own, for the documents COM makes.
//
//   class CScaleScannerPortServer : public portshell::LinePortServer<CScaleScannerPortServer, Entry> {
//     public:
//       explicit CScaleScannerPortServer(const ServiceEnvironment& environment = {})
//           : LinePortServer("ScaleScannerPort", portshell::PortNameComparison::kMultibyte,
//                            environment) {}
//   };
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "framework/shell/ServiceEnvironment.h"
#include "portservers/shell/core/PortTable.h"

namespace portshell {

// The port table's view of a line object that has the table's calls under its own names.
template <class Comm>
class LinePortEntry {
  public:
    explicit LinePortEntry(const ServiceEnvironment& environment) : line_(environment) {}

    void SetPortName(const std::string& port) { line_.SetPortName(port); }
    const std::string& GetPortName() const { return line_.PortName(); }
    void SetInitString(const std::string& initString) { line_.SetInitString(initString); }
    void CreateDeviceSlots() { line_.CreateDeviceSlots(); }
    auto& GetTrace() { return line_.Trace(); }
    long& TraceChannel() { return *line_.TraceChannel(); }

    Comm& Line() { return line_; }

  private:
    Comm line_;
};

template <class Server, class Entry>
class LinePortServer {
  public:
    LinePortServer(const LinePortServer&) = delete;
    LinePortServer& operator=(const LinePortServer&) = delete;

    const ServiceEnvironment& Environment() const { return environment_; }
    PortTable<Entry>& Ports() { return ports_; }

    // The server of this process, which the documents that COM makes use; the last one made and
    // still alive. Null when there is none.
    static Server* Current() { return static_cast<Server*>(current_.load()); }

  protected:
    // The environment's empty members are the system's own.
    LinePortServer(const char* programName, PortNameComparison comparison,
                   const ServiceEnvironment& environment)
        : environment_(environment.WithDefaults()),
          ports_(programName, comparison, [this] { return std::make_unique<Entry>(environment_); }),
          previous_(current_.exchange(this)) {}
    ~LinePortServer() { current_.store(previous_); }

  private:
    static inline std::atomic<LinePortServer*> current_{nullptr};

    const ServiceEnvironment environment_;
    PortTable<Entry> ports_;
    LinePortServer* previous_;
};

}  // namespace portshell
