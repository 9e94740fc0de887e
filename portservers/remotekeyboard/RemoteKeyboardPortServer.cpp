/*
 * Keeps a process-wide pointer to the newest server: each constructor swaps itself in and keeps
 * the one it replaced, and its destructor puts that one back, so servers should end in reverse
 * order.
 */
#include "portservers/remotekeyboard/RemoteKeyboardPortServer.h"

#include <atomic>

namespace {

std::atomic<CRemoteKeyboardPortServer*> current{nullptr};

}  // namespace

CRemoteKeyboardPortServer::CRemoteKeyboardPortServer(const ServiceEnvironment& environment)
    : environment_(environment.WithDefaults()),
      ports_(kProgramName, portshell::PortNameComparison::kMultibyte,
             [this] { return std::make_unique<CRKbdPortEntry>(environment_); }),
      previous_(current.exchange(this)) {}

CRemoteKeyboardPortServer::~CRemoteKeyboardPortServer() {
    current.store(previous_);
}

CRemoteKeyboardPortServer* CRemoteKeyboardPortServer::Current() {
    return current.load();
}
