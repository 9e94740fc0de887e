// The slip insertion and removal time-out, without threads: a time-out of up to 2^32 - 1 ms (the OPOS
// -1, wait without limit, reads as 4294967295) measured in looks on a 32-bit tick count that wraps.
// Elapsed time is summed in 64 bits from look to look, so a wrap of the tick count never makes it
// look reached; the owner must look at least once per wrap (it looks every Slice()).
#pragma once

#include <cstdint>

namespace printer {

class InsertionDeadline {
  public:
    static constexpr uint32_t kMaxSlice = 500;

    InsertionDeadline(uint32_t now, uint32_t timeoutMs) : timeout_(timeoutMs), last_(now) {}

    // How long the owner waits between looks: the time-out itself when under kMaxSlice.
    uint32_t Slice() const { return timeout_ < kMaxSlice ? timeout_ : kMaxSlice; }
    // True once the time-out has run.
    bool Reached(uint32_t now);

  private:
    uint64_t timeout_;
    uint64_t elapsed_ = 0;
    uint32_t last_;
};

}  // namespace printer
