#include "framework/portclient/core/PortSpelling.h"

#include <algorithm>

namespace portclient {
namespace {

constexpr char kDeviceNamespace[] = "\\\\.\\";   // "\\.\": a device, the path normalised first
constexpr char kLiteralNamespace[] = "\\\\?\\";  // "\\?\": a device, the path taken as it stands
constexpr size_t kNamespaceLength = sizeof kDeviceNamespace - 1;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, kNamespaceLength, prefix) == 0;
}

// Whether `name` holds a path separator: a '/', or a '\' that is not the trail byte of a double-byte
// character (Windows reads the name as characters).
bool HasSeparator(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t byte = static_cast<uint8_t>(name[i]);
        if (IsLeadByte932(byte) && i + 1 < name.size()) {
            ++i;
        } else if (byte == '\\' || byte == '/') {
            return true;
        }
    }
    return false;
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// COM1..COM9 and LPT1..LPT9, any case: the device names Windows finds in a plain file name.
bool IsDosDeviceName(const std::string& name) {
    if (name.size() != 4 || name[3] < '1' || name[3] > '9') return false;
    const std::string stem{Upper(name[0]), Upper(name[1]), Upper(name[2])};
    return stem == "COM" || stem == "LPT";
}

// A name without separators: the DOS device it opens, without the spaces around it and the ':' or
// extension after it that Windows ignores; any other name as it is. ' ', '.' and ':' are never
// trail bytes of a double-byte character.
std::string DosDeviceOf(const std::string& name) {
    const size_t begin = std::min(name.find_first_not_of(' '), name.size());
    size_t end = std::min(name.find_first_of(".:", begin), name.size());
    while (end > begin && name[end - 1] == ' ') --end;
    const std::string device = name.substr(begin, end - begin);
    return IsDosDeviceName(device) ? device : name;
}

// A path in the device namespace (after the prefix): a plain device name that stands for itself
// outside the namespace too is that name ("COM10"); any other path keeps the "\\.\" prefix, which
// "\\?\" paths share ("\\.\COM7:" is no "COM7").
std::string DeviceNamespacePath(const std::string& rest) {
    if (!rest.empty() && !HasSeparator(rest) && DosDeviceOf(rest) == rest) return rest;
    return kDeviceNamespace + rest;
}

}  // namespace

bool IsLeadByte932(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string PortDeviceSpelling(const std::string& port) {
    if (StartsWith(port, kLiteralNamespace)) {
        // Taken as it stands: a '/', and a space or a dot at the end, are part of the name here.
        const std::string rest = port.substr(kNamespaceLength);
        const bool literal = rest.find('/') != std::string::npos ||
                             (!rest.empty() && (rest.back() == ' ' || rest.back() == '.'));
        return literal ? port : DeviceNamespacePath(rest);
    }
    std::string path = port;
    std::replace(path.begin(), path.end(), '/', '\\');  // '/' is never a trail byte
    if (!StartsWith(path, kDeviceNamespace) && !StartsWith(path, kLiteralNamespace)) {
        return HasSeparator(path) ? path : DosDeviceOf(path);
    }
    std::string rest = path.substr(kNamespaceLength);
    // The normalised path's last part loses its trailing spaces and dots.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '.')) rest.pop_back();
    return DeviceNamespacePath(rest);
}

std::string CanonicalPortName(const std::string& port) {
    std::string name = PortDeviceSpelling(port);
    for (size_t i = 0; i < name.size(); ++i) {
        if (IsLeadByte932(static_cast<uint8_t>(name[i]))) {
            ++i;  // the trail byte belongs to the character
        } else {
            name[i] = Upper(name[i]);
        }
    }
    return name;
}

std::string PortObjectSpelling(const std::string& port) {
    std::string spelling = CanonicalPortName(port);
    std::replace(spelling.begin(), spelling.end(), '\\', '/');
    return spelling;
}

}  // namespace portclient
