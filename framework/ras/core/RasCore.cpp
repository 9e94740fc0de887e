/*
 * Keeps one device's statistics and event-log state in a CRasBlock view of the shared bytes and
 * leaves platform work (the NT check, the module folder, profile writes and file input and output)
 * to an IRasHost. Initialise fills the block from the profile; CountOpen and CountClose bracket
 * each opener's use, and the last close in a file mode saves the report. DirectIO sends commands
 * 110 to 115 to the setters and getters, which check the block's mode and the usable counter
 * count, the smaller of the block's count and the names held here. Text arguments are cut at their
 * first zero byte before use.
 */
#include "framework/ras/core/RasCore.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "framework/ras/core/RasText.h"

using ras::RasStringArgument;

namespace {

// Text handed over as a C string ends at its first zero byte.
std::string UpToZero(const std::string& text) {
    // When there is no zero byte, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

}  // namespace

CKvRASCore::CKvRASCore(uint8_t* block, std::vector<std::string> names, std::string deviceName, IRasHost& host)
    : block_(block), names_(std::move(names)), deviceName_(std::move(deviceName)), host_(host) {
    // Names beyond 32 are dropped so every index taken from names_ fits the block's 32 counter
    // slots.
    if (names_.size() > static_cast<size_t>(CRasBlock::kMaxCounters)) names_.resize(CRasBlock::kMaxCounters);
}

void CKvRASCore::Initialise(const ras::RasProfile& profile) {
    // Clear zeroes the whole block, so the open count, user word, file name and counters all start
    // at 0.
    block_.Clear();
    // A profile limit of 0 or below is stored as 1, and the level is parsed against that stored
    // limit; off the NT family the level stays 0.
    const int32_t verboseLimit = std::max(profile.verboseLimit, 1);
    block_.SetVerboseLimit(verboseLimit);
    block_.SetLevel(host_.IsNT() ? ras::ParseEventLogText(profile.eventLog, verboseLimit) : 0);
    block_.SetCounterCount(static_cast<int32_t>(names_.size()));
    // With no counter names the mode stays 0 from Clear, so the statistics commands are refused
    // later.
    if (names_.empty()) return;

    const int32_t mode = ras::ParseStatisticsText(profile.statistics);
    block_.SetMode(mode);
    // ParseStatisticsText never returns 3, so the profile alone can only give file mode 2.
    if (mode != CRasBlock::kModeFile) return;
    // A missing StatFileName is treated as empty, which MakeStatFilePath turns into the default
    // RAS<device name>.LOG in the module folder.
    const std::optional<std::string> path = StatFilePath(profile.statFileName.value_or(std::string()));
    if (!path) return;  // no usable name: the first save falls back to the default name
    block_.SetFileName(*path);
    std::string report;
    if (host_.ReadStatFile(*path, report) != OPOS_SUCCESS) return;  // a missing file leaves the counters 0
    std::vector<uint32_t> counters(names_.size());
    // Cutting at the first zero byte keeps a trailing zero from breaking the 40-byte line-length
    // check.
    report = UpToZero(report);
    // On failure ParseCounterReport changes nothing, so the counters stay 0; a file naming only
    // some counters sets those and leaves the rest at 0.
    if (ras::ParseCounterReport(report.data(), report.size(), names_, counters.data()) != OPOS_SUCCESS)
        return;
    for (size_t i = 0; i < counters.size(); ++i) block_.SetCounter(static_cast<int32_t>(i), counters[i]);
}

void CKvRASCore::CountOpen() {
    // Another process may have left any value in the shared count: it saturates rather than wraps.
    const int32_t count = block_.OpenCount();
    block_.SetOpenCount(count < INT32_MAX ? count + 1 : count);
}

int32_t CKvRASCore::CountClose() {
    const int32_t count = block_.OpenCount();
    // The decrement saturates at INT32_MIN in the same way the increment saturates at INT32_MAX.
    const int32_t remaining = count > INT32_MIN ? count - 1 : count;
    block_.SetOpenCount(remaining);
    const int32_t mode = block_.Mode();
    // A count of 0 or below means the last opener is closing; the save's result is returned so the
    // caller sees a failed file write.
    if (remaining > 0 || CounterCount() == 0 ||
        (mode != CRasBlock::kModeFile && mode != CRasBlock::kModeRunTimeFile))
        return OPOS_SUCCESS;
    RasStringArgument none;
    return ReportCounters(0, none);
}

int32_t CKvRASCore::DirectIO(int32_t command, int32_t& data, RasStringArgument& string) {
    switch (command) {
        case ras::kSetEventLogLevel:
            return SetEventLogLevel(data);
        case ras::kGetEventLogLevel:
            return GetEventLogLevel(data);
        case ras::kSetStatisticsMode:
            return SetStatisticsMode(data, string);
        case ras::kGetStatisticsMode:
            return GetStatisticsMode(data, string);
        case ras::kUpdateCounters:
            return UpdateCounters(data, string);
        case ras::kReportCounters:
            return ReportCounters(data, string);
        default:
            return OPOS_E_ILLEGAL;
    }
}

int32_t CKvRASCore::SetEventLogLevel(int32_t data) {
    const uint32_t bits = static_cast<uint32_t>(data);
    // Masking bit 31 leaves a level that is never negative; data 0x80000003 means level 3, also
    // stored in the profile. The 64-bit comparison cannot overflow when the limit is INT32_MAX;
    // with limit 2 the highest level allowed is 3 ("Verbose2").
    const int32_t level = static_cast<int32_t>(bits & ~ras::kStoreInProfile);
    if (!host_.IsNT() || static_cast<int64_t>(level) > static_cast<int64_t>(block_.VerboseLimit()) + 1)
        return OPOS_E_ILLEGAL;
    // The profile is written before the block, so a failed profile write leaves the running level
    // unchanged.
    if (bits & ras::kStoreInProfile) {
        const int32_t stored = host_.StoreProfile({{"EventLog", ras::EventLogText(level)}});
        if (stored != OPOS_SUCCESS) return stored;
    }
    block_.SetLevel(level);
    return OPOS_SUCCESS;
}

int32_t CKvRASCore::GetEventLogLevel(int32_t& data) const {
    data = block_.Level();
    return OPOS_SUCCESS;
}

int32_t CKvRASCore::SetStatisticsMode(int32_t data, RasStringArgument& string) {
    const uint32_t bits = static_cast<uint32_t>(data);
    const int32_t mode = static_cast<int32_t>(bits & ~ras::kStoreInProfile);
    if (mode > CRasBlock::kModeRunTimeFile || CounterCount() == 0) return OPOS_E_ILLEGAL;

    // A file must be resolved for run-time mode, or for file mode when the block holds no name
    // yet; file mode with a name already set keeps it and leaves path empty.
    const bool resolve =
        mode == CRasBlock::kModeRunTimeFile || (mode == CRasBlock::kModeFile && block_.FileName().empty());
    std::string name;
    std::optional<std::string> path;
    if (resolve) {
        if (mode == CRasBlock::kModeRunTimeFile) {
            // An empty text, or one of only ':' and '\', counts as no name and resolves to the
            // default path.
            if (!string.given) return OPOS_E_ILLEGAL;
            name = UpToZero(string.text.value_or(std::string()));
        }
        path = StatFilePath(name);
        if (!path) return OPOS_E_ILLEGAL;
        // The file is checked before the profile or block changes, so an unusable path leaves both
        // as they were.
        const int32_t checked = host_.CheckStatFile(*path);
        if (checked != OPOS_SUCCESS) return checked;
    }
    // named is true only for a run-time name the caller actually gave; for other modes name stays
    // empty.
    const bool named = ras::GetPathKind(name) != -1;

    if (bits & ras::kStoreInProfile) {
        std::vector<std::pair<std::string, std::string>> values{{"Statistics", ras::StatisticsText(mode)}};
        if (mode == CRasBlock::kModeRunTimeFile)
            values.emplace_back("StatFileName", named ? *path : std::string());
        const int32_t stored = host_.StoreProfile(values);
        if (stored != OPOS_SUCCESS) return stored;
    }

    // A run-time name that went into the profile, or no name at all, is an ordinary file setting.
    const bool ordinaryFile = bits == (ras::kStoreInProfile | CRasBlock::kModeRunTimeFile) ||
                              (mode == CRasBlock::kModeRunTimeFile && !named);
    // Data 0x80000003 with "a.txt" stores "File" and that path in the profile and sets mode 2;
    // data 3 with "a.txt" sets mode 3 and the module folder's a.txt; data 3 with an empty text
    // sets mode 2 with the default file.
    block_.SetMode(ordinaryFile ? CRasBlock::kModeFile : mode);
    // Without a resolved path the block keeps its current file name.
    if (path) block_.SetFileName(*path);
    return OPOS_SUCCESS;
}

int32_t CKvRASCore::GetStatisticsMode(int32_t& data, RasStringArgument& string) {
    const int32_t mode = block_.Mode();
    data = mode;
    if (mode != CRasBlock::kModeFile && mode != CRasBlock::kModeRunTimeFile) return OPOS_SUCCESS;
    if (!string.given) return OPOS_E_ILLEGAL;
    // In file modes BlockFileName may store the default name into the block before it is handed
    // back.
    const std::optional<std::string> name = BlockFileName();
    if (!name) return OPOS_E_ILLEGAL;
    string.answer = *name;
    return OPOS_SUCCESS;
}

int32_t CKvRASCore::UpdateCounters(int32_t type, RasStringArgument& string) {
    const int32_t mode = block_.Mode();
    // Type 0 resets every counter to 0, type 1 loads the report text itself and type 2 loads the
    // report from the file named by the text.
    if (type < 0 || type > 2 || CounterCount() == 0 || mode == CRasBlock::kModeOff ||
        (type != 0 && !string.given))
        return OPOS_E_ILLEGAL;

    const size_t count = static_cast<size_t>(CounterCount());
    std::vector<uint32_t> counters(count, 0);
    if (type != 0) {
        const std::string text = UpToZero(string.text.value_or(std::string()));
        if (text.empty()) return OPOS_E_ILLEGAL;
        std::string report = text;
        if (type == 2) {
            // The type 2 text goes to ReadStatFile as given, without MakeStatFilePath's
            // module-folder prefix or length check.
            const int32_t read = host_.ReadStatFile(text, report);
            if (read != OPOS_SUCCESS) return read;
            report = UpToZero(report);
        }
        // Starting from the current values lets a report naming only some counters update those
        // and keep the rest; names are cut to count so lines for counters beyond the block's count
        // are refused.
        for (size_t i = 0; i < count; ++i) counters[i] = block_.Counter(static_cast<int32_t>(i));
        const std::vector<std::string> names(names_.begin(),
                                             names_.begin() + static_cast<std::ptrdiff_t>(count));
        const int32_t parsed = ras::ParseCounterReport(report.data(), report.size(), names, counters.data());
        if (parsed != OPOS_SUCCESS) return parsed;
    }
    // The block is written only after a successful parse, so a bad report changes no counter.
    for (size_t i = 0; i < count; ++i) block_.SetCounter(static_cast<int32_t>(i), counters[i]);

    // In the file modes each update is saved at once, and a failed save is returned although the
    // block already holds the new values.
    if (mode == CRasBlock::kModeFile || mode == CRasBlock::kModeRunTimeFile) {
        RasStringArgument none;
        return ReportCounters(0, none);
    }
    return OPOS_SUCCESS;
}

int32_t CKvRASCore::ReportCounters(int32_t type, RasStringArgument& string) {
    const int32_t mode = block_.Mode();
    // Type 0 writes to the block's file, so it is refused in memory mode; types 1 and 2 need a
    // string argument.
    if (type < 0 || type > 2 || CounterCount() == 0 || mode == CRasBlock::kModeOff ||
        (type == 0 && mode == CRasBlock::kModeMemory) || (type != 0 && !string.given))
        return OPOS_E_ILLEGAL;

    const size_t count = static_cast<size_t>(CounterCount());
    std::vector<uint32_t> counters(count);
    for (size_t i = 0; i < count; ++i) counters[i] = block_.Counter(static_cast<int32_t>(i));
    // The report is count lines of 40 bytes, e.g. 200 bytes for 5 counters.
    const std::string report = ras::BuildCounterReport(names_, counters.data(), count);

    switch (type) {
        case 1:
            string.answer = report;
            return OPOS_SUCCESS;
        case 2: {
            // As in UpdateCounters, the type 2 path is used as given.
            const std::string path = UpToZero(string.text.value_or(std::string()));
            if (path.empty()) return OPOS_E_ILLEGAL;
            return host_.WriteStatFile(path, report);
        }
        default: {
            const std::optional<std::string> path = BlockFileName();
            if (!path) return OPOS_E_ILLEGAL;
            return host_.WriteStatFile(*path, report);
        }
    }
}

int32_t CKvRASCore::AddCounter(int32_t index, int32_t amount) {
    if (index < 0 || index >= CounterCount()) return OPOS_E_ILLEGAL;
    // Counters are unsigned 32-bit and wrap, as they do on the device side.
    block_.SetCounter(index, block_.Counter(index) + static_cast<uint32_t>(amount));
    return OPOS_SUCCESS;
}

int32_t CKvRASCore::SetCounter(int32_t index, uint32_t value) {
    if (index < 0 || index >= CounterCount()) return OPOS_E_ILLEGAL;
    block_.SetCounter(index, value);
    return OPOS_SUCCESS;
}

std::optional<uint32_t> CKvRASCore::GetCounter(int32_t index) const {
    if (index < 0 || index >= CounterCount()) return std::nullopt;
    return block_.Counter(index);
}

int32_t CKvRASCore::CounterCount() const {
    // The block's count may have been set by another process, and names_ bounds the names this
    // process holds.
    return std::min(block_.CounterCount(), static_cast<int32_t>(names_.size()));
}

std::optional<std::string> CKvRASCore::StatFilePath(const std::string& name) const {
    // Paths are limited to 271 bytes so they always fit the block's file-name field and
    // SetFileName cannot refuse them.
    return ras::MakeStatFilePath(name, deviceName_, host_.ModuleDirectory(), CRasBlock::kMaxFileNameLength);
}

std::optional<std::string> CKvRASCore::BlockFileName() {
    std::string name = block_.FileName();
    // A name already in the block is returned as stored, without resolving it again.
    if (!name.empty()) return name;
    const std::optional<std::string> path = StatFilePath(std::string());
    if (path) block_.SetFileName(*path);
    return path;
}
