/*
 * Ends a rotation or a transaction over three shared JobLists. Sideways jobs first become one
 * page. The collected jobs are then either folded into the open transaction, or sent together with
 * the transaction's jobs as one output through the send list. FlushSteps supplies the service
 * object's bytes, output numbers and the send itself, and the first failed send stops the drain.
 */
#include "services/portprinter/core/CollectedOutput.h"

#include <deque>
#include <utility>

#include "framework/core/ResultCodes.h"

namespace portprinter {

namespace {

// A collected job's flags once it is sent as part of an output: its own kind (sideways or
// transaction) and how it is sent replace whatever it was collected with.
int32_t SentFlags(int32_t flags, int32_t kind, bool async) {
    // Only these four bits are replaced and any other flag bit of the job survives; for example, a
    // transaction job sent asynchronously ends with kTransaction | kAsynchronous plus whatever
    // else it carried.
    constexpr int32_t kReplaced = job::kSynchronous | job::kAsynchronous | job::kRotated | job::kTransaction;
    return (flags & ~kReplaced) | kind | (async ? job::kAsynchronous : job::kSynchronous);
}

}  // namespace

int32_t FlushCollected(const CollectedJobs& jobs, bool sideways, bool inTransaction, bool async,
                       const FlushSteps& steps) {
    if (sideways) {
        // When the page comes back empty, the taken sideways jobs are not put back, so they are
        // dropped.
        const std::deque<JobRecord> turned = jobs.rotation.TakeAll();
        if (!turned.empty()) {
            Bytes text;
            for (const JobRecord& job : turned) {
                const Bytes normal = steps.normalState();
                text.insert(text.end(), normal.begin(), normal.end());
                text.insert(text.end(), job.data.begin(), job.data.end());
            }
            Bytes page = steps.buildPage(text);
            // The page takes the station of the first sideways job.
            if (!page.empty()) jobs.rotation.Append(JobRecord{std::move(page), {}, 0, job::kRotated, turned.front().station});
        }
    }

    // Either the page just built or, when not sideways, whatever rotation jobs were already
    // collected.
    std::deque<JobRecord> rotated = jobs.rotation.TakeAll();
    if (inTransaction) {
        // The page stays part of the transaction: sent with it when it ends.
        for (JobRecord& job : rotated) {
            job.flags = (job.flags & ~job::kRotated) | job::kTransaction;
            jobs.transaction.Append(std::move(job));
        }
        return OPOS_SUCCESS;
    }
    std::deque<JobRecord> output = jobs.transaction.TakeAll();
    for (JobRecord& job : output) job.flags = SentFlags(job.flags, job::kTransaction, async);
    for (JobRecord& job : rotated) {
        job.flags = SentFlags(job.flags, job::kRotated, async);
        output.push_back(std::move(job));
    }
    if (output.empty()) return OPOS_SUCCESS;
    // Synchronous outputs all carry OutputID 0.
    const int32_t outputId = async ? steps.nextOutputId() : 0;
    // kLast lets the loop below tell whether a failed job ended its output.
    output.back().flags |= job::kLast;
    for (JobRecord& job : output) {
        job.outputId = outputId;
        jobs.send.Append(std::move(job));
    }

    // Drains the whole send list, not only the jobs appended here.
    while (std::optional<JobRecord> job = jobs.send.TakeFront()) {
        const int32_t result = steps.send(*job);
        if (result == OPOS_SUCCESS) continue;
        // The rest of the failed output is not sent.
        if ((job->flags & job::kLast) == 0) jobs.send.RemoveOutputAtHead(job->outputId);
        return result;
    }
    return OPOS_SUCCESS;
}

Bytes UpsideDownSwitch(bool on) {
    return {0x1B, 0x7B, static_cast<uint8_t>(on ? 1 : 0)};
}

int32_t CheckRotation(int32_t station, int32_t rotation, const RotationCaps& caps) {
    // Rotation 1 passes for any station, the others only for the receipt (station 2); for example,
    // station 1 with 257 gives OPOS_E_ILLEGAL.
    if (rotation == 1) return OPOS_SUCCESS;
    if (station != 2) return OPOS_E_ILLEGAL;
    const bool able = (rotation == 257 && caps.right90) || (rotation == 258 && caps.left90) ||
                      (rotation == 259 && caps.rotate180);
    return able ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

}  // namespace portprinter
