// Configuration rules: defaults for missing values, the clamps of the geometry and the dump path.
#include <gtest/gtest.h>

#include "trace/core/TraceConfig.h"

namespace tracewriter {
namespace {

TEST(TraceConfig, MissingKeyGivesDefaults) {
    // With no key found, every setting takes its default, including a wait of 0xFFFFFFFF and flags
    // 0x13.
    const TraceSettings settings = ResolveTraceSettings({});
    EXPECT_EQ(settings.geometry, (TraceGeometry{16, 256, 16}));
    EXPECT_EQ(settings.dumpFile, "C:\\TraceWriter.DMP");
    EXPECT_EQ(settings.dialogWait, 0xFFFFFFFFu);
    EXPECT_EQ(settings.dialogFlags, 0x13u);
}

TEST(TraceConfig, MissingValuesUnderTheKeyReadAsZero) {
    RawTraceSettings raw;
    raw.keyFound = true;
    // With the key found but no values, geometry and path still fall back to their defaults. The
    // wait and flags, however, are taken as the zero they read.
    const TraceSettings settings = ResolveTraceSettings(raw);
    // 0 is below every geometry range, and a missing path counts as missing: those keep defaults.
    EXPECT_EQ(settings.geometry, (TraceGeometry{16, 256, 16}));
    EXPECT_EQ(settings.dumpFile, "C:\\TraceWriter.DMP");
    EXPECT_EQ(settings.dialogWait, 0u) << "the completion dialog closes at once";
    EXPECT_EQ(settings.dialogFlags, 0x03u) << "only no-move and no-size";
}

struct ClampCase {
    uint32_t value;
    uint32_t entry;
    uint32_t maxTraceNum;
    uint32_t traceLen;
};

TEST(TraceConfig, GeometryValuesAreClampedAsUnsigned) {
    // Too small gives the default (not the bound); too large gives the bound; -1 counts as too large.
    const ClampCase cases[] = {
        {0, 16, 256, 16},    {4, 16, 256, 16},      {7, 16, 256, 16},      {8, 8, 256, 16},
        {16, 16, 256, 16},   {100, 100, 256, 64},   {127, 127, 256, 64},   {128, 128, 128, 64},
        {200, 128, 200, 64}, {1024, 128, 1024, 64}, {5000, 128, 1024, 64}, {0xFFFFFFFFu, 128, 1024, 64},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ClampEntry(c.value), c.entry);
        EXPECT_EQ(ClampMaxTraceNum(c.value), c.maxTraceNum);
        EXPECT_EQ(ClampTraceLen(c.value), c.traceLen);
    }
    // 8 is kept as a ring count but still gives 16 as a slot size.
    EXPECT_EQ(ClampTraceLen(8), 16u);
}

TEST(TraceConfig, DumpFileMustFitThirtyCharacters) {
    struct Case {
        std::string stored;
        std::string expected;
    };
    const std::string thirty(30, 'x');
    // The path is what comes before the first NUL. An empty result falls back to the default, a
    // terminator just after 30 characters is dropped, and 31 characters fall back to the default.
    const Case cases[] = {
        {"D:\\dump.bin", "D:\\dump.bin"},
        {"", "C:\\TraceWriter.DMP"},
        {std::string("\0abc", 4), "C:\\TraceWriter.DMP"},
        {thirty, thirty},
        {thirty + std::string(1, '\0'), thirty},
        {thirty + "y", "C:\\TraceWriter.DMP"},
    };
    for (const Case& c : cases) {
        RawTraceSettings raw;
        raw.dumpFile = c.stored;
        EXPECT_EQ(ResolveTraceSettings(raw).dumpFile, c.expected) << c.stored;
    }
}

TEST(TraceConfig, DialogFlagsAlwaysKeepNoMoveNoSize) {
    RawTraceSettings raw;
    raw.keyFound = true;
    // Stored flags 0x10 combine with the kept 0x03 to give 0x13, and the wait is taken as stored.
    raw.dialogFlags = 0x10;
    raw.dialogWait = 3000;
    const TraceSettings settings = ResolveTraceSettings(raw);
    EXPECT_EQ(settings.dialogFlags, 0x13u);
    EXPECT_EQ(settings.dialogWait, 3000u);
}

}  // namespace
}  // namespace tracewriter
