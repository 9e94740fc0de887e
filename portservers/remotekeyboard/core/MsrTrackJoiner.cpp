#include "portservers/remotekeyboard/core/MsrTrackJoiner.h"

#include <utility>

namespace rkbd {
namespace {

constexpr size_t kTrackByte = 5;      // the track number; the data follows it
constexpr size_t kShortestTrack = 7;  // header, track number, check byte
constexpr uint8_t kTrack4 = 8;

}  // namespace

std::optional<MsrTrackJoiner::Frame> MsrTrackJoiner::Take(const uint8_t* frame, size_t size,
                                                          bool unitType128) {
    if (frame == nullptr || size < kShortestTrack || frame[1] != size) return std::nullopt;
    const uint8_t track = frame[kTrackByte];
    if (track < 1 || track > 4) return std::nullopt;
    const uint8_t bit = static_cast<uint8_t>(1u << (track - 1));

    std::optional<Frame> deliver;
    bool deliveredAlone = false;
    if ((mask_ & bit) != 0 || (!Collecting() && bit == kTrack4 && !unitType128)) {
        if (Collecting()) {
            deliver = Flush();
        } else {
            deliver.emplace(frame, frame + size);
            deliveredAlone = true;
        }
    }
    if (Collecting()) {
        // The old frame without its last byte, this track from its number on, and a last byte
        // (this frame's own) that the service does not read.
        joined_.pop_back();
        joined_.insert(joined_.end(), frame + kTrackByte, frame + size);
        joined_[1] = static_cast<uint8_t>(joined_.size());
        mask_ |= bit;
    } else if (!deliveredAlone) {
        joined_.assign(frame, frame + size);
        mask_ = bit;
    }
    return deliver;
}

std::optional<MsrTrackJoiner::Frame> MsrTrackJoiner::Flush() {
    if (!Collecting()) return std::nullopt;
    Frame out = std::move(joined_);
    Clear();
    return out;
}

void MsrTrackJoiner::Clear() {
    joined_.clear();
    mask_ = 0;
}

}  // namespace rkbd
