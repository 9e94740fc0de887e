// RemoteKeyboardPort.exe: the local automation server that owns the remote keyboard unit's serial
// lines. The program shell runs it; every object a service object creates is one document, and the
// documents of one port share that port's line.
#include <windows.h>

#include "portservers/remotekeyboard/RemoteKeyboardPortDoc.h"
#include "portservers/remotekeyboard/RemoteKeyboardPortServer.h"
#include "portservers/shell/PortServerApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    // The system's serial ports and pipes, clock, power-fail event and event log; it outlives every
    // document, which the shell releases before Run returns.
    CRemoteKeyboardPortServer server;
    CPortServerApp app({CLSID_RemoteKeyboardPort, L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1",
                        L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1", &CRemoteKeyboardPortDoc::CreateInstance,
                        L"RemoteKeyboardPort", L"1.3.13"});
    return app.Run(instance, commandLine != nullptr ? commandLine : L"", showCommand);
}
