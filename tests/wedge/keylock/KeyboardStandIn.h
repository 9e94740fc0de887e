// What the keylock's tests put in the keyboard's place: a keyboard path that records the command
// bytes the service sends and answers them by typing, as the POS keyboard does (command 16: the key
// position; command 1: the keyboard type and firmware version as Alt and keypad numbers), and the
// key turned by hand. Keys are typed with SendInput, so they pass the keylock's hook as the
// keyboard's own would.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "services/wedge/channel/KeyboardChannel.h"

namespace keylocktest {

// The key turned to a position: the release of the key 0xFF with scan code position + 1.
void TurnKey(uint32_t position);

// One typed key: a press or release of (vk, scan).
struct TypedKey {
    uint8_t vk;
    uint8_t scan;
    bool released;
};
void Type(const std::vector<TypedKey>& keys);

// The firmware answer as the keyboard types it: Alt held, the type in keypad digits, Alt released,
// the same for the version; `userKey` (when given) is typed inside the first number, as a user's key
// that comes between the keyboard's.
std::vector<TypedKey> FirmwareAnswerKeys(uint32_t type, uint32_t version, std::optional<TypedKey> userKey = {});

class KeyboardStandIn {
  public:
    // A keyboard path for one service object; every path sends here.
    std::unique_ptr<wedge::KeyboardChannel> Open(const wedge::ChannelSettings& settings);

    // What the keyboard answers: the position to a position query (nullopt: silence), the keys of
    // the firmware answer (empty: silence).
    void AnswerPosition(std::optional<uint32_t> position);
    void AnswerFirmware(std::vector<TypedKey> keys);

    std::vector<uint8_t> Commands() const;
    void ClearCommands();

    wedge::SendResult Send(uint8_t command);

  private:
    mutable std::mutex lock_;
    std::vector<uint8_t> commands_;
    std::optional<uint32_t> position_;
    std::vector<TypedKey> firmware_;
};

// Sees the keys that reach the applications: a low-level hook of its own on a thread of its own,
// installed before the keylock's so that the keylock's hook runs first.
class KeyObserver {
  public:
    KeyObserver();
    ~KeyObserver();
    KeyObserver(const KeyObserver&) = delete;
    KeyObserver& operator=(const KeyObserver&) = delete;

    std::vector<TypedKey> Keys() const;
    void Clear();
    // Waits (bounded) until `count` keys were seen.
    bool WaitForKeys(size_t count, DWORD timeoutMs) const;

  private:
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI Thread(void* self);

    mutable std::mutex lock_;
    mutable std::condition_variable seen_;
    std::vector<TypedKey> keys_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
};

}  // namespace keylocktest
