// The small rules of event delivery: records, DataCount, masks, claim results and trace tags.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/events/core/ClaimRules.h"
#include "framework/events/core/DataCount.h"
#include "framework/events/core/EventMask.h"
#include "framework/events/core/EventRecord.h"
#include "framework/events/core/HeldClaimSlot.h"
#include "framework/events/core/TraceHook.h"

namespace {

// Each record class reports its kind number, and CPODataRecord shares kind 1 with the data record.
// Each starts with value 0, and the error record's three extra fields also start at 0, checked
// through their sum.
TEST(EventRecordTest, EachClassCarriesItsKindAndStartsAtZero) {
    const std::unique_ptr<CEventRecord> records[] = {
        std::make_unique<CDataEventRecord>(),           std::make_unique<CPODataRecord>(),
        std::make_unique<CDirectIOEventRecord>(),       std::make_unique<CErrorEventRecord>(),
        std::make_unique<COutputCompleteEventRecord>(), std::make_unique<CStatusUpdateEventRecord>(),
    };
    const int32_t kinds[] = {1, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < std::size(records); ++i) {
        EXPECT_EQ(records[i]->kind, kinds[i]) << i;
        EXPECT_EQ(records[i]->value, 0) << i;
    }
    const CErrorEventRecord error;
    EXPECT_EQ(error.extended + error.locus + error.response, 0);
}

// Nothing here is asserted except Length. The test passes or fails through the leak checker when
// each unique_ptr deletes its derived record through CEventRecord at the end of the scope.
TEST(EventRecordTest, DeletingThroughTheBaseFreesTextAndBytes) {
    // Long texts live on the heap; the leak checker sees any that a base-class delete leaves.
    std::unique_ptr<CEventRecord> data = std::make_unique<CDataEventRecord>();
    static_cast<CDataEventRecord&>(*data).text.assign(200, 'd');
    auto po = std::make_unique<CPODataRecord>();
    po->bytes.assign(300, 0xAB);
    std::unique_ptr<CEventRecord> poBase = std::move(po);
    auto empty = std::make_unique<CPODataRecord>();  // a zero-length POData copy
    EXPECT_EQ(empty->Length(), 0);
    std::unique_ptr<CEventRecord> directIO = std::make_unique<CDirectIOEventRecord>();
    static_cast<CDirectIOEventRecord&>(*directIO).text.assign(200, 'x');
}

// Each call returns the new count, and Decrement at 0 stays at 0. Set returns what it stored, so
// setting -3 stores and returns 0. The cases run in order on the same count.
TEST(DataCountTest, NeverBelowZeroAndSetClampsToZero) {
    CDataCount count;
    EXPECT_EQ(count.Decrement(), 0);
    EXPECT_EQ(count.Increment(), 1);
    EXPECT_EQ(count.Increment(), 2);
    EXPECT_EQ(count.Decrement(), 1);
    EXPECT_EQ(count.Decrement(), 0);
    EXPECT_EQ(count.Decrement(), 0);
    const struct {
        int32_t set;
        int32_t stored;
    } cases[] = {{5, 5}, {1, 1}, {0, 0}, {-3, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(count.Set(c.set), c.stored) << c.set;
        EXPECT_EQ(count.Get(), c.stored) << c.set;
    }
    count.Set(7);
    count.Reset();
    EXPECT_EQ(count.Get(), 0);
}

// One ResolveMask case: the given mask, the bit numbers the lookup reports as missing, whether a
// mask comes back at all, and the mask expected when one does.
struct MaskCase {
    const char* name;
    int32_t given;
    std::vector<int> missing;  // names the control object lacks
    bool attaches;
    int32_t stored;
};

class ResolveMaskTest : public testing::TestWithParam<MaskCase> {};

// The callback answers true when the name for a bit is present. A missing required name makes
// ResolveMask return nullopt, while a missing optional name only clears its bit. The final loop
// checks that the lookup was asked only about bits set in the given mask.
TEST_P(ResolveMaskTest, RequiredNamesFailOptionalOnesClearTheirBit) {
    const MaskCase& c = GetParam();
    std::vector<int> asked;
    const auto stored = ResolveMask(c.given, [&](int bit) {
        asked.push_back(bit);
        return std::find(c.missing.begin(), c.missing.end(), bit) == c.missing.end();
    });
    ASSERT_EQ(stored.has_value(), c.attaches);
    if (stored) {
        EXPECT_EQ(*stored, c.stored);
    }
    for (int bit : asked) EXPECT_NE(c.given & (1 << bit), 0) << "asked for a name outside the mask: " << bit;
}

// Worked case: with every name present, kMaskStatusDevices comes back as 101. Without bit 5 it
// becomes 101 & ~32 = 69. A missing bit 1 fails the input mask but not the status mask, which
// lacks that bit. A mask of only bit 2 (4) comes back as 5.
INSTANTIATE_TEST_SUITE_P(
    Masks, ResolveMaskTest,
    testing::Values(MaskCase{"InputAllThere", kMaskInputDevices, {}, true, 111},
                    MaskCase{"OutputAllThere", kMaskOutputDevices, {}, true, 125},
                    MaskCase{"NoStatusUpdateClearsBit5", kMaskStatusDevices, {5}, true, 101 & ~(1 << 5)},
                    MaskCase{"NoVersionNoProcessId", kMaskOutputDevices, {0, 6}, true, 125 & ~1 & ~(1 << 6)},
                    MaskCase{"NoSODataFailsInput", kMaskInputDevices, {1}, false, 0},
                    MaskCase{"NoSODataIsFineForStatusDevices", kMaskStatusDevices, {1}, true, 101},
                    MaskCase{"NoSOOutputCompleteFailsOutput", kMaskOutputDevices, {4}, false, 0},
                    MaskCase{"NoSOErrorFailsInput", kMaskInputDevices, {3}, false, 0},
                    MaskCase{"BitZeroAlwaysAdded", 1 << 2, {}, true, (1 << 2) | 1}),
    [](const testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// A kind maps to the bit of the same number. 0 and 6 are not kinds, and 40 lies beyond the mask,
// so even the all-ones mask -1 answers false for it. VersionMiddle takes the thousands group:
// 1008000 gives 8, 1012345 gives 12, and 2999 gives 2.
TEST(EventMaskTest, KindsMapToTheirBitsAndVersionMiddle) {
    EXPECT_TRUE(MaskHasKind(kMaskInputDevices, kEventData));
    EXPECT_FALSE(MaskHasKind(kMaskStatusDevices, kEventData));
    EXPECT_FALSE(MaskHasKind(kMaskOutputDevices, kEventData));
    EXPECT_TRUE(MaskHasKind(kMaskOutputDevices, kEventOutputComplete));
    EXPECT_FALSE(MaskHasKind(0x7F, 0));  // bit 0 is ControlObjectVersion, not a kind
    EXPECT_FALSE(MaskHasKind(0x7F, 6));
    EXPECT_FALSE(MaskHasKind(-1, 40));
    EXPECT_STREQ(ControlObjectName(3), "SOError");
    EXPECT_EQ(VersionMiddle(1008000), 8);
    EXPECT_EQ(VersionMiddle(1012345), 12);
    EXPECT_EQ(VersionMiddle(2999), 2);
}

// ClaimMutexName appends the port to the prefix, changes each backslash to a slash and keeps the
// port's case.
TEST(ClaimRulesTest, MutexNameTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(ClaimMutexName("OlePosSO_", "\\\\.\\COM3"), "OlePosSO_//./COM3");
    EXPECT_EQ(ClaimMutexName("OlePosSO_", "COM1"), "OlePosSO_COM1");
}

// One port, one claim, however the profile spells the port.
TEST(ClaimRulesTest, APortHasOneClaimMutexWhateverItsSpelling) {
    // PortClaimMutexName is expected to upper-case the port, turn backslashes into slashes and
    // drop a leading "\\.\", "//./" or "\\?\", so every COM3 spelling shares one name. A pipe
    // keeps its path after the prefix, and an empty port leaves the bare prefix.
    const struct {
        const char* port;
        const char* name;
    } cases[] = {
        {"COM3", "OlePosSO_COM3"},
        {"com3", "OlePosSO_COM3"},
        {"\\\\.\\COM3", "OlePosSO_COM3"},
        {"\\\\.\\com3", "OlePosSO_COM3"},
        {"//./com3", "OlePosSO_COM3"},
        {"\\\\?\\Com3", "OlePosSO_COM3"},
        {"\\\\.\\pipe\\Scanner-1", "OlePosSO_PIPE/SCANNER-1"},
        {"\\\\.\\QLNPTR", "OlePosSO_QLNPTR"},
        {"", "OlePosSO_"},
    };
    for (const auto& c : cases) EXPECT_EQ(PortClaimMutexName(c.port), c.name) << c.port;
}

// The second argument of ClaimResult is the class's answer, used for WaitFailed and NoMutex.
// Without that argument, WaitFailed gives 112. ClaimHoldsMutex is true only for Owned and
// Abandoned, the two outcomes that return 0.
TEST(ClaimRulesTest, WaitOutcomesGiveTheirResults) {
    const struct {
        ClaimWait wait;
        int32_t result;
        bool holds;
    } cases[] = {
        {ClaimWait::Owned, 0, true},
        // A holder that died without Release leaves the mutex to the waiter: a real claim.
        {ClaimWait::Abandoned, 0, true},
        {ClaimWait::PowerFail, 107, false},
        {ClaimWait::TimedOut, 112, false},
        // A wait that ended with neither object: the class's answer (111 here).
        {ClaimWait::WaitFailed, 111, false},
        // A mutex that could not be made is a failure.
        {ClaimWait::NoMutex, 111, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaimResult(c.wait, 111), c.result) << static_cast<int>(c.wait);
        EXPECT_EQ(ClaimHoldsMutex(c.wait), c.holds) << static_cast<int>(c.wait);
    }
    // Without a class's answer, a failed wait answers as a time-out.
    EXPECT_EQ(ClaimResult(ClaimWait::WaitFailed), 112);
}

// The process's record of one claim name: the holder is whoever entered last, and only the holder
// leaving frees the name (a claimant replaced after its thread ended leaves nothing behind).
TEST(HeldClaimSlotTest, OnlyTheLastClaimantLeavingFreesTheName) {
    // Each Enter hands out a fresh id and makes it the holder. A Leave with any id other than the
    // holder's changes nothing, so a second Leave with the same id is harmless.
    HeldClaimSlot slot;
    EXPECT_FALSE(IsClaimHeld(slot));
    const uint32_t first = EnterHeldClaim(slot);
    EXPECT_TRUE(IsClaimHeld(slot));
    const uint32_t second = EnterHeldClaim(slot);  // took over a claim its holder abandoned
    EXPECT_NE(first, second);
    LeaveHeldClaim(slot, first);
    EXPECT_TRUE(IsClaimHeld(slot)) << "the replaced claimant freed its successor's claim";
    LeaveHeldClaim(slot, second);
    EXPECT_FALSE(IsClaimHeld(slot));
    LeaveHeldClaim(slot, second);  // twice: nothing to free
    EXPECT_FALSE(IsClaimHeld(slot));

    // Ids never come out as 0, the "nobody" value, even when the counter wraps.
    slot.lastId = UINT32_MAX;
    // With lastId at UINT32_MAX, the next increment wraps, and Enter must step past 0.
    const uint32_t wrapped = EnterHeldClaim(slot);
    EXPECT_NE(wrapped, 0u);
    EXPECT_TRUE(IsClaimHeld(slot));
}

// One captured writer call. text stays empty for Write, and count and the three values are kept
// exactly as passed.
struct TraceLine {
    int32_t channel;
    std::string tag;
    std::string text;
    int count;
    int32_t values[3];
};

// A writer that stores every call in lines instead of writing it anywhere. FileSave does nothing
// and returns 0.
class RecordingWriter : public ITraceWriter {
  public:
    void Write(int32_t channel, const char* tag, int count, int32_t v1, int32_t v2, int32_t v3) override {
        lines.push_back({channel, tag, {}, count, {v1, v2, v3}});
    }
    void WriteString(int32_t channel, const char* tag, const char* text, int count, int32_t v1, int32_t v2,
                     int32_t v3) override {
        lines.push_back({channel, tag, text, count, {v1, v2, v3}});
    }
    int32_t FileSave() override { return 0; }
    std::vector<TraceLine> lines;
};

// An entry tag begins in upper case and its exit tag in lower case ("MClm", then "mClm"), and Exit
// returns its argument. The second trace's channel is replaced by a default CTraceChannel before
// Exit, so only its entry "MOpn" is written, giving three lines. A channel made with
// kNoTraceChannel writes nothing at all.
TEST(MethodTraceTest, WritesEntryAndExitOnAnOpenChannelOnly) {
    RecordingWriter writer;
    CTraceChannel channel(&writer, 3);
    {
        CMethodTrace trace(channel, method_tags::kClaim, 1000);
        EXPECT_EQ(trace.Exit(112), 112);
    }
    {
        // A text argument sends the entry through WriteString, with "Printer1" as the text and
        // 0x1234 as the first value.
        CMethodTrace trace(channel, method_tags::kOpenService, "Printer1", 1, 0x1234);
        channel = CTraceChannel();  // Close shut the channels before the exit record
        EXPECT_EQ(trace.Exit(0), 0);
    }
    ASSERT_EQ(writer.lines.size(), 3u);
    EXPECT_EQ(writer.lines[0].tag, "MClm");
    EXPECT_EQ(writer.lines[0].count, 1);
    EXPECT_EQ(writer.lines[0].values[0], 1000);
    EXPECT_EQ(writer.lines[0].channel, 3);
    EXPECT_EQ(writer.lines[1].tag, "mClm");
    EXPECT_EQ(writer.lines[1].values[0], 112);
    EXPECT_EQ(writer.lines[2].tag, "MOpn");
    EXPECT_EQ(writer.lines[2].text, "Printer1");
    EXPECT_EQ(writer.lines[2].values[0], 0x1234);

    CTraceChannel closed(&writer, kNoTraceChannel);
    CMethodTrace none(closed, method_tags::kRelease);
    none.Exit(0);
    EXPECT_EQ(writer.lines.size(), 3u);
}

// Kinds 1 to 5 map to tag pairs, with the entry tag starting with 'E' and the exit tag with 'e'.
// Kind 9, outside that range, gets an empty entry tag.
TEST(MethodTraceTest, EventTagsFollowTheKind) {
    const char* entries[] = {"EDat", "EDio", "EErr", "EOut", "ESup"};
    const char* exits[] = {"eDat", "eDio", "eErr", "eOut", "eSup"};
    for (int32_t kind = 1; kind <= 5; ++kind) {
        EXPECT_STREQ(EventTraceTags(kind).entry, entries[kind - 1]);
        EXPECT_STREQ(EventTraceTags(kind).exit, exits[kind - 1]);
    }
    EXPECT_STREQ(EventTraceTags(9).entry, "");
}

}  // namespace
