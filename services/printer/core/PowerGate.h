// The printer's power gate, without threads: what the line may do while the power fails and
// returns. From a failure until kReturnWindow milliseconds after the power came back the gate answers
// 107; the first look after the return tells the caller to restart the line (DTR pulse and purge).
// The owner says whether the power is there and carries out the actions of each verdict.
#pragma once

#include <cstdint>

#include "platform/core/Clock.h"

namespace printer {

class PowerGate {
  public:
    static constexpr uint32_t kReturnWindow = 4000;

    enum class Change { kNone, kLost, kOnline };

    struct Verdict {
        int32_t result = 0;          // 0 while the line may be used, else 107
        bool resetSequence = false;  // the packet numbering starts again at 0
        bool restartLine = false;    // the power just came back: pulse DTR and purge the line
        Change change = Change::kNone;
        bool lineLost = false;  // the failure was seen while the line was up (once per loss of the line)
        uint32_t tick = 0;      // when the gate looked; for a restart, the start of the return window
    };

    explicit PowerGate(const platform::Clock& clock) : clock_(clock) {}

    Verdict Check(bool powerFailed);

    // The power is there (the return window may still run).
    bool LineUp() const { return lineUp_; }
    bool Returning() const { return returning_; }

  private:
    const platform::Clock& clock_;
    bool lineUp_ = true;
    bool returning_ = false;
    bool online_ = true;  // as last reported
    uint32_t returnStart_ = 0;
};

}  // namespace printer
