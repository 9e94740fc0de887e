/*
 * Fills a service object's unset dependencies with the system's own, and leaves the event log
 * factory empty.
 */
#include "framework/shell/ServiceEnvironment.h"

#include "framework/events/ClaimMutex.h"
#include "platform/serial/SerialPortFactory.h"

ServiceEnvironment ServiceEnvironment::WithDefaults() const {
    ServiceEnvironment filled = *this;
    if (!filled.serialPorts) filled.serialPorts = platform::DefaultSerialPortFactory();
    if (filled.clock == nullptr) filled.clock = &platform::SystemClock();
    if (!filled.powerFailEvent) filled.powerFailEvent = [] { return OpenPowerFailEvent(); };
    return filled;
}

const platform::Clock& ServiceEnvironment::Clock() const {
    // Falls back to the system clock even on a copy that was never filled.
    return clock != nullptr ? *clock : platform::SystemClock();
}
