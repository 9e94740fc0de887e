/*
 * A mutex-guarded counter kept within [0, INT32_MAX]. Set stores 0 for anything below 1, Increment
 * stops at the maximum and Decrement stops at 0, each answering the value as it stood under the
 * lock.
 */
#include "framework/events/core/DataCount.h"

#include <limits>

void CDataCount::Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    count_ = 0;
}

int32_t CDataCount::Get() const {
    std::lock_guard<std::mutex> lock(lock_);
    return count_;
}

int32_t CDataCount::Set(int32_t value) {
    std::lock_guard<std::mutex> lock(lock_);
    count_ = value < 1 ? 0 : value;
    return count_;
}

int32_t CDataCount::Increment() {
    std::lock_guard<std::mutex> lock(lock_);
    if (count_ < std::numeric_limits<int32_t>::max()) ++count_;
    return count_;
}

int32_t CDataCount::Decrement() {
    std::lock_guard<std::mutex> lock(lock_);
    if (count_ > 0) --count_;
    return count_;
}
