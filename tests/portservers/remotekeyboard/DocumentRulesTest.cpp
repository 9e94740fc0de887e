/*
 * Tests for the remote keyboard document rules, checked against fixed tables. A profile is read
 * per unit from a registry-style key, and missing, empty or out-of-range values fall back to
 * defaults. Unit numbers are validated, and trace names are built from the port plus a unit
 * suffix. Other tables cover unit type presets from line, device and model, which property indexes
 * may be set, how tone settings are normalised on store, and which track mask is sent for each
 * reader configuration.
 */
#include "portservers/remotekeyboard/core/DocumentRules.h"

#include <gtest/gtest.h>

#include "tests/printer/ProfileTestSupport.h"

namespace rkbd {
namespace {

using printertest::Dword;
using printertest::MapKey;
using printertest::Text;

TEST(DocumentProfileTest, DefaultsWhenTheKeyIsEmpty) {
    for (int32_t unit = 1; unit <= 6; ++unit) {
        // An empty MapKey gives the same defaults for every unit 1..6, including an inter-command
        // delay of -1.
        const DocumentProfile p = ReadDocumentProfile(MapKey{}, unit);
        EXPECT_EQ(p.port, "COM7");
        EXPECT_EQ(p.initString, "9600,N,8,1");
        EXPECT_EQ(p.model, "T410K11");
        EXPECT_EQ(p.interTrackTimeout, 250);
        EXPECT_EQ(p.messageInterval, 400);
        EXPECT_EQ(p.interCommandDelay, -1);
        EXPECT_TRUE(p.traceEnable);
        EXPECT_FALSE(p.traceTick);
    }
    // An empty text is no text.
    const DocumentProfile empty = ReadDocumentProfile(MapKey{{"Port", Text("")}, {"Model", Text("")}}, 1);
    EXPECT_EQ(empty.port, "COM7");
    EXPECT_EQ(empty.model, "T410K11");
}

// A value below 50 reverts to the default (49 gives 250 and 400, 50 is kept), and so do 0xFFFFFFFF
// and an absent value. Text values are parsed as numbers. Units 1 and 2 keep the default
// inter-track timeout of 250 whatever is given, while unit 3 takes it.
TEST(DocumentProfileTest, IntervalsAndTheirLowerBound) {
    struct Case {
        int32_t unit;
        CRegValue interTrack;
        CRegValue interval;
        int32_t wantInterTrack;
        int32_t wantInterval;
    };
    const Case cases[] = {
        {3, Dword(50), Dword(50), 50, 50},       {3, Dword(49), Dword(49), 250, 400},
        {3, Text("120"), Text("700"), 120, 700}, {3, Dword(0xFFFFFFFF), Dword(0), 250, 400},
        {1, Dword(120), Dword(60), 250, 60},     {2, Dword(900), CRegValue(), 250, 400},
    };
    for (const Case& c : cases) {
        const DocumentProfile p = ReadDocumentProfile(
            MapKey{{"InterTrack_Timeout", c.interTrack}, {"Message_Interval", c.interval}}, c.unit);
        EXPECT_EQ(p.interTrackTimeout, c.wantInterTrack) << c.unit;
        EXPECT_EQ(p.messageInterval, c.wantInterval) << c.unit;
    }
}

// A delay of 0 is kept rather than treated as absent. The trace switches accept "FALSE" and
// "true", so their text is read without regard to case.
TEST(DocumentProfileTest, TextsDelayAndTraceSwitches) {
    const DocumentProfile p = ReadDocumentProfile(MapKey{{"Port", Text("\\\\.\\pipe\\rk")},
                                                         {"Port_Initialize_String", Text("19200,E,8,1")},
                                                         {"Model", Text("T460KB11")},
                                                         {"InterCommand_Delay", Dword(0)},
                                                         {"Trace_Enable", Text("FALSE")},
                                                         {"Trace_Tick", Text("true")}},
                                                  5);
    EXPECT_EQ(p.port, "\\\\.\\pipe\\rk");
    EXPECT_EQ(p.initString, "19200,E,8,1");
    EXPECT_EQ(p.model, "T460KB11");
    EXPECT_EQ(p.interCommandDelay, 0);
    EXPECT_FALSE(p.traceEnable);
    EXPECT_TRUE(p.traceTick);
}

TEST(DocumentUnitTest, UnitsAndTraceName) {
    // Only 1..6 are units. The trace name is the port text unchanged with a unit suffix appended,
    // as unit 3 adds "MSR" and unit 4 "BUZ".
    for (int32_t unit : {-1, 0, 7, 0x10000, INT32_MIN}) EXPECT_FALSE(IsDocumentUnit(unit)) << unit;
    for (int32_t unit = 1; unit <= 6; ++unit) EXPECT_TRUE(IsDocumentUnit(unit));
    EXPECT_EQ(DocumentTraceName("COM7", 3), "COM7MSR");
    EXPECT_EQ(DocumentTraceName("\\\\.\\pipe\\rk", 4), "\\\\.\\pipe\\rkBUZ");
}

TEST(DocumentUnitTest, UnitTypePresets) {
    struct Case {
        int32_t lineType;
        int32_t deviceType;
        const char* model;
        int32_t want;
    };
    // The T460KB11 model forces 12 whatever the line and device say, including inside
    // "xT460KB11x". "T410K-T460KB11" and "T460KB1" do not, and fall to the T410K11 results: line
    // type 16 wins, and otherwise device 128 is kept while device 13 gives 255.
    const Case cases[] = {
        {255, 128, "T410K11", 128},       {255, 13, "T410K11", 255},  {16, 128, "T410K11", 16},
        {255, 13, "T460KB11", 12},        {255, 128, "T460KB11", 12}, {16, 13, "xT460KB11x", 12},
        {255, 13, "T410K-T460KB11", 255}, {255, 13, "T460KB1", 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresetUnitType(c.lineType, c.deviceType, c.model), c.want)
            << c.model << " " << c.deviceType;
    }
}

TEST(DocumentPropertyTest, WhichIndexesCanBeSet) {
    struct Case {
        int32_t index;
        SetAccess access;
    };
    // Three outcomes: settable at any time (4, 11, 13), settable only while opened, or refused.
    // Neighbours such as 14000 and 14009, and 0 or negatives, are refused.
    const Case cases[] = {
        {2, SetAccess::NeedsOpened},     {3, SetAccess::NeedsOpened},    {4, SetAccess::Always},
        {10, SetAccess::NeedsOpened},    {11, SetAccess::Always},        {13, SetAccess::Always},
        {104, SetAccess::NeedsOpened},   {7003, SetAccess::NeedsOpened}, {14001, SetAccess::NeedsOpened},
        {14008, SetAccess::NeedsOpened}, {1, SetAccess::Refused},        {6, SetAccess::Refused},
        {7, SetAccess::Refused},         {9, SetAccess::Refused},        {12, SetAccess::Refused},
        {14, SetAccess::Refused},        {101, SetAccess::Refused},      {102, SetAccess::Refused},
        {103, SetAccess::Refused},       {105, SetAccess::Refused},      {106, SetAccess::Refused},
        {501, SetAccess::Refused},       {4001, SetAccess::Refused},     {14000, SetAccess::Refused},
        {14009, SetAccess::Refused},     {0, SetAccess::Refused},        {-3, SetAccess::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(SetAccessOf(c.index), c.access) << c.index;
}

TEST(DocumentPropertyTest, ToneSettingsAreNormalised) {
    struct Case {
        int32_t index;
        int32_t value;
        int32_t stored;
    };
    // Stored values are normalised. 14001 stores any non-zero as 1. 14002 snaps 1..899 to 600 and
    // 900 up to 1200. 14005 snaps below 1800 to 1200 and 1800 up to 2400. 14003 caps 250 at 100.
    // Zero or negative values store 0.
    const Case cases[] = {
        {14001, 5, 1},       {14001, 0, 0},         {14002, 1000, 1200},
        {14002, 1, 600},     {14002, 899, 600},     {14002, 900, 1200},
        {14005, 1799, 1200}, {14005, 1800, 2400},   {14005, INT32_MAX, 2400},
        {14002, 0, 0},       {14002, -5, 0},        {14003, 250, 100},
        {14006, -1, 0},      {14006, 55, 55},       {14004, -10, 0},
        {14007, 300, 300},   {14008, INT32_MIN, 0}, {14008, 20, 20},
    };
    for (const Case& c : cases) {
        ToneSettings tone;
        ASSERT_TRUE(tone.Set(c.index, c.value)) << c.index;
        EXPECT_EQ(tone.Get(c.index), c.stored) << c.index << " " << c.value;
    }
    // An index outside 14001..14008 is not stored and reads as nullopt. A fresh ToneSettings reads
    // 100 at 14003 and 14006 and 0 elsewhere.
    ToneSettings tone;
    EXPECT_FALSE(tone.Set(7003, 1));
    EXPECT_EQ(tone.Get(14009), std::nullopt);
    const int32_t defaults[] = {0, 0, 100, 0, 0, 100, 0, 0};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(tone.Get(14001 + i), defaults[i]) << i;
}

TEST(DocumentPropertyTest, TracksToReadByReaderConfiguration) {
    struct Case {
        int32_t tracks;
        int32_t configuration;
        int32_t sent;
    };
    const Case cases[] = {
        {7, 1, 3}, {7, 2, 6}, {7, 3, 10}, {1, 3, 8},   {3, 3, 10}, {4, 3, 0},  {15, 3, 10},
        {5, 1, 1}, {1, 2, 0}, {7, 0, 0},  {7, 255, 0}, {0, 1, 0},  {-1, 1, 3}, {8, 3, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TracksForReader(c.tracks, c.configuration), c.sent)
            << c.tracks << " on " << c.configuration;
    }
}

}  // namespace
}  // namespace rkbd
