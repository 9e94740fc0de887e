// The keylock hook's key filter fed any key events, from either hook, with the firmware query and
// the position query switched on and off on the way: the shared position stays a keylock position,
// outside firmware mode only a position key is eaten, and the kept application keys stay within
// their store.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "services/wedge/keylock/core/KeylockKeyFilter.h"
#include "tests/fuzz/framework/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    keylock::KeylockSection section;
    while (input.remaining_bytes() > 0) {
        const uint8_t control = input.ConsumeIntegral<uint8_t>();
        if ((control & 0x03) == 0) {
            section.firmwareMode = (control >> 2) & 1;
            section.positionRequest = (control >> 3) & 1;
            if ((control & 0x10) != 0) {
                wedge::KeyEvent out[keylock::KeptKeys::kCapacity];
                Require(section.keptKeys.Drain(out, keylock::KeptKeys::kCapacity) <= keylock::KeptKeys::kCapacity,
                        "drained within the store");
            }
            continue;
        }
        const bool lowLevel = (control & 0x01) != 0;
        const uint32_t upMask = lowLevel ? keylock::kLowLevelHookUpMask : keylock::kPlainHookUpMask;
        const uint32_t flags = lowLevel ? input.ConsumeIntegral<uint8_t>() : input.ConsumeIntegral<uint16_t>();
        const uint8_t scan = input.ConsumeIntegral<uint8_t>();
        const uint8_t vk = input.ConsumeIntegral<uint8_t>();
        const bool firmwareMode = section.firmwareMode.load() == 1;
        const uint32_t before = section.keyPosition.load();
        const bool eaten = keylock::KeylockKeyFilter(section, upMask, vk, flags, flags, scan, vk);
        const uint32_t after = section.keyPosition.load();
        Require(after >= 1 && after <= 4, "the shared position is a keylock position");
        if (!firmwareMode && eaten) Require(vk == 0xFF && scan >= 2 && scan <= 5, "only position keys are eaten");
        if (after != before) Require(eaten && after == static_cast<uint32_t>(scan - 1), "a position comes from its key");
        Require(section.keptKeys.Size() <= keylock::KeptKeys::kCapacity, "kept keys stay bounded");
    }
    return 0;
}
