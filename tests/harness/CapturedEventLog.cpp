/*
 * Gathers the entries from every writer the factory makes into one list under the log's mutex, so
 * several service threads can write at once; Entries hands back a copy taken under that lock.
 */
#include "tests/harness/CapturedEventLog.h"

#include <memory>

namespace harness {

class CapturedEventLog::Writer final : public platform::EventLogWriter {
  public:
    explicit Writer(CapturedEventLog& log) : log_(log) {}
    bool Write(const platform::EventLogEntry& entry) override {
        std::lock_guard<std::mutex> lock(log_.mutex_);
        log_.entries_.push_back(entry);
        return true;
    }

  private:
    CapturedEventLog& log_;
};

CKvRAS::EventLogWriterFactory CapturedEventLog::Factory() {
    // Each writer keeps a reference to this log, so the log must outlive every writer it hands
    // out; the two name arguments are ignored.
    return [this](const char*, const char*) -> std::unique_ptr<platform::EventLogWriter> {
        return std::make_unique<Writer>(*this);
    };
}

std::vector<platform::EventLogEntry> CapturedEventLog::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

}  // namespace harness
