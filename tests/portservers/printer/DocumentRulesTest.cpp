/*
 * Checks the printer document layer's pure rules, one free function per test, each driven by a
 * table of cases. The functions cover reading a profile from a key of named values, with defaults
 * and lower limits, and naming trace files per unit. They also cover deciding which property
 * indexes may be set and when, and building the drawer-kick bytes from a pin and pulse times. The
 * rest rank a printer condition into an error code, map codes to result and extended pairs, and
 * decide when a confirmation query is appended. A row of any table states one rule, so a changed
 * rule shows up as a failing row named by its inputs.
 */
#include "portservers/printer/core/DocumentRules.h"

#include <gtest/gtest.h>

#include "tests/printer/ProfileTestSupport.h"

namespace escp {
namespace {

using printertest::Dword;
using printertest::MapKey;
using printertest::Text;

// An empty key and a key whose values are empty or just under their limits give the same defaults.
// Command_Timeout 99, Offline_Timeout 0 and Message_Interval 49 are replaced, while 100, 250 and
// 50 below are kept.
TEST(PrinterDocumentProfileTest, DefaultsWhenTheKeyIsEmptyOrValuesAreBelowTheirLimits) {
    for (const MapKey& key : {MapKey{}, MapKey{{"Port", Text("")},
                                               {"Model", Text("")},
                                               {"Command_Timeout", Dword(99)},
                                               {"Offline_Timeout", Dword(0)},
                                               {"Message_Interval", Dword(49)}}}) {
        const DocumentProfile p = ReadDocumentProfile(key);
        EXPECT_EQ(p.port, "COM3");
        EXPECT_EQ(p.portKind, 0);
        EXPECT_EQ(p.initString, "19200,N,8,1");
        EXPECT_EQ(p.model, "PX520PRT");
        EXPECT_EQ(p.modelFlag, 0);
        EXPECT_EQ(p.commandTimeout, 12000);
        EXPECT_EQ(p.offlineTimeout, 6000);
        EXPECT_EQ(p.messageInterval, 400);
        EXPECT_TRUE(p.drawerSenseNormal);
        EXPECT_TRUE(p.traceEnable);
        EXPECT_FALSE(p.traceSeparate);
        EXPECT_FALSE(p.traceTick);
    }
    // Offline_Timeout arrives as text and is still read as a number. The trace flags take "False"
    // as off and both "true" and "T" as on.
    const DocumentProfile p = ReadDocumentProfile(MapKey{{"Command_Timeout", Dword(100)},
                                                         {"Offline_Timeout", Text("250")},
                                                         {"Message_Interval", Dword(50)},
                                                         {"Trace_Enable", Text("False")},
                                                         {"Trace_Separate", Text("true")},
                                                         {"Trace_Tick", Text("T")}});
    EXPECT_EQ(p.commandTimeout, 100);
    EXPECT_EQ(p.offlineTimeout, 250);
    EXPECT_EQ(p.messageInterval, 50);
    EXPECT_FALSE(p.traceEnable);
    EXPECT_TRUE(p.traceSeparate);
    EXPECT_TRUE(p.traceTick);
}

TEST(PrinterDocumentProfileTest, PortKindModelFlagAndStatusMode) {
    struct Case {
        const char* port;
        int32_t kind;
    };
    // Port kind is 1 for "LPT1" and 2 for "USB001", but 0 for "LPTCOM", a pipe name and a
    // lower-case COM name. A leading "LPT" alone therefore does not make kind 1.
    for (const Case& c : {Case{"COM3", 0}, Case{"LPT1", 1}, Case{"USB001", 2}, Case{"\\\\.\\pipe\\prt", 0},
                          Case{"LPTCOM", 0}, Case{"com3", 0}}) {
        EXPECT_EQ(ReadDocumentProfile(MapKey{{"Port", Text(c.port)}}).portKind, c.kind) << c.port;
    }
    // The model flag is 0 only for the default model name; any other name, including a shorter or
    // lower-case form of it, gives 256.
    EXPECT_EQ(ReadDocumentProfile(MapKey{{"Model", Text("PX620")}}).modelFlag, 256);
    EXPECT_EQ(ReadDocumentProfile(MapKey{{"Model", Text("PX520PRT")}}).modelFlag, 0);
    EXPECT_EQ(ReadDocumentProfile(MapKey{{"Model", Text("px520")}}).modelFlag, 256);  // the name is exact
    // "Invert" in any letter case turns the drawer sense off, while "Inverted", "Normal" and an
    // empty mode leave it on, so the whole word must match.
    for (const char* mode : {"Invert", "invert", "INVERT"}) {
        EXPECT_FALSE(ReadDocumentProfile(MapKey{{"Status_Mode", Text(mode)}}).drawerSenseNormal) << mode;
    }
    for (const char* mode : {"Normal", "Inverted", ""}) {
        EXPECT_TRUE(ReadDocumentProfile(MapKey{{"Status_Mode", Text(mode)}}).drawerSenseNormal) << mode;
    }
}

// Each unit 0 to 4 adds its own three-letter suffix to the port name; units outside that range, as
// 5 and -1, get an empty code and are not document units.
TEST(PrinterDocumentNamesTest, TraceNamesAndUnitCodes) {
    EXPECT_EQ(DocumentTraceName("COM3", 1), "COM3PRT");
    EXPECT_EQ(DocumentTraceName("COM3", 0), "COM3FIT");
    EXPECT_EQ(DocumentTraceName("COM3", 2), "COM3DSP");
    EXPECT_EQ(DocumentTraceName("COM3", 3), "COM3DR1");
    EXPECT_EQ(DocumentTraceName("COM3", 4), "COM3DR2");
    EXPECT_EQ(UnitCode(5), "");
    EXPECT_EQ(UnitCode(-1), "");
    EXPECT_FALSE(IsDocumentUnit(5));
    EXPECT_TRUE(IsDocumentUnit(0));
}

TEST(PrinterDocumentPropertiesTest, SetAccessByIndex) {
    struct Case {
        int32_t index;
        SetAccess access;
    };
    // Indexes next to accepted ones, as 1, 11, 101 and 106, are refused, so the answer goes by the
    // exact index rather than by a range.
    const Case cases[] = {
        {2, SetAccess::NeedsOpened},  {3, SetAccess::NeedsOpened},   {4, SetAccess::Always},
        {10, SetAccess::NeedsOpened}, {104, SetAccess::NeedsOpened}, {1101, SetAccess::Always},
        {1102, SetAccess::Always},    {1103, SetAccess::Always},     {1104, SetAccess::NeedsOpened},
        {1, SetAccess::Refused},      {11, SetAccess::Refused},      {101, SetAccess::Refused},
        {106, SetAccess::Refused},    {8101, SetAccess::Refused},    {8102, SetAccess::Refused},
        {13, SetAccess::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(SetAccessOf(c.index), c.access) << c.index;
}

TEST(DrawerKickTest, PinAndPulseTimesSetTheKickBytes) {
    DrawerKick kick;
    // Before any setter runs, pin() and pulseOn() read 0 even though the bytes already carry a pin
    // byte and two pulse bytes.
    EXPECT_EQ(kick.bytes(), (DrawerKick::Bytes{0x1B, 0x3D, 0x01, 0x1B, 0x70, 0x30, 0x0A, 0x28}));
    EXPECT_EQ(kick.pin(), 0);
    EXPECT_EQ(kick.pulseOn(), 0);

    struct Case {
        int32_t ms;
        int32_t stored;
        uint8_t byte;
    };
    // A pulse time is clamped to 10..510 ms and its byte is half the stored value. For example, -7
    // is stored as 10 and gives byte 5; 1000 is stored as 510 and gives 255; 33 gives 16 by
    // integer halving.
    for (const Case& c : {Case{5, 10, 5}, Case{1000, 510, 255}, Case{100, 100, 50}, Case{-7, 10, 5},
                          Case{511, 510, 255}, Case{33, 33, 16}}) {
        kick.SetPulseOn(c.ms);
        kick.SetPulseOff(c.ms);
        EXPECT_EQ(kick.pulseOn(), c.stored) << c.ms;
        EXPECT_EQ(kick.pulseOff(), c.stored) << c.ms;
        EXPECT_EQ(kick.bytes()[6], c.byte) << c.ms;
        EXPECT_EQ(kick.bytes()[7], c.byte) << c.ms;
    }
    // Pin 2 writes 0x31 and pin 1 writes 0x30; pin 0 is taken as pin 2.
    kick.SetPin(2);
    EXPECT_EQ(kick.pin(), 2);
    EXPECT_EQ(kick.bytes()[5], 0x31);
    kick.SetPin(1);
    EXPECT_EQ(kick.pin(), 1);
    EXPECT_EQ(kick.bytes()[5], 0x30);
    kick.SetPin(0);
    EXPECT_EQ(kick.pin(), 2);
    EXPECT_EQ(kick.bytes()[5], 0x31);
}

TEST(PrinterErrorCheckTest, TheFirstRuleThatAppliesGivesTheCode) {
    struct Case {
        PrinterCondition condition;
        int32_t unit;
        int32_t station;
        int32_t code;
    };
    // all combines the four state bits that the first rows use to show that earlier rules win over
    // later ones.
    const uint32_t all = kStateUnrecoverable | kStateRecoverable | kStateCoverOpen | kStateOffline;
    const Case cases[] = {
        {{true, true, all}, 1, 2, 107},
        {{false, true, all}, 1, 2, 100003},
        {{false, false, kStateUnrecoverable}, 3, 0, 100003},
        {{false, false, kStateRecoverable | kStateCoverOpen}, 1, 2, 100006},
        {{false, false, kStateRecoverable}, 3, 0, 0},  // drawers do not see printer errors
        {{false, false, kStateJournalEmpty | kStateCoverOpen}, 1, 1, 202},
        {{false, false, kStateJournalEmpty | kStateCoverOpen}, 1, 2, 201},
        {{false, false, kStateReceiptEmpty}, 1, 2, 203},
        {{false, false, kStateReceiptEmpty}, 1, 1, 0},
        {{false, false, kStateSlipEmpty}, 1, 4, 204},
        {{false, false, kStateCoverOpen}, 1, 0, 201},
        {{false, false, kStateCoverOpen}, 4, 0, 0},
        {{false, true, 0}, 1, 2, 108},
        {{false, false, kStateOffline}, 3, 0, 108},
        {{false, false, kStateReceiptNearEnd}, 1, 2, 0},
    };
    // In the table, the condition's first flag gives 107 before anything else, and unrecoverable
    // gives 100003 even for drawer unit 3, while recoverable gives 0 there. Journal-empty with
    // cover-open gives 202 on station 1 but 201 on station 2. Receipt-empty counts on station 2
    // and not station 1, and cover-open gives 0 for unit 4. Receipt-near-end alone is no error.
    for (const Case& c : cases) {
        EXPECT_EQ(PrinterErrorCode(c.condition, c.unit, c.station), c.code)
            << c.condition.state << " unit " << c.unit << " station " << c.station;
    }
}

TEST(PrinterErrorCheckTest, PowerNoticeBusyRuleAndResultMapping) {
    // A zero code becomes 113 only for unit 1 with the last argument true and a flag outside the
    // exempt set. An existing code such as 108 is kept, and unit 3 is never changed.
    EXPECT_EQ(ApplyPowerNoticeBusy(0, 0x0004, 1, true), 113);
    EXPECT_EQ(ApplyPowerNoticeBusy(0, 0x0004, 1, false), 0);
    EXPECT_EQ(ApplyPowerNoticeBusy(0, 0x0004, 3, true), 0);
    EXPECT_EQ(ApplyPowerNoticeBusy(108, 0x0004, 1, true), 108);
    for (uint32_t exempt : {0x0001u, 0x0008u, 0x0040u, 0x0080u, 0x0200u}) {
        EXPECT_EQ(ApplyPowerNoticeBusy(0, exempt, 1, true), 0) << exempt;
    }
    struct Case {
        int32_t code;
        Outcome outcome;
    };
    // Codes 0, 107, 108 and 113 pass through as the result with extended 0. The 2xx codes and
    // 100002 become result 114, and 100003 and 100006 become 111, each with the code kept as
    // extended.
    for (const Case& c : {Case{0, {0, 0}}, Case{107, {107, 0}}, Case{108, {108, 0}}, Case{113, {113, 0}},
                          Case{201, {114, 201}}, Case{204, {114, 204}}, Case{100002, {114, 100002}},
                          Case{100003, {111, 100003}}, Case{100006, {111, 100006}}}) {
        const Outcome o = MapErrorCode(c.code);
        EXPECT_EQ(o.result, c.outcome.result) << c.code;
        EXPECT_EQ(o.extended, c.outcome.extended) << c.code;
    }
}

// CheckHealth(1) answers what the printer is: absent, in error, out of paper, open or offline; a
// printer that only holds its flow control (or is still starting) is healthy.
TEST(PrinterErrorCheckTest, InternalHealthIsThePrintersOwnState) {
    struct Case {
        PrinterCondition condition;
        int32_t unit;
        Outcome outcome;
    };
    // Unlike PrinterErrorCode, the second flag alone gives a healthy answer here rather than 108.
    // Cover-open or receipt-empty with offline still reports the paper or cover error, and drawer
    // unit 3 ignores cover-open but not the first flag.
    const Case cases[] = {
        {{false, false, 0}, 1, {0, 0}},
        {{false, true, 0}, 1, {0, 0}},
        {{true, false, 0}, 1, {107, 0}},
        {{false, false, kStateUnrecoverable}, 1, {111, 100003}},
        {{false, false, kStateRecoverable}, 1, {111, 100006}},
        {{false, false, kStateReceiptEmpty | kStateOffline}, 1, {114, 203}},
        {{false, false, kStateCoverOpen | kStateOffline}, 1, {114, 201}},
        {{false, false, kStateOffline}, 1, {108, 0}},
        {{false, false, kStateReceiptNearEnd}, 1, {0, 0}},
        {{true, false, 0}, 3, {107, 0}},
        {{false, false, kStateCoverOpen}, 3, {0, 0}},
    };
    for (const Case& c : cases) {
        const Outcome o = InternalHealth(c.condition, c.unit);
        EXPECT_EQ(o.result, c.outcome.result) << c.condition.state << " unit " << c.unit;
        EXPECT_EQ(o.extended, c.outcome.extended) << c.condition.state << " unit " << c.unit;
    }
}

TEST(PrinterConfirmationTest, OnlyAConfirmingModelAppendsTheQueryForTheseFlags) {
    struct Case {
        uint32_t flags;
        bool appended;
    };
    // With model flag 256, each of 0x0002, 0x0008, 0x0040, 0x0100 and 0x0200 alone asks for the
    // query. 0x0002 combined with 0x0010 or 0x0020 does not, and neither does 0x0004 or 0x8000
    // alone. 0x8000 combined with 0x0004, 0x0010 or 0x0020 does.
    const Case cases[] = {
        {0x0000, false}, {0x0008, true},  {0x0040, true},  {0x0100, true},  {0x0200, true},
        {0x0002, true},  {0x0012, false}, {0x0022, false}, {0x0004, false}, {0x8000, false},
        {0x8004, true},  {0x8010, true},  {0x8020, true},  {0x0014, false}, {0x0001, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeedsConfirmation(256, c.flags), c.appended) << std::hex << c.flags;
        EXPECT_FALSE(NeedsConfirmation(0, c.flags)) << std::hex << c.flags;
    }
}

}  // namespace
}  // namespace escp
