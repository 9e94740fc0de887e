// PrinterService.dll: the library of the POS printer service object (thermal and dot-impact models).
#include "services/printer/Printer.h"

#include "framework/shell/ServiceLibrary.h"

namespace {

// {63208BB2-33DD-11CF-A800-0020AF9EBB73}
const CLSID CLSID_POSPrinter = {
    0x63208bb2, 0x33dd, 0x11cf, {0xa8, 0x00, 0x00, 0x20, 0xaf, 0x9e, 0xbb, 0x73}};

}  // namespace

const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"PrinterService",
        {
            {CLSID_POSPrinter, L"OPOS.POSPrinter.PrinterService.Thermal.1", L"CPOSPrinter",
             &printer::CPOSPrinter::CreateInstance},
        },
    };
    return library;
}
