// The POS keyboard's firmware as the wedge tests see it. Its driver (TallyraKbdDouble.sys, a kernel
// service of the Wine prefix) stands in for the keyboard class driver: "\\.\KBD" pointed at
// \Device\KeyboardClass0 takes the channel's typematic requests. The double reads each request,
// turns it back into the byte the keyboard would receive, and takes a mark (7F) followed by a byte
// as that command. It answers the firmware request (02) as the keyboard does: Alt, the keyboard
// type on the keypad, Alt; Alt, the firmware version, Alt; typed with SendInput.
//
//   kbdsim::KeyboardFirmwareDouble keyboard;          // installs and starts the driver if needed
//   ASSERT_TRUE(keyboard.Started()) << keyboard.Failure();
//   ... the code under test sends commands through wedge::KeyboardChannel ...
//   EXPECT_TRUE(keyboard.WaitForCommands(1, 10000));
//   EXPECT_EQ(keyboard.Commands(), std::vector<uint8_t>{0x60 | 0x02});
//
// Start the double before the code under test opens the channel: starting drops whatever the
// driver still held. One double at a time per prefix reads the driver (tests that use it hold
// RESOURCE_LOCK wine_keyboard); other processes may send meanwhile.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "services/wedge/channel/core/TypematicCode.h"
#include "tests/sim/keyboard/KeyTyper.h"
#include "tests/sim/keyboard/KeyboardDriverService.h"

namespace kbdsim {

struct FirmwareAnswer {
    bool answers = true;  // false: the keyboard stays silent
    uint32_t keyboardType = 5;
    uint32_t firmwareVersion = 15;
    DigitStyle digits = DigitStyle::kPressAndRelease;
    // Keys the user types after the request has arrived, before the answer.
    std::vector<TypedKey> userKeysFirst;
};

class KeyboardFirmwareDouble {
  public:
    explicit KeyboardFirmwareDouble(FirmwareAnswer answer = {},
                                    const std::wstring& driverFile = DriverFileBesideProgram());
    ~KeyboardFirmwareDouble();
    KeyboardFirmwareDouble(const KeyboardFirmwareDouble&) = delete;
    KeyboardFirmwareDouble& operator=(const KeyboardFirmwareDouble&) = delete;

    bool Started() const { return reader_.Created(); }
    // Why the double did not start.
    const std::string& Failure() const { return failure_; }

    void SetAnswer(FirmwareAnswer answer);
    // Keys typed each time `command` arrives (a keylock position, say); an empty list types nothing.
    // The firmware request keeps its own answer.
    void SetReaction(uint8_t command, std::vector<TypedKey> keys);

    // The commands received (a mark and its byte), oldest first.
    std::vector<uint8_t> Commands() const;
    // Every typematic request as the driver took it, oldest first (marks and commands, and pairs no
    // byte matches).
    std::vector<wedge::TypematicPair> Requests() const;
    // Requests that came without a mark before them: real typematic settings, not commands.
    size_t StrayRequests() const;
    // Waits until at least `count` commands have arrived in all; false when `timeoutMs` passed.
    bool WaitForCommands(size_t count, DWORD timeoutMs) const;
    // Forgets what was received.
    void Clear();

    // The driver refuses the next `count` typematic requests with a device error.
    bool RefuseNext(uint32_t count);

  private:
    void Read(platform::WorkerThread& self);
    void Take(const wedge::TypematicPair& pair);
    static std::vector<TypedKey> AnswerKeys(const FirmwareAnswer& answer);

    std::string failure_;
    platform::UniqueHandle control_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    FirmwareAnswer answer_;
    std::map<uint8_t, std::vector<TypedKey>> reactions_;
    std::vector<uint8_t> commands_;
    std::vector<wedge::TypematicPair> requests_;
    size_t strays_ = 0;
    bool markSeen_ = false;

    platform::WorkerThread reader_;  // last: stopped before the members it uses go
};

}  // namespace kbdsim
