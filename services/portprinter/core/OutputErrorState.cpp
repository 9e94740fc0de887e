/*
 * Counts failed outputs for the error events under one mutex. Failed records a failure and its
 * OutputID, Delivering marks one as being answered, and Answered lowers the count and reports
 * whether another is still due. Discard clears the count and both flags but keeps the last failed
 * OutputID.
 */
#include "services/portprinter/core/OutputErrorState.h"

namespace portprinter {

void OutputErrorState::Failed(int32_t outputId) {
    std::lock_guard<std::mutex> hold(lock_);
    pending_ = true;
    ++count_;
    failedOutputId_ = outputId;
}

void OutputErrorState::Delivering() {
    std::lock_guard<std::mutex> hold(lock_);
    pending_ = false;
    answering_ = true;
}

bool OutputErrorState::Answered() {
    std::lock_guard<std::mutex> hold(lock_);
    answering_ = false;
    if (count_ > 0) --count_;
    // Example: two failures, then Delivering and Answered, leave count 1 and answer true.
    pending_ = count_ > 0;
    return pending_;
}

void OutputErrorState::Discard() {
    std::lock_guard<std::mutex> hold(lock_);
    pending_ = false;
    answering_ = false;
    count_ = 0;
}

bool OutputErrorState::Pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pending_;
}

bool OutputErrorState::Outstanding() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pending_ || answering_;
}

int32_t OutputErrorState::FailedOutputId() const {
    std::lock_guard<std::mutex> hold(lock_);
    return failedOutputId_;
}

}  // namespace portprinter
