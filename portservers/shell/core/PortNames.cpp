#include "portservers/shell/core/PortNames.h"

namespace portshell {
namespace {

uint8_t FoldAscii(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<uint8_t>(byte + 32) : byte;
}

bool SameBytewise(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(static_cast<uint8_t>(a[i])) != FoldAscii(static_cast<uint8_t>(b[i]))) return false;
    }
    return true;
}

// Walks both names character by character: a lead byte and its trail byte are one character,
// compared exactly; a single byte is compared without case. A lead byte at the very end stands
// alone (a broken name compares as its bytes).
bool SameMultibyte(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    size_t i = 0;
    while (i < a.size()) {
        const uint8_t x = static_cast<uint8_t>(a[i]);
        const uint8_t y = static_cast<uint8_t>(b[i]);
        const bool xLead = IsLeadByte932(x) && i + 1 < a.size();
        const bool yLead = IsLeadByte932(y) && i + 1 < b.size();
        if (xLead != yLead) return false;
        if (xLead) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            i += 2;
            continue;
        }
        if (FoldAscii(x) != FoldAscii(y)) return false;
        ++i;
    }
    return true;
}

}  // namespace

bool SamePortName(const std::string& a, const std::string& b, PortNameComparison comparison) {
    const std::string x = portclient::PortDeviceSpelling(a);
    const std::string y = portclient::PortDeviceSpelling(b);
    return comparison == PortNameComparison::kMultibyte ? SameMultibyte(x, y) : SameBytewise(x, y);
}

std::string PortObjectName(const std::string& port) {
    return portclient::PortObjectSpelling(port);
}

std::string BindingEventName(const std::string& unitCode, const std::string& port, int32_t clientIndex) {
    return "OlePosPO_" + unitCode + "_" + PortObjectName(port) + "_" + std::to_string(clientIndex);
}

std::string LineTraceName(const std::string& programName, const std::string& port) {
    return programName + portclient::CanonicalPortName(port);
}

}  // namespace portshell
