/*
 * Implements the helpers that the statistics tests and the peer program share: unique device
 * names, event-log writer factories that either capture entries or register nothing, opening the
 * test device with its three named counters, and launching and waiting on ras_peer.exe. A
 * CapturedLog hands out CapturingWriter objects that keep a reference to it, so the log must
 * outlive every writer the device creates.
 */
#include "tests/framework/ras/RasTestSupport.h"

#include "platform/win32/Strings.h"

#include <atomic>

namespace rastest {

const char* const kCounterNames[kCounterCount] = {
    "ReadCount                   ",
    "ErrorCount                  ",
    "HoursOn                     ",
};

namespace {

class CapturingWriter final : public platform::EventLogWriter {
  public:
    // Counts itself in liveWriters from construction to destruction, so a test can see how many
    // writers the device still holds.
    explicit CapturingWriter(CapturedLog& log) : log_(log) { ++log_.liveWriters; }
    ~CapturingWriter() override { --log_.liveWriters; }
    bool Write(const platform::EventLogEntry& entry) override {
        log_.entries.push_back(entry);
        return true;
    }

  private:
    CapturedLog& log_;
};

}  // namespace

std::string UniqueDeviceName(const std::string& tag) {
    static std::atomic<int> serial{0};
    // The process id keeps names apart between test programs running at once, and the atomic
    // serial keeps them apart within one: with process id 4120, tag "Open" gives "Open_4120_1",
    // then "Open_4120_2".
    return tag + "_" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++serial);
}

CKvRAS::EventLogWriterFactory CapturedLog::Factory() {
    return [this](const char*, const char* source) -> std::unique_ptr<platform::EventLogWriter> {
        // A null source is recorded as an empty string, because building a std::string from a null
        // pointer is not allowed.
        sources.emplace_back(source == nullptr ? "" : source);
        return std::make_unique<CapturingWriter>(*this);
    };
}

CKvRAS::EventLogWriterFactory NoEventLog() {
    return [](const char*, const char*) -> std::unique_ptr<platform::EventLogWriter> { return nullptr; };
}

long OpenDevice(CKvRAS& ras, const std::string& deviceName, const char* port, const char* displayName,
                const char* moduleName) {
    return ras.Open(kDeviceClass, deviceName.c_str(), displayName, port, "RasTestSource", nullptr,
                    kCounterCount, kCounterNames, moduleName);
}

std::string ProgramDirectory() {
    char path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, length);
    // Keeps everything up to and including the last backslash or slash. With no separator,
    // find_last_of returns npos, npos + 1 wraps to 0, and the result is empty.
    return full.substr(0, full.find_last_of("\\/") + 1);
}

PeerProcess::PeerProcess(const std::string& arguments)
    : ChildProcess(harness::BesideThisProgram(L"ras_peer.exe").insert(0, L"\"") + L"\" " +
                   platform::WideFromAnsi(arguments)) {}

bool WaitForPeerEvent(HANDLE event, const PeerProcess& peer, DWORD milliseconds) {
    const HANDLE handles[] = {event, peer.Handle()};
    // Only index 0 counts as success. A peer that exits first (index 1) or a timeout gives false,
    // and when both are signalled the lower index, the event, is reported.
    return ::WaitForMultipleObjects(2, handles, FALSE, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace rastest
