// A power-fail event of a test's own in place of the machine-wide one: the service object under test
// gets its own handle to it (as it would to the named event), and the test sets and resets it.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/win32/Handles.h"

namespace harness {

class PrivatePowerFail {
  public:
    PrivatePowerFail() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    // For ServiceEnvironment::powerFailEvent; valid as long as this object.
    std::function<platform::UniqueHandle()> Factory() const {
        const HANDLE event = event_.Get();
        return [event] {
            HANDLE copy = nullptr;
            ::DuplicateHandle(::GetCurrentProcess(), event, ::GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
            return platform::UniqueHandle(copy);
        };
    }
    void Set() const { ::SetEvent(event_.Get()); }
    void Reset() const { ::ResetEvent(event_.Get()); }

  private:
    platform::UniqueHandle event_;
};

}  // namespace harness
