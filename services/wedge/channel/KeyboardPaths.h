// The two ways a command reaches the keyboard; KeyboardChannel::Open picks one by the platform.
#pragma once

#include <memory>

#include "services/wedge/channel/KeyboardChannel.h"

namespace wedge {

// NT family: "\\.\KBD", pointed at the first keyboard class device, and its typematic requests.
std::unique_ptr<KeyboardChannel> OpenClassDriverChannel(const ChannelSettings& settings);

// 9x family: the keyboard controller's ports 0x64 and 0x60.
std::unique_ptr<KeyboardChannel> OpenControllerPortChannel(const ChannelSettings& settings);

}  // namespace wedge
