// Frames the remote keyboard unit sends, written out for the port server's tests, and the frame the
// MSR document makes of a swipe.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/sim/remotekeyboard/RemoteKeyboardUnit.h"

namespace rkbdtest {

using Bytes = std::vector<uint8_t>;

// One track as the unit sends it: 02 L 03 00 00 id status n data... check.
inline Bytes TrackFrame(const rkbdsim::Track& track) {
    Bytes f = {0x02, 0, 0x03, 0x00, 0x00, track.id, track.status, static_cast<uint8_t>(track.data.size())};
    f.insert(f.end(), track.data.begin(), track.data.end());
    f[1] = static_cast<uint8_t>(f.size() + 1);
    uint8_t sum = 0;
    for (uint8_t byte : f) sum += byte;
    f.push_back(static_cast<uint8_t>(-sum));
    return f;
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
