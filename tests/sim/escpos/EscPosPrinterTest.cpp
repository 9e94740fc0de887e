// The simulated ESC/POS printer against commands built here byte by byte: the initialisations and
// the status blocks they turn on, the real-time and in-order answers, the drawers, flow control,
// the DTR reset, its refusals and the faults it is scripted with.
#include "tests/sim/escpos/EscPosPrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace escsim;
using Bytes = std::vector<uint8_t>;

// Takes the left operand by value so it can append to that copy and return it, leaving the
// caller's vector as it was.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Plain bytes of the characters, with no terminating zero, so "ok\n" is three bytes.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The select command that many tests put in front of a command, since a deselected printer ignores
// all but this one.
const Bytes kSelect = {0x1B, 0x3D, 0x01};
const Bytes kShortInit = {0x1B, 0x3D, 0x01, 0x1B, 0x63, 0x34, 0xFC, 0x1D, 0x61, 0xFF};
const Bytes kLongInit = Bytes{0x1B, 0x3D, 0x01, 0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, 0x7F, 0x1D, 0x28,
                              0x45, 0x02, 0x00, 0x06, 0x03, 0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x74} +
                        kShortInit;
const Bytes kStatusQuery = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x03, 0x10, 0x04, 0x04};
const Bytes kConfirmRequest = {0x1B, 0x3D, 0x01, 0x1D, 0x72, 0x31};
const Bytes kDrawer2Query = {0x1B, 0x3D, 0x01, 0x1D, 0x72, 0x32};
const Bytes kHealthyBlock = {0x10, 0x00, 0x00, 0x00};

// The first byte lowest, as the port server builds its status block.
uint32_t BlockOf(const Bytes& bytes) {
    // Example: {0x10, 0x00, 0x03, 0x00} packs to 0x00030010. Fewer than four bytes leave the high
    // bytes zero; bytes past the fourth are ignored.
    uint32_t block = 0;
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) block |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return block;
}

class PrinterTest : public testing::Test {
  protected:
    // Every call passes the fixture's own time; tests move time only by adding to `now`, never
    // through a clock.
    void Write(const Bytes& bytes) { printer.OnWrite(bytes.data(), bytes.size(), now); }
    // Only what is due by `now` comes back; answers held for a delay stay queued until `now`
    // passes their time.
    Bytes Out() { return printer.TakeBytes(now); }
    // The short initialisation, answered by the first status block.
    void Bring() {
        Write(kShortInit);
        ASSERT_EQ(Out(), kHealthyBlock);
    }
    void ExpectNoRefusal() { EXPECT_TRUE(printer.refused().empty()) << printer.DescribeRefusals(); }

    EscPosPrinter printer;
    // An arbitrary start time; the tests only ever look at differences from it.
    uint32_t now = 1000;
};

// ---- Initialisation and automatic status back ----

TEST_F(PrinterTest, ShortInitialisationSelectsSensorsAndSendsTheFirstStatusBlock) {
    EXPECT_EQ(printer.ModemStatus(), kCts | kDsr);
    EXPECT_EQ(printer.asbKinds(), 0);
    Write(kShortInit);
    EXPECT_EQ(Out(), kHealthyBlock);
    EXPECT_EQ(printer.asbKinds(), 0x0F);
    // The 0xFC parameter of the sensor command inside kShortInit.
    EXPECT_EQ(printer.paperSensorsToStop(), 0xFC);
    EXPECT_TRUE(printer.selected());
    // Count matches commands by their leading bytes, so the full three-byte prefix of the
    // status-back command is counted once.
    EXPECT_EQ(printer.Count({0x1D, 0x61, 0xFF}), 1u);
    ExpectNoRefusal();
}

TEST_F(PrinterTest, LongInitialisationAnswersItsRequestsInOrderBeforeTheStatusBlock) {
    // Scripted values the long initialisation's requests read back, so the expected answers below
    // carry them.
    printer.SetMemorySwitches("10100000");
    printer.SetCustomSetting(116, 1234);
    // One byte per write: the printer keeps what has not come whole.
    for (uint8_t b : kLongInit) Write({b});
    // One answer per request, in the order the requests were sent, each ending in 0x00; the status
    // block comes last because the status-back command ends kLongInit.
    const Bytes expected = Bytes{0x37, 0x21} + Text("10100000") + Bytes{0x00} +  //
                           Bytes{0x37, 0x27, '3', 0x1F, '0', 0x00} +             //
                           Bytes{0x37, 0x27, '1', '1', '6', 0x1F, '1', '2', '3', '4', 0x00} + kHealthyBlock;
    EXPECT_EQ(Out(), expected);
    ExpectNoRefusal();
}

TEST_F(PrinterTest, NoStatusBlockBeforeAutomaticStatusBackIsOn) {
    // Changes made before any initialisation only alter state; nothing is queued for the host.
    printer.SetCoverOpen(true, now);
    printer.SetDrawerOpen(1, true, now);
    EXPECT_TRUE(Out().empty());
}

struct ChangeCase {
    const char* name;
    std::function<void(EscPosPrinter&, uint32_t)> change;
    Bytes block;
    // The port server's reading of the block: its mask and pattern (0 for none).
    uint32_t mask, pattern;
};

TEST_F(PrinterTest, EveryChangeSendsTheBlockThatThePortServersPatternsRead) {
    // A mask of 0 marks a case whose block has no pattern to check; only the fixed bits and the
    // exact bytes are compared.
    const ChangeCase cases[] = {
        {"offline", [](EscPosPrinter& p, uint32_t t) { p.SetOffline(true, t); }, {0x18, 0, 0, 0}, 0, 0},
        {"cover open",
         [](EscPosPrinter& p, uint32_t t) { p.SetCoverOpen(true, t); },
         {0x38, 0, 0, 0},
         0x909093BB,
         0x00000038},
        {"unrecoverable error",
         [](EscPosPrinter& p, uint32_t t) { p.SetUnrecoverableError(true, t); },
         {0x18, 0x20, 0, 0},
         0x9090B39B,
         0x00002018},
        {"recoverable error",
         [](EscPosPrinter& p, uint32_t t) { p.SetRecoverableError(true, t); },
         {0x10, 0x40, 0, 0},
         0x9090D39B,
         0x00004010},
        {"paper end",
         [](EscPosPrinter& p, uint32_t t) { p.SetPaperEnd(true, t); },
         {0x18, 0, 0x0C, 0},
         0x909893BB,
         0x00080018},
        {"paper near end",
         [](EscPosPrinter& p, uint32_t t) { p.SetPaperNearEnd(true, t); },
         {0x10, 0, 0x03, 0},
         0x9092939B,
         0x00020010},
        {"feed button",
         [](EscPosPrinter& p, uint32_t t) { p.SetFeedButton(true, t); },
         {0x58, 0, 0, 0},
         0,
         0},
        {"drawer 1 open",
         [](EscPosPrinter& p, uint32_t t) { p.SetDrawerOpen(1, true, t); },
         {0x14, 0, 0, 0},
         0,
         0},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EscPosPrinter fresh;
        // Each case starts from a power-on printer, so a condition left set by an earlier case
        // cannot show up in this block.
        printer = fresh;
        Bring();
        c.change(printer, now);
        const Bytes block = Out();
        EXPECT_EQ(block, c.block);
        // The fixed bits: bit 4 of byte 1 set; bit 7 of every byte and bit 4 of bytes 2 to 4 clear.
        EXPECT_EQ(BlockOf(block) & 0x90909093u, 0x10u);
        if (c.mask != 0) {
            EXPECT_EQ(BlockOf(block) & c.mask, c.pattern);
        }
        // StatusBlock packs the same four bytes, first byte lowest, as BlockOf does.
        EXPECT_EQ(BlockOf(block), printer.StatusBlock());
        // The same condition again changes nothing and sends nothing.
        c.change(printer, now);
        EXPECT_TRUE(Out().empty());
    }
}

TEST_F(PrinterTest, StatusBackCoversOnlyTheKindsTheHostChose) {
    // Parameter 0x02 chooses one kind; the first block is still sent at once.
    Write(kSelect + Bytes{0x1D, 0x61, 0x02});  // online/offline only
    EXPECT_EQ(Out(), kHealthyBlock);
    printer.SetDrawerOpen(1, true, now);
    printer.SetPaperNearEnd(true, now);
    // Changes outside the chosen kind send no block, but the printer still records them.
    EXPECT_TRUE(Out().empty());
    printer.SetCoverOpen(true, now);
    // The block triggered by the cover carries the whole current state: 0x3C has both the cover
    // bits and the drawer bit, and byte 3 carries the near-end bits set earlier.
    EXPECT_EQ(Out(), (Bytes{0x3C, 0x00, 0x03, 0x00}));
    // Drawer 2 has no place in the block.
    printer.SetCoverOpen(false, now);
    Write(Bytes{0x1D, 0x61, 0xFF});
    // Two blocks: one for the cover closing, one at once for the new status-back command; both
    // still show drawer 1 and paper near end.
    EXPECT_EQ(Out(), (Bytes{0x14, 0x00, 0x03, 0x00, 0x14, 0x00, 0x03, 0x00}));
    printer.SetDrawerOpen(2, true, now);
    EXPECT_TRUE(Out().empty());
}

// ---- Real-time status ----

TEST_F(PrinterTest, DleEotAnswersEachQueryInOrder) {
    struct Case {
        const char* name;
        std::function<void(EscPosPrinter&, uint32_t)> condition;
        Bytes answers;
    };
    const Case cases[] = {
        {"healthy", [](EscPosPrinter&, uint32_t) {}, {0x12, 0x12, 0x12, 0x12}},
        {"drawer 1 open",
         [](EscPosPrinter& p, uint32_t t) { p.SetDrawerOpen(1, true, t); },
         {0x16, 0x12, 0x12, 0x12}},
        {"cover open",
         [](EscPosPrinter& p, uint32_t t) { p.SetCoverOpen(true, t); },
         {0x1A, 0x16, 0x12, 0x12}},
        {"feed button",
         [](EscPosPrinter& p, uint32_t t) { p.SetFeedButton(true, t); },
         {0x5A, 0x1A, 0x12, 0x12}},
        {"unrecoverable error",
         [](EscPosPrinter& p, uint32_t t) { p.SetUnrecoverableError(true, t); },
         {0x1A, 0x52, 0x32, 0x12}},
        {"recoverable error",
         [](EscPosPrinter& p, uint32_t t) { p.SetRecoverableError(true, t); },
         {0x12, 0x52, 0x52, 0x12}},
        {"paper near end",
         [](EscPosPrinter& p, uint32_t t) { p.SetPaperNearEnd(true, t); },
         {0x12, 0x12, 0x12, 0x1E}},
        {"paper end", [](EscPosPrinter& p, uint32_t t) { p.SetPaperEnd(true, t); }, {0x1A, 0x32, 0x12, 0x72}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EscPosPrinter fresh;
        printer = fresh;
        // No initialisation here: real-time queries are answered without status back being on.
        c.condition(printer, now);
        Write(kStatusQuery);
        const Bytes answers = Out();
        EXPECT_EQ(answers, c.answers);
        // Each is a DLE EOT answer to the port server: bits 0, 1, 4 and 7 read 0x12.
        for (uint8_t a : answers) EXPECT_EQ(a & 0x93, 0x12);
    }
    ExpectNoRefusal();
}

TEST_F(PrinterTest, DleEotIsAnsweredAtOnceWhileThePrinterHoldsItsBuffer) {
    Bring();
    printer.SetOffline(true, now);
    EXPECT_EQ(Out(), (Bytes{0x18, 0, 0, 0}));
    // The text and the confirmation request are held while offline; only the real-time query gets
    // through.
    Write(Text("held text\n") + kConfirmRequest + Bytes{0x10, 0x04, 0x01});
    EXPECT_EQ(Out(), Bytes{0x1A});
    EXPECT_EQ(printer.printed(), "");
    printer.SetOffline(false, now);
    EXPECT_EQ(Out(), kHealthyBlock);
    // The held confirmation is timed from going online again, so one print delay after that it
    // arrives.
    now += EscPosPrinter::kDefaultPrintDelayMs;
    EXPECT_EQ(Out(), Bytes{0x00});
    EXPECT_EQ(printer.printed(), "held text\n");
    ExpectNoRefusal();
}

// ---- In-order answers: confirmation and drawer 2 ----

TEST_F(PrinterTest, ConfirmationComesAfterThePrintDelayAndHoldsWhatFollows) {
    Bring();
    printer.SetPrintDelay(200);
    Write(Text("Receipt\n") + kConfirmRequest + kDrawer2Query + Bytes{0x10, 0x04, 0x04});
    // The real-time answer first; the confirmation and the drawer answer wait for the printing.
    EXPECT_EQ(Out(), Bytes{0x12});
    // At 199 ms neither in-order answer is due; at 200 both go out together, the confirmation then
    // the drawer answer.
    now += 199;
    EXPECT_TRUE(Out().empty());
    now += 1;
    EXPECT_EQ(Out(), (Bytes{0x00, 0x00}));
    EXPECT_EQ(printer.printed(), "Receipt\n");
    ExpectNoRefusal();
}

TEST_F(PrinterTest, ClearBuffersIsAnsweredWithTheClearResponseInItsTurn) {
    Bring();
    // Real-time clear followed by the DLE DC4 8 command; fed byte by byte below to show partial
    // commands are kept.
    const Bytes clear = {0x10, 0x05, 0x02, 0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08};
    Write(Text("Held\n") + kConfirmRequest);
    for (uint8_t b : clear) Write({b});  // a command may come in pieces
    Write(Text("Next\n"));
    now += EscPosPrinter::kDefaultPrintDelayMs - 1;
    EXPECT_TRUE(Out().empty());
    now += 1;
    // The confirmation comes first and the clear response after it, in the order the host sent
    // them; both texts still print.
    EXPECT_EQ(Out(), (Bytes{0x00, 0x37, 0x25, 0x00}));
    EXPECT_EQ(printer.Count({0x10, 0x14, 0x08}), 1u);
    EXPECT_EQ(printer.printed(), "Held\nNext\n");
    ExpectNoRefusal();
}

TEST_F(PrinterTest, ConfirmationReportsPaperNearEndAndLineTimeDelaysIt) {
    Bring();
    printer.SetLineTime(10);
    printer.SetPaperNearEnd(true, now);
    EXPECT_EQ(Out(), (Bytes{0x10, 0x00, 0x03, 0x00}));
    Write(Text("1\n2\n3\n") + kConfirmRequest);
    // Three lines at 10 ms each add 30 ms before the print delay starts counting.
    now += 30 + EscPosPrinter::kDefaultPrintDelayMs - 1;
    EXPECT_TRUE(Out().empty());
    now += 1;
    // Near end (bits 0 and 1) still confirms: the paper end bits 2 and 3 are clear.
    EXPECT_EQ(Out(), Bytes{0x03});
}

TEST_F(PrinterTest, StatusRequestsSilentLeavesConfirmationsUnanswered) {
    Bring();
    printer.SetStatusRequestsSilent(true);
    Write(Text("x\n") + kConfirmRequest + kDrawer2Query);
    // Far past any delay: silence here comes from the setting, not from timing, yet both GS r
    // requests were still taken.
    now += 10000;
    EXPECT_TRUE(Out().empty());
    EXPECT_EQ(printer.Count({0x1D, 0x72}), 2u);
}

// ---- Drawers ----

TEST_F(PrinterTest, KicksAreLoggedAndOpenTheirDrawers) {
    Bring();
    const Bytes kick1 = {0x1B, 0x70, 0x30, 0x0A, 0x28};
    const Bytes kick2 = {0x1B, 0x70, 0x31, 0x05, 0xFF};
    Write(kSelect + kick1);
    // Drawer 1 is on the connector's pin 3: its block goes out.
    EXPECT_EQ(Out(), (Bytes{0x14, 0, 0, 0}));
    Write(kSelect + kick2);
    // Drawer 2 has no bit in the status block, so its kick sends nothing.
    EXPECT_TRUE(Out().empty());
    Write(kDrawer2Query);
    EXPECT_EQ(Out(), Bytes{0x05});  // bit 0 pin 3 (drawer 1), bit 2 drawer 2
    ASSERT_EQ(printer.kicks().size(), 2u);
    EXPECT_EQ(printer.kicks()[0].drawer, 1);
    EXPECT_EQ(printer.kicks()[0].onUnits, 0x0A);
    EXPECT_EQ(printer.kicks()[0].offUnits, 0x28);
    EXPECT_EQ(printer.kicks()[0].bytes, kick1);
    EXPECT_EQ(printer.kicks()[1].drawer, 2);
    EXPECT_EQ(printer.kicks()[1].bytes, kick2);

    printer.SetDrawerOpen(1, false, now);
    EXPECT_EQ(Out(), kHealthyBlock);
    printer.SetDrawerOpen(2, false, now);
    Write(kDrawer2Query);
    // With both drawers closed, the drawer-2 query answers 0x00.
    EXPECT_EQ(Out(), Bytes{0x00});
    ExpectNoRefusal();
}

TEST_F(PrinterTest, KickOfAPinThePrinterDoesNotHaveIsRefused) {
    Bring();
    // Pin parameter 0x32 is out of range: one refusal and no kick logged.
    Write(kSelect + Bytes{0x1B, 0x70, 0x32, 0x0A, 0x28});
    EXPECT_TRUE(printer.kicks().empty());
    ASSERT_EQ(printer.refused().size(), 1u);
    EXPECT_EQ(printer.refused()[0].reason, Refusal::kBadParameter);
}

// ---- Flow control and the receive buffer ----

TEST_F(PrinterTest, FullBufferSendsXoffAndDropsDsrUntilItDrains) {
    Bring();
    // A 64-byte buffer with a 16-byte margin; offline keeps everything written in the buffer.
    printer.SetReceiveBuffer(64, 16);
    printer.SetOffline(true, now);
    Out();
    Write(Bytes(40, 'a'));
    // After 40 bytes, 24 are free, still at or above the margin, so no flow control yet.
    EXPECT_TRUE(printer.TakeOutput(now).empty());
    Write(Bytes(10, 'b'));  // 14 bytes free: below the margin
    std::vector<LineOutput> out = printer.TakeOutput(now);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, Bytes{kXoff});
    EXPECT_TRUE(out[1].isModem);
    // CTS stays on; only DSR drops while the buffer is full.
    EXPECT_EQ(printer.ModemStatus(), kCts);
    EXPECT_TRUE(printer.busy());

    printer.SetOffline(false, now);
    out = printer.TakeOutput(now);
    // Going online drains the buffer: the status block, XON, and the modem change raising DSR, in
    // that order.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, kHealthyBlock);
    EXPECT_EQ(out[1].bytes, Bytes{kXon});
    EXPECT_EQ(printer.ModemStatus(), kCts | kDsr);
    EXPECT_EQ(printer.printed(), std::string(40, 'a') + std::string(10, 'b'));
    ExpectNoRefusal();
}

TEST_F(PrinterTest, BytesBeyondAFullBufferAreLostAndRefused) {
    // A 32-byte buffer; offline so nothing drains while writing.
    printer.SetReceiveBuffer(32, 8);
    printer.SetOffline(true, now);
    Write(Bytes(40, 'z'));
    // The first 32 of the 40 bytes are kept; the other 8 go into a single overflow refusal.
    EXPECT_EQ(printer.bufferedBytes(), 32u);
    ASSERT_EQ(printer.refused().size(), 1u);
    EXPECT_EQ(printer.refused()[0].reason, Refusal::kOverflow);
    EXPECT_EQ(printer.refused()[0].bytes.size(), 8u);
}

TEST_F(PrinterTest, ImageDataPassesWithoutBeingTakenForCommandsAndCutsAreCounted) {
    Bring();
    // GS v 0 with 2 x 2 bytes of raster, ESC * with 3 columns, GS ( L with 70 parameter bytes,
    // each holding bytes that would otherwise be commands.
    const Bytes raster = {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0x1B, 0x70, 0x30, 0x10};
    const Bytes columns = {0x1B, 0x2A, 0x00, 0x03, 0x00, 0x10, 0x04, 0x01};
    Bytes graphics = {0x1D, 0x28, 0x4C, 70, 0x00};
    // Fills all 70 parameter bytes with 0x1B; read as commands they would leave refusals, which
    // ExpectNoRefusal below rules out.
    graphics.resize(graphics.size() + 70, 0x1B);
    const Bytes cuts = {0x1D, 0x56, 0x01, 0x1D, 0x56, 0x42, 0x03};
    Write(kSelect + raster + columns + graphics + Text("after\n") + cuts);
    EXPECT_EQ(printer.printed(), "after\n");
    // Both cut forms in `cuts` are counted.
    EXPECT_EQ(printer.cuts(), 2);
    EXPECT_TRUE(printer.kicks().empty());
    // The 10 04 01 inside the columns still looks like a real-time request, as on the device.
    EXPECT_EQ(Out(), Bytes{0x12});
    ExpectNoRefusal();
}

// ---- Reset, power and selection ----

TEST_F(PrinterTest, DroppingDtrResetsThePrinterUntilTheResetTimeAfterItRises) {
    // DTR must be raised first so that the drop below is a change.
    printer.HostDtr(true, now);
    Bring();
    printer.HostDtr(false, now);
    std::vector<LineOutput> out = printer.TakeOutput(now);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isModem);
    EXPECT_EQ(printer.ModemStatus(), 0);
    EXPECT_EQ(printer.resets(), 1);
    EXPECT_TRUE(printer.Resetting(now));
    // Anything written during a reset is refused rather than buffered.
    Write(Text("lost"));
    ASSERT_EQ(printer.refused().size(), 1u);
    EXPECT_EQ(printer.refused()[0].reason, Refusal::kWhileResetting);

    now += 100;
    printer.HostDtr(true, now);
    // The reset time counts from DTR rising, not from its drop: 100 ms down plus kDefaultResetMs -
    // 1 still gives no output.
    now += EscPosPrinter::kDefaultResetMs - 1;
    EXPECT_TRUE(printer.TakeOutput(now).empty());
    now += 1;
    printer.TakeOutput(now);
    EXPECT_EQ(printer.ModemStatus(), kCts | kDsr);
    EXPECT_FALSE(printer.Resetting(now));
    // Every setting is back at its power-on value: no status until the host initialises again.
    EXPECT_EQ(printer.asbKinds(), 0);
    printer.SetCoverOpen(true, now);
    EXPECT_TRUE(Out().empty());
}

TEST_F(PrinterTest, APrinterThatIgnoresDtrKeepsCtsOn) {
    printer.SetIgnoresDtr(true);
    printer.HostDtr(true, now);
    Bring();
    printer.HostDtr(false, now);
    // With DTR ignored there is no line change and the settings from Bring survive (all four kinds
    // still on).
    EXPECT_TRUE(printer.TakeOutput(now).empty());
    EXPECT_EQ(printer.ModemStatus(), kCts | kDsr);
    EXPECT_EQ(printer.asbKinds(), 0x0F);
}

TEST_F(PrinterTest, PowerOffDropsTheLinesAndPowerOnBringsThemBackWithoutSettings) {
    Bring();
    printer.PowerOff(now);
    printer.TakeOutput(now);
    EXPECT_EQ(printer.ModemStatus(), 0);
    printer.PowerOn(now);
    // Power-on goes through the same reset time before the lines come back.
    now += EscPosPrinter::kDefaultResetMs;
    printer.TakeOutput(now);
    EXPECT_EQ(printer.ModemStatus(), kCts | kDsr);
    EXPECT_EQ(printer.asbKinds(), 0);
}

TEST_F(PrinterTest, DeselectedPrinterIgnoresAllButEscEquals) {
    // The status-back command arrives while deselected and is dropped, so no block follows the
    // later select.
    Write(Bytes{0x1B, 0x3D, 0x00} + Text("ignored\n") + Bytes{0x1D, 0x61, 0xFF} + kSelect + Text("kept\n"));
    EXPECT_EQ(printer.printed(), "kept\n");
    EXPECT_TRUE(Out().empty());
    ExpectNoRefusal();
}

// ---- Refusals ----

TEST_F(PrinterTest, WhatTheDeviceDoesNotTakeIsRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        Refusal reason;
    };
    const Case cases[] = {
        {"unknown escape", {0x1B, 0x01}, Refusal::kUnknownCommand},
        {"unknown group separator", {0x1D, 0x01}, Refusal::kUnknownCommand},
        {"control byte", {0x02}, Refusal::kUnknownCommand},
        {"DLE EOT 5", {0x10, 0x04, 0x05}, Refusal::kBadParameter},
        {"DLE DC4 8 clearing other buffers",
         {0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x09},
         Refusal::kBadParameter},
        {"GS r 3", {0x1D, 0x72, 0x03}, Refusal::kBadParameter},
        {"GS V 2", {0x1D, 0x56, 0x02}, Refusal::kBadParameter},
        {"GS ( E function 3", {0x1D, 0x28, 0x45, 0x02, 0x00, 0x03, 0x01}, Refusal::kBadParameter},
        {"acknowledge unasked", {0x06}, Refusal::kUnexpectedAck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EscPosPrinter fresh;
        printer = fresh;
        // The trailing text shows parsing resumes after the refused bytes.
        Write(c.bytes + Text("ok"));
        ASSERT_EQ(printer.refused().size(), 1u) << printer.DescribeRefusals();
        EXPECT_EQ(printer.refused()[0].reason, c.reason);
        // The printer goes on behind what it refused.
        EXPECT_EQ(printer.printed(), "ok");
    }
}

// ---- What the printer sends on its own, and faults ----

TEST_F(PrinterTest, AnswerFrameThatAsksForAnAcknowledgeWaitsForIt) {
    Bring();
    // The frame goes out with a 0x00 appended, and the printer then counts one acknowledge as
    // awaited.
    printer.SendAnswerFrame({0x37, 0x70, 0x41, 0x31}, now);
    EXPECT_EQ(Out(), (Bytes{0x37, 0x70, 0x41, 0x31, 0x00}));
    EXPECT_EQ(printer.acksAwaited(), 1);
    // The awaited acknowledge is taken, not refused as unasked.
    Write({kAck});
    EXPECT_EQ(printer.acks(), 1);
    EXPECT_EQ(printer.acksAwaited(), 0);
    printer.SendPowerNotice(0x31, now);
    // A power notice is framed the same way, prefix then 0x00.
    EXPECT_EQ(Out(), (Bytes{0x3B, 0x31, 0x00}));
    ExpectNoRefusal();
}

TEST_F(PrinterTest, ScriptedFaultsOnWhatThePrinterSends) {
    // Selection and status back without the sensor command; the first block is discarded.
    Write(kSelect + Bytes{0x1D, 0x61, 0xFF});
    Out();
    // XOFF inside a block.
    printer.XoffInsideNextStatus(2);
    printer.SetCoverOpen(true, now);
    // The XOFF is placed after the first two bytes of the block, making it five bytes.
    EXPECT_EQ(Out(), (Bytes{0x38, 0x00, kXoff, 0x00, 0x00}));
    // Split output, a piece every 5 ms.
    printer.SetOutputSplit(1, 5);
    printer.SetCoverOpen(false, now);
    // The first piece goes out at once; by 10 ms later two more pieces are due, then the last
    // after another 5 ms.
    EXPECT_EQ(Out(), Bytes{0x10});
    now += 10;
    EXPECT_EQ(Out(), (Bytes{0x00, 0x00}));
    now += 5;
    EXPECT_EQ(Out(), Bytes{0x00});
    printer.SetOutputSplit(0);
    // Only two of four DLE EOT answers.
    printer.LimitDleEotAnswers(2);
    Write(kStatusQuery);
    // The answer limit stops after two, though four queries were sent.
    EXPECT_EQ(Out(), (Bytes{0x12, 0x12}));
    // Garbage, then silence.
    printer.SendRaw({0xFF, 0x80}, now);
    EXPECT_EQ(Out(), (Bytes{0xFF, 0x80}));
    printer.SetSilent(true);
    printer.SetCoverOpen(true, now);
    printer.SendPowerNotice(0x30, now);
    // Silence suppresses everything the printer would send, both the status block and the power
    // notice.
    EXPECT_TRUE(Out().empty());
}

}  // namespace
