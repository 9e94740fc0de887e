// The remote tone indicator's rules that need no Windows: its tone properties as the application
// sets them, how long a Sound lasts and when it is refused, how long a synchronous Sound may wait,
// the next OutputID, State, what an output result from the port server means, and the count of
// asynchronous tones still pending, which the control object's thread and the output thread share.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace remotekbd {

// Property numbers of the tone indicator (and of the port server's copies).
namespace tone_property {
constexpr int32_t kAsyncMode = 14001;
constexpr int32_t kTone1Pitch = 14002;
constexpr int32_t kTone1Volume = 14003;
constexpr int32_t kTone1Duration = 14004;
constexpr int32_t kTone2Pitch = 14005;
constexpr int32_t kTone2Volume = 14006;
constexpr int32_t kTone2Duration = 14007;
constexpr int32_t kInterToneWait = 14008;
constexpr int32_t kCapPitch = 14501;
constexpr int32_t kCapVolume = 14502;
}  // namespace tone_property

// The kinds of the port server's output results (the low byte of GetOutputResult's kind).
constexpr int32_t kResultSyncSound = 2;
constexpr int32_t kResultAsyncSound = 4;
constexpr int32_t kResultImmediate = 8;
// The extended result the port server gives a tone that ClearOutput or SoundImmediate cancelled
// (its result is 111).
constexpr int32_t kToneCancelledExtended = 300;

// The tone properties as the application set them; the port server keeps normalised copies.
struct ToneSettings {
    int32_t tone1Pitch = 0;
    int32_t tone1Volume = 100;
    int32_t tone1Duration = 0;
    int32_t tone2Pitch = 0;
    int32_t tone2Volume = 100;
    int32_t tone2Duration = 0;
    int32_t interToneWait = 0;

    // 14002..14008: the value; nullopt for another number.
    std::optional<int32_t> Get(int32_t index) const;
    // 14002..14008: stored as given, true; false for another number.
    bool Set(int32_t index, int32_t value);
};

// A tone property's name in results and reports; null for a number that is not one.
const char* TonePropertyName(int32_t index);

// NumberOfCycles of a Sound that plays until it is cleared.
constexpr int32_t kForeverCycles = -1;

// How long a Sound lasts in milliseconds, as the port server plays it: one cycle is both tones and
// the wait between them (negative times count 0); InterSoundWait lies between cycles. Zero or
// negative when nothing would play (NumberOfCycles 0, or below −1). Saturates instead of
// overflowing. Meaningless for kForeverCycles.
int64_t SoundDurationMs(const ToneSettings& tones, int32_t cycles, int32_t interSoundWait);
// SoundImmediate plays one cycle.
inline int64_t ImmediateDurationMs(const ToneSettings& tones) {
    return SoundDurationMs(tones, 1, 0);
}

// Sound's argument test, before the port server is asked: 106 for a Sound that would last no time
// (it would be reported as played at once) and for a synchronous Sound that never ends; else 0.
int32_t CheckSound(const ToneSettings& tones, int32_t cycles, int32_t interSoundWait, bool async);
// SoundImmediate's: 106 when its one cycle lasts no time; else 0.
int32_t CheckImmediate(const ToneSettings& tones);

// How long a synchronous Sound or SoundImmediate waits for its result: the tone's duration plus
// Command_Timeout, and always a finite 32-bit wait.
uint32_t SyncWaitBoundMs(int64_t durationMs, int32_t commandTimeoutMs);

// OutputID of the next asynchronous Sound: one more, and a wrap to 0 gives 1.
int32_t NextOutputId(int32_t current);

// State as the application reads it: error while an error event is being answered; busy while
// asynchronous tones are pending or the port's buzzer is busy; else idle.
int32_t ToneState(int32_t stored, int32_t pending, bool buzzerBusy);

// What an output result means for the tone indicator.
enum class ToneOutcome {
    kSoundDone,       // a synchronous Sound's result, for the waiting Sound
    kImmediateDone,   // a SoundImmediate's result, for the waiting SoundImmediate
    kAsyncCompleted,  // an asynchronous Sound played: no longer pending, OutputCompleteEvent
    kAsyncCancelled,  // cancelled by ClearOutput or SoundImmediate: no longer pending, no event
    kAsyncFailed,     // failed: an ErrorEvent, pending until the application answers
    kIgnored,
};
ToneOutcome ClassifyOutputResult(int32_t kind, int32_t result, int32_t extended);

// The asynchronous tones the port server accepted and has not finished. A Sound reserves its tone
// before it asks the port server, so that a result fetched before the port server's answer is back
// finds it counted; a refused Sound withdraws it. One lock keeps every change whole.
class PendingTones {
  public:
    void Reserve();
    // The port server refused the tone that was reserved.
    void Withdraw() { Finish(); }
    // A tone finished (played, cancelled, or dropped by the application's answer); never below 0.
    void Finish();
    void Clear();
    int32_t Count() const;

  private:
    mutable std::mutex lock_;
    int32_t count_ = 0;
};

}  // namespace remotekbd
