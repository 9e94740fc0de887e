// PrinterPort.exe: the local automation server that owns the ESC/POS printer lines with their cash
// drawers. The program shell runs it; every object a service object creates is one document, and
// the documents of one port share that port's line.
#include <windows.h>

#include "portservers/printer/PrinterPortDoc.h"
#include "portservers/printer/PrinterPortServer.h"
#include "portservers/shell/PortServerApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    // The system's serial ports and pipes, clock and power-fail event; it outlives every document.
    CPrinterPortServer server;
    CPortServerApp app({CLSID_PrinterPort, L"OPOS.PortObject.PrinterPort.SOIF.1",
                        L"OPOS.PortObject.PrinterPort.SOIF.1", &CPrinterPortDoc::CreateInstance,
                        L"PrinterPort", L"1.3.11"});
    return app.Run(instance, commandLine != nullptr ? commandLine : L"", showCommand);
}
