/*
 * Drives the simulator with the host's own command builders and reads its output back through the
 * host's packet assembler, so a passing test means both sides agree on the bytes. Line holds the
 * board, an assembler and a millisecond time, now. Tests move time by changing now directly and
 * pass it to every board call. The tests cover the start-up queries, unprompted reports under
 * different modes and masks, power signals, DTR and software resets, split input and output, stray
 * and refused bytes, recorded power-offs, and answer delay and silence.
 */
#include "tests/drawerpower/BoardSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "services/drawerpower/core/BoardCommands.h"
#include "services/drawerpower/core/BoardPackets.h"

namespace boardsim {
namespace {

using drawerpower::BoardCommand;
using drawerpower::BoardPacket;
using drawerpower::BoardPacketAssembler;
using drawerpower::BoardPacketType;
using drawerpower::PacketAction;
using drawerpower::StatusBytes;

// The drawer byte with only the PSU bit set; the simulator starts with the PSU present, so this is
// what an idle board reports.
constexpr uint8_t kPsuPresent = 0x80;

// The host's side of the line: its command builders write, its assembler reads.
struct Line {
    BoardSimulator board;
    BoardPacketAssembler assembler;
    uint32_t now = 1000;

    // Each host command goes to the board as a single write at the current time.
    void Write(const BoardCommand& command) { board.OnWrite(command.data(), command.size(), now); }
    std::vector<BoardPacket> Read() {
        const std::vector<uint8_t> bytes = board.TakeOutput(now);
        std::vector<BoardPacket> packets;
        // A nonzero return from Feed fails the test as lost sync; packets that are complete are
        // still returned.
        EXPECT_EQ(assembler.Feed(bytes.data(), bytes.size(), packets), 0u) << "bytes out of sync";
        return packets;
    }
    // The start-up's configuration: status reported on its own for what the mask lets through.
    void Run(uint8_t mask) {
        // Neither command is answered, so Run leaves no output to read.
        Write(drawerpower::InterruptMaskCommand(mask));
        Write(drawerpower::ASBModeCommand(drawerpower::kASBModeRunning));
    }
    // The one status packet read now; a failure when there is none or more.
    StatusBytes OneStatus() {
        const std::vector<BoardPacket> packets = Read();
        EXPECT_EQ(packets.size(), 1u);
        // Returning early avoids indexing into an empty or unexpected packet list; the earlier
        // expectation has already failed the test.
        if (packets.size() != 1) return {};
        EXPECT_EQ(packets[0].type, BoardPacketType::kStatus);
        return drawerpower::StatusOf(packets[0]);
    }
    StatusBytes Query() {
        Write(drawerpower::StatusQueryCommand());
        return OneStatus();
    }
};

TEST(BoardSimulator, AnswersTheStartUpQueries) {
    Line line;
    line.board.SetFirmwareByte(0x12);
    // Starting mode first, so nothing the board does here is reported unprompted; only the two
    // queries are answered, in the order they were sent.
    line.Write(drawerpower::ASBModeCommand(drawerpower::kASBModeStarting));
    line.Write(drawerpower::FirmwareQueryCommand());
    line.Write(drawerpower::StatusQueryCommand());
    const std::vector<BoardPacket> packets = line.Read();
    ASSERT_EQ(packets.size(), 2u);
    const PacketAction firmware = drawerpower::ActionFor(packets[0]);
    EXPECT_EQ(firmware.kind, PacketAction::Kind::kFirmwareByte);
    EXPECT_EQ(firmware.value, 0x12);
    const PacketAction status = drawerpower::ActionFor(packets[1]);
    EXPECT_EQ(status.kind, PacketAction::Kind::kStatus);
    // The drawer byte is 0x80 only because the PSU is present; no drawer is open.
    EXPECT_EQ(status.status, (StatusBytes{0x00, kPsuPresent, 0x00, 0x00}));

    line.Write(drawerpower::FanModeCommand(drawerpower::kFanModeThreeFans));
    line.Write(drawerpower::BatteryBackupCommand(drawerpower::kBackupOn | drawerpower::kBackupPulse));
    line.Run(drawerpower::kMaskAll);
    EXPECT_EQ(line.board.fanMode(), drawerpower::kFanModeThreeFans);
    EXPECT_EQ(line.board.batterySetting(), drawerpower::kBackupOn | drawerpower::kBackupPulse);
    EXPECT_EQ(line.board.interruptMask(), drawerpower::kMaskAll);
    EXPECT_EQ(line.board.asbMode(), drawerpower::kASBModeRunning);
    EXPECT_TRUE(line.Read().empty()) << "configuration commands are not answered";
    // Seven commands: ASB mode, firmware query, status query, fan mode, battery backup, then the
    // mask and ASB mode written by Run.
    EXPECT_EQ(line.board.commands().size(), 7u);
}

TEST(BoardSimulator, OpenedDrawerShowsInTheNextStatus) {
    // Each drawer gets a fresh Line, so pulse counts and open states from one pass cannot leak
    // into the next.
    for (uint8_t drawer = 0; drawer < drawerpower::kDrawerCount; ++drawer) {
        SCOPED_TRACE(static_cast<int>(drawer));
        const uint8_t bit = static_cast<uint8_t>(1u << drawer);
        Line line;
        line.Run(drawerpower::kMaskDrawersOnly);
        line.Write(*drawerpower::OpenDrawerCommand(drawer));
        // The drawer mask and running mode make the board report the opening by itself; the query
        // after it must agree.
        EXPECT_EQ(line.OneStatus().drawers, kPsuPresent | bit) << "reported on its own";
        EXPECT_EQ(line.Query().drawers, kPsuPresent | bit);
        EXPECT_EQ(line.board.DrawerPulses(drawer), 1);

        // Closing the drawer also changes the drawer byte, so a second unprompted report is
        // expected.
        line.board.CloseDrawer(drawer, line.now);
        EXPECT_EQ(line.OneStatus().drawers, kPsuPresent);
    }
}

TEST(BoardSimulator, StuckDrawerTakesThePulseAndStaysShut) {
    Line line;
    line.Run(drawerpower::kMaskDrawersOnly);
    line.board.SetDrawerStuck(1, true);
    line.Write(*drawerpower::OpenDrawerCommand(1));
    // A stuck drawer never changes open_, so no report goes out, yet the pulse is still counted.
    EXPECT_TRUE(line.Read().empty());
    EXPECT_EQ(line.board.DrawerPulses(1), 1);
    EXPECT_EQ(line.Query().drawers, kPsuPresent);
}

TEST(BoardSimulator, ReportsOnItsOwnWhatModeAndMaskLetThrough) {
    struct Case {
        uint8_t mode;
        uint8_t mask;
        bool drawerReported;
        bool powerReported;
    };
    // Only running mode with a mask that covers a change produces a report; starting mode blocks
    // reports even with every mask bit set.
    const Case cases[] = {
        {drawerpower::kASBModeStarting, drawerpower::kMaskAll, false, false},
        {drawerpower::kASBModeRunning, 0x00, false, false},
        {drawerpower::kASBModeRunning, drawerpower::kMaskDrawersOnly, true, false},
        {drawerpower::kASBModeRunning, drawerpower::kMaskAll, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " mask " << int{c.mask});
        Line line;
        line.Write(drawerpower::InterruptMaskCommand(c.mask));
        line.Write(drawerpower::ASBModeCommand(c.mode));
        line.Write(*drawerpower::OpenDrawerCommand(0));
        // Opening drawer 0 is reported only in the cases that allow drawer reports.
        EXPECT_EQ(line.Read().size(), c.drawerReported ? 1u : 0u);
        line.board.SetPower(kAcFail, true, line.now);
        // kAcFail changes the power byte, which only a mask including power bits lets through.
        EXPECT_EQ(line.Read().size(), c.powerReported ? 1u : 0u);
        // Whatever was reported, a query tells the whole state.
        EXPECT_EQ(line.Query(), (StatusBytes{kAcFail, kPsuPresent | 0x01, 0x00, 0x00}));
    }
}

TEST(BoardSimulator, PowerSignalsSetTheirBitOfThePowerByte) {
    struct Case {
        PowerSignal signal;
        uint8_t bit;
    };
    const Case cases[] = {
        {kCpuFanAlarm, 0x01}, {kFanAlarm, 0x02},  {kDumpSwitch, 0x04},  {kAcFail, 0x08},
        {kBatteryLow, 0x10},  {kLithiumLow, 0x20}, {kChargeError, 0x40}, {kChassisFanAlarm, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bit));
        Line line;
        line.Run(drawerpower::kMaskAll);
        // Each case starts from a power byte of 0, so the reported byte is that signal's bit
        // alone.
        line.board.SetPower(c.signal, true, line.now);
        EXPECT_EQ(line.OneStatus(), (StatusBytes{c.bit, kPsuPresent, 0x00, 0x00}));
        // Setting a bit that is already set leaves power_ unchanged, so Report is never called.
        line.board.SetPower(c.signal, true, line.now);
        EXPECT_TRUE(line.Read().empty()) << "no change, no report";
        line.board.SetPower(c.signal, false, line.now);
        EXPECT_EQ(line.OneStatus().power, 0x00);
    }
}

TEST(BoardSimulator, AcFailureAndRestoreAsTheHostProcessesThem) {
    Line line;
    line.Run(drawerpower::kMaskAll);
    line.board.SetPower(kAcFail, true, line.now);
    std::vector<BoardPacket> packets = line.Read();
    ASSERT_EQ(packets.size(), 1u);
    PacketAction action = drawerpower::ActionFor(packets[0]);
    EXPECT_EQ(action.kind, PacketAction::Kind::kStatus);
    EXPECT_EQ(action.status, (StatusBytes{0x08, 0x80, 0x00, 0x00}));

    line.board.SetPower(kBatteryLow, true, line.now);
    // Both bits stay set: 0x08 | 0x10 = 0x18.
    EXPECT_EQ(line.OneStatus().power, 0x18);
    line.board.SetPower(kAcFail, false, line.now);
    line.board.SetPower(kBatteryLow, false, line.now);
    // Each of the two SetPower calls changes the byte, so two reports are queued; the second shows
    // everything clear.
    packets = line.Read();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(drawerpower::StatusOf(packets[1]), (StatusBytes{0x00, 0x80, 0x00, 0x00}));

    line.board.SetPsuPresent(false, line.now);
    // PSU presence is reported under the drawer mask; the expected byte is 0 because no drawer is
    // open.
    EXPECT_EQ(line.OneStatus().drawers, 0x00) << "PSU absent clears the drawer byte's bit 7";
}

TEST(BoardSimulator, ResetsOnALongDtrPulseOnly) {
    struct Case {
        const char* name;
        uint32_t pulseMs;
        bool resets;
    };
    // kDtrResetMinMs is 100, so the glitch pulse lasts 99 ms and must not reset the board.
    const Case cases[] = {
        {"the host's reset pulse", drawerpower::kDtrResetPulseMs, true},
        {"just long enough", kDtrResetMinMs, true},
        {"a glitch", kDtrResetMinMs - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        // A 500 ms reset time keeps the arithmetic below easy to follow: CTS should be down from
        // the drop until 499 ms later.
        line.board.SetResetTime(500);
        line.Run(drawerpower::kMaskAll);
        line.board.OnDtr(true, line.now);
        // While DTR is held but not yet long enough, the board is still ready.
        EXPECT_TRUE(line.board.Cts(line.now + kDtrResetMinMs - 1));
        line.now += c.pulseMs;
        line.board.OnDtr(false, line.now);
        // OnDtr starts the reset at the falling edge, and only for pulses of at least
        // kDtrResetMinMs.
        EXPECT_EQ(line.board.resets(), c.resets ? 1 : 0);
        if (!c.resets) {
            EXPECT_TRUE(line.board.Cts(line.now));
            EXPECT_EQ(line.board.asbMode(), drawerpower::kASBModeRunning);
            continue;
        }
        // The board announces itself: CTS down for its reset time, then up in its power-on state.
        EXPECT_FALSE(line.board.Cts(line.now));
        // resetAt_ is the drop time, and 499 < 500, so the board is still resetting.
        EXPECT_FALSE(line.board.Cts(line.now + 499));
        line.Write(drawerpower::StatusQueryCommand());
        EXPECT_TRUE(line.Read().empty()) << "a resetting board ignores the line";
        // The three bytes of the status query are all counted as ignored, and none of them starts
        // a command.
        EXPECT_EQ(line.board.ignoredBytes(), 3u);
        // Exactly 500 ms after the drop the reset has ended.
        line.now += 500;
        EXPECT_TRUE(line.board.Cts(line.now));
        EXPECT_EQ(line.board.asbMode(), drawerpower::kASBModeStarting);
        EXPECT_EQ(line.board.interruptMask(), 0x00);
        line.board.SetPower(kAcFail, true, line.now);
        // The reset cleared the mask and left the board in starting mode, so the power change goes
        // unreported.
        EXPECT_TRUE(line.Read().empty()) << "nothing reported on its own until configured again";
        // The power byte is physical state and survives the reset.
        EXPECT_EQ(line.Query().power, kAcFail);
    }
}

TEST(BoardSimulator, HeldDtrKeepsTheBoardInReset) {
    Line line;
    line.board.OnDtr(true, line.now);
    // DTR held 5000 ms is well past kDtrResetMinMs, so CTS stays down even before any reset
    // starts.
    EXPECT_FALSE(line.board.Cts(line.now + 5000));
    line.board.OnDtr(false, line.now + 5000);
    // Dropping DTR then starts a reset of kDefaultResetMs counted from the drop.
    EXPECT_FALSE(line.board.Cts(line.now + 5000));
    EXPECT_TRUE(line.board.Cts(line.now + 5000 + kDefaultResetMs));
}

TEST(BoardSimulator, SoftwareResetDropsPendingAnswersAndConfiguration) {
    Line line;
    // A 20 ms delay keeps the status answer queued when the reset command arrives.
    line.board.SetAnswerDelay(20);
    line.Run(drawerpower::kMaskAll);
    line.Write(drawerpower::StatusQueryCommand());
    line.Write(drawerpower::SoftwareResetCommand());
    EXPECT_EQ(line.board.resets(), 1);
    EXPECT_FALSE(line.board.Cts(line.now));
    line.now += kDefaultResetMs;
    // The reset cleared the queue, so even after the answer's due time nothing comes out.
    EXPECT_TRUE(line.Read().empty());
    EXPECT_EQ(line.board.interruptMask(), 0x00);
    EXPECT_TRUE(line.board.Cts(line.now));
}

TEST(BoardSimulator, SplitOutputStillAssembles) {
    Line line;
    line.Run(drawerpower::kMaskAll);
    line.Write(drawerpower::FirmwareQueryCommand());
    line.Write(*drawerpower::OpenDrawerCommand(1));
    line.board.SendRegisterReport(drawerpower::kRegisterBatteryBackup, 0x05, line.now);
    line.board.SetPower(kFanAlarm, true, line.now);
    line.Write(drawerpower::StatusQueryCommand());
    // The expected output is five packets: the firmware answer, the drawer report, the register
    // report, the fan-alarm report and the status answer.
    const std::vector<uint8_t> bytes = line.board.TakeOutput(line.now);

    BoardPacketAssembler whole;
    std::vector<BoardPacket> expected;
    whole.Feed(bytes.data(), bytes.size(), expected);
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(drawerpower::ActionFor(expected[2]).kind, PacketAction::Kind::kBatteryBackupSetting);
    EXPECT_EQ(drawerpower::ActionFor(expected[2]).value, 0x05);
    // Reads take at most 6 bytes; any chunking gives the same packets.
    for (size_t chunk = 1; chunk <= drawerpower::kMaxPacketLength; ++chunk) {
        SCOPED_TRACE(chunk);
        BoardPacketAssembler assembler;
        std::vector<BoardPacket> packets;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            // The last chunk may be shorter, and std::min keeps it inside the buffer.
            assembler.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at), packets);
        }
        EXPECT_EQ(packets, expected);
    }
}

TEST(BoardSimulator, ReadsCommandsAcrossWritesAndCountsStrayBytes) {
    Line line;
    const BoardCommand query = drawerpower::StatusQueryCommand();
    // Only the ESC byte arrives first; the board stays mid-command until the next write brings the
    // other two bytes.
    line.board.OnWrite(query.data(), 1, line.now);
    line.board.OnWrite(query.data() + 1, 2, line.now);
    EXPECT_EQ(line.Read().size(), 1u);

    // An escape request is the host's own business: on the line it is noise.
    const drawerpower::EscapeRequest escape = drawerpower::MakeEscapeRequest(drawerpower::kEscapeSetDtr);
    line.board.OnWrite(escape.data(), escape.size(), line.now);
    EXPECT_EQ(line.board.strayBytes(), escape.size());
    EXPECT_EQ(line.board.commands().size(), 1u);
}

// A real board takes neither: the host that sends them has a fault for the test to see.
TEST(BoardSimulator, RefusesUnknownCommandsAndDrawersItDoesNotHave) {
    struct Case {
        const char* name;
        uint8_t command, argument;
    } const cases[] = {
        {"unknown command", 0x05, 0x00}, {"third drawer", 0x09, 0x02}, {"no such drawer", 0x09, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        const uint8_t bytes[] = {0x1B, c.command, c.argument};
        line.board.OnWrite(bytes, sizeof(bytes), line.now);
        ASSERT_EQ(line.board.refused().size(), 1u);
        EXPECT_EQ(line.board.refused()[0].command, c.command);
        // A refused command goes only into refused(), not into commands().
        EXPECT_TRUE(line.board.commands().empty());
        EXPECT_EQ(line.board.DrawerPulses(0) + line.board.DrawerPulses(1), 0);
        EXPECT_TRUE(line.Read().empty());
    }
}

TEST(BoardSimulator, RecordsPowerOffRequests) {
    Line line;
    // Without the power-off-now bit, a battery-backup command records no power-off.
    line.Write(drawerpower::BatteryBackupCommand(drawerpower::kBackupOn));
    EXPECT_TRUE(line.board.powerOffs().empty());
    line.Write(drawerpower::DelayedPowerOffCommand(3));
    // Moving time before the second request lets the test tell the two records' times apart.
    line.now += 10;
    line.Write(drawerpower::BatteryBackupCommand(drawerpower::kBackupOn | drawerpower::kBackupPowerOffNow));
    const std::vector<PowerOff>& offs = line.board.powerOffs();
    ASSERT_EQ(offs.size(), 2u);
    // The delayed command's argument of 3 is stored multiplied by ten.
    EXPECT_EQ(offs[0].delaySeconds, 30u);
    EXPECT_EQ(offs[1].delaySeconds, 0u);
    EXPECT_EQ(offs[1].at, line.now);
}

TEST(BoardSimulator, DelayedAnswersLeaveInOrderAndSilenceSendsNothing) {
    Line line;
    // The firmware answer written at 1000 is due at 1030; the status answer written at 1010 is due
    // at 1040.
    line.board.SetAnswerDelay(30);
    line.Write(drawerpower::FirmwareQueryCommand());
    line.now += 10;
    line.Write(drawerpower::StatusQueryCommand());
    line.now += 19;
    // At 1029 neither answer is due yet.
    EXPECT_TRUE(line.Read().empty());
    line.now += 1;
    // At 1030 only the firmware answer is released.
    EXPECT_EQ(line.Read().size(), 1u);
    line.now += 10;
    // At 1040 the status answer follows.
    EXPECT_EQ(line.Read().size(), 1u);

    // Silence drops answers in Send, so nothing is queued to come out later.
    line.board.SetSilent(true);
    line.Write(drawerpower::StatusQueryCommand());
    line.now += 100;
    EXPECT_TRUE(line.Read().empty());
}

}  // namespace
}  // namespace boardsim
