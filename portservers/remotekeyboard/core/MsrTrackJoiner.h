// Joins the track frames of one card swipe into one frame for the MSR service. The unit sends each
// track as its own frame (0x02, L, device, sequence, status, track number t, data..., check byte);
// the MSR document hands them here in arrival order and delivers whatever comes back. A joined
// frame keeps the first frame's header, then each track's bytes from its track number on, in
// arrival order, and ends in one byte that carries no check value; byte 1 holds its length's low
// eight bits.
//
// A frame is ignored (nothing joined, nothing delivered) when it is not a whole track frame: fewer
// than 7 bytes, a length byte that is not its byte count, or a track number outside 1..4. The
// track number decides a bit of the mask, so an unchecked one would be a shift by any amount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rkbd {

class MsrTrackJoiner {
  public:
    using Frame = std::vector<uint8_t>;

    // Takes one received frame. The answer is a frame to deliver now: the frame alone (track 4 while
    // nothing is collected, unless the unit is of type 128) or what was collected before a repeated
    // track, which then starts the next collection.
    std::optional<Frame> Take(const uint8_t* frame, size_t size, bool unitType128);

    // InterTrack_Timeout passed without a new track: the collected frame, if any, to deliver.
    std::optional<Frame> Flush();

    // Drops what is collected (ClearInput, end of the thread).
    void Clear();

    bool Collecting() const { return !joined_.empty(); }
    uint8_t TrackMask() const { return mask_; }

  private:
    Frame joined_;
    uint8_t mask_ = 0;
};

}  // namespace rkbd
