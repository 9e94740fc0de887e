// The OPOS DataCount of a device: the data events queued and not yet delivered or dropped. Any
// thread may change it; it never goes below 0.
#pragma once

#include <cstdint>
#include <mutex>

class CDataCount {
  public:
    void Reset();
    int32_t Get() const;
    // Values below 1 store 0; answers the stored value.
    int32_t Set(int32_t value);
    // Each answers the new value.
    int32_t Increment();
    int32_t Decrement();

  private:
    mutable std::mutex lock_;
    int32_t count_ = 0;
};
