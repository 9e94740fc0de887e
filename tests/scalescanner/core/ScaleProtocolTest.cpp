// The scale's protocol rules: which line answers which command, the weight read from an answer in
// each unit, enabling's status check, the profile's bounds and the event-log entries.
#include "services/scalescanner/core/ScaleProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scalesvc {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

AnswerBytes Answer(const std::string& text) {
    AnswerBytes answer{};
    for (size_t i = 0; i < text.size() && i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(text[i]);
    return answer;
}

TEST(ScaleProtocolTest, CommandLinesAreOneLetterBetweenOneAndCr) {
    EXPECT_EQ(CommandLine(kStatusCommand), (std::array<uint8_t, 3>{'1', '3', kCr}));
    EXPECT_EQ(CommandLine(kWeightCommand), (std::array<uint8_t, 3>{'1', '1', kCr}));
    EXPECT_EQ(CommandLine(kZeroCommand), (std::array<uint8_t, 3>{'1', 'Z', kCr}));
}

TEST(ScaleProtocolTest, OnlyTheAnswerOfItsOwnShapeCompletesACommand) {
    struct Case {
        char letter;
        std::string line;
        bool answers;
    };
    const Case cases[] = {
        {kStatusCommand, "1310004\r", true},
        {kStatusCommand, "1110004\r", false},   // second byte not '3'
        {kStatusCommand, "13100004\r", false},  // 9 bytes
        {kStatusCommand, "131004\r", false},    // 7 bytes
        {kStatusCommand, "1310004 ", false},    // no CR in its place
        {kStatusCommand, "0310004\r", false},   // not a scale line
        {kWeightCommand, "1101234\r", true},
        {kWeightCommand, "11012345\r", true},
        {kWeightCommand, "110123456\r", false},  // 10 bytes
        {kWeightCommand, "1301234\r", false},
        {kWeightCommand, "11012\r34", false},
        {kZeroCommand, "110\r", true},
        {kZeroCommand, "111\r", true},   // answers; the result byte says it failed
        {kZeroCommand, "1Z0\r", false},  // the zero answer carries '1', not 'Z'
        {kZeroCommand, "110\r\r", false},
        {kStatusCommand, "1", false},
        {kStatusCommand, "", false},
        {'X', "1X0\r", false},
        {kWeightCommand, "11012345678\r", false},  // longer than an answer can be
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> line = Bytes(c.line);
        EXPECT_EQ(AnswersCommand(c.letter, line.data(), line.size()), c.answers) << c.letter << " " << c.line;
    }
    EXPECT_FALSE(AnswersCommand(kStatusCommand, nullptr, 8));
}

TEST(ScaleProtocolTest, WeightsAreReadInEachUnit) {
    struct Case {
        std::string answer;
        int32_t unit;
        int32_t weight;
    };
    const Case cases[] = {
        // Five digits: as they stand, with a '0' appended in pound mode.
        {"1101234\r", kUnitKilogram, 1234},
        {"1101234\r", kUnitPound, 12340},
        {"1101234\r", kUnitGram, 1234},
        {"1101234\r", kUnitOunce, 1234},
        // Six digits: as they stand, with the last one dropped in kilogram mode.
        {"11012345\r", kUnitKilogram, 1234},
        {"11012345\r", kUnitGram, 12345},
        {"11012345\r", kUnitPound, 12345},
        {"11999999\r", kUnitGram, 999999},
        {"1100000\r", kUnitPound, 0},
        // What the C library's reading allows: blanks and a sign, and it stops at a non-digit.
        {"11  -12\r", kUnitKilogram, -12},
        {"1112A45\r", kUnitKilogram, 12},
        {"11", kUnitKilogram, 0},  // no weight known yet: all zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeightFromAnswer(Answer(c.answer), c.unit), c.weight) << c.answer << " unit " << c.unit;
    }
}

TEST(ScaleProtocolTest, EnablingNeedsTheUnitsSystemOfUnitsAndAReadyScale) {
    struct Case {
        std::string status;
        int32_t unit;
        int32_t result;
    };
    const Case cases[] = {
        {"1310004\r", kUnitKilogram, kSuccess}, {"1310004\r", kUnitGram, kSuccess},
        {"1300004\r", kUnitPound, kSuccess},    {"1300004\r", kUnitOunce, kSuccess},
        {"1310004\r", kUnitPound, kFailure},    {"1300004\r", kUnitKilogram, kFailure},
        {"1320004\r", kUnitKilogram, kFailure},  // a unit byte the scale does not have
        {"1311000\r", kUnitKilogram, kFailure},  // flag '1' with digit '0'
        {"1311004\r", kUnitKilogram, kSuccess}, {"1310000\r", kUnitKilogram, kSuccess},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckEnableStatus(Answer(c.status), c.unit), c.result) << c.status << " unit " << c.unit;
    }
}

TEST(ScaleProtocolTest, ZeroAnswersSayWhetherTheScaleWasZeroed) {
    EXPECT_EQ(ZeroResult(Answer("110\r")), kSuccess);
    EXPECT_EQ(ZeroResult(Answer("111\r")), kFailure);
}

TEST(ScaleProtocolTest, ProfileValuesKeepTheirBounds) {
    struct Case {
        int32_t (*read)(std::optional<int32_t>);
        std::optional<int32_t> value;
        int32_t expected;
    };
    const Case cases[] = {
        {CommandTimeoutFromProfile, std::nullopt, 750},
        {CommandTimeoutFromProfile, 100, 750},
        {CommandTimeoutFromProfile, 750, 750},
        {CommandTimeoutFromProfile, 2000, 2000},
        {WeightUnitFromProfile, std::nullopt, 4},
        {WeightUnitFromProfile, 0, 4},
        {WeightUnitFromProfile, 5, 4},
        {WeightUnitFromProfile, 1, 1},
        {WeightUnitFromProfile, 3, 3},
        {MaximumWeightFromProfile, std::nullopt, 30000},
        {MaximumWeightFromProfile, 0, 30000},
        {MaximumWeightFromProfile, -5, 30000},
        {MaximumWeightFromProfile, 1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(c.value), c.expected) << c.value.value_or(-999);
}

TEST(ScaleProtocolTest, FailedRequestsWriteTheirEntries) {
    struct Case {
        int32_t result;
        int32_t extended;
        std::optional<uint32_t> eventId;
        bool information;
    };
    const Case cases[] = {
        {kNoHardware, 0, 0xC000006B, false},   {kFailure, 0, 0xC000006F, false},
        {kTimeout, 1, 0xC0000070, false},      {kExtended, kExtendedOverweight, 0xC00000C9, true},
        {kExtended, 203, std::nullopt, false}, {kBusy, 0, std::nullopt, false},
        {kSuccess, 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::optional<ScaleErrorEntry> entry = ErrorEntryFor(c.result, c.extended);
        ASSERT_EQ(entry.has_value(), c.eventId.has_value()) << c.result;
        if (!entry) continue;
        EXPECT_EQ(entry->eventId, *c.eventId);
        EXPECT_EQ(entry->information, c.information);
        EXPECT_EQ(entry->level, c.information ? 2 : 1);
        EXPECT_EQ(entry->namesRequest, c.result == kFailure);
    }
}

TEST(ScaleProtocolTest, RawDataIsTheLetterAndTheAnswersBytesUpToItsCr) {
    const AnswerBytes status = Answer("1310024\r");
    EXPECT_EQ(ErrorRawData(kStatusCommand, &status), Bytes("310024"));
    EXPECT_EQ(ErrorRawData(kStatusCommand, nullptr), Bytes("3"));
    EXPECT_TRUE(ErrorRawData(0, &status).empty());
    const AnswerBytes noCr = Answer("1312345678");  // never more than the answer holds
    EXPECT_EQ(ErrorRawData(kWeightCommand, &noCr), Bytes("112345678"));
}

}  // namespace
}  // namespace scalesvc
