// The statistics block and its commands, driven by an operation sequence while "another process"
// overwrites any bytes of the shared block between the operations. Every read of the block stays in
// range, the open count saturates instead of wrapping, commands answer only result codes they may
// answer, settings they accept are what the block reads back, counters change by what was added,
// and a report handed out loads back into the same counters.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/ras/core/RasBlock.h"
#include "framework/ras/core/RasCore.h"
#include "framework/ras/core/RasText.h"
#include "tests/fuzz/framework/FuzzCheck.h"
#include "tests/fuzz/framework/RasFuzzInput.h"

namespace {

// Profile and statistics files in memory; each call answers what the input chose.
class MemoryHost final : public IRasHost {
  public:
    // The host keeps a reference to the session's provider, so every host answer takes its bytes
    // from the same stream as the steps, in call order, and the provider must outlive the host.
    explicit MemoryHost(FuzzedDataProvider& input) : input_(input) {}

    bool IsNT() const override { return nt; }
    std::string ModuleDirectory() const override { return directory; }
    // Each name must be non-empty before the answer is picked; the values themselves are never
    // kept, so a later read finds only what `files` already holds.
    int32_t StoreProfile(const std::vector<std::pair<std::string, std::string>>& values) override {
        for (const auto& value : values) Require(!value.first.empty(), "a profile value has a name");
        return Answer();
    }
    // Only the path's length is checked here; no entry in `files` is looked up or created.
    int32_t CheckStatFile(const std::string& path) override {
        CheckPath(path);
        return Answer();
    }
    // The picked answer is consulted before the map, so a failure can be reported even for a
    // stored path, and `contents` is left as it was unless the result is success.
    int32_t ReadStatFile(const std::string& path, std::string& contents) override {
        // DirectIO 114 reads a file the application names, of any length.
        Require(!path.empty(), "a statistics file has a name");
        const int32_t answer = Answer();
        if (answer != OPOS_SUCCESS) return answer;
        const auto found = files.find(path);
        if (found == files.end()) return OPOS_E_NOEXIST;
        contents = found->second;
        return OPOS_SUCCESS;
    }
    // The shape of the bytes is required before any answer is picked, so a malformed save aborts
    // even when the host would have failed it; three counters must give exactly 3 *
    // kReportLineLength bytes. The map is updated only on success.
    int32_t WriteStatFile(const std::string& path, std::string_view bytes) override {
        Require(!path.empty(), "a statistics file has a name");
        Require(bytes.size() % ras::kReportLineLength == 0 &&
                    bytes.size() <= ras::kReportLineLength * CRasBlock::kMaxCounters,
                "a saved report is whole lines, at most one per counter");
        const int32_t answer = Answer();
        if (answer == OPOS_SUCCESS) files[path] = std::string(bytes);
        return answer;
    }

    // Public so the session can pick the platform family and folder before the core is built;
    // Initialise then requires level 0 whenever `nt` is false.
    bool nt = true;
    std::string directory = "C:\\Lib\\";
    // Path to contents, filled by step 8 with any path and by successful writes, and read back by
    // ReadStatFile.
    std::map<std::string, std::string> files;

  private:
    static void CheckPath(const std::string& path) {
        Require(!path.empty() && path.size() <= CRasBlock::kMaxFileNameLength, "a statistics path fits the block");
    }
    // Three of the six entries are success, so a fuzzed pick succeeds half the time; once the
    // input runs out the pick falls on the first entry, so an exhausted host always succeeds.
    int32_t Answer() {
        return input_.PickValueInArray<int32_t>({OPOS_SUCCESS, OPOS_SUCCESS, OPOS_SUCCESS, OPOS_E_NOEXIST,
                                                 OPOS_E_FAILURE, OPOS_E_ILLEGAL});
    }
    FuzzedDataProvider& input_;
};

// Exactly the four codes the host can answer; any other value from the core aborts the run.
bool IsResultCode(int32_t result) {
    return result == OPOS_SUCCESS || result == OPOS_E_ILLEGAL || result == OPOS_E_NOEXIST || result == OPOS_E_FAILURE;
}

// Whatever another process left there, the block's readers answer in range.
void CheckBlockReads(const CRasBlock& block) {
    // These run after every step, including raw overwrites, so each reader must clamp or repair
    // whatever bytes it finds rather than trust them.
    Require(block.Level() >= 0, "the level reads as 0 or more");
    Require(block.Mode() >= CRasBlock::kModeOff && block.Mode() <= CRasBlock::kModeRunTimeFile,
            "the mode reads as 0 to 3");
    Require(block.VerboseLimit() >= 1, "the verbose limit reads as 1 or more");
    Require(block.CounterCount() >= 0 && block.CounterCount() <= CRasBlock::kMaxCounters,
            "the counter count reads as 0 to 32");
    // The name must end at its first zero byte or at the field's end, whichever comes first, and
    // never contain a zero.
    const std::string name = block.FileName();
    Require(name.size() <= CRasBlock::kMaxFileNameLength && name.find('\0') == std::string::npos,
            "the file name stops at its zero or its field");
}

// Drives one core and one block view over the same shared bytes, so an overwrite is seen by both.
// Each step consumes its choices from the input, and the block's readers are rechecked after every
// one.
class Session {
  public:
    Session(FuzzedDataProvider& input, std::array<uint8_t, CRasBlock::kSize>& bytes)
        : input_(input), bytes_(bytes), host_(input), block_(bytes.data()) {
        // Up to two more names than the block can hold are passed, so the core must cope with a
        // surplus of names.
        std::vector<std::string> names(input.ConsumeIntegralInRange<size_t>(0, CRasBlock::kMaxCounters + 2));
        for (size_t i = 0; i < names.size(); ++i) {
            names[i] = "Counter" + std::to_string(i);
            // Pads with blanks, or cuts, each name to the fixed counter-name width, e.g.
            // "Counter3" followed by blanks.
            names[i].resize(ras::kCounterNameLength, ' ');
        }
        // For example, kMaxCounters + 2 names give nameCount_ = kMaxCounters, which is the count
        // Initialise must put in the block.
        nameCount_ = std::min<size_t>(names.size(), CRasBlock::kMaxCounters);
        host_.nt = input.ConsumeBool();
        // Up to 300 characters, so a folder can be longer than the block's file-name field and
        // push built paths past it.
        if (input.ConsumeBool()) host_.directory = input.ConsumeRandomLengthString(300);
        core_.emplace(bytes.data(), std::move(names), input.ConsumeRandomLengthString(16), host_);
    }

    // Each step picks one of ten actions; an exhausted input picks 0, but the caller's loop stops
    // before that matters.
    void Step() {
        switch (input_.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                Overwrite();
                break;
            case 1:
                Initialise();
                break;
            case 2:
                CountOpen();
                break;
            case 3:
                CountClose();
                break;
            case 4:
                Command();
                break;
            case 5:
                AddCounter();
                break;
            case 6:
                ReportAndLoadBack();
                break;
            case 7:
                SetFileName();
                break;
            case 8:
                // Plants a file at any path, so a named read can find contents the core never
                // wrote.
                host_.files[input_.ConsumeRandomLengthString(40)] = input_.ConsumeRandomLengthString(200);
                break;
            default:
                CheckCounters();
                break;
        }
        CheckBlockReads(block_);
    }

  private:
    // Another process writes into the shared block: a whole field, or any bytes anywhere.
    void Overwrite() {
        // Writes one whole little-endian 32-bit word below the file-name field, e.g. field 2
        // covers bytes 8 to 11, often with a value at or next to a limit.
        if (input_.ConsumeBool()) {
            const size_t field = input_.ConsumeIntegralInRange<size_t>(0, CRasBlock::kFileNameOffset / 4 - 1);
            const uint32_t value = static_cast<uint32_t>(EdgyLong(input_));
            for (size_t i = 0; i < 4; ++i) bytes_[4 * field + i] = static_cast<uint8_t>(value >> (8 * i));
            return;
        }
        // The length is capped at kSize - offset, so the copy stays inside the array; it may cover
        // the file-name field as well.
        const size_t offset = input_.ConsumeIntegralInRange<size_t>(0, CRasBlock::kSize - 1);
        const std::string bytes = input_.ConsumeRandomLengthString(CRasBlock::kSize - offset);
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    // After Initialise the block must read as closed, with the device's counter count and a
    // verbose limit of at least 1: a limit of -1 or INT32_MIN reads back as 1, while 33 stays 33.
    void Initialise() {
        ras::RasProfile profile;
        profile.verboseLimit = EdgyLong(input_);
        if (input_.ConsumeBool()) profile.eventLog = ProfileWord(input_);
        if (input_.ConsumeBool()) profile.statistics = ProfileWord(input_);
        if (input_.ConsumeBool()) profile.statFileName = input_.ConsumeRandomLengthString(40);
        core_->Initialise(profile);
        Require(block_.OpenCount() == 0, "a new block is closed");
        Require(block_.VerboseLimit() == std::max(profile.verboseLimit, 1), "the profile's verbose limit is kept");
        Require(block_.CounterCount() == static_cast<int32_t>(nameCount_), "the block counts the device's counters");
        Require(host_.nt || block_.Level() == 0, "no event log off the NT family");
    }

    // `before` may be any value an overwrite left behind: INT32_MAX must stay INT32_MAX, and -5
    // must become -4.
    void CountOpen() {
        const int32_t before = block_.OpenCount();
        core_->CountOpen();
        Require(block_.OpenCount() == (before == INT32_MAX ? before : before + 1), "an open counts, saturating");
    }

    // The close is held to a result code even when the count is already zero or negative;
    // INT32_MIN must stay put instead of wrapping.
    void CountClose() {
        const int32_t before = block_.OpenCount();
        Require(IsResultCode(core_->CountClose()), "a close answers a result code");
        Require(block_.OpenCount() == (before == INT32_MIN ? before : before - 1), "a close counts, saturating");
    }

    void Command() {
        // Commands 109, 116 and -1 sit outside the handled set, so refusals for unknown commands
        // are exercised too.
        const int32_t command = input_.PickValueInArray<int32_t>({110, 111, 112, 113, 114, 115, 109, 116, -1});
        // Either a small value, with the top bit sometimes set, or a value near a limit. An
        // accepted setting must read back with the top bit cleared, so INT32_MIN | 2 must leave
        // level 2.
        const int32_t sent = input_.ConsumeBool() ? input_.ConsumeIntegralInRange<int32_t>(0, 4) | (input_.ConsumeBool() ? INT32_MIN : 0)
                                                  : EdgyLong(input_);
        // `data` is passed in and out, so it is copied and `sent` keeps the value given while get
        // commands overwrite `data`.
        int32_t data = sent;
        ras::RasStringArgument string;
        // `given` and `text` are chosen independently, so a string can be marked given with no
        // text, or carry text without being marked given.
        string.given = input_.ConsumeBool();
        if (input_.ConsumeBool()) string.text = input_.ConsumeRandomLengthString(300);
        const int32_t result = core_->DirectIO(command, data, string);
        Require(IsResultCode(result), "a statistics command answers a result code");
        // Refused commands are only held to answering a result code; only accepted ones must agree
        // with the block.
        if (result != OPOS_SUCCESS) return;
        switch (command) {
            case ras::kSetEventLogLevel:
                Require(block_.Level() == (sent & INT32_MAX), "an accepted level is the block's level");
                break;
            case ras::kGetEventLogLevel:
                Require(data == block_.Level(), "the level read is the block's");
                break;
            case ras::kGetStatisticsMode:
                Require(data == block_.Mode(), "the mode read is the block's");
                break;
            case ras::kSetStatisticsMode:
                // A requested run-time-file mode may be stored as plain file mode, e.g. a request
                // for 3 may read back as 3 or as kModeFile.
                Require(block_.Mode() == (sent & INT32_MAX) ||
                            ((sent & INT32_MAX) == CRasBlock::kModeRunTimeFile && block_.Mode() == CRasBlock::kModeFile),
                        "an accepted mode is the block's mode");
                break;
            // The remaining commands, including report and update, are only held to a result code
            // here.
            default:
                break;
        }
    }

    void AddCounter() {
        // The range reaches one index below and one above the valid ones, so missing counters are
        // asked for too.
        const int32_t index = input_.ConsumeIntegralInRange<int32_t>(-1, CRasBlock::kMaxCounters);
        const int32_t amount = input_.ConsumeIntegral<int32_t>();
        const std::optional<uint32_t> before = core_->GetCounter(index);
        const int32_t result = core_->AddCounter(index, amount);
        Require((result == OPOS_SUCCESS) == before.has_value(), "a counter is added to when it exists");
        // The sum is modulo 2^32: 0xFFFFFFFF plus 2 must give 1, and 5 plus -1 must give 4.
        if (before) Require(core_->GetCounter(index) == *before + static_cast<uint32_t>(amount), "counters wrap");
    }

    // A report handed out (DirectIO 115 type 1) loads back (114 type 1) into the same counters.
    void ReportAndLoadBack() {
        ras::RasStringArgument report;
        report.given = true;
        // A failed report ends the step; only a report that was handed out is loaded back.
        if (core_->ReportCounters(1, report) != OPOS_SUCCESS) return;
        Require(report.answer.has_value(), "a report is handed out");
        // The snapshot is taken after reporting and before the update, so any change the update
        // makes shows up in the comparison.
        const std::vector<std::optional<uint32_t>> before = Counters();
        // Counted counters are the smaller of the block's count and the device's names, since an
        // overwrite can shrink or raise the block's count.
        Require(report.answer->size() == ras::kReportLineLength * CountedCounters(), "one line per counter");
        ras::RasStringArgument load;
        load.given = true;
        load.text = report.answer;
        // The result is not required to be success: a refused update and a failed save must both
        // leave the counters equal to the snapshot.
        const int32_t loaded = core_->UpdateCounters(1, load);
        Require(IsResultCode(loaded), "an update answers a result code");
        // In file mode the update is saved too, and the save may fail after the counters were set.
        Require(Counters() == before, "a report loads back into the same counters");
    }

    void SetFileName() {
        // Up to 300 characters, so names on both sides of kMaxFileNameLength are tried.
        const std::string name = input_.ConsumeRandomLengthString(300);
        const std::string before = block_.FileName();
        const bool set = block_.SetFileName(name);
        Require(set == (name.size() <= CRasBlock::kMaxFileNameLength), "a name is stored when it fits");
        // A stored name reads back up to its first zero byte, so "ab\0c" reads as "ab"; a refused
        // name leaves the old one in place.
        Require(block_.FileName() == (set ? name.substr(0, name.find('\0')) : before), "the stored name reads back");
    }

    void CheckCounters() {
        const size_t counted = CountedCounters();
        // For example, a block count overwritten to 5 with 3 names means indices 0 to 2 exist and
        // -1, 3 and above do not.
        for (int32_t index = -1; index <= CRasBlock::kMaxCounters; ++index) {
            const bool exists = index >= 0 && static_cast<size_t>(index) < counted;
            Require(core_->GetCounter(index).has_value() == exists, "a counter exists within the counted ones");
        }
    }

    // The block's count is nonnegative here, because CheckBlockReads already checked it after the
    // last step and nothing has written the bytes since.
    size_t CountedCounters() const { return std::min<size_t>(static_cast<size_t>(block_.CounterCount()), nameCount_); }

    // One slot per possible counter, with empty entries for missing ones, so comparing two
    // snapshots also compares which counters exist.
    std::vector<std::optional<uint32_t>> Counters() const {
        std::vector<std::optional<uint32_t>> values;
        for (int32_t index = 0; index < CRasBlock::kMaxCounters; ++index) values.push_back(core_->GetCounter(index));
        return values;
    }

    FuzzedDataProvider& input_;
    std::array<uint8_t, CRasBlock::kSize>& bytes_;
    MemoryHost host_;
    CRasBlock block_;
    size_t nameCount_ = 0;
    // Optional so the core can be built in the constructor body, after the host's platform and
    // folder are chosen.
    std::optional<CKvRASCore> core_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The shared block starts zeroed and is sometimes filled from the input first; a short input
    // fills only a prefix, and the copy stays inside the array.
    std::array<uint8_t, CRasBlock::kSize> bytes{};
    const std::string initial = input.ConsumeBytesAsString(input.ConsumeBool() ? CRasBlock::kSize : 0);
    std::copy(initial.begin(), initial.end(), bytes.begin());
    Session session(input, bytes);
    while (input.remaining_bytes() > 0) session.Step();
    return 0;
}
