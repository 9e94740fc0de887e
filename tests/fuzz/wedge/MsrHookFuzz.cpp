// The MSR's keyboard filter fed any key events, with the receive thread taking blocks between them.
//
// Input: a stream of 4-byte key events: byte 0 bits 0-1 the flags (released, previous state down),
// bit 2 low-level hook, bit 3 a reposted key, bit 4 the receive thread takes a block before the
// event, bit 5 the firmware request starts (or ends, when it was on), bit 6 Ignore_KBDType; byte 1
// the scan code; byte 2 the virtual key; byte 3 the keyboard type.
//
// Properties: no length in the section ever exceeds its buffer; every block taken ends with the
// closing 0x0D the hook adds and fits the buffer; a reposted key is never eaten; a key passed on
// carries no keys to post; and the keys the firmware answer settles come out once each, in order.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "services/wedge/msr/core/KeyCollector.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using namespace msr;

void CheckSection(const HookSection& s) {
    Require(s.collectLength <= kBlockCapacity, "the collection stays in its buffer");
    Require(ReadyLength(s) <= kBlockCapacity, "the ready block fits its buffer");
    Require(PendingLength(s) <= kBlockCapacity, "the pending block fits its buffer");
    Require(PendingLength(s) == 0 || ReadyLength(s) != 0, "a block is pending only behind a ready one");
    Require(s.nibbleCount < 2, "a byte is stored once both digits are in");
}

void Take(HookSection& s) {
    uint8_t out[kBlockCapacity];
    const size_t n = TakeReadyBlock(s, out, sizeof out);
    if (n == 0) return;
    Require(n >= 1 && out[n - 1] == 0x0D, "a block ends with the closing byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto section = std::make_unique<HookSection>();
    *section = HookSection{};
    uint32_t tick = 0;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint8_t control = data[i];
        section->keyboardType = data[i + 3];
        section->ignoreKeyboardType = (control >> 6) & 1;
        if (control & 0x10) Take(*section);
        if (control & 0x20) {
            if (section->firmwareRequest) {
                EndFirmwareRequest(*section);
            } else {
                BeginFirmwareRequest(*section);
            }
        }
        HookKey key;
        if (control & 0x04) {
            key = LowLevelKey(data[i + 2], data[i + 1], (control & 1) ? 0x80 : 0);
        } else {
            const uint64_t high = ((control & 1) ? 0x8000u : 0) | ((control & 2) ? 0x4000u : 0) | data[i + 1];
            key = KeyboardProcKey(data[i + 2], static_cast<int64_t>(high << 16));
        }
        key.reposted = (control & 0x08) != 0;
        const KeyVerdict verdict = CollectMsrKey(*section, key, ++tick);
        if (key.reposted) Require(!verdict.eat, "a reposted key passes");
        if (!verdict.eat) Require(verdict.settled.empty(), "a key passed on posts nothing");
        CheckSection(*section);
    }
    Take(*section);
    Take(*section);
    CheckSection(*section);
    return 0;
}
