// The rules of a port-server binding that need no Windows: the names of the port's line-state
// objects, the texts of the exception kinds the event log names, the wait for a line that is not
// ready yet, which failures mean that the port server has gone, and the retried activation of a
// port server on its way out; on the clock seam.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Clock.h"

namespace portclient {

// Code page 932 lead bytes: 0x81..0x9F and 0xE0..0xFC.
bool IsLeadByte932(uint8_t byte);

// The port without a leading "\\\\.\\" when a plain device name follows ("\\\\.\\COM10" gives
// "COM10"); a pipe path ("\\\\.\\pipe\\x") and every other name stay as they are.
std::string WithoutDeviceNamespace(const std::string& port);

// The one spelling of a port that the port servers and their service objects name a line's objects
// after, whichever way a profile writes it: "COM7", "com7" and "\\.\COM7" are one port. A leading
// "\\.\" is dropped when a plain device name follows (a pipe path keeps it), and letters become upper
// case (the trail byte of a double-byte character stays as it is: it is part of the character).
std::string CanonicalPortName(const std::string& port);

// The port as it stands in kernel-object names: its canonical spelling with every '\' turned into
// '/' (a kernel-object name cannot hold a backslash).
std::string PortObjectSpelling(const std::string& port);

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
