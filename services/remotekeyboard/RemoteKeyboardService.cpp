// RemoteKeyboardService.dll: the service objects of the remote keyboard unit's devices, each bound
// to RemoteKeyboardPort.
#include "framework/shell/ServiceLibrary.h"
#include "services/remotekeyboard/Keylock.h"
#include "services/remotekeyboard/LineDisplay.h"
#include "services/remotekeyboard/PosKeyboard.h"
#include "services/remotekeyboard/Msr.h"
#include "services/remotekeyboard/ToneIndicator.h"

// Builds the library object once, on the first call; C++ initialises a function-local static
// exactly once, even when threads race.
const ServiceLibrary& ThisServiceLibrary() {
    // The library name equals kEventSource. Each entry pairs a class id, a ProgID, a class name
    // and the factory of one service class, giving five entries.
    static const ServiceLibrary library{
        L"RemoteKeyboardService",
        {
            {CLSID_RemoteKeylock, L"OPOS.Keylock.RemoteKeyboardService.Keylock.1", L"CKeylock",
             &remotekbd::CKeylock::CreateInstance},
            {CLSID_RemotePOSKeyboard, L"OPOS.POSKeyboard.RemoteKeyboardService.POSKey.1", L"CPOSKeyboard",
             &remotekbd::CPOSKeyboard::CreateInstance},
            {CLSID_RemoteMSR, L"OPOS.MSR.RemoteKeyboardService.MSR.1", L"CMSR",
             &remotekbd::CMSR::CreateInstance},
            // The tone indicator.
            {CLSID_RemoteToneIndicator, L"OPOS.ToneIndicator.RemoteKeyboardService.Tone.1", L"CToneIndicator",
             &remotekbd::CToneIndicator::CreateInstance},
            // The customer and operator line displays.
            {CLSID_RemoteLineDisplay, L"OPOS.LineDisplay.RemoteKeyboardService.LineDisplay.1", L"CLineDisplay",
             &remotekbd::CLineDisplay::CreateInstance},
        },
    };
    return library;
}
