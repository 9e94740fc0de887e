// ScaleScannerPort.exe: the local automation server that owns the single-cable scale and scanner
// lines. The program shell runs it; every object a service object creates is one document, and the
// documents of one port share that port's line.
#include <windows.h>

#include "portservers/scalescanner/ScaleScannerPortDoc.h"
#include "portservers/scalescanner/ScaleScannerPortServer.h"
#include "portservers/shell/PortServerApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    // The system's serial ports and pipes, clock and power-fail event; it outlives every document.
    CScaleScannerPortServer server;
    // The display name is one letter short of the ProgID, as installed systems know it.
    CPortServerApp app({CLSID_ScaleScannerPort, L"OPOS.PortObject.ScaleScannerPort.SOIF.1",
                        L"OPOS.PortObject.ScaleScanerPort.SOIF.1", &CScaleScannerPortDoc::CreateInstance,
                        L"ScaleScannerPort", L"1.3.1"});
    return app.Run(instance, commandLine != nullptr ? commandLine : L"", showCommand);
}
