// Whether this process holds a claim name, and which of its claimants does. A Win32 mutex is owned by
// a thread, and that thread takes it again at once: the claim mutex alone cannot tell a second claim
// made on the claiming thread (a second object for one device, a second device on one port) from the
// first. The slot can.
//
// One slot per claim name and process, shared by every library of the process (the Win32 side keeps
// it in a small mapping named after the process and the claim). Lock-free: any thread of any library
// may use it at any time.
#pragma once

#include <atomic>
#include <cstdint>

struct HeldClaimSlot {
    std::atomic<uint32_t> lastId{0};  // the last claimant's id
    std::atomic<uint32_t> holder{0};  // the holding claimant's id; 0: nobody here holds the claim
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the slot lives in memory shared by libraries");

// Makes a new claimant the holder, in place of an earlier one (a holder whose thread ended without
// Release leaves its claim to the next waiter); answers its id, never 0.
uint32_t EnterHeldClaim(HeldClaimSlot& slot);
// The claimant `id` gives the claim up; nothing changes when another claimant has replaced it.
void LeaveHeldClaim(HeldClaimSlot& slot, uint32_t id);
bool IsClaimHeld(const HeldClaimSlot& slot);
