// The steps of a test that kills a device's port server under an application and has the device
// bound anew: the kill, the enable that binds to a new server, and what the application does around
// them. Killing a server changes Wine's session: such a test runs in a prefix of its own.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "framework/service/core/CommonProperties.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/Processes.h"
#include "tests/harness/StandInControlObject.h"

namespace harness {

// Kills the one running `program` (a port server's .exe) and lets the next activation start a new one.
inline void KillPortServer(const wchar_t* program, DWORD patienceMs = 20000) {
    ASSERT_TRUE(KillTheOneProcessOf(program, patienceMs)) << "not one server to kill";
    ASSERT_TRUE(ForgetKilledServers());
}

// The enable after the kill: the device, enabled still, binds to a new port server.
inline void EnableAgain(StandInControlObject& co) {
    co.CallLong(L"SetPropertyNumber", {opos::property::kDeviceEnabled, 1});
    ASSERT_EQ(co.GetPropertyNumber(opos::property::kResultCode), 0);
    ASSERT_EQ(co.GetPropertyNumber(opos::property::kDeviceEnabled), 1);
}

// A property the application sets, which the device takes.
inline void SetTaken(StandInControlObject& co, long index, long value) {
    co.CallLong(L"SetPropertyNumber", {index, value});
    ASSERT_EQ(co.GetPropertyNumber(opos::property::kResultCode), 0) << index;
}

// Until a data event has reached the application.
inline bool WaitForDataEvent(StandInControlObject& co, DWORD patienceMs = 20000) {
    return PumpUntil(
        [&] {
            for (const RecordedEvent& e : co.Events().Events())
                if (e.kind == RecordedEvent::Kind::Data) return true;
            return false;
        },
        patienceMs);
}

}  // namespace harness
