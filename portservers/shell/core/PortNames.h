// Names a port server builds from a port name: the line's identity in the port table, the per-binding
// output-result event, and the two ways the programs compare port names.
#pragma once

#include <cstdint>
#include <string>

#include "framework/portclient/core/PortSpelling.h"

namespace portshell {

// How a program matches a document's port against the lines it already has. Both ignore case;
// the multibyte one keeps double-byte characters of code page 932 whole, so a trail byte that
// happens to be a letter is compared exactly, as the ANSI code page's own comparison does.
enum class PortNameComparison { kMultibyte, kBytewise };

using portclient::IsLeadByte932;

// Case-insensitive equality of two port names by `comparison`, of the spellings Windows opens them by
// (portclient::PortDeviceSpelling): "COM7", "COM7:", "\\.\COM7" and "//./COM7" are one port.
bool SamePortName(const std::string& a, const std::string& b, PortNameComparison comparison);

// The port as it appears inside kernel-object names: its canonical spelling (one for "COM7", "com7"
// and "\\.\COM7", portclient::CanonicalPortName) with every '\' turned into '/' ("\\.\pipe\x" is
// not a valid part of an event name). The service objects name the objects the same way.
std::string PortObjectName(const std::string& port);

// The per-binding output-result event: "OlePosPO_" + unit code + "_" + port (see PortObjectName) +
// "_" + the client index in decimal.
std::string BindingEventName(const std::string& unitCode, const std::string& port, int32_t clientIndex);

// The name under which a line's "P" trace channel is opened: the program's name followed by the
// port's canonical spelling, one name whichever spelling opened the line.
std::string LineTraceName(const std::string& programName, const std::string& port);

}  // namespace portshell
