#include "framework/portclient/core/BindingRules.h"

#include <algorithm>

namespace portclient {

std::string PortObjectName(const std::string& what, const std::string& port) {
    std::string spelling = port;
    std::replace(spelling.begin(), spelling.end(), '\\', '/');
    return "OlePosPO_" + what + "_" + spelling;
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
        default:
            return {"Exception", "例外"};
    }
}

LineReadiness WaitForLineReady(const platform::Clock& clock, const std::function<bool()>& powerFailed,
                               const std::function<bool()>& ready, uint32_t limitMs) {
    const uint32_t start = clock.TickCount();
    for (;;) {
        if (powerFailed()) return LineReadiness::kPowerFailed;
        if (ready()) return LineReadiness::kReady;
        if (platform::TicksElapsed(start, clock.TickCount()) >= limitMs) return LineReadiness::kTimedOut;
        clock.Sleep(kLineReadyPauseMs);
    }
}

}  // namespace portclient
