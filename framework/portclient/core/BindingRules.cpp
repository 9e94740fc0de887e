/*
 * Turns port names into the names of a line's shared objects, exception kinds into their event-log
 * texts, and HRESULTs into decisions about the port server. It also polls a line until it is ready
 * and repeats an activation while the server is ending. All waiting goes through the
 * `platform::Clock` passed in, so the only side effects are its sleeps and the caller's callbacks.
 */
#include "framework/portclient/core/BindingRules.h"

namespace portclient {

std::string PortObjectName(const std::string& what, const std::string& port) {
    return "OlePosPO_" + what + "_" + PortObjectSpelling(port);
}

ExceptionText ExceptionKindText(int32_t kind) {
    switch (kind) {
        case 1:
            return {"OLE Exception", "OLE例外"};
        case 2:
            return {"OLE Dispatch Exception", "OLEディスパッチ例外"};
        case 3:
            return {"Memory Exception", "メモリ例外"};
        case 4:
            return {"MFC Exception", "MFC例外"};
        // Kind 0, kind 5 and any value outside 1..4 all read as the plain "Exception" text.
        default:
            return {"Exception", "例外"};
    }
}

LineReadiness WaitForLineReady(const platform::Clock& clock, const std::function<bool()>& powerFailed,
                               const std::function<bool()>& ready, uint32_t limitMs) {
    const uint32_t start = clock.TickCount();
    for (;;) {
        // Each round checks power before readiness, so a line that reports both reads as power
        // failed.
        if (powerFailed()) return LineReadiness::kPowerFailed;
        if (ready()) return LineReadiness::kReady;
        // Time is checked only after both looks, so a line that turns ready on the last look still
        // counts as ready. With the defaults (4500 ms, 10 ms pauses), that is about 450 looks plus
        // the time they take.
        if (platform::TicksElapsed(start, clock.TickCount()) >= limitMs) return LineReadiness::kTimedOut;
        clock.Sleep(kLineReadyPauseMs);
    }
}

namespace {

// The HRESULTs, as Windows defines them.
constexpr uint32_t kRpcServerUnavailable = 0x800706BAu;  // RPC_S_SERVER_UNAVAILABLE
constexpr uint32_t kRpcCallFailed = 0x800706BEu;         // RPC_S_CALL_FAILED
constexpr uint32_t kRpcCallFailedDne = 0x800706BFu;      // RPC_S_CALL_FAILED_DNE
constexpr uint32_t kRpcUnknownInterface = 0x800706B5u;   // RPC_S_UNKNOWN_IF
constexpr uint32_t kRpcDisconnected = 0x80010108u;       // RPC_E_DISCONNECTED
constexpr uint32_t kRpcServerDied = 0x80010007u;         // RPC_E_SERVER_DIED
constexpr uint32_t kRpcServerDiedDne = 0x80010012u;      // RPC_E_SERVER_DIED_DNE
constexpr uint32_t kObjectNotConnected = 0x800401FDu;    // CO_E_OBJNOTCONNECTED
constexpr uint32_t kServerStopping = 0x80004028u;        // CO_E_SERVER_STOPPING
constexpr uint32_t kServerExecFailure = 0x80080005u;     // CO_E_SERVER_EXEC_FAILURE
constexpr uint32_t kNoInterface = 0x80004002u;           // E_NOINTERFACE
constexpr uint32_t kFail = 0x80004005u;                  // E_FAIL
constexpr uint32_t kUnexpected = 0x8000FFFFu;            // E_UNEXPECTED

}  // namespace

bool IsServerGone(uint32_t result) {
    switch (result) {
        case kRpcServerUnavailable:
        case kRpcCallFailed:
        case kRpcCallFailedDne:
        case kRpcUnknownInterface:
        case kRpcDisconnected:
        case kRpcServerDied:
        case kRpcServerDiedDne:
        case kObjectNotConnected:
            return true;
        default:
            return false;
    }
}

bool IsServerOnItsWayOut(uint32_t result) {
    // CO_E_SERVER_STOPPING is added to every HRESULT that means the server is gone.
    return result == kServerStopping || IsServerGone(result);
}

bool IsServerEndedBeforeServing(uint32_t result) {
    switch (result) {
        case kServerExecFailure:
        case kNoInterface:
        case kFail:
        case kUnexpected:
            return true;
        default:
            return false;
    }
}

uint32_t ActivateRetryingServerOnItsWayOut(const platform::Clock& clock,
                                           const std::function<uint32_t()>& activate, int attempts) {
    uint32_t result = activate();
    // The first activation also counts toward kServerStartAttempts. Three E_FAIL answers in a row
    // end it after the third call: the count reaches 3, `3 < 3` fails, and E_FAIL is not "on its
    // way out".
    int endedBeforeServing = IsServerEndedBeforeServing(result) ? 1 : 0;
    // With `attempts` of 1 or less, `activate` runs only once.
    for (int attempt = 1; attempt < attempts; ++attempt) {
        const bool again = IsServerOnItsWayOut(result) ||
                           (IsServerEndedBeforeServing(result) && endedBeforeServing < kServerStartAttempts);
        // A success, or any failure of another kind, returns at once without a pause.
        if (!again) break;
        clock.Sleep(kActivationPauseMs);
        result = activate();
        if (IsServerEndedBeforeServing(result)) ++endedBeforeServing;
    }
    return result;
}

}  // namespace portclient
