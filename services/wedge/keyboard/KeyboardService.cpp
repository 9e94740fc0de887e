// KeyboardService.dll: one creatable class, the POS keyboard service object, with its type library
// embedded as resource 1 and registered with the class.
#include "framework/shell/ServiceLibrary.h"
#include "services/wedge/keyboard/PosKeyboard.h"

const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"KeyboardService",
        {
            {CLSID_POSKeyboard, L"OPOS.POSKeyboard.keyboardservice.kvkbd.1", L"CPOSKeyboard",
             &CPOSKeyboard::CreateInstance},
        },
        false,
        &LIBID_POSKeyboard,
    };
    return library;
}
