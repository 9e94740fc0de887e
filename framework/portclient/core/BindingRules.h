// The rules of a port-server binding that need no Windows: the names of the port's line-state
// objects, the texts of the exception kinds the event log names, the wait for a line that is not
// ready yet, which failures mean that the port server has gone, and the retried activation of a
// port server on its way out; on the clock seam.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/portclient/core/PortSpelling.h"
#include "platform/core/Clock.h"

namespace portclient {

// "OlePosPO_" + what + "_" + PortObjectSpelling(port): the named events and mappings a port server
// keeps per line.
std::string PortObjectName(const std::string& what, const std::string& port);

// The exception kinds a SOIF call records (1 automation, 2 dispatch, 3 memory, 4 framework, 5 any
// other), as the event log names them; English, and Japanese in UTF-8. Unknown kinds read as 5.
struct ExceptionText {
    const char* english;
    const char* japaneseUtf8;
};
ExceptionText ExceptionKindText(int32_t kind);

// How long an enable waits for a line that is not ready, and how often it looks.
constexpr uint32_t kLineReadyLimitMs = 4500;
constexpr uint32_t kLineReadyPauseMs = 10;

enum class LineReadiness { kReady, kPowerFailed, kTimedOut };

// Looks at the line every kLineReadyPauseMs of `clock`'s time for at most `limitMs` (across a wrap
// of the tick count): kPowerFailed at once when `powerFailed` says so, kReady as soon as `ready`
// does, kTimedOut when the time is up.
LineReadiness WaitForLineReady(const platform::Clock& clock, const std::function<bool()>& powerFailed,
                               const std::function<bool()>& ready, uint32_t limitMs = kLineReadyLimitMs);

// A failed call through the binding (its HRESULT) that means the port server's process has ended,
// or has disconnected the binding: every later call would fail the same way.
bool IsServerGone(uint32_t result);

// How often a call that waits on the port server has it looked for: at most once in this many
// milliseconds, however short the class's PeekInterval is.
constexpr uint32_t kServerLookIntervalMs = 250;

// A failed activation (its HRESULT) that met a port server on its way out: the process was ending,
// or refused new objects because it is stopping (CO_E_SERVER_STOPPING). Another attempt, once the
// process has gone, starts a new one.
bool IsServerOnItsWayOut(uint32_t result);

// A failed activation (its HRESULT) whose server process ended, or withdrew its class, before it
// served the request: the process COM started ended before it offered its class
// (CO_E_SERVER_EXEC_FAILURE; E_NOINTERFACE as Wine answers it), or the class a running server had
// offered was gone when COM asked for it (E_FAIL, E_UNEXPECTED as Wine answers them). A start that
// failed on a busy system, or a server met while it ends, serves at the next attempt; a program that
// never serves fails the same way every time, so it is given only a few starts.
bool IsServerEndedBeforeServing(uint32_t result);

// How often an activation that meets a port server on its way out is tried, and the pause between
// two attempts.
constexpr int kActivationAttempts = 10;
constexpr uint32_t kActivationPauseMs = 100;
// Of those attempts, how many may end with a server that ended before serving.
constexpr int kServerStartAttempts = 3;

// Runs `activate` (an HRESULT) until it succeeds or fails for another reason than a server on its
// way out or one that ended before serving, at most `attempts` times and at most
// kServerStartAttempts times with a server that ended before serving, with kActivationPauseMs of
// `clock`'s time between two attempts; the last answer.
uint32_t ActivateRetryingServerOnItsWayOut(const platform::Clock& clock,
                                           const std::function<uint32_t()>& activate,
                                           int attempts = kActivationAttempts);

}  // namespace portclient
