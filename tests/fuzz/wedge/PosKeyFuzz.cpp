// Key events through the POS key filter, the ring between hooks and the key receive thread, and the
// profile's rewrite of the key table.
//
// Input: a stream of 6-byte steps. Byte 0 picks the step: bit 0-1 a key event (its wParam from byte
// 1, its lParam from bytes 2-5), a take from the ring, a change of mode (focus-independent, enabled,
// key count from byte 1, data format) or a drain.
//
// Properties: the filter eats a key only when it is a lone release of a table key that is no hex
// letter; what it hands on is the value of that key in the current format; the ring never holds
// more than its size, gives keys back in the order they went in and loses none.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "services/wedge/keyboard/core/PosKeys.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using namespace wedge;

class Sink : public PosKeySink {
  public:
    bool DeviceEnabled() const override { return enabled; }
    void QueueKey(uint32_t value) override { last = value; }
    bool enabled = true;
    std::optional<uint32_t> last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PosKeyboardShared shared = InitialPosKeyboardShared();
    Sink sink;
    std::deque<uint32_t> model;  // what the ring should hold
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const uint8_t* step = data + at;
        const uint32_t keyData = step[2] | (step[3] << 8) | (step[4] << 16) | (static_cast<uint32_t>(step[5]) << 24);
        switch (step[0] & 0x03) {
            case 0: {
                const HookKeyEvent event{step[1], keyData};
                const std::optional<size_t> index = FindPosKey(shared, event);
                const uint32_t flags = keyData >> 16;
                if (index) {
                    Require(*index < shared.keyCount && *index < kPosKeyTableSize, "a found key is searched");
                    Require((flags & 0x8000) != 0 && (flags & 0x4000) == 0, "only lone releases");
                    Require(step[1] < 0x41 || step[1] > 0x46, "no hex letter");
                    Require((shared.keys[*index].breakCode & 0xFF) == ((flags & 0x7F) | 0x80), "its break code");
                }
                sink.last.reset();
                const uint32_t before = shared.ring.Count();
                const bool eaten = FilterPosKey(shared, event, &sink);
                const uint32_t value = index ? PosKeyValue(static_cast<int32_t>(shared.dataFormat), shared.keys[*index]) : 0;
                if (shared.focusIndependent) {
                    Require(!sink.last, "focus-independent keys never go to the claimant");
                    Require(eaten == (index && shared.enabled && before < kKeyRingSize), "eaten when the ring takes it");
                    if (eaten) model.push_back(value);
                } else {
                    Require(eaten == index.has_value(), "focus-dependent keys go to the enabled claimant");
                    Require(!eaten || sink.last == value, "the key's value");
                }
                break;
            }
            case 1: {
                const std::optional<uint32_t> taken = shared.ring.Take();
                Require(taken.has_value() == !model.empty(), "a key is there when one went in");
                if (taken) {
                    Require(*taken == model.front(), "first in, first out");
                    model.pop_front();
                }
                break;
            }
            case 2:
                shared.focusIndependent = step[1] & 1;
                shared.enabled = (step[1] >> 1) & 1;
                shared.dataFormat = (step[1] & 4) ? kKeyDataCodeOnly : kKeyDataFull;
                shared.keyCount = step[2];
                break;
            default:
                Require(shared.ring.Drain() == model.size(), "a drain takes every key");
                model.clear();
                break;
        }
        Require(shared.ring.Count() == model.size() && model.size() <= kKeyRingSize, "the ring's count");
    }
    return 0;
}
