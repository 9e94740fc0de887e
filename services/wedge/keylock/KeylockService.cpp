// KeylockService.dll: one creatable class, the keylock service object, and the keylock's keyboard
// hook procedures with the data section that every process loading the library shares.
#include "framework/shell/ServiceLibrary.h"
#include "services/wedge/keylock/Keylock.h"

const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"KeylockService",
        {
            {CLSID_Keylock, L"OPOS.Keylock.keylockservice.kvkbd.1", L"CKeylock", &CKeylock::CreateInstance},
        },
    };
    return library;
}
