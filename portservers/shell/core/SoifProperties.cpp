/*
 * Decides which methods refuse with 101 on a document that is not opened, unless a program
 * overrides NeedsOpened.
 */
#include "portservers/shell/core/SoifProperties.h"

namespace portshell {

bool NeedsOpenedByDefault(SoifMethod method) {
    switch (method) {
        case SoifMethod::kClose:
        case SoifMethod::kClaim:
        case SoifMethod::kRelease:
        case SoifMethod::kCheckHealth:
        case SoifMethod::kClearInput:
        case SoifMethod::kClearOutput:
        case SoifMethod::kDirectIO:
        case SoifMethod::kLogicalReset:
        case SoifMethod::kWritePort:
        case SoifMethod::kReadPort:
        case SoifMethod::kSOErrorResponse:
        case SoifMethod::kSound:
        case SoifMethod::kSoundImmediate:
        case SoifMethod::kOpenDrawer:
            return true;
        // OpenService, GetOutputResult and the four property methods fall here and run while
        // unopened.
        default:
            return false;
    }
}

}  // namespace portshell
