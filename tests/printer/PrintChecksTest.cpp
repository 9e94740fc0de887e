/*
 * Tests the per-request checks a printer makes before printing: whether a station or pair of
 * stations is usable, cover and paper state, and allowed rotations. It also tests how usage
 * counters are derived from a request's packet. Each check reads a PrinterProperties and returns a
 * result code, sometimes with an extended code. Most cases start from ThreeStations and change one
 * or two fields so that a single rule decides the outcome.
 */
#include "services/printer/core/PrintChecks.h"
#include "services/printer/core/PrinterStatistics.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/printer/core/PrinterPacket.h"

namespace {

using namespace printer;

// A dot-impact printer with journal, receipt and a 70-column slip, every pair printable together.
PrinterProperties ThreeStations() {
    PrinterProperties p;
    p.device.model = PrinterModel{kKindDotImpact, kVariantBrelDot};
    p.device.jrnPresent = p.device.recPresent = p.device.slpPresent = true;
    p.common.concurrentJrnRec = p.common.concurrentJrnSlp = p.common.concurrentRecSlp = true;
    p.slp.caps.slipMaxChars = 70;
    // Slip presence is stored inverted, so the cases set slp.empty = !slipIn.
    p.slp.empty = true;  // no slip in
    return p;
}

// slipChars stands for the slip's width. With a slip inserted, 70 blocks the journal while 45
// leaves it free.
struct StationCase {
    const char* name;
    int32_t station;
    bool slipIn;
    int32_t slipChars;
    int32_t result;
    int32_t extended;
};

// A receipt is blocked by any inserted slip. The slip station without a slip gives 114/204, and
// station 3 is rejected with 106.
TEST(PrintChecksTest, AStationPrintsUnlessAnInsertedSlipCoversIt) {
    const StationCase cases[] = {
        {"journal", kStationJournal, false, 70, 0, 0},
        {"journal under a wide slip", kStationJournal, true, 70, 106, 0},
        {"journal beside a narrow slip", kStationJournal, true, 45, 0, 0},
        {"receipt", kStationReceipt, false, 70, 0, 0},
        {"receipt under any slip", kStationReceipt, true, 45, 106, 0},
        {"slip without a slip", kStationSlip, false, 70, 114, 204},
        {"slip with one", kStationSlip, true, 70, 0, 0},
        {"no such station", 3, false, 70, 106, 0},
    };
    for (const StationCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterProperties p = ThreeStations();
        p.slp.empty = !c.slipIn;
        p.slp.caps.slipMaxChars = c.slipChars;
        const CheckResult r = CheckStation(p, c.station);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.extended, c.extended);
    }
    // A station the device lacks is rejected like an unknown one.
    PrinterProperties noJournal = ThreeStations();
    noJournal.device.jrnPresent = false;
    EXPECT_EQ(CheckStation(noJournal, kStationJournal).result, 106);
}

// Rows fix the order of precedence. An outstanding error event (113) beats an open cover and empty
// paper. The cover (201) is reported before paper. In a journal-receipt pair the journal (202)
// comes before the receipt (203). Receipt paper comes before a missing slip (204). An inserted
// slip over the receipt still gives 106.
TEST(PrintChecksTest, CoverAndPaperInTheOrderThePrinterReportsThem) {
    struct Case {
        const char* name;
        int32_t station;
        bool cover, jrn, rec, slipIn, pending;
        int32_t result, extended;
    } cases[] = {
        {"all well", kStationReceipt, false, false, false, false, false, 0, 0},
        {"cover first", kStationReceipt, true, false, true, false, false, 114, 201},
        {"receipt empty", kStationReceipt, false, false, true, false, false, 114, 203},
        {"journal empty", kStationJournal, false, true, false, false, false, 114, 202},
        {"journal and receipt: journal first", kStationsJrnRec, false, true, true, false, false, 114, 202},
        {"journal and receipt: receipt", kStationsJrnRec | kStationsTogether, false, false, true, false, false, 114,
         203},
        {"journal and slip without a slip", kStationsJrnSlp, false, false, false, false, false, 114, 204},
        {"receipt and slip: receipt first", kStationsRecSlp, false, false, true, false, false, 114, 203},
        {"an error event outstanding wins", kStationReceipt, true, false, true, false, true, 113, 0},
        {"receipt under a slip", kStationReceipt, false, false, false, true, false, 106, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterProperties p = ThreeStations();
        // coverOpen is an integer flag, so the bool is mapped to 1 or 0.
        p.coverOpen = c.cover ? 1 : 0;
        p.jrn.empty = c.jrn;
        p.rec.empty = c.rec;
        p.slp.empty = !c.slipIn;
        const CheckResult r = CheckPaperAndCover(p, c.station, c.pending);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.extended, c.extended);
    }
}

// The slip state changes mid-test, so each expectation depends on the changes made before it. Pair
// 7 is not valid, and kStationsTogether does not alter a pair's result.
TEST(PrintChecksTest, StationPairsNeedBothStationsAndTheirConcurrency) {
    PrinterProperties p = ThreeStations();
    EXPECT_EQ(CheckTwoStations(p, kStationsJrnRec).result, 0);
    EXPECT_EQ(CheckTwoStations(p, kStationsRecSlp | kStationsTogether).result, 0);
    EXPECT_EQ(CheckTwoStations(p, kStationsJrnSlp).extended, 204);  // no slip in
    EXPECT_EQ(CheckTwoStations(p, 7).result, 106);
    // With a slip inserted, journal and receipt are refused because the slip covers the receipt,
    // while journal and slip become allowed.
    p.slp.empty = false;
    EXPECT_EQ(CheckTwoStations(p, kStationsJrnRec).result, 106);  // the slip covers the receipt
    EXPECT_EQ(CheckTwoStations(p, kStationsJrnSlp).result, 0);
    p.common.concurrentRecSlp = false;
    EXPECT_EQ(CheckTwoStations(p, kStationsRecSlp).result, 106);
    // After VersionBehavior 1001 the journal and slip need no concurrency, but a wide slip blocks them.
    p.common.concurrentJrnSlp = false;
    // With concurrency removed and versionBehavior still at its default, the pair is refused.
    EXPECT_EQ(CheckTwoStations(p, kStationsJrnSlp).result, 106);
    // At 1002 the refusal now comes from the 70-column slip. Narrowing it to 45 lets the pair
    // print without concurrency.
    p.device.versionBehavior = 1002;
    EXPECT_EQ(CheckTwoStations(p, kStationsJrnSlp).result, 106);
    p.slp.caps.slipMaxChars = 45;
    EXPECT_EQ(CheckTwoStations(p, kStationsJrnSlp).result, 0);
}

TEST(PrintChecksTest, RotationsFollowTheStationsCapabilities) {
    // Defaults here, rather than ThreeStations, leave the model at its default, which the
    // journal's upside-down row relies on.
    PrinterProperties p;
    p.device.recPresent = p.device.jrnPresent = true;
    p.rec.caps.left90 = p.rec.caps.rotate180 = true;
    p.rec.metrics.lineChars = 32;
    EXPECT_EQ(CheckRotation(p, kStationReceipt, kRotateNormal), 0);
    EXPECT_EQ(CheckRotation(p, kStationReceipt, kRotateLeft90), 0);
    // The receipt lacks a right-90 capability. 260 is not a rotation value, so both are rejected.
    EXPECT_EQ(CheckRotation(p, kStationReceipt, kRotateRight90), 106);
    EXPECT_EQ(CheckRotation(p, kStationReceipt, 260), 106);
    EXPECT_EQ(CheckRotation(p, kStationJournal, kRotate180), 0);  // thermal journals turn upside down
    EXPECT_EQ(CheckRotation(p, kStationJournal, kRotateLeft90), 106);
    p.rec.metrics.lineChars = 40;  // sideways needs 30 or 32 columns
    EXPECT_EQ(CheckRotation(p, kStationReceipt, kRotateLeft90), 106);
    p.rec.metrics.lineChars = 30;
    p.characterSet = 874;  // nor Thai
    EXPECT_EQ(CheckRotation(p, kStationReceipt, kRotateLeft90), 106);
    // Switching to dot impact removes the journal's upside-down printing.
    p.device.model = PrinterModel{kKindDotImpact, kVariantBrelDot};
    EXPECT_EQ(CheckRotation(p, kStationJournal, kRotate180), 106);
}

// data is taken by value, so its buffer stays alive for MakeDataPacket.
std::vector<uint8_t> Print(uint8_t command, std::vector<uint8_t> data) {
    return MakeDataPacket(command, data.data(), data.size());
}

// The counts are compared as vectors, so their order matters as well as their values. Line endings
// split lines: 'a' CR 'b' LF 'c' CR gives 3, and an unterminated trailing 'b' still counts. A
// cut-and-stamp adds 6 receipt lines on the default model, 8 on BrelDot and none on JapaneseDot. A
// bar-code packet counts 2 lines, while a feed and a two-byte truncated packet count nothing.
TEST(PrinterStatisticsTest, CompletedRequestsCountLinesCutsAndStamps) {
    const PrinterModel thermal;
    const PrinterModel brel{kKindDotImpact, kVariantBrelDot};
    const PrinterModel japanese{kKindDotImpact, kVariantJapaneseDot};
    struct Case {
        const char* name;
        PrinterModel model;
        std::vector<uint8_t> packet;
        std::vector<UsageCount> counts;
    } cases[] = {
        {"three merged receipt lines", thermal, Print(cmd::kPrintReceipt, {'a', 0x0D, 'b', 0x0A, 'c', 0x0D}),
         {{counter::kReceiptLines, 3}}},
        {"a line without its end", thermal, Print(cmd::kPrintJournal, {'a', 0x0D, 'b'}), {{counter::kJournalLines, 2}}},
        {"a cut", thermal, MakeCommand(cmd::kCut), {{counter::kReceiptCuts, 1}}},
        {"cut and stamp, thermal", thermal, MakeCommandArg(cmd::kCutStamp, 1),
         {{counter::kReceiptCuts, 1}, {counter::kStamps, 1}, {counter::kReceiptLines, 6}}},
        {"cut and stamp, BrelDot", brel, MakeCommandArg(cmd::kCutStamp, 1),
         {{counter::kReceiptCuts, 1}, {counter::kStamps, 1}, {counter::kReceiptLines, 8}}},
        {"cut and stamp, JapaneseDot", japanese, MakeCommandArg(cmd::kCutStamp, 1),
         {{counter::kReceiptCuts, 1}, {counter::kStamps, 1}}},
        {"bar code 40 dots high", thermal, Print(cmd::kBarCode, {0x32, 10, 40, '1'}), {{counter::kReceiptLines, 2}}},
        {"dot impact, both stations", brel, Print(cmd::kPrintRecJrn, {'a'}),
         {{counter::kReceiptLines, 1}, {counter::kJournalLines, 1}}},
        {"a bit-image line", thermal, MakeRaw(cmd::kPrintSlip, nullptr, 0), {{counter::kSlipLines, 1}}},
        {"a feed", thermal, MakeCommandArg(cmd::kFeedReceipt, 3), {}},
        {"a truncated packet", thermal, {5, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the packet is set, so CountUsage sees a default Request apart from the bytes under
        // test.
        Request r;
        r.packet = c.packet;
        EXPECT_EQ(CountUsage(r, c.model), c.counts);
    }
}

}  // namespace
