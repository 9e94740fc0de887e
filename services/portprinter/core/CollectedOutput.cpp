#include "services/portprinter/core/CollectedOutput.h"

#include <utility>

#include "framework/core/ResultCodes.h"

namespace portprinter {

namespace {

// A collected job's flags once it is sent as part of an output: its own kind (sideways or transaction)
// and how it is sent replace whatever it was collected with.
int32_t SentFlags(int32_t flags, int32_t kind, bool async) {
    constexpr int32_t kReplaced = kJobSynchronous | kJobAsynchronous | kJobSideways | kJobTransaction;
    return (flags & ~kReplaced) | kind | (async ? kJobAsynchronous : kJobSynchronous);
}

}  // namespace

void CollectedOutput::Collect(OutputJob job) {
    std::lock_guard<std::mutex> hold(lock_);
    ((job.flags & kJobSideways) ? sideways_ : transaction_).push_back(std::move(job));
}

int32_t CollectedOutput::Flush(bool sideways, bool inTransaction, bool async, const FlushSteps& steps) {
    std::deque<OutputJob> turned;
    if (sideways) {
        std::lock_guard<std::mutex> hold(lock_);
        turned.swap(sideways_);
    }
    if (!turned.empty()) {
        Bytes text;
        for (const OutputJob& job : turned) {
            const Bytes normal = steps.normalState();
            text.insert(text.end(), normal.begin(), normal.end());
            text.insert(text.end(), job.data.begin(), job.data.end());
        }
        Bytes page = steps.buildPage(text);
        if (!page.empty()) Collect(OutputJob{std::move(page), 0, kJobSideways, turned.front().station});
    }

    {
        std::lock_guard<std::mutex> hold(lock_);
        if (inTransaction) {
            // The page stays part of the transaction: sent with it when it ends.
            for (OutputJob& job : sideways_) {
                job.flags = (job.flags & ~kJobSideways) | kJobTransaction;
                transaction_.push_back(std::move(job));
            }
            sideways_.clear();
            return OPOS_SUCCESS;
        }
        if (transaction_.empty() && sideways_.empty()) return OPOS_SUCCESS;
        const int32_t outputId = async ? steps.nextOutputId() : 0;
        for (auto* list : {&transaction_, &sideways_}) {
            const int32_t kind = list == &transaction_ ? kJobTransaction : kJobSideways;
            for (OutputJob& job : *list) {
                job.flags = SentFlags(job.flags, kind, async);
                job.outputId = outputId;
                sending_.push_back(std::move(job));
            }
            list->clear();
        }
        sending_.back().flags |= kJobLastOfOutput;
    }

    while (std::optional<OutputJob> job = TakeNextToSend()) {
        const int32_t result = steps.send(*job);
        if (result != OPOS_SUCCESS) {
            DropRestOfOutput(job->flags);
            return result;
        }
    }
    return OPOS_SUCCESS;
}

std::optional<OutputJob> CollectedOutput::TakeNextToSend() {
    std::lock_guard<std::mutex> hold(lock_);
    if (sending_.empty()) return std::nullopt;
    OutputJob job = std::move(sending_.front());
    sending_.pop_front();
    return job;
}

void CollectedOutput::DropRestOfOutput(int32_t failedFlags) {
    if (failedFlags & kJobLastOfOutput) return;
    std::lock_guard<std::mutex> hold(lock_);
    while (!sending_.empty()) {
        const bool last = (sending_.front().flags & kJobLastOfOutput) != 0;
        sending_.pop_front();
        if (last) break;
    }
}

int32_t CollectedOutput::Purge() {
    std::lock_guard<std::mutex> hold(lock_);
    int32_t ended = 0;
    for (auto* list : {&sideways_, &transaction_, &sending_}) {
        for (const OutputJob& job : *list) {
            if (job.flags & kJobLastOfOutput) ended |= job.flags;
        }
        list->clear();
    }
    return ended;
}

bool CollectedOutput::Empty() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sideways_.empty() && transaction_.empty() && sending_.empty();
}

Bytes UpsideDownSwitch(bool on) {
    return {0x1B, 0x7B, static_cast<uint8_t>(on ? 1 : 0)};
}

int32_t CheckRotation(int32_t station, int32_t rotation, const RotationCaps& caps) {
    if (rotation == 1) return OPOS_SUCCESS;
    if (station != 2) return OPOS_E_ILLEGAL;
    const bool able = (rotation == 257 && caps.right90) || (rotation == 258 && caps.left90) ||
                      (rotation == 259 && caps.rotate180);
    return able ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

}  // namespace portprinter
