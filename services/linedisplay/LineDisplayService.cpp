// LineDisplayService.dll: the library of the line display service object.
#include "services/linedisplay/LineDisplay.h"

#include "framework/shell/ServiceLibrary.h"

namespace {

// {63208BAC-33DD-11CF-A800-0020AF9EBB73}
const CLSID CLSID_LineDisplay = {
    0x63208bac, 0x33dd, 0x11cf, {0xa8, 0x00, 0x00, 0x20, 0xaf, 0x9e, 0xbb, 0x73}};

}  // namespace

// Builds the library's description once, on the first call, as a function-local static. It names
// one class: its CLSID, two name strings and the factory that creates instances of it.
const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"LineDisplayService",
        {
            {CLSID_LineDisplay, L"OPOS.LINEDISPLAY.LineDisplayService.vd70.1", L"CLineDisplay",
             &linedisplay::CLineDisplay::CreateInstance},
        },
    };
    return library;
}
