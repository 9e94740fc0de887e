// ScaleScannerService.dll: the service objects of the single-cable scale and scanner unit, each bound
// to ScaleScannerPort, and the callback object the port server calls.
#include "framework/portclient/DllFromPO.h"
#include "framework/shell/ServiceLibrary.h"
#include "services/scalescanner/Scale.h"
#include "services/scalescanner/Scanner.h"

// {60099503-23E5-11D3-9D11-0000E20DA8DB}
const CLSID CLSID_ScaleScannerCallback = {
    0x60099503, 0x23e5, 0x11d3, {0x9d, 0x11, 0x00, 0x00, 0xe2, 0x0d, 0xa8, 0xdb}};

const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"ScaleScannerService",
        {
            {CLSID_ScaleScannerScale, L"OPOS.Scale.ScaleScannerService.Scale.1", L"CScale",
             &scalesvc::CScale::CreateInstance},
            {CLSID_ScaleScannerScanner, L"OPOS.Scanner.ScaleScannerService.Scanner.1", L"CScanner",
             &scalesvc::CScanner::CreateInstance},
            {CLSID_ScaleScannerCallback, L"OPOS.ServiceObject.ScaleScannerService.POIF.1", L"CDllFromPO",
             &CDllFromPO::CreateInstance},
        },
    };
    return library;
}
