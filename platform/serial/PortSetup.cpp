#include "platform/serial/PortSetup.h"

namespace platform {
namespace {

bool Refuse(SerialPort& port) {
    const DWORD error = ::GetLastError();
    port.Close();
    ::SetLastError(error);
    return false;
}

}  // namespace

bool SetUpPort(SerialPort& port, const PortSetup& setup, DCB* applied) {
    // Time-outs and queue sizes a port cannot take leave its own, which serve as well.
    COMMTIMEOUTS timeouts = setup.timeouts;
    port.SetCommTimeouts(&timeouts);
    port.SetupComm(setup.inQueue, setup.outQueue);

    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    port.GetCommState(&dcb);
    // A text that cannot be read would leave the device on line settings nobody asked for.
    if (!setup.initString.empty() && !::BuildCommDCBA(setup.initString.c_str(), &dcb)) return Refuse(port);
    if (setup.lineFlags) setup.lineFlags(dcb);
    if (!port.SetCommState(&dcb)) return Refuse(port);
    port.SetCommMask(setup.eventMask);
    if (applied != nullptr) *applied = dcb;
    return true;
}

}  // namespace platform
