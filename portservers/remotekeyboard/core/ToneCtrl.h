// A tone request of the remote keyboard's buzzer, and the player that sounds one request on time.
//
// CToneCtrl is both the tone parameter set a buzzer document keeps and the request it queues at the
// line: the document fills in the parameters and calls ComputeTimes; the line's output thread plays
// it with a TonePlayer and hands it back, completed, to the document's ToneSink.
#pragma once

#include <cstdint>
#include <memory>

namespace rkbd {

// What a request is for.
enum ToneKind : int32_t {
    kToneClear = 1,      // ClearOutput's marker: ends the tone and cancels what was queued before it
    kToneSync = 2,       // Sound in synchronous mode
    kToneAsync = 4,      // Sound in asynchronous mode
    kToneImmediate = 8,  // SoundImmediate: cancels what was queued before it and plays at once
};

// How one of the two tones of a cycle is played.
enum ToneMode : int32_t {
    kToneAbsent = 0,    // duration 0 or less: the tone takes no time
    kToneSilent = 1,    // pitch or volume 0 or less: its duration passes in silence
    kToneSounding = 2,  // the buzzer sounds
};

// The extended result of a request that a clear marker or an immediate request cancelled (its
// result is 111).
constexpr int32_t kToneCancelledExtended = 300;
// The client id under which the line switches the tone off, so that no document's CancelOutput
// removes an off frame.
constexpr int32_t kToneOffClientId = 0x4FFFF;
// The buzzer's on value in a tone frame of units other than type 128.
constexpr int32_t kToneOnValue = 4;

class CToneCtrl {
  public:
    // The mode of a tone from its duration, pitch and volume.
    static int32_t ModeOf(int32_t duration, int32_t pitch, int32_t volume);

    // Sets forever, both modes and the six offsets from the parameters (saturating, so no
    // parameters can overflow them).
    void ComputeTimes();
    // True when either tone sounds.
    bool Sounds() const { return tone1Mode == kToneSounding || tone2Mode == kToneSounding; }
    // True when the request has cycles to play, a tone that sounds and a cycle that takes time;
    // otherwise it ends at once (NumberOfCycles 0) with one off frame.
    bool Plays() const { return (forever || numberOfCycles > 0) && Sounds() && period > 0; }

    int32_t clientId = 0;  // the document's client id (device 4 × 65536 + index)
    int32_t device = 4;
    int32_t clientIndex = 0;
    int32_t result = 0;    // OPOS result once completed
    int32_t extended = 0;  // extended result once completed
    int32_t async = 0;     // the document's AsyncMode (0 for SoundImmediate)
    int32_t tone1Mode = kToneAbsent;
    int32_t tone2Mode = kToneAbsent;
    bool forever = false;  // NumberOfCycles −1
    int32_t kind = 0;      // ToneKind
    int32_t outputId = 0;  // returned by GetOutputResult with value
    int32_t value = 0;
    int32_t state = 0;       // the player's state 0..6
    int32_t cyclesDone = 0;  // finished cycles

    int32_t tone1Pitch = 0;  // Hz
    int32_t tone1Volume = 100;
    int32_t tone1Duration = 0;  // ms
    int32_t interToneWait = 0;
    int32_t tone2Pitch = 0;
    int32_t tone2Volume = 100;
    int32_t tone2Duration = 0;
    int32_t interSoundWait = 0;
    int32_t numberOfCycles = 0;  // −1 for ever

    // Milliseconds from the start of the request.
    int64_t startOffset = 0;
    int64_t tone1End = 0;    // max(Tone1Duration, 0)
    int64_t tone2Start = 0;  // tone 1 end + max(InterToneWait, 0)
    int64_t cycle = 0;       // tone 2 start + max(Tone2Duration, 0)
    int64_t period = 0;      // cycle + max(InterSoundWait, 0)
    int64_t total = 0;       // cycle × cycles + max(InterSoundWait, 0) × (cycles − 1)
};

// Where completed tone requests go: the buzzer document's input queue. The line hands a completed
// request (result and extended set) to the sink of the client that queued it; false when the sink
// cannot keep it (the line then deletes it).
struct ToneSink {
    virtual ~ToneSink() = default;
    virtual bool DeliverTone(std::unique_ptr<CToneCtrl> request) = 0;
};

// The buzzer frames the player sends (CRKbdComm::SendTone underneath).
class ToneOutput {
  public:
    virtual ~ToneOutput() = default;
    // The tone on (kToneOnValue, pitch, duration, volume) under the request's client id, or off
    // (0, the line's tone frequency, 0, 0) under kToneOffClientId. 0, or the code of a frame that
    // cannot be queued, which ends the request with that code.
    virtual int32_t SendTone(int32_t on, int32_t hz, int32_t durationMs, int32_t volume,
                             int32_t clientId) = 0;
    // The line's remembered tone frequency, for the off frame.
    virtual int32_t ToneFrequency() = 0;
};

// Plays one request on the 64-bit tick: the absolute times of its next edges and its state. The
// output thread calls Advance at every wake-up; each edge that is due sends its frame.
class TonePlayer {
  public:
    // Takes a request from the head of the queue: state 0 when it plays, otherwise state 6 with an
    // end time of 0 (it ends at the next Advance).
    void Start(CToneCtrl& request);
    // Sends the edges that are due at `now`; true when the request has ended, with `result` 0 when
    // it played to its end (the tone switched off) or the code of a buzzer frame the line could not
    // take (the request ends there).
    bool Advance(CToneCtrl& request, uint64_t now, ToneOutput& output, int32_t* result);

    // When the request's next edge is due (0: at once).
    uint64_t NextEdge(const CToneCtrl& request) const;

  private:
    int32_t SwitchOff(ToneOutput& output);

    uint64_t tone1On_ = 0;
    uint64_t tone1Off_ = 0;
    uint64_t tone2On_ = 0;
    uint64_t tone2Off_ = 0;
    uint64_t end_ = 0;
};

}  // namespace rkbd
