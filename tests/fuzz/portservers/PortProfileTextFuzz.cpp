// What a port-server profile gives a line as text: the Port, in any spelling, and the
// Port_Initialize_String. The first input byte picks which; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/portclient/core/PortSpelling.h"
#include "portservers/line/core/LineSettingsText.h"
#include "tests/fuzz/framework/FuzzCheck.h"

// An odd first byte tests the port-name spellings and an even one parses line settings; an empty
// input has no selector byte, so it returns at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) != 0) {
        const std::string device = portclient::PortDeviceSpelling(text);
        const std::string canonical = portclient::CanonicalPortName(text);
        Require(device.size() <= text.size() + 4, "a spelling grows by a namespace prefix at most");
        // Each function must be a fixed point, so applying it again changes nothing, and the
        // device spelling must lead back to the same canonical name as the text.
        Require(portclient::PortDeviceSpelling(device) == device, "the spelling Windows opens is its own");
        Require(portclient::CanonicalPortName(canonical) == canonical, "the canonical name is its own");
        Require(portclient::CanonicalPortName(device) == canonical, "one port, one name");
        return 0;
    }
    // Text the reader rejects gives no values and no checks; accepted values need a baud of
    // 110..921600, data bits of 5..8 if given, and a parity among N, E, O, M or S if given.
    const std::optional<portline::LineSettingsValues> values = portline::ReadLineSettings(text);
    if (!values) return 0;
    Require(values->baud >= 110 && values->baud <= 921600, "a standard rate");
    Require(!values->dataBits || (*values->dataBits >= 5 && *values->dataBits <= 8), "5 to 8 data bits");
    Require(!values->parity || std::string("NEOMS").find(*values->parity) != std::string::npos, "a parity");
    return 0;
}
