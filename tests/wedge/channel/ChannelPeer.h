// Exit codes of wedge_channel_peer (see ChannelPeer.cpp).
#pragma once

#include <windows.h>

namespace channelpeer {

constexpr DWORD kUsage = 90001;
constexpr DWORD kOpenFailed = 90002;
constexpr DWORD kEventFailed = 90003;
constexpr DWORD kSendFailed = 90004;
constexpr DWORD kBlockCreated = 90005;

}  // namespace channelpeer
