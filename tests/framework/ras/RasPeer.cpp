// A second process on the test device's statistics block, started by the cross-process tests.
//
//   ras_peer count <device> <n> <start> <counted> <finish>
//     opens the device, waits for the event <start>, increments counter 0 n times, sets <counted>,
//     waits for <finish>, and exits with counter 0 as it then reads (after closing the device).
//     An event name "-" skips that step.
//   ras_peer hold <device> <held>
//     opens the device, takes its statistics mutex, sets <held> and waits to be killed.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/win32/Handles.h"
#include "tests/framework/ras/RasTestSupport.h"

namespace {

constexpr DWORD kBound = 30000;

bool WaitNamed(const std::string& name) {
    if (name == "-") return true;
    platform::UniqueHandle event(::OpenEventA(SYNCHRONIZE, FALSE, name.c_str()));
    return event && ::WaitForSingleObject(event.Get(), kBound) == WAIT_OBJECT_0;
}

bool SetNamed(const std::string& name) {
    if (name == "-") return true;
    platform::UniqueHandle event(::OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    return event && ::SetEvent(event.Get());
}

DWORD Count(const std::string& device, long times, const std::string& start, const std::string& counted,
            const std::string& finish) {
    CKvRAS ras(rastest::NoEventLog());
    if (rastest::OpenDevice(ras, device) != 0) return rastest::kPeerOpenFailed;
    if (!WaitNamed(start)) return rastest::kPeerEventFailed;
    for (long i = 0; i < times; ++i) {
        if (ras.IncrementCounter(0) != 0) return rastest::kPeerCountFailed;
    }
    if (!SetNamed(counted) || !WaitNamed(finish)) return rastest::kPeerEventFailed;
    const DWORD value = ras.GetCounter(0);
    if (ras.Close() != 0) return rastest::kPeerCloseFailed;
    return value;
}

DWORD Hold(const std::string& device, const std::string& held) {
    CKvRAS ras(rastest::NoEventLog());
    if (rastest::OpenDevice(ras, device) != 0) return rastest::kPeerOpenFailed;
    const std::string name = std::string("KvOPOS_RASMutex_") + rastest::kDeviceClass + "_" + device;
    platform::UniqueHandle mutex(::CreateMutexA(nullptr, FALSE, name.c_str()));
    if (!mutex || ::WaitForSingleObject(mutex.Get(), kBound) != WAIT_OBJECT_0)
        return rastest::kPeerCountFailed;
    if (!SetNamed(held)) return rastest::kPeerEventFailed;
    ::Sleep(kBound);  // the test kills this process long before
    return rastest::kPeerEventFailed;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "count" && argc == 7)
        return static_cast<int>(Count(argv[2], std::atol(argv[3]), argv[4], argv[5], argv[6]));
    if (mode == "hold" && argc == 4) return static_cast<int>(Hold(argv[2], argv[3]));
    return static_cast<int>(rastest::kPeerBadArguments);
}
