// The cash drawers on the printer's kick-out connector as the line reports them: drawer 1 from the
// status block (the decoder applies it), drawer 2 from the answers to the polled query.
#pragma once

#include <cstdint>

#include "portservers/printer/core/EscpStatusDecoder.h"

namespace escp {

// The level a drawer's status event shows: the sensed bit, inverted when the sense is inverted
// (Status_Mode "Invert").
inline bool DrawerLevel(bool bit, bool normalSense) {
    return bit == normalSense;
}

class Drawer2Reporter {
  public:
    explicit Drawer2Reporter(DecoderActions& actions) : actions_(actions) {}

    void SetSense(bool normal) { normal_ = normal; }
    // Report the next answer even without a change (a drawer-2 client enabled).
    void RequestReport() { report_ = true; }
    bool ReportRequested() const { return report_; }

    // An answer byte: sets or resets "OlePosPO_DR2Status_" and pulses the change event when the
    // sensed state differs from the event's level `signalled`; otherwise, when a report was asked,
    // sets the level without a pulse.
    void Answer(uint8_t byte, bool signalled);

  private:
    DecoderActions& actions_;
    bool normal_ = true;
    bool report_ = false;
};

}  // namespace escp
