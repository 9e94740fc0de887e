// The keyboard command channel of the wedge libraries (MSR, POS keyboard, keylock): how a command
// byte reaches the keyboard's firmware, the machine-wide lock of its senders, the machine-wide
// firmware block, the detection wait of firmware resolution (its order: core/FirmwareResolution.h)
// and the NumLock rule at open.
//
// On the NT family each command travels as two typematic requests to the keyboard class driver
// through "\\.\KBD"; on the 9x family the four bytes F3 7F F3 xx go straight to the keyboard
// controller's ports. Open picks the path from the running system.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "framework/events/core/TraceHook.h"
#include "platform/core/Clock.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"
#include "services/wedge/channel/core/FirmwareBlock.h"

namespace wedge {

struct ChannelSettings {
    // Every send is traced here: "PWrt" with the command byte, "pWrt" with the status and Win32
    // error. A copy is kept: close the channel before the trace channel is closed.
    CTraceChannel trace;
    // 9x only: the profile value CommandByte_Delay as read (-1 when missing), the pause after each
    // controller byte (ControllerPauseLoops). The POS keyboard does not pause: pauseAfterEachByte false.
    int32_t commandByteDelay = -1;
    bool pauseAfterEachByte = true;
};

enum class SendStatus {
    kSent,
    // The byte has no typematic pair on the NT family: nothing was sent, not even the mark.
    kNoPair,
    // The keyboard class driver refused a request; win32Error holds GetLastError().
    kDeviceError,
    // 9x: the keyboard controller never took a byte.
    kControllerTimeout,
};

struct SendResult {
    SendStatus status = SendStatus::kSent;
    DWORD win32Error = 0;  // with kDeviceError
    bool Sent() const { return status == SendStatus::kSent; }
};

// The open keyboard path. Destroying it closes "\\.\KBD" and removes the "KBD" definition when this
// channel made it.
class KeyboardChannel {
  public:
    virtual ~KeyboardChannel() = default;
    KeyboardChannel(const KeyboardChannel&) = delete;
    KeyboardChannel& operator=(const KeyboardChannel&) = delete;

    // nullptr when the keyboard path cannot be opened (OpenService then fails with 111).
    static std::unique_ptr<KeyboardChannel> Open(const ChannelSettings& settings);

    // Sends one command byte as F3 7F F3 xx, traced. The caller holds the CommandLock.
    SendResult Send(uint8_t command);

  protected:
    explicit KeyboardChannel(const CTraceChannel& trace) : trace_(trace) {}

  private:
    // The path's own way of getting the command to the keyboard.
    virtual SendResult Deliver(uint8_t command) = 0;

    CTraceChannel trace_;
};

// True on the NT family (the keyboard class driver path), false on the 9x family.
bool IsNtPlatform();

// Opened (or created) from OpenService to Close: "KeyboardCommandLibrary.DLL Process", which every
// sender holds around a command, machine-wide and across the wedge libraries.
class CommandMutex {
  public:
    CommandMutex();
    bool Valid() const { return mutex_.Valid(); }
    HANDLE Handle() const { return mutex_.Get(); }

  private:
    platform::UniqueHandle mutex_;
};

// Holds the CommandMutex for its scope (waits without time-out).
class CommandLock {
  public:
    explicit CommandLock(const CommandMutex& mutex) : hold_(mutex.Handle()) {}
    bool Held() const { return hold_.Held(); }

  private:
    platform::MutexHold hold_;
};

// The firmware block "Tallyra Keyboard FW Version" and its mutex "Shared Keylock FW Version". The
// process that creates the mapping zeroes it; a later opener leaves it as it is.
class FirmwareBlockMapping {
  public:
    // nullptr when the mutex, the mapping or its view cannot be made.
    static std::unique_ptr<FirmwareBlockMapping> Open();
    ~FirmwareBlockMapping();

    bool Created() const { return created_; }

    // The block's mutex held for a scope; Read and Write of a Hold do not lock again, so firmware
    // resolution keeps the block for all its steps.
    class Hold {
      public:
        explicit Hold(FirmwareBlockMapping& block) : block_(block), hold_(block.mutex_.Get()) {}
        bool Held() const { return hold_.Held(); }
        // All zero (unknown) when the mutex is not held.
        KeyboardFirmware Read() const;
        // Nothing written when the mutex is not held.
        void Write(const KeyboardFirmware& firmware);

      private:
        FirmwareBlockMapping& block_;
        platform::MutexHold hold_;
    };

    // One read or write under the mutex; Read gives nullopt when the mutex cannot be held.
    std::optional<KeyboardFirmware> Read();
    bool Write(const KeyboardFirmware& firmware);

  private:
    FirmwareBlockMapping() = default;

    platform::UniqueHandle mutex_;
    platform::UniqueHandle mapping_;
    platform::MappedView view_;
    bool created_ = false;
};

// Waits up to `timeoutMs` of `clock`'s time for `detectEvent`, letting this thread's keyboard input
// reach the keyboard hooks meanwhile (the firmware answer arrives as keys). Key messages the hooks
// leave are dispatched to the application's windows in order, never dropped. True when the event
// was set.
bool WaitForDetection(HANDLE detectEvent, uint32_t timeoutMs, const platform::Clock& clock);

// The NumLock rule at OpenService: on the 9x family NumLock's toggle is set in the keyboard state;
// on the NT family, when NumLock is off and `ignoreNumlock` is false, one NumLock press and release
// is synthesised.
void ApplyNumLockRule(bool ignoreNumlock);

}  // namespace wedge
