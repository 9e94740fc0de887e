/*
 * Turns a tone request's parameters into millisecond offsets, then plays the request as a state
 * machine on a 64-bit tick. ComputeTimes fixes the modes and offsets once. Start puts the request
 * in state 0, or straight into state 6 when it does not play. Each Advance walks the states, sends
 * every on or off frame whose time has passed, and returns false at the first edge still in the
 * future. The five absolute edge times live in the player and move on by one period per cycle, so
 * NextEdge can tell the caller when to wake next.
 */
#include "portservers/remotekeyboard/core/ToneCtrl.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace rkbd {

namespace {

// A quarter of the int64 range, so the sum of the two clamped products in total cannot overflow.
constexpr int64_t kMaxOffset = std::numeric_limits<int64_t>::max() / 4;

int64_t NonNegative(int32_t value) {
    return std::max<int64_t>(value, 0);
}

// a × b clamped to ±kMaxOffset: durations of 2^31 ms times 2^31 cycles would overflow.
int64_t Times(int64_t a, int64_t b) {
    // The zero case is settled first; otherwise the division below would divide by zero when b is
    // 0.
    if (a == 0 || b == 0) return 0;
    // Checks |a| against kMaxOffset / |b| instead of multiplying, and gives the clamp the
    // product's sign. For example, 5 × −1 gives −5, while 2^40 × 2^40 gives kMaxOffset.
    if (std::abs(a) > kMaxOffset / std::abs(b)) return (a < 0) != (b < 0) ? -kMaxOffset : kMaxOffset;
    return a * b;
}

// A negative offset lands on the base, so no edge is placed before the start. For example,
// numberOfCycles 0 with a wait of 100 gives total = 0 + 100 × (−1) = −100, which becomes the base.
uint64_t At(uint64_t base, int64_t offset) {
    return offset <= 0 ? base : base + static_cast<uint64_t>(offset);
}

}  // namespace

// Duration is checked first, so a tone of duration 0 is absent even with pitch and volume. For
// example, (500, 0, 100) is silent and (500, 440, 100) is sounding.
int32_t CToneCtrl::ModeOf(int32_t duration, int32_t pitch, int32_t volume) {
    if (duration <= 0) return kToneAbsent;
    if (pitch <= 0 || volume <= 0) return kToneSilent;
    return kToneSounding;
}

void CToneCtrl::ComputeTimes() {
    forever = numberOfCycles == -1;
    tone1Mode = ModeOf(tone1Duration, tone1Pitch, tone1Volume);
    tone2Mode = ModeOf(tone2Duration, tone2Pitch, tone2Volume);
    const int64_t wait = NonNegative(interSoundWait);
    startOffset = 0;
    tone1End = NonNegative(tone1Duration);
    tone2Start = tone1End + NonNegative(interToneWait);
    cycle = tone2Start + NonNegative(tone2Duration);
    period = cycle + wait;
    // For example, durations 200 and 300, waits 100 and 400, and 3 cycles give tone1End 200,
    // tone2Start 300, cycle 600, period 1000 and total 600×3 + 400×2 = 2600; the wait after the
    // last cycle is not counted.
    total = Times(cycle, numberOfCycles) + Times(wait, int64_t{numberOfCycles} - 1);
}

void TonePlayer::Start(CToneCtrl& request) {
    request.cyclesDone = 0;
    // A request that does not play gets end_ 0, so the next Advance sends one off frame and ends
    // it.
    request.state = request.Plays() ? 0 : 6;
    end_ = 0;
}

// States 0 and 5 give 0 because Advance passes through them without waiting.
uint64_t TonePlayer::NextEdge(const CToneCtrl& request) const {
    switch (request.state) {
        case 1:
            return tone1On_;
        case 2:
            return tone1Off_;
        case 3:
            return tone2On_;
        case 4:
            return tone2Off_;
        case 6:
            return end_;
        default:
            return 0;
    }
}

int32_t TonePlayer::SwitchOff(ToneOutput& output) {
    return output.SendTone(0, output.ToneFrequency(), 0, 0, kToneOffClientId);
}

bool TonePlayer::Advance(CToneCtrl& request, uint64_t now, ToneOutput& output, int32_t* result) {
    CToneCtrl& r = request;
    *result = 0;
    // A frame the line could not take ends the request with its code; a tone that may be sounding
    // is switched off on the way.
    auto failed = [&](int32_t code, bool switchOff) {
        if (switchOff) SwitchOff(output);
        *result = code;
        r.state = 6;
        return true;
    };
    const bool pauses = r.interToneWait > 0 || r.interSoundWait > 0;
    // A negative period is treated as 0 so it can be added to the unsigned edge times.
    const uint64_t period = static_cast<uint64_t>(std::max<int64_t>(r.period, 0));
    // The loop goes on while edges are due, and each edge that fires moves by one period. With
    // period 1000 and tone1End 200, the off edges fall at now+200, then now+1200.
    for (;;) {
        switch (r.state) {
            case 0:
                tone1On_ = now;
                tone1Off_ = At(now, r.tone1End);
                tone2On_ = At(now, r.tone2Start);
                tone2Off_ = At(now, r.cycle);
                end_ = At(now, r.total);
                // An absent first tone skips straight to tone 2.
                r.state = r.tone1Mode == kToneAbsent ? 3 : 1;
                continue;
            case 1:
                // Returning false keeps the state, so the next call resumes at this same edge.
                if (now < tone1On_) return false;
                if (r.tone1Mode == kToneSounding) {
                    const int32_t sent = output.SendTone(kToneOnValue, r.tone1Pitch, r.tone1Duration,
                                                         r.tone1Volume, r.clientId);
                    // The off frame is sent because a tone from an earlier edge may still sound.
                    if (sent != 0) return failed(sent, true);
                }
                tone1On_ += period;
                r.state = 2;
                continue;
            case 2:
                if (now < tone1Off_) return false;
                // With no wait anywhere, the off frames between tones are skipped: the next on
                // frame follows at once.
                if (r.tone1Mode == kToneSounding && pauses) {
                    const int32_t sent = SwitchOff(output);
                    if (sent != 0) return failed(sent, false);
                }
                tone1Off_ += period;
                r.state = 3;
                // With a pause between the tones, the call ends here even when tone 2 is already
                // due. NextEdge then gives tone2On_, and the next Advance sends it.
                if (r.interToneWait > 0) return false;
                continue;
            case 3:
                if (now < tone2On_) return false;
                if (r.tone2Mode == kToneSounding) {
                    const int32_t sent = output.SendTone(kToneOnValue, r.tone2Pitch, r.tone2Duration,
                                                         r.tone2Volume, r.clientId);
                    if (sent != 0) return failed(sent, true);
                }
                tone2On_ += period;
                r.state = r.tone2Mode == kToneAbsent ? 5 : 4;
                continue;
            case 4:
                if (now < tone2Off_) return false;
                if (r.tone2Mode == kToneSounding && pauses) {
                    const int32_t sent = SwitchOff(output);
                    if (sent != 0) return failed(sent, false);
                }
                tone2Off_ += period;
                r.state = 5;
                continue;
            case 5:
                ++r.cyclesDone;
                // cyclesDone counts up from 0, so with numberOfCycles 3 the third pass here goes
                // to state 6.
                if (r.forever || r.cyclesDone < r.numberOfCycles) {
                    r.state = r.tone1Mode != kToneAbsent ? 1 : 3;
                } else {
                    r.state = 6;
                }
                continue;
            default:  // 6
                // Waits until end_, then always sends a final off frame, and that frame's code
                // becomes the result.
                if (now < end_) return false;
                *result = SwitchOff(output);
                return true;
        }
    }
}

}  // namespace rkbd
