// The simulated printer is as strict as the printer: what it cannot take is refused, and nothing of
// a refused packet is done, so that a host fault fails the test that caused it.
#include "tests/printer/PrinterSimulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/printer/core/PrinterPacket.h"

namespace {

using namespace printer;
using printersim::Kind;
using printersim::PrinterSimulator;

std::vector<uint8_t> Text(uint8_t command, const std::string& text) {
    return MakeDataPacket(command, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

struct RefusedCase {
    const char* name;
    Kind kind;
    std::vector<uint8_t> packet;  // framed with the sequence number below (raw and bad ones as they stand)
    uint8_t sequence;
    bool badCheckByte;
    uint8_t answer;  // the answer's class and detail: 0x10/0x01 communication, 0x10/0x02 command error
    uint8_t detail;
};

std::vector<uint8_t> WithLengthByte(std::vector<uint8_t> packet, uint8_t length) {
    packet[3] = length;
    return packet;
}

class Refusal : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refusal, AnswersAnErrorAndDoesNothing) {
    const RefusedCase& c = GetParam();
    PrinterSimulator printer(c.kind);
    std::vector<uint8_t> packet = c.packet;
    if (packet[0] != 0) FramePacket(packet, c.sequence);
    if (c.badCheckByte) packet.back() ^= 0x55;
    printer.OnWrite(packet.data(), packet.size(), 0);
    const std::vector<uint8_t> out = printer.TakeOutput(0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0] & 0x70, c.answer);
    EXPECT_EQ(out[1] & 0x7F, c.detail);
    EXPECT_EQ(printer.linesPrinted(), 0);
    EXPECT_EQ(printer.cuts(), 0);
    EXPECT_TRUE(printer.printed(printersim::Station::kReceipt).data.empty());
    // Kept for the test, with the write as it came.
    const printersim::Refusal reason = c.detail == 0x02 ? printersim::Refusal::kCommand
                                       : c.badCheckByte ? printersim::Refusal::kCheckByte
                                                        : printersim::Refusal::kSequence;
    ASSERT_EQ(printer.refused().size(), 1u) << printer.DescribeRefusals();
    EXPECT_EQ(printer.refused()[0].reason, reason);
    EXPECT_EQ(printer.refused()[0].bytes, packet);
}

INSTANTIATE_TEST_SUITE_P(
    Printer, Refusal,
    testing::Values(
        RefusedCase{"WrongSequenceNumber", Kind::kThermal, Text(cmd::kPrintReceipt, "A\n"), 5, false, 0x10,
                    0x01},
        RefusedCase{"BadCheckByte", Kind::kThermal, Text(cmd::kPrintReceipt, "A\n"), 0, true, 0x10, 0x01},
        RefusedCase{"LengthByteTooLong", Kind::kThermal, WithLengthByte(Text(cmd::kPrintReceipt, "AB\n"), 4),
                    0, false, 0x10, 0x02},
        RefusedCase{"LengthByteTooShort", Kind::kDotImpact,
                    WithLengthByte(Text(cmd::kPrintReceipt, "AB\n"), 1), 0, false, 0x10, 0x02},
        RefusedCase{"UnknownCommand", Kind::kThermal, MakeCommand(0x77), 0, false, 0x10, 0x02},
        RefusedCase{"ArgumentWhereNoneGoes", Kind::kThermal, MakeCommandArg(cmd::kCut, 1), 0, false, 0x10,
                    0x02},
        RefusedCase{"ArgumentMissing", Kind::kThermal, MakeCommand(cmd::kNationalSet), 0, false, 0x10, 0x02},
        RefusedCase{"TwoStationsOnAThermalPrinter", Kind::kThermal, Text(cmd::kPrintRecJrn, "A\n"), 0, false,
                    0x10, 0x02},
        RefusedCase{"DotImpactCommandOnAThermalPrinter", Kind::kThermal, MakeCommand(cmd::kDotFeedB9), 0,
                    false, 0x10, 0x02},
        RefusedCase{"BitImageOfNoPrintCommand", Kind::kDotImpact, std::vector<uint8_t>{0, 0x55, 1, 2, 3}, 0,
                    false, 0x10, 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

// A two-station packet carries the second station's text behind the first, with its own length.
TEST(PrinterSimulator, TakesBothTextsOfATwoStationPacket) {
    PrinterSimulator printer(Kind::kDotImpact);
    std::vector<uint8_t> packet = Text(cmd::kPrintRecJrn, "R\n");
    packet.pop_back();  // the check byte's place
    const std::vector<uint8_t> second = {2, 'J', '\n'};
    packet.insert(packet.end(), second.begin(), second.end());
    packet.push_back(0);
    packet[0] = static_cast<uint8_t>(packet.size() - 1);
    FramePacket(packet, 0);
    printer.OnWrite(packet.data(), packet.size(), 0);
    const std::vector<uint8_t> out = printer.TakeOutput(0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0] & 0x70, 0x00);
    EXPECT_EQ(printer.printed(printersim::Station::kReceipt).lines, std::vector<std::string>{"R"});
    EXPECT_EQ(printer.printed(printersim::Station::kJournal).lines, std::vector<std::string>{"J"});
}

}  // namespace
