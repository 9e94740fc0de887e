/*
 * Rules for the tone indicator. Properties are read and written by index, and sound durations are
 * computed in 64 bits with saturation so that extreme settings cannot overflow. The file also
 * covers the wait bound for synchronous output, output IDs and state, the sorting of output
 * results by kind, and a pending-tone count guarded by its own lock.
 */
#include "services/remotekeyboard/core/ToneRules.h"

#include <algorithm>
#include <limits>

#include "framework/core/ResultCodes.h"
#include "framework/service/core/CommonProperties.h"

namespace remotekbd {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr uint32_t kLongestWaitMs = 0xFFFFFFFEu;  // INFINITE is one more

int64_t NonNegative(int32_t value) {
    return std::max<int64_t>(value, 0);
}

// a × b for a ≥ 0, saturating at the top.
int64_t SaturatingProduct(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (b > 0 && a > kMax / b) return kMax;
    // A negative b, which comes from cycles of 0 or less, saturates at -kMax instead of
    // overflowing.
    if (b < 0 && a > kMax / -b) return -kMax;
    return a * b;
}

int64_t SaturatingSum(int64_t a, int64_t b) {
    if (b > 0 && a > kMax - b) return kMax;
    // The lower limit is -kMax rather than the type's minimum, which matches SaturatingProduct.
    if (b < 0 && a < -kMax - b) return -kMax;
    return a + b;
}

}  // namespace

// Any index other than the seven tone properties gives nullopt here; Set returns false for such an
// index and changes nothing.
std::optional<int32_t> ToneSettings::Get(int32_t index) const {
    switch (index) {
        case tone_property::kTone1Pitch:
            return tone1Pitch;
        case tone_property::kTone1Volume:
            return tone1Volume;
        case tone_property::kTone1Duration:
            return tone1Duration;
        case tone_property::kTone2Pitch:
            return tone2Pitch;
        case tone_property::kTone2Volume:
            return tone2Volume;
        case tone_property::kTone2Duration:
            return tone2Duration;
        case tone_property::kInterToneWait:
            return interToneWait;
        default:
            return std::nullopt;
    }
}

bool ToneSettings::Set(int32_t index, int32_t value) {
    int32_t* field = nullptr;
    switch (index) {
        case tone_property::kTone1Pitch:
            field = &tone1Pitch;
            break;
        case tone_property::kTone1Volume:
            field = &tone1Volume;
            break;
        case tone_property::kTone1Duration:
            field = &tone1Duration;
            break;
        case tone_property::kTone2Pitch:
            field = &tone2Pitch;
            break;
        case tone_property::kTone2Volume:
            field = &tone2Volume;
            break;
        case tone_property::kTone2Duration:
            field = &tone2Duration;
            break;
        case tone_property::kInterToneWait:
            field = &interToneWait;
            break;
        default:
            return false;
    }
    *field = value;
    return true;
}

const char* TonePropertyName(int32_t index) {
    switch (index) {
        case tone_property::kTone1Pitch:
            return "Tone1Pitch";
        case tone_property::kTone1Volume:
            return "Tone1Volume";
        case tone_property::kTone1Duration:
            return "Tone1Duration";
        case tone_property::kTone2Pitch:
            return "Tone2Pitch";
        case tone_property::kTone2Volume:
            return "Tone2Volume";
        case tone_property::kTone2Duration:
            return "Tone2Duration";
        case tone_property::kInterToneWait:
            return "InterToneWait";
        default:
            return nullptr;
    }
}

// Example: tones of 100 with a wait of 50, 3 cycles and an inter-sound wait of 200 give 3 × 250 +
// 2 × 200 = 1150. Negative settings count as 0. With 0 cycles the pause term is negative, so the
// total is not positive.
int64_t SoundDurationMs(const ToneSettings& tones, int32_t cycles, int32_t interSoundWait) {
    const int64_t cycle = NonNegative(tones.tone1Duration) + NonNegative(tones.interToneWait) +
                          NonNegative(tones.tone2Duration);
    const int64_t pauses = SaturatingProduct(NonNegative(interSoundWait), static_cast<int64_t>(cycles) - 1);
    return SaturatingSum(SaturatingProduct(cycle, cycles), pauses);
}

int32_t CheckSound(const ToneSettings& tones, int32_t cycles, int32_t interSoundWait, bool async) {
    // Endless cycles pass only for asynchronous output; every other sound must last more than 0
    // ms.
    if (cycles == kForeverCycles) return async ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
    return SoundDurationMs(tones, cycles, interSoundWait) > 0 ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

int32_t CheckImmediate(const ToneSettings& tones) {
    return ImmediateDurationMs(tones) > 0 ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

uint32_t SyncWaitBoundMs(int64_t durationMs, int32_t commandTimeoutMs) {
    const int64_t bound = SaturatingSum(std::max<int64_t>(durationMs, 0), NonNegative(commandTimeoutMs));
    // A negative duration counts as 0. The cap stays one below INFINITE, so a synchronous wait
    // always ends.
    return static_cast<uint32_t>(std::min<int64_t>(bound, kLongestWaitMs));
}

int32_t NextOutputId(int32_t current) {
    // Going through unsigned lets the maximum wrap without overflow; -1 would give 0, which is
    // skipped to 1.
    const auto next = static_cast<int32_t>(static_cast<uint32_t>(current) + 1u);
    return next == 0 ? 1 : next;
}

int32_t ToneState(int32_t stored, int32_t pending, bool buzzerBusy) {
    // An error state stays until the stored state changes. Otherwise any pending tone or a busy
    // buzzer means busy.
    if (stored == opos::kStateError) return opos::kStateError;
    return pending > 0 || buzzerBusy ? opos::kStateBusy : opos::kStateIdle;
}

ToneOutcome ClassifyOutputResult(int32_t kind, int32_t result, int32_t extended) {
    // Only the low byte of kind chooses the case.
    switch (kind & 0xFF) {
        case kResultSyncSound:
            return ToneOutcome::kSoundDone;
        case kResultImmediate:
            return ToneOutcome::kImmediateDone;
        case kResultAsyncSound:
            if (result == OPOS_SUCCESS) return ToneOutcome::kAsyncCompleted;
            if (result == OPOS_E_FAILURE && extended == kToneCancelledExtended)
                return ToneOutcome::kAsyncCancelled;
            return ToneOutcome::kAsyncFailed;
        default:
            return ToneOutcome::kIgnored;
    }
}

void PendingTones::Reserve() {
    std::lock_guard<std::mutex> hold(lock_);
    // The count saturates at the int32 maximum instead of wrapping.
    if (count_ < std::numeric_limits<int32_t>::max()) ++count_;
}

void PendingTones::Finish() {
    std::lock_guard<std::mutex> hold(lock_);
    // A Finish without a matching Reserve leaves the count at 0.
    if (count_ > 0) --count_;
}

void PendingTones::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    count_ = 0;
}

int32_t PendingTones::Count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
}

}  // namespace remotekbd
