// The frames of an MSR swipe as the remote keyboard unit sends them, one per track, and the frame the
// MSR document makes of them, for the port server's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/portservers/remotekeyboard/UnitFrames.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardUnit.h"

namespace rkbdtest {

using Bytes = std::vector<uint8_t>;

// One track: 02 L 03 00 00 id status n data... check.
inline Bytes TrackFrame(const rkbdsim::Track& track) {
    Bytes data = {track.id, track.status, static_cast<uint8_t>(track.data.size())};
    data.insert(data.end(), track.data.begin(), track.data.end());
    return rkbd::UnitFrame(rkbd::kMsr, 0, 0, data);
}

// The tracks of one swipe joined: the first frame's header and data, each next track's bytes from
// its track number on, and a last byte (the last frame's own) that carries no check value.
inline Bytes JoinedSwipe(const std::vector<rkbdsim::Track>& tracks) {
    Bytes joined;
    for (const rkbdsim::Track& track : tracks) {
        const Bytes frame = TrackFrame(track);
        if (joined.empty()) {
            joined = frame;
            continue;
        }
        joined.pop_back();
        joined.insert(joined.end(), frame.begin() + 5, frame.end());
    }
    if (!joined.empty()) joined[1] = static_cast<uint8_t>(joined.size());
    return joined;
}

}  // namespace rkbdtest
