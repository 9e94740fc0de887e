/*
 * Hands out claimant ids by atomic increment and records the latest as holder. Leaving clears the
 * holder only while it still holds that id.
 */
#include "framework/events/core/HeldClaimSlot.h"

uint32_t EnterHeldClaim(HeldClaimSlot& slot) {
    uint32_t id = slot.lastId.fetch_add(1) + 1;
    if (id == 0) id = slot.lastId.fetch_add(1) + 1;  // 0 means "nobody"; after a wrap, the next one
    slot.holder.store(id);
    return id;
}

void LeaveHeldClaim(HeldClaimSlot& slot, uint32_t id) {
    uint32_t expected = id;
    slot.holder.compare_exchange_strong(expected, 0);
}

bool IsClaimHeld(const HeldClaimSlot& slot) {
    return slot.holder.load() != 0;
}
