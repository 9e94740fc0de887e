// The settings a line gives its port when it opens: time-outs, driver queues, the line settings
// of the profile's Port_Initialize_String text, the line's own flags over them, and its event mask.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/serial/SerialPort.h"

namespace platform {

struct PortSetup {
    COMMTIMEOUTS timeouts = {};
    DWORD inQueue = 0;
    DWORD outQueue = 0;
    // BuildCommDCB text ("9600,E,8,1"); empty keeps the port's own rate and framing.
    std::string initString;
    // The line's own DCB flags (flow control, DTR and RTS, event character), set over the text's.
    std::function<void(DCB&)> lineFlags;
    DWORD eventMask = 0;
};

// SetCommTimeouts, SetupComm, then GetCommState, BuildCommDCB with the text, the line's flags and
// SetCommState, then SetCommMask; `applied` (may be null) receives the DCB written. False when the
// text cannot be read or the port refuses the settings: the port is closed then (GetLastError()
// says why), and the line answers OPOS_E_FAILURE as for a port that cannot be opened.
bool SetUpPort(SerialPort& port, const PortSetup& setup, DCB* applied = nullptr);

}  // namespace platform
