/*
 * Tracks the newest live server for the whole process: construction swaps itself in and keeps the
 * one before, destruction puts that one back, and Current reads whichever is in place.
 */
#include "portservers/scalescanner/ScaleScannerPortServer.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<CScaleScannerPortServer*> current{nullptr};

}  // namespace

// Port names are compared multibyte-aware and without case in this program.
CScaleScannerPortServer::CScaleScannerPortServer(const ServiceEnvironment& environment)
    : environment_(environment.WithDefaults()),
      ports_(kProgramName, portshell::PortNameComparison::kMultibyte,
             [this] { return std::make_unique<CVeltroPortEntry>(environment_); }),
      previous_(current.exchange(this)) {}

// Restores the server saved at construction, so servers must be destroyed in the reverse order of
// their creation.
CScaleScannerPortServer::~CScaleScannerPortServer() {
    current.store(previous_);
}

// Null when no server is alive.
CScaleScannerPortServer* CScaleScannerPortServer::Current() {
    return current.load();
}
