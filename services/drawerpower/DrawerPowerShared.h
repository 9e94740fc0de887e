// What the cash drawer and power supply unit classes share: the board link each carries with its
// profile values, event-log entries with the insertion string in the system's language, and the
// statistics thread that one instance per device on the machine runs as the watcher.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/ProfileSource.h"
#include "framework/ras/KvRAS.h"
#include "framework/service/ServiceObject.h"
#include "platform/win32/WorkerThread.h"
#include "services/drawerpower/BoardLink.h"
#include "services/drawerpower/core/EventTexts.h"

namespace drawerpower {

// The link's values from the device key (with their rules) and the board key's execute mode.
BoardProfile ReadBoardProfile(const ProfileSource& key);

// An event-log entry through the statistics object; insertion is the English text of the step (or
// null), replaced by its Japanese form when the ANSI code page is 932.
void ReportBoardEvent(CKvRAS& ras, long level, WORD type, DWORD eventId, const void* rawData, DWORD rawSize,
                      const char* english, const char* japaneseUtf8 = nullptr);

// The statistics thread of one drawer or power instance. The watcher counts: it runs `onWork` each
// time `work` is set (the thread resets it first). Every other instance waits on its kind's wakeup
// and takes the watcher role when the watcher has left, so each board event counts once on the
// machine whichever instances are open.
class StatisticsWatcher {
  public:
    struct Events {
        HANDLE wakeup;       // "Tallyra DRW/PWR RAS Update Thread Wakeup" of its kind
        HANDLE otherWakeup;  // the other kind's, set too when a watcher leaves
        HANDLE work;         // the drawer's open event, or the power change event
    };
    using Work = std::function<void()>;

    StatisticsWatcher(BoardShared& shared, Watcher which, Events events, Work onWork, Work onLeave);
    ~StatisticsWatcher();
    StatisticsWatcher(const StatisticsWatcher&) = delete;
    StatisticsWatcher& operator=(const StatisticsWatcher&) = delete;

    // Takes the watcher role if it is free and starts the thread; false when the thread cannot be
    // made (the role is given back).
    bool Start();
    // Ends the thread (onLeave runs on it when this instance is the watcher), gives the role up and
    // wakes every other statistics thread so that one of them takes it.
    void Stop();
    bool IsWatcher() const { return watcher_; }

  private:
    void Run(platform::WorkerThread& self);

    BoardShared& shared_;
    const Watcher which_;
    const Events events_;
    const Work onWork_;
    const Work onLeave_;
    std::atomic<bool> watcher_{false};
    platform::WorkerThread thread_;
};

// The rules both classes keep: their window gets ControlObjectVersion, SODirectIO, SOStatusUpdate
// and SOProcessID (mask 101), and their event thread delivers DirectIO and status update events only.
ServiceTraits BoardServiceTraits(const char* profileClass, int32_t version, const char* description);

// The base of the two device classes: the board link, opened at OpenService and closed at Close,
// and the link's calls into the object (trace and event log). The status steps stay the class's.
class CBoardServiceObject : public CServiceObject, protected BoardLinkHost {
  protected:
    CBoardServiceObject(const ServiceTraits& traits, ServiceEnvironment environment);

    // OpenService: the link's values from the device key, and the base's basics from them.
    void ReadBoardBasics(const ProfileSource& key, const char* description, const char* name,
                         int32_t capPowerReporting);
    // OpenService: the link (its named objects, input thread and port ownership). 0 or 111; on
    // success `watched` holds "Shared CashDrawer Watched" from before the election, for the
    // start-up or configuration that follows.
    long OpenLink(BoardInstanceKind kind, uint8_t drawer, NamedLock& watched);
    long StartStatistics(Watcher which, StatisticsWatcher::Events events, StatisticsWatcher::Work onWork,
                         StatisticsWatcher::Work onLeave);
    // Close: the statistics thread ends, then the link leaves the port to another instance.
    void CloseLink();
    // The statistics block of the device: its label and counters, under the library's event source.
    static StatisticsSpec BoardStatistics(const EventText& label, std::vector<std::string> counters);

    void Report(long level, WORD type, DWORD eventId, const EventText& step, const void* rawData = nullptr,
                DWORD rawSize = 0);
    // A command that failed gets one reset (when the profile allows resets) and one more try; a
    // 114 leaves the link's extended code in ResultCodeExtended.
    long SendWithReset(const std::function<long()>& send);
    long Send(const BoardCommand& command);

    long EnableDevice(bool /*enable*/, bool /*onWorker*/) override { return OPOS_SUCCESS; }
    int32_t CheckHealthInternal() override;

    // From OpenService to Close.
    BoardProfile board_;
    std::unique_ptr<BoardLink> link_;
    std::unique_ptr<StatisticsWatcher> statistics_;

  private:
    // BoardLinkHost, from the link's threads and the object's own.
    void ReportEvent(long level, WORD type, DWORD eventId, const void* rawData, DWORD rawSize,
                     const char* insertion) override;
    void Trace(const char* tag, int count, long value1, long value2) override;
    void TraceBytes(const char* tag, const uint8_t* bytes, int length) override;
};

}  // namespace drawerpower
