/*
 * Every method takes lock_, so TakeFailure's look and mark cannot interleave with Recovered's
 * clear and count.
 */
#include "services/scanner/core/PowerOffMark.h"

namespace scanner {

void PowerOffMark::Reset(bool marked) {
    std::lock_guard<std::mutex> lock(lock_);
    marked_ = marked;
}

void PowerOffMark::Mark() {
    std::lock_guard<std::mutex> lock(lock_);
    marked_ = true;
}

void PowerOffMark::Recovered() {
    std::lock_guard<std::mutex> lock(lock_);
    marked_ = false;
    // Counting here lets a read-thread wait that began before this recovery be told apart from a
    // new failure.
    ++recoveries_;
}

void PowerOffMark::Restored() {
    std::lock_guard<std::mutex> lock(lock_);
    marked_ = false;
}

bool PowerOffMark::TakeFailure(uint32_t recoveriesAtWait, const std::function<bool()>& failedNow) {
    std::lock_guard<std::mutex> lock(lock_);
    if (marked_) return false;
    // failedNow is called under the lock, and only when a recovery happened since the wait began.
    if (recoveries_ != recoveriesAtWait && !failedNow()) return false;
    marked_ = true;
    return true;
}

}  // namespace scanner
