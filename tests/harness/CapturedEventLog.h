// An event log for service objects under test: every writer it makes keeps its entries here,
// whichever thread of the service writes them.
#pragma once

#include <mutex>
#include <vector>

#include "framework/ras/KvRAS.h"

namespace harness {

class CapturedEventLog {
  public:
    // Hand this to the service object in place of the Windows event log.
    CKvRAS::EventLogWriterFactory Factory();
    std::vector<platform::EventLogEntry> Entries() const;

  private:
    class Writer;

    mutable std::mutex mutex_;
    std::vector<platform::EventLogEntry> entries_;
};

}  // namespace harness
