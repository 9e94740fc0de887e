/*
 * Keeps a process-wide pointer to the most recently constructed server, so a class factory can
 * find it without being handed one. Constructing a server swaps itself in, and its destructor puts
 * back the server it replaced.
 */
#include "portservers/printer/PrinterPortServer.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<CPrinterPortServer*> current{nullptr};

}  // namespace

// Port names are compared byte by byte in this program.
CPrinterPortServer::CPrinterPortServer(const ServiceEnvironment& environment)
    : environment_(environment.WithDefaults()),
      ports_(kProgramName, portshell::PortNameComparison::kBytewise,
             [this] { return std::make_unique<CEscpComm>(environment_); }),
      previous_(current.exchange(this)) {}

// Restores the server this one displaced, or null when it was the first.
CPrinterPortServer::~CPrinterPortServer() {
    current.store(previous_);
}

CPrinterPortServer* CPrinterPortServer::Current() {
    return current.load();
}
