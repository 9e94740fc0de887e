/*
 * Turns each drawer-2 query answer into the drawer's status level, pulsing the change event only
 * when it differs from the signalled level.
 */
#include "portservers/printer/core/EscpDrawers.h"

namespace escp {

void Drawer2Reporter::Answer(uint8_t byte, bool signalled) {
    const bool level = DrawerLevel((byte & kBlockDrawerPin) != 0, normal_);
    if (signalled != level) {
        report_ = false;
        actions_.SetDrawerStatus(kUnitDrawer2, level);
        actions_.PulseDrawerChange(kUnitDrawer2);
    } else if (report_) {
        report_ = false;
        actions_.SetDrawerStatus(kUnitDrawer2, level);
    }
}

}  // namespace escp
