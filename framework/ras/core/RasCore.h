// The statistics and event-log settings of one open device, over its shared block: the block's
// initialisation by the first opener, the statistics DirectIO commands 110 to 115, the counters and
// the save at the last close. The caller holds the device's named mutex around every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/ras/core/RasBlock.h"
#include "framework/ras/core/RasHost.h"

namespace ras {

constexpr int32_t kSetEventLogLevel = 110;
constexpr int32_t kGetEventLogLevel = 111;
constexpr int32_t kSetStatisticsMode = 112;
constexpr int32_t kGetStatisticsMode = 113;
constexpr int32_t kUpdateCounters = 114;
constexpr int32_t kReportCounters = 115;

// Bit 31 of *pData in 110 and 112: also store the setting in the profile.
constexpr uint32_t kStoreInProfile = 0x80000000u;

// The profile values the first opener reads (missing values as nullopt).
struct RasProfile {
    int32_t verboseLimit = 0;
    std::optional<std::string> eventLog;
    std::optional<std::string> statistics;
    std::optional<std::string> statFileName;
};

// The DirectIO string argument, decoded and encoded by the caller with the device's BinaryConversion.
struct RasStringArgument {
    bool given = false;                 // a string argument was passed at all
    std::optional<std::string> text;    // its decoded text; nullopt when nothing results
    std::optional<std::string> answer;  // set when the command hands a text back
};

}  // namespace ras

class CKvRASCore {
  public:
    // block: the device's 432 bytes; names: the device's counter names (at most 32 are used).
    CKvRASCore(uint8_t* block, std::vector<std::string> names, std::string deviceName, IRasHost& host);

    // Fills a block that this opener created (or its private copy) from the profile.
    void Initialise(const ras::RasProfile& profile);

    // The open count of every process; at the last close in file mode the counters are written to
    // the statistics file, whose result is answered.
    void CountOpen();
    int32_t CountClose();

    // Commands 110 to 115; others 106.
    int32_t DirectIO(int32_t command, int32_t& data, ras::RasStringArgument& string);

    int32_t SetEventLogLevel(int32_t data);
    int32_t GetEventLogLevel(int32_t& data) const;
    int32_t SetStatisticsMode(int32_t data, ras::RasStringArgument& string);
    int32_t GetStatisticsMode(int32_t& data, ras::RasStringArgument& string);
    int32_t UpdateCounters(int32_t type, ras::RasStringArgument& string);
    int32_t ReportCounters(int32_t type, ras::RasStringArgument& string);

    int32_t Level() const { return block_.Level(); }

    // Counter operations: 0, or 106 for an index outside the device's counters.
    int32_t AddCounter(int32_t index, int32_t amount);
    int32_t SetCounter(int32_t index, uint32_t value);
    std::optional<uint32_t> GetCounter(int32_t index) const;
    int32_t GetUserWord() const { return block_.UserWord(); }
    void SetUserWord(int32_t value) { block_.SetUserWord(value); }

  private:
    int32_t CounterCount() const;
    std::optional<std::string> StatFilePath(const std::string& name) const;
    // The block's file name; when it holds none the default name is stored first (nullopt: none).
    std::optional<std::string> BlockFileName();

    CRasBlock block_;
    std::vector<std::string> names_;
    std::string deviceName_;
    IRasHost& host_;
};
