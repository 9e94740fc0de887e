// What a service object reaches outside itself: serial ports, the event log, the tick count and the
// machine-wide power-fail event. The objects a library creates take the system's own; tests hand in
// their own (a simulator's port, a captured log, a manual clock, a private power-fail event).
#pragma once

#include <functional>

#include "framework/ras/KvRAS.h"
#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"

struct ServiceEnvironment {
    platform::SerialPortFactory serialPorts;                 // empty: the system's ports and pipes
    CKvRAS::EventLogWriterFactory eventLog;                  // empty: the Windows event log
    const platform::Clock* clock = nullptr;                  // null: the system tick count
    std::function<platform::UniqueHandle()> powerFailEvent;  // empty: the machine-wide event

    // A copy with every empty member but the event log filled with the system's own (the service's
    // CKvRAS is made without a factory for the Windows event log).
    ServiceEnvironment WithDefaults() const;
    const platform::Clock& Clock() const;
};
