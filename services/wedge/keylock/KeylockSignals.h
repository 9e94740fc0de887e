// What one keylock instance shares between its methods (the control object's thread) and its
// position thread: KeyPosition, the flags that say which method waits, and the three events of their
// hand-shake.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win32/Handles.h"
#include "services/wedge/keylock/core/KeylockSection.h"

namespace keylock {

struct KeylockSignals {
    KeylockSignals()
        : answer(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          acknowledge(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    bool Valid() const { return answer.Valid() && acknowledge.Valid(); }

    uint32_t Position() {
        std::lock_guard<std::mutex> hold(positionLock);
        return keyPosition;
    }

    platform::UniqueHandle answer;       // auto-reset: the position thread answers a waiting method
    platform::UniqueHandle acknowledge;  // manual-reset: the waiting method has seen the answer

    std::mutex positionLock;
    uint32_t keyPosition = kPositionNormal;  // under positionLock

    std::atomic<bool> requestFlag{false};      // a position query waits
    std::atomic<bool> waitingFlag{false};      // a WaitForKeylockChange waits
    std::atomic<bool> firmwareRequest{false};  // a firmware query waits
};

}  // namespace keylock
