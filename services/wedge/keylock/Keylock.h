// CKeylock: the OPOS service object of the POS keyboard's keylock. The keylock is shared: every
// application may open it, none claims it. The keyboard reports the key position as key events that
// the library's hook catches into its shared section; each instance's position thread carries the
// position into KeyPosition and queues a StatusUpdate for every change while enabled.
// WaitForKeylockChange waits for a position, GetKeyPosition asks the keyboard, DirectIO 1 reads the
// keyboard's firmware version and DirectIO 2 to 16 pass the keyboard's keylock commands on.
//
// Threads: the control object's thread runs every method (the waits block it); the position thread
// (OpenService to Close) answers them and owns the hook when this instance does; the event thread
// delivers the status updates.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"
#include "services/wedge/channel/KeyboardChannel.h"
#include "services/wedge/channel/core/FirmwareResolution.h"
#include "services/wedge/keylock/KeylockMachineObjects.h"
#include "services/wedge/keylock/KeylockSignals.h"
#include "services/wedge/keylock/PositionThread.h"

extern const CLSID CLSID_Keylock;

class CKeylock final : public platform::DispatchObject<CKeylock>, public CServiceObject {
  public:
    static constexpr long kServiceObjectVersion = 1003006;
    static constexpr long kKeyPosition = 4001;
    static constexpr long kPositionCount = 4002;

    // Opens the keyboard path; tests hand in a keyboard of their own.
    using ChannelFactory = std::function<std::unique_ptr<wedge::KeyboardChannel>(const wedge::ChannelSettings&)>;

    static const platform::DispatchTable<CKeylock>& Dispatch();

    CKeylock();
    CKeylock(ServiceEnvironment environment, ChannelFactory channels);
    ~CKeylock() override;

    long WaitForKeylockChange(long keyPosition, long timeout);

  private:
    struct Profile {
        uint32_t peekIntervalMs = 300;
        int32_t detectTimeout = 0;  // as read
        bool ignoreNumlock = false;
        int32_t commandByteDelay = -1;
        wedge::ProfileFirmware firmware;
    };

    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    long OnOpened() override;
    void OnClosing() override;
    long EnableDevice(bool enable, bool onWorker) override;
    int32_t CheckHealthInternal() override;
    std::optional<long> GetNumber(long index) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;

    // Asks the keyboard for the position and waits for the position thread's answer; the stored
    // KeyPosition afterwards (the old one when the keyboard did not answer).
    uint32_t GetKeyPosition();
    // Sends keylock command n (1..16) while the caller holds the command lock: 0, 106 for another n,
    // 111 when the keyboard path failed.
    long SendKeyboardCommand(int32_t n);
    long FirmwareVersion(long* data);
    // The firmware request under the command lock, waiting for the keyboard's answer.
    std::optional<wedge::KeyboardFirmware> AskKeyboardFirmware();
    bool LowLevelHook() const;

    const ChannelFactory channels_;
    Profile profile_;

    // From OpenService to Close.
    std::unique_ptr<wedge::KeyboardChannel> channel_;
    std::unique_ptr<wedge::CommandMutex> commandMutex_;
    std::unique_ptr<wedge::FirmwareBlockMapping> firmwareBlock_;
    std::unique_ptr<keylock::KeylockMachineObjects> objects_;
    std::unique_ptr<keylock::KeylockSignals> signals_;
    std::unique_ptr<keylock::PositionThread> position_;
    bool commandLockFailed_ = false;  // the last firmware request could not take the command lock
};
