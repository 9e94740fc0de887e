// What the service object sends when it switches each scanner family on and off and when an enabled
// scanner announces itself, the label properties it fills at each data event, and the queue rule
// behind ClearInput.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/events/core/EventQueue.h"
#include "services/scanner/core/ScanDataProperties.h"
#include "services/scanner/core/ScannerSettings.h"

namespace scanner {
namespace {

using T = ScannerType;

// Keeps only the bytes of each step, so cases compare what is sent and in what order, ignoring
// pauses and retry flags.
std::vector<Bytes> BytesOf(const std::vector<CommandStep>& steps) {
    std::vector<Bytes> bytes;
    for (const CommandStep& step : steps) bytes.push_back(step.bytes);
    return bytes;
}

struct EnableCase {
    const char* name;
    ScannerType type;
    // Whether the Brel tabletop has already announced itself; of these cases only the Brel
    // tabletop ones differ by it.
    bool ready;
    std::vector<Bytes> enable;
    std::vector<Bytes> disable;
};

// KV families enable with 0x88 and disable with 0x86, and the tabletop sends the 0xB6 pre-enable
// first. Brel hand uses 'R' and 'Z'. Brel tabletop sends 'j' first only while not announced.
// Arden, SEI multi and custom send nothing either way.
TEST(EnableStepsTest, EachFamilySwitchesOnAndOffWithItsOwnCommands) {
    const Bytes on = {0x88, kCr}, off = {0x86, kCr}, preEnable = {0xB6, kCr}, start = {'j', kCr};
    const EnableCase cases[] = {
        {"KV handheld", T::kKvHandheld, false, {on}, {off}},
        {"KV tabletop", T::kKvTabletop, false, {preEnable, on}, {off}},
        {"KV OEM", T::kKvOem, false, {on}, {off}},
        {"Brel hand", T::kBrelHand, false, {{'R', kCr}}, {{'Z', kCr}}},
        {"Brel tabletop not yet announced", T::kBrelTabletop, false, {start, preEnable, on}, {off}},
        {"Brel tabletop announced", T::kBrelTabletop, true, {preEnable, on}, {off}},
        {"Brel Arden (lines)", T::kBrelArden, false, {}, {}},
        {"SEI multi", T::kSeiMulti, false, {}, {}},
        {"custom", T::kCustom, false, {}, {}},
    };
    // Default settings, so no stored configuration joins the enable steps.
    const ScannerSettings none;
    for (const EnableCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BytesOf(EnableSteps(c.type, none, c.ready)), c.enable);
        EXPECT_EQ(BytesOf(DisableSteps(c.type)), c.disable);
    }
}

TEST(EnableStepsTest, HandheldSendsJAndTheStoredSettingsAfterEnablingEachAfterAPause) {
    ScannerSettings settings;
    ASSERT_EQ(settings.DirectIO(T::kKvHandheld, 0, 4, 0, "").result, 0);    // "J"
    ASSERT_EQ(settings.DirectIO(T::kKvHandheld, 0, 3, 'x', "").result, 0);  // a stored setting
    // The enable byte goes with no pause, and J and the stored setting follow after it, each with
    // kCommandPauseMs.
    const std::vector<CommandStep> steps = EnableSteps(T::kKvHandheld, settings, false);
    const std::vector<CommandStep> expected = {
        {{0x88, kCr}, 0, false},
        {{'J', kCr}, kCommandPauseMs, false},
        {{'x', kCr}, kCommandPauseMs, false},
    };
    EXPECT_EQ(steps, expected);
    // Other families send neither at enable.
    EXPECT_EQ(BytesOf(EnableSteps(T::kKvOem, settings, false)), (std::vector<Bytes>{{0x88, kCr}}));
}

// With enabled false, IdentificationSteps gives only the family's own steps. With true, it appends
// 0xB6 and then the family's enable command where it has one, so SEI multi, Arden and custom still
// get 0xB6.
TEST(EnableStepsTest, AnAnnouncementWhileEnabledEndsWithPreEnableAndEnableForEveryFamily) {
    const Bytes preEnable = {0xB6, kCr};
    const struct {
        const char* name;
        ScannerType type;
        std::vector<Bytes> ownSteps;  // sent whether enabled or not
        Bytes enable;                 // empty: the family has no enable command
    } cases[] = {
        {"KV handheld", T::kKvHandheld, {}, {0x88, kCr}},
        {"KV tabletop", T::kKvTabletop, {{'f', kCr}}, {0x88, kCr}},
        {"KV OEM", T::kKvOem, {}, {0x88, kCr}},
        {"Brel hand", T::kBrelHand, {}, {'R', kCr}},
        {"Brel tabletop", T::kBrelTabletop, {{'j', kCr}}, {0x88, kCr}},
        {"Brel Arden (lines)", T::kBrelArden, {}, {}},
        {"SEI multi", T::kSeiMulti, {}, {}},
        {"custom", T::kCustom, {}, {}},
    };
    const ScannerSettings none;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BytesOf(IdentificationSteps(c.type, none, 0, false)), c.ownSteps);

        std::vector<Bytes> expected = c.ownSteps;
        expected.push_back(preEnable);
        if (!c.enable.empty()) expected.push_back(c.enable);
        const std::vector<CommandStep> steps = IdentificationSteps(c.type, none, 0, true);
        EXPECT_EQ(BytesOf(steps), expected);
        // Only the appended steps have their pause checked; the pauses of the family's own steps
        // are not compared.
        for (size_t i = c.ownSteps.size(); i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].pauseBeforeMs, kCommandPauseMs);
        }
    }
}

// With DecodeData off, Fill sets only ScanData, leaving the label empty and the type 0. With it
// on, the label and type come from the DecodedLabel.
TEST(ScanDataPropertiesTest, DecodeDataDecidesWhatALabelFillsAndBinaryConversionSpellsIt) {
    ScanDataProperties properties;
    const DecodedLabel ean8{103, "49123456"};
    properties.Fill("FF49123456", ean8);
    EXPECT_EQ(properties.ScanData(0), "FF49123456");
    EXPECT_EQ(properties.ScanDataLabel(0), "");
    EXPECT_EQ(properties.ScanDataType(), 0);

    properties.SetDecodeData(true);
    properties.Fill("FF49123456", ean8);
    EXPECT_EQ(properties.ScanDataLabel(0), "49123456");
    EXPECT_EQ(properties.ScanDataType(), 103);
    // Argument 1 spells each label byte as two hex digits: '4' is 0x34 and '9' is 0x39, giving
    // "3439..." for "49123456".
    EXPECT_EQ(properties.ScanDataLabel(1), "3439313233343536");
    // Argument 2 spells each raw byte as three decimal digits: 'F' is 70, so "FF" begins "070070".
    EXPECT_EQ(properties.ScanData(2).substr(0, 6), "070070");

    properties.SetDecodeData(false);  // empties the decoded half, keeps ScanData
    EXPECT_EQ(properties.ScanDataLabel(0), "");
    EXPECT_EQ(properties.ScanDataType(), 0);
    EXPECT_EQ(properties.ScanData(0), "FF49123456");
}

// ClearInput drops the data and error events, keeps the status updates in order, and lowers
// DataCount by the data events dropped.
TEST(ClearInputTest, RemovesDataAndErrorRecordsOnly) {
    CDataCount count;
    DeliveryRule rule;
    rule.holdsInput = true;
    // holdsInput is set so that queued records are held rather than delivered while the test fills
    // the queue.
    CEventQueue queue(count, rule);
    int32_t value = 0;
    // Values 0 to 4 are given in push order, so data records hold 0 and 3, the error 2, and the
    // status updates 1 and 4.
    for (int32_t kind : {kEventData, kEventStatusUpdate, kEventError, kEventData, kEventStatusUpdate}) {
        std::unique_ptr<CEventRecord> record;
        if (kind == kEventData) record = std::make_unique<CDataEventRecord>();
        if (kind == kEventError) record = std::make_unique<CErrorEventRecord>();
        if (kind == kEventStatusUpdate) record = std::make_unique<CStatusUpdateEventRecord>();
        record->value = value++;
        queue.Push(std::move(record));
    }
    // Only the two data records count toward DataCount.
    EXPECT_EQ(count.Get(), 2);
    // The mask selects both data records and the error record, three in all.
    EXPECT_EQ(queue.RemoveKinds((1 << kEventData) | (1 << kEventError)), 3u);
    EXPECT_EQ(count.Get(), 0);
    ASSERT_EQ(queue.Size(), 2u);
    // With DataEventEnabled still false the status updates go: nothing holds them any more.
    const auto first = queue.TakeDeliverable();
    const auto second = queue.TakeDeliverable();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(second->value, 4);
}

}  // namespace
}  // namespace scanner
