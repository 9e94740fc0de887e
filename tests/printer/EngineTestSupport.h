// An engine-events sink for tests that drive the protocol engine directly: it keeps the synchronous
// jobs' results and ignores the rest.
#pragma once

#include <vector>

#include "services/printer/core/ProtocolEngine.h"

namespace printer {

class ResultSink final : public EngineEvents {
  public:
    std::vector<JobResult> jobs;
    void OnJobCompleted(const JobResult& r) override { jobs.push_back(r); }
    void OnOutputComplete(int32_t) override {}
    void OnErrorEvent(int32_t, int32_t, int32_t, int32_t) override {}
    void OnStatusUpdate(int32_t) override {}
    void OnLog(const LogEntry&, const Request*, const Answer*) override {}
    void OnStateError() override {}
};

}  // namespace printer
