// A second process on the keyboard channel, started by the cross-process tests.
//
//   wedge_channel_peer send <command byte> <times> <start event>
//     opens the channel, waits for <start event>, then sends the command <times> times, each under
//     the command lock; exits 0 when every send went out.
//   wedge_channel_peer block
//     opens the firmware block and exits with kBlockCreated when it made it, else with
//     keyboard type * 1000 + firmware version as it reads the block.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "services/wedge/channel/KeyboardChannel.h"
#include "tests/wedge/channel/ChannelPeer.h"

namespace {

constexpr DWORD kBound = 30000;

DWORD Send(uint8_t command, long times, const char* startEvent) {
    const wedge::CommandMutex mutex;
    const std::unique_ptr<wedge::KeyboardChannel> channel = wedge::KeyboardChannel::Open({});
    if (!mutex.Valid() || !channel) return channelpeer::kOpenFailed;
    platform::UniqueHandle start(::OpenEventA(SYNCHRONIZE, FALSE, startEvent));
    if (!start || ::WaitForSingleObject(start.Get(), kBound) != WAIT_OBJECT_0)
        return channelpeer::kEventFailed;
    for (long i = 0; i < times; ++i) {
        const wedge::CommandLock lock(mutex);
        if (!lock.Held() || !channel->Send(command).Sent()) return channelpeer::kSendFailed;
    }
    return 0;
}

DWORD Block() {
    const std::unique_ptr<wedge::FirmwareBlockMapping> block = wedge::FirmwareBlockMapping::Open();
    if (!block) return channelpeer::kOpenFailed;
    if (block->Created()) return channelpeer::kBlockCreated;
    const std::optional<wedge::KeyboardFirmware> firmware = block->Read();
    if (!firmware) return channelpeer::kOpenFailed;
    return firmware->keyboardType * 1000 + firmware->firmwareVersion;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc == 5) {
        return static_cast<int>(Send(static_cast<uint8_t>(std::strtoul(argv[2], nullptr, 0)),
                                     std::strtol(argv[3], nullptr, 10), argv[4]));
    }
    if (mode == "block" && argc == 2) return static_cast<int>(Block());
    return channelpeer::kUsage;
}
