#include "portservers/printer/core/EscpOutputQueue.h"

namespace escp {

uint64_t WidenTick(uint64_t start, uint32_t now) {
    return now < (start & 0xFFFFFFFFu) ? uint64_t{now} + (uint64_t{1} << 32) : uint64_t{now};
}

bool TickExpired(uint64_t start, uint64_t deadline, uint32_t now) {
    if (start == 0 && deadline == 0) return false;
    return WidenTick(start, now) > deadline;
}

int32_t OutputQueue::QueueRequest(RequestPtr, bool) {
    return 0;
}
int32_t OutputQueue::CancelOutput(int32_t, int32_t) {
    return 0;
}
uint32_t OutputQueue::RemoveTransaction(RequestList&, uint32_t flags, int32_t, int32_t, int32_t, int32_t,
                                        int32_t* count) {
    *count = 0;
    return flags;
}
int32_t OutputQueue::TakeSyncRecord(RequestList&, int32_t, int32_t, int32_t, int32_t, int32_t* count) {
    *count = 0;
    return 0;
}
void OutputQueue::SendStep(uint32_t) {}
void OutputQueue::WriteCompleted(bool, uint32_t, int32_t, uint32_t) {}
void OutputQueue::ConfirmationAnswer(uint64_t, bool) {}
void OutputQueue::Expire(uint32_t) {}
void OutputQueue::FailOnStatus(Outcome) {}
void OutputQueue::FailEverything() {}
void OutputQueue::DropQueue() {}
bool OutputQueue::PollDrawer2() {
    return false;
}
bool OutputQueue::OutputQueued() {
    return false;
}
int32_t OutputQueue::PendingConfirmations() {
    return 0;
}
int32_t OutputQueue::EarlyConfirmations() {
    return 0;
}
size_t OutputQueue::PendingSize() {
    return 0;
}
size_t OutputQueue::QueueSize() {
    return 0;
}

}  // namespace escp
