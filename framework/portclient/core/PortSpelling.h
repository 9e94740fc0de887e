// The spellings of a serial port that Windows opens as one device, and the one spelling the port
// servers and their service objects name a line after. A profile may write the port as "COM7",
// "com7", "COM7:", "\\.\COM7" or "//./COM7": each opens the same port, so each must meet the same
// line object, the same named objects and the same trace name.
#pragma once

#include <cstdint>
#include <string>

namespace portclient {

// Code page 932 lead bytes: 0x81..0x9F and 0xE0..0xFC.
bool IsLeadByte932(uint8_t byte);

// The port as Windows opens it, case kept:
// - outside the "\\?\" namespace every '/' is a '\' ("//./COM7" is "\\.\COM7");
// - a plain device name in the device namespace is that name ("\\.\COM10" and "\\?\COM7" give "COM10"
//   and "COM7"); trailing spaces and dots of a "\\.\" path go, as the path's last part loses them;
// - a DOS device name standing alone (COM1..COM9, LPT1..LPT9) loses what Windows ignores around it:
//   spaces, and a ':' or an extension after it ("COM7:", " COM7 ", "COM7.txt" give "COM7");
// - every other name (a pipe path, "COM10:") stays as it is.
std::string PortDeviceSpelling(const std::string& port);

// PortDeviceSpelling with its letters in upper case (the trail byte of a double-byte character
// stays as it is: it is part of the character). The key of a port's line and of its objects.
std::string CanonicalPortName(const std::string& port);

// The port as it stands in kernel-object names: its canonical spelling with every '\' turned into
// '/' (a kernel-object name cannot hold a backslash).
std::string PortObjectSpelling(const std::string& port);

}  // namespace portclient
