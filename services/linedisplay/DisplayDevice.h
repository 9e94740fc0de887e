// The line display between Claim and Release, and the display model it shows: its line (a serial
// line of its own, or one the owner gives it, as the remote keyboard unit's displays do), the
// frame writer, the display engine under the windows lock, the command queue and the worker threads
// that execute commands (output), remove covered windows (cleanup), and step marquees, refresh the
// display and follow the power-fail event (marquee and power). The COM class above it checks state
// and arguments and answers the application.
//
// The marquee and power thread sleeps until its next round has work: a marquee step falling due,
// the power recovery, the power-fail event, or a change to the model, which every call through
// WithEngine and every executed command announces by its wake event.
//
// Locks: the windows lock guards the engine (windows, planes, descriptors) and is held while rows
// are sent; the command queue has its own. A worker never writes ResultCodeExtended: the status of
// a background exchange stays in the writer.
#pragma once

// The engine before <windows.h>, whose CreateWindow macro would rename one of its members.
#include "services/linedisplay/core/DisplayEngine.h"
// clang-format off
#include <windows.h>
// clang-format on
#undef CreateWindow

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "services/linedisplay/SerialFrameLine.h"
#include "services/linedisplay/core/CommandQueue.h"
#include "services/linedisplay/core/FrameWriter.h"
#include "services/linedisplay/core/PowerMonitor.h"

namespace linedisplay {

class DisplayDevice {
  public:
    // Called by the marquee and power thread at the start of each round, with whether the power-fail
    // event ended its wait; answers what the round must do and when the event needs another look
    // (the owner keeps the power properties and queues the status updates).
    using PowerWait = std::function<PowerMonitor::Round(bool signalled)>;
    // Trace of each executed command (type, window).
    using CommandTrace = std::function<void(const DisplayCommand& command)>;

    struct Settings {
        DisplayConfig display;
        LineSettings line;
        bool responseMode = false;
        uint32_t marqueeRefreshIntervalMs = 10;
        // The frame sequence counter of the service object, which outlives every device it makes;
        // null gives the device one of its own.
        std::shared_ptr<SequenceCounter> frameSequence;
        // Held by each worker thread for its life (a COM apartment and the thread's port-server
        // client, say); null: nothing.
        std::function<std::shared_ptr<void>()> threadScope;
        // Asked at each marquee round: false lets the marquees wait a round (the line is behind).
        std::function<bool()> marqueeStepsAllowed;
        // Asked before a command is queued: true when the line has gone for good (the port server
        // that served it ended), so that the command is refused instead of lost. Null: never.
        std::function<bool()> lineGone;
    };

    // powerFailEvent: the machine-wide event (not owned; may be null).
    DisplayDevice(const Settings& settings, platform::SerialPortFactory serialPorts, HANDLE powerFailEvent,
                  const platform::Clock& clock);
    // On a line of the owner's, which outlives the device; powerEvents: the events that mean the
    // display cannot be reached while set (not owned).
    DisplayDevice(const Settings& settings, FrameLine& line, std::vector<HANDLE> powerEvents,
                  const platform::Clock& clock);
    ~DisplayDevice();
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    // ---- Claim and Release (the serial line; nothing on the owner's line) ----
    int32_t OpenLine();
    void CloseLine();
    bool CtsOn() { return serialLine_ && serialLine_->CtsOn(); }
    void SetWriteTrace(SerialFrameLine::WriteTrace trace) {
        if (serialLine_) serialLine_->SetWriteTrace(std::move(trace));
    }
    void RestoreLineSettings() {
        if (serialLine_) serialLine_->RestoreSettings();
    }
    // Starts the output and cleanup threads and, with MaxWindows, the marquee and power thread: false
    // (none left running) when one cannot be made.
    bool StartThreads(PowerWait powerWait, CommandTrace trace);
    void StopThreads();

    // ---- commands ----
    // Queues a command and wakes the output thread: 0, or 111 when it cannot be queued or the line
    // has gone.
    int32_t Queue(DisplayCommand command);
    bool Busy() const { return queue_.Busy(); }
    void WaitIdle() const { queue_.WaitIdle(); }
    void Purge() { queue_.Purge(); }
    // Drops the queue and runs a DirectIO command on the caller's thread: the exchange's answer (0,
    // 107 or 111) and the display's status byte.
    Exchange ExecuteDirectIO(const DisplayCommand& command);
    // Queues the descriptor frames again when there are descriptors.
    void RequestRefresh();

    // ---- the model ----
    // Runs `action` on the engine under the windows lock, then wakes the marquee and power thread,
    // since the action may have started a marquee, changed its waits or changed what is shown.
    template <class Action>
    auto WithEngine(Action action) {
        const WakeMarqueeOnExit wake(*this);  // after the lock is given up
        std::lock_guard<std::mutex> lock(windowsLock_);
        return action(engine_);
    }
    // Wakes the cleanup thread.
    void RequestCleanup();
    // DeviceBrightness 0 (blank and settle) or 100 (every row and the descriptors again).
    void ApplyBrightness();
    // The device-information text, "N/A" without an answer (CheckHealth).
    // Under the windows lock, like every other frame, so that no other thread's frame comes between
    // the request and its reply.
    DeviceInformation ReadDeviceInformation() {
        std::lock_guard<std::mutex> lock(windowsLock_);
        return writer_.ReadDeviceInformation();
    }
    void SetResponseMode(bool on);

    // One of the power events is set now.
    bool PowerFailSet() const;

    bool MarqueeThreads() const { return !settings_.display.immediateRefresh; }

  private:
    struct WakeMarqueeOnExit {
        explicit WakeMarqueeOnExit(DisplayDevice& device) : device(device) {}
        ~WakeMarqueeOnExit() { device.WakeMarqueeThread(); }
        DisplayDevice& device;
    };

    DisplayDevice(const Settings& settings, std::unique_ptr<SerialFrameLine> serialLine, FrameLine* line,
                  std::vector<HANDLE> powerEvents, const platform::Clock& clock);
    void WakeMarqueeThread();
    void Execute(DisplayCommand& command);
    void ExecuteText(DisplayCommand& command);
    Exchange ExecuteDirectIOLocked(const DisplayCommand& command);
    void OutputLoop(platform::WorkerThread& self);
    void CleanupLoop(platform::WorkerThread& self);
    void MarqueePowerLoop(platform::WorkerThread& self);

    Settings settings_;
    std::vector<HANDLE> powerEvents_;
    const platform::Clock& clock_;
    std::unique_ptr<SerialFrameLine> serialLine_;  // null on the owner's line
    FrameLine& line_;
    FrameWriter writer_;
    std::mutex windowsLock_;
    DisplayEngine engine_;
    CommandQueue queue_;
    platform::UniqueHandle outputWake_;   // auto-reset: a command was queued
    platform::UniqueHandle cleanupWake_;  // auto-reset: windows may be covered
    platform::UniqueHandle marqueeWake_;  // auto-reset: the model changed
    PowerWait powerWait_;
    CommandTrace commandTrace_;
    std::unique_ptr<platform::WorkerThread> output_;
    std::unique_ptr<platform::WorkerThread> cleanup_;
    std::unique_ptr<platform::WorkerThread> marqueePower_;
};

}  // namespace linedisplay
