// Output collected instead of sent: text printed while the receipt is turned sideways (laid out as
// one page when the rotation ends) and everything printed inside a transaction (sent as one output
// with one OutputID when it ends), and the rotations the receipt can take.
#pragma once

#include <cstdint>
#include <functional>

#include "services/portprinter/core/EscPosCommands.h"
#include "services/portprinter/core/OutputJobs.h"

namespace portprinter {

// The lists a flush works on: the sideways jobs, the transaction's jobs, and the output being sent.
struct CollectedJobs {
    JobList& rotation;
    JobList& transaction;
    JobList& send;
};

// What a flush needs from the service object.
struct FlushSteps {
    // The model's normal state, put before each sideways job's text.
    std::function<Bytes()> normalState;
    // The page for the joined sideways text; empty when nothing prints.
    std::function<Bytes(const Bytes& text)> buildPage;
    std::function<int32_t()> nextOutputId;
    // Sends one job of the output and answers its result.
    std::function<int32_t(const JobRecord& job)> send;
};

// Ends a rotation or a transaction. While turned sideways, the sideways text first becomes one page.
// Inside a transaction the sideways jobs join it and nothing is sent; otherwise the transaction's
// jobs and then the sideways ones go out as one output (one OutputID when asynchronous, the last job
// marked), one by one. A failed send drops the rest of that output and answers the send's code.
int32_t FlushCollected(const CollectedJobs& jobs, bool sideways, bool inTransaction, bool async,
                       const FlushSteps& steps);

// ESC { n: the upside-down mode on or off.
Bytes UpsideDownSwitch(bool on);

// A rotation the receipt can take: 1 always; 257 turned right, 258 left, 259 upside down each with
// its capability. 0, else 106.
struct RotationCaps {
    bool right90 = false;
    bool left90 = false;
    bool rotate180 = false;
};
int32_t CheckRotation(int32_t station, int32_t rotation, const RotationCaps& caps);

}  // namespace portprinter
