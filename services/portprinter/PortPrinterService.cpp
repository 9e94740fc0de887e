// PortPrinterService.dll: the POSPrinter service object of the ESC/POS printer on PrinterPort's
// line, and the callback object PrinterPort calls back. It writes no event-log entries, so it
// registers no event-log source; its classes get no threading model.
#include "framework/portclient/DllFromPO.h"
#include "framework/shell/ServiceLibrary.h"
#include "services/portprinter/PortPrinter.h"

const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library = [] {
        ServiceLibrary described{
            L"PortPrinterService",
            {
                {CLSID_PortPrinter, L"OPOS.POSPrinter.PortPrinterService.1", L"CPOSPrinter",
                 &portprinter::CPOSPrinter::CreateInstance},
                {CLSID_PortPrinterCallback, L"OPOS.ServiceObject.PortPrinterService.POIF.1", L"CDllFromPO",
                 &CDllFromPO::CreateInstance, false},
            },
        };
        described.eventLogSource = false;
        described.threadingModel = false;
        described.registrationAlwaysSucceeds = true;
        return described;
    }();
    return library;
}
