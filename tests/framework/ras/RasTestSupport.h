// Shared by the statistics tests and their peer program: the test device's counters, an event log
// that keeps what is written, and a second process to count into the same block.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ras/KvRAS.h"
#include "platform/win32/Handles.h"
#include "tests/harness/ChildProcess.h"

namespace rastest {

constexpr char kDeviceClass[] = "RasTest";
constexpr long kCounterCount = 3;
// Each exactly 28 characters.
extern const char* const kCounterNames[kCounterCount];

// A device name no other test (or concurrently running test program) uses.
std::string UniqueDeviceName(const std::string& tag);

// Entries written through every writer made by Factory(), and how many writers are alive (each
// stands for a registered event source).
struct CapturedLog {
    std::vector<platform::EventLogEntry> entries;
    std::vector<std::string> sources;
    int liveWriters = 0;

    CKvRAS::EventLogWriterFactory Factory();
};

// No event source can be registered.
CKvRAS::EventLogWriterFactory NoEventLog();

// Opens the test device with its three counters.
long OpenDevice(CKvRAS& ras, const std::string& deviceName, const char* port = "\\\\.\\COM3",
                const char* displayName = " Test Device", const char* moduleName = nullptr);

// The folder of the running program, with its trailing separator.
std::string ProgramDirectory();

// ras_peer.exe beside the running program; terminated if still running when destroyed.
class PeerProcess : public harness::ChildProcess {
  public:
    explicit PeerProcess(const std::string& arguments);
};

// Waits for `event`, or fails early when the peer ends first; true when the event was set in time.
bool WaitForPeerEvent(HANDLE event, const PeerProcess& peer, DWORD milliseconds);

// Exit codes of the peer program when a step fails (successful runs exit with the counter's value).
constexpr DWORD kPeerBadArguments = 0xE0000001;
constexpr DWORD kPeerOpenFailed = 0xE0000002;
constexpr DWORD kPeerCountFailed = 0xE0000003;
constexpr DWORD kPeerEventFailed = 0xE0000004;
constexpr DWORD kPeerCloseFailed = 0xE0000005;

}  // namespace rastest
