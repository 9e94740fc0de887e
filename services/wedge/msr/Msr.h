// CMSR: the OPOS service object of the magnetic stripe reader built into the terminal's keyboard.
// The reader types each swipe as keyboard input; the global keyboard hook (MsrHook) takes those keys
// out of the input into the shared section, the receive thread hands each finished block to the
// track parser, and the event thread delivers the data and error events. The reader is switched on
// and off, and asked for the keyboard's firmware, through the keyboard command channel.
//
// Threads: the control object's thread runs every method; the hook thread (Claim to Release) only
// pumps for the hook; the receive thread (Claim to Release) parses blocks and queues records; the
// event thread (OpenService to Close) delivers them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/WorkerThread.h"
#include "services/wedge/channel/KeyboardChannel.h"
#include "services/wedge/msr/MsrHook.h"
#include "services/wedge/msr/core/ReaderProperties.h"
#include "services/wedge/msr/core/MsrProfile.h"
#include "services/wedge/msr/core/SwipeEvents.h"

extern const CLSID CLSID_MSR;

class CMSR final : public platform::DispatchObject<CMSR>, public CServiceObject {
  public:
    static constexpr long kServiceObjectVersion = 1003009;

    static const platform::DispatchTable<CMSR>& Dispatch();

    CMSR();
    explicit CMSR(ServiceEnvironment environment);
    ~CMSR() override;

  private:
    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    long OnOpened() override;
    void OnClosing() override;
    std::string ClaimMutexName() const override;
    long OpenLine() override;
    void CloseLine() override;
    long EnableDevice(bool enable, bool onWorker) override;
    int32_t CheckHealthInternal() override;
    std::optional<long> GetNumber(long index) override;
    std::optional<std::string> GetString(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    void Deliver(CEventRecord& record) override;

    // Claim's steps past the claim mutex.
    long ResolveFirmware();
    std::optional<wedge::KeyboardFirmware> AskKeyboard();
    long SendCommand(uint8_t command);
    uint8_t EnableByte() const;
    long SetTracksToRead(long value);

    // On the receive thread: one block from the hook.
    void ReceiveBlocks(platform::WorkerThread& self);
    void ParseTrackBlock(const uint8_t* block, size_t size);

    void LogEvent(long level, WORD type, DWORD eventId, uint32_t data);

    // From OpenService to Close.
    msr::MsrProfile profile_;
    std::unique_ptr<wedge::KeyboardChannel> channel_;
    std::unique_ptr<wedge::CommandMutex> commandMutex_;
    std::unique_ptr<wedge::FirmwareBlockMapping> firmwareBlock_;
    platform::UniqueHandle detect_;  // set by the receive thread when the firmware answer is in
    // Held by a receive thread while it takes a block: with two claimants (two device names, in one
    // process or two) each block goes to one of them.
    platform::UniqueHandle blockTaker_;

    // From Claim to Release.
    msr::HookThread hook_;
    platform::WorkerThread receiver_;

    // The properties of this class, read by the event and receive threads as well, and what the
    // last delivered swipe shows.
    msr::ReaderProperties properties_{msr::kKeyboardFieldScan};
};
