// ScannerService.dll: one creatable class, the scanner service object.
#include "framework/shell/ServiceLibrary.h"
#include "services/scanner/Scanner.h"

const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"ScannerService",
        {
            {CLSID_Scanner, L"OPOS.SCANNER.ScannerService.QUILMARK.1", L"CScanner",
             &CScanner::CreateInstance},
        },
    };
    return library;
}
