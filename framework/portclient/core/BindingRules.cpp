#include "framework/portclient/core/BindingRules.h"

#include <algorithm>

namespace portclient {

namespace {

constexpr char kDeviceNamespace[] = "\\\\.\\";  // the device namespace, as in "\\\\.\\COM10"
constexpr size_t kDeviceNamespaceLength = sizeof kDeviceNamespace - 1;

}  // namespace

bool IsLeadByte932(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string WithoutDeviceNamespace(const std::string& port) {
    const bool plainDevice = port.size() > kDeviceNamespaceLength &&
                             port.compare(0, kDeviceNamespaceLength, kDeviceNamespace) == 0 &&
                             port.find_first_of("\\/", kDeviceNamespaceLength) == std::string::npos;
    return plainDevice ? port.substr(kDeviceNamespaceLength) : port;
}

std::string CanonicalPortName(const std::string& port) {
    std::string name = WithoutDeviceNamespace(port);
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t byte = static_cast<uint8_t>(name[i]);
        if (IsLeadByte932(byte)) {
            ++i;  // the trail byte belongs to the character
        } else if (byte >= 'a' && byte <= 'z') {
            name[i] = static_cast<char>(byte - 32);
        }
    }
    return name;
}

std::string PortObjectSpelling(const std::string& port) {
    std::string spelling = CanonicalPortName(port);
    std::replace(spelling.begin(), spelling.end(), '\\', '/');
    return spelling;
}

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
