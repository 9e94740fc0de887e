// MsrService.dll: one creatable class, the MSR service object, and the keyboard hook procedures.
#include "framework/shell/ServiceLibrary.h"
#include "services/wedge/msr/Msr.h"

const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"MsrService",
        {
            {CLSID_MSR, L"OPOS.MSR.msrservice.kvkbd.1", L"CMSR", &CMSR::CreateInstance},
        },
    };
    return library;
}
