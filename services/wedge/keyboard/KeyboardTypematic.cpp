/*
 * Opens the keyboard device for writing, fills one typematic request for keyboard unit 0 from the
 * pair's rate and delay, and sends it with a single DeviceIoControl. Success maps to OPOS_SUCCESS;
 * each failure maps to OPOS_E_FAILURE.
 */
#include "services/wedge/keyboard/KeyboardTypematic.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddkbd.h>

#include "framework/core/ResultCodes.h"
#include "platform/win32/Handles.h"
#include "services/wedge/channel/KeyboardChannel.h"

namespace wedge {

long SetKeyboardTypematic(const TypematicPair& pair) {
    // Non-NT platforms fail before any device is opened.
    if (!IsNtPlatform()) return OPOS_E_FAILURE;
    // UniqueHandle closes the device on every return path, including the failed IOCTL.
    platform::UniqueHandle device(::CreateFileA("\\\\.\\KBD", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device.Valid()) return OPOS_E_FAILURE;
    KEYBOARD_TYPEMATIC_PARAMETERS request{};
    request.UnitId = 0;
    request.Rate = pair.rate;
    request.Delay = pair.delayMs;
    DWORD returned = 0;
    const BOOL done = ::DeviceIoControl(device.Get(), IOCTL_KEYBOARD_SET_TYPEMATIC, &request, sizeof(request),
                                        nullptr, 0, &returned, nullptr);
    return done ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

}  // namespace wedge
