// What a simulated serial unit sends, in the order it sends it: serial bytes and changes of its CTS,
// each due at a time of the unit's clock (milliseconds, wrapping like the tick count). Portable and
// without threads; a device takes what is due and puts it on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace simcore {

// Whether `at` has come by `now`, on a clock that wraps.
inline bool Due(uint32_t at, uint32_t now) {
    return static_cast<int32_t>(now - at) >= 0;
}

// One step of what leaves the unit: serial bytes or a change of CTS.
struct LineOutput {
    bool isCts = false;
    bool cts = false;
    std::vector<uint8_t> bytes;
};

// The unit's end of the line. It is first in, first out: nothing leaves before what was queued ahead
// of it, whatever its own due time.
class UnitOutput {
  public:
    // Bytes due at `due`, cut into pieces as SetSplit says.
    void Send(std::vector<uint8_t> bytes, uint32_t due);
    // Bytes due at `due`, whole.
    void SendWhole(std::vector<uint8_t> bytes, uint32_t due);
    void SetCts(bool on, uint32_t due);
    // Every Send leaves in pieces of `bytes` bytes (0: whole), each `gapMs` after the one before.
    void SetSplit(size_t bytes, uint32_t gapMs) {
        splitBytes_ = bytes;
        splitGapMs_ = gapMs;
    }

    // What is due by now, in order.
    std::vector<LineOutput> Take(uint32_t now);
    // The bytes only (CTS changes dropped).
    std::vector<uint8_t> TakeBytes(uint32_t now);

    // CTS as the unit has queued it, and as the host sees it after what was taken.
    bool Cts() const { return cts_; }
    bool CtsSeen() const { return ctsSeen_; }

  private:
    struct Pending {
        uint32_t due;
        LineOutput out;
    };
    void Queue(LineOutput out, uint32_t due);

    std::deque<Pending> pending_;
    bool cts_ = true;
    bool ctsSeen_ = true;
    size_t splitBytes_ = 0;
    uint32_t splitGapMs_ = 0;
};

}  // namespace simcore
