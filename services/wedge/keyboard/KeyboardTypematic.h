// The keyboard's own auto-repeat setting (DirectIO 7): one IOCTL_KEYBOARD_SET_TYPEMATIC to the
// keyboard class driver through "\\.\KBD", which the open keyboard channel has defined.
#pragma once

#include "services/wedge/channel/core/TypematicCode.h"

namespace wedge {

// 0, or 111 when the request fails (always on the 9x family, which has no class driver to ask).
long SetKeyboardTypematic(const TypematicPair& pair);

}  // namespace wedge
