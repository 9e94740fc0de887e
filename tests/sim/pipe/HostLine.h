// For tests that play the host on a simulator's line themselves: setting the port to the settings
// the device works on, as the device's service does at Claim.
#pragma once

#include <windows.h>

#include "platform/serial/SerialPort.h"

namespace sim {

// The settings text ("19200,N,8,1") over the port's own DCB; false when the port refuses it.
inline bool SetHostLine(platform::SerialPort& port, const char* settings) {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    return port.GetCommState(&dcb) && ::BuildCommDCBA(settings, &dcb) && port.SetCommState(&dcb);
}

}  // namespace sim
