/*
 * Picks the keyboard path by platform, wraps every delivery in two trace records and opens the
 * machine-wide command mutex.
 */
#include "services/wedge/channel/KeyboardChannel.h"

#include "services/wedge/channel/KeyboardPaths.h"
#include "services/wedge/channel/core/KeyboardCommands.h"

namespace wedge {

bool IsNtPlatform() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // A failed version query counts as the NT family.
    return !::GetVersionExA(&version) || version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

std::unique_ptr<KeyboardChannel> KeyboardChannel::Open(const ChannelSettings& settings) {
    return IsNtPlatform() ? OpenClassDriverChannel(settings) : OpenControllerPortChannel(settings);
}

// The "PWrt" record is written before Deliver, so it appears even when delivery fails.
SendResult KeyboardChannel::Send(uint8_t command) {
    trace_.Write("PWrt", command);
    const SendResult result = Deliver(command);
    trace_.Write("pWrt", static_cast<int32_t>(result.status), static_cast<int32_t>(result.win32Error));
    return result;
}

// CreateMutexA opens the mutex if it already exists; a failure leaves Valid false.
CommandMutex::CommandMutex() : mutex_(::CreateMutexA(nullptr, FALSE, kCommandMutexName)) {}

}  // namespace wedge
