// Every label a simulated scanner of each family sends decodes to the symbology it was read as:
// the service's tables against the scanners' own spelling, written apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/scanner/core/Labels.h"
#include "services/scanner/core/MessageFramer.h"
#include "tests/sim/scanner/ScannerMessages.h"

namespace scanner {
namespace {

using sim::Symbology;

struct Expected {
    Symbology symbology;
    std::string data;
    int32_t scanDataType;
};

const Expected kReads[] = {
    {Symbology::kUpcA, "012345678905", 101},
    {Symbology::kUpcE, "425261", 102},
    {Symbology::kEan8, "49123456", 103},
    {Symbology::kEan13, "4901234567894", 104},
    {Symbology::kStandard2of5, "1234", 105},
    {Symbology::kInterleaved2of5, "123456", 106},
    {Symbology::kCodabar, "A123A", 107},
    {Symbology::kCode39, "CODE39", 108},
    {Symbology::kCode93, "CODE93", 109},
    {Symbology::kCode128, "code128", 110},
    {Symbology::kEan128, "0104912345678904", 120},
    {Symbology::kUpcD1, "123", 113},
    {Symbology::kUpcD5, "123", 117},
    {Symbology::kOcrB, "OCR TEXT", 122},
};

std::vector<std::string> Labels(const std::string& message, ScannerType type, uint8_t sentinel) {
    MessageFramer framer(sentinel);
    std::vector<uint8_t> block =
        framer.TakeRead(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    SplitDualLabels(block, type, sentinel);
    return CutLabels(block, sentinel);
}

TEST(SimulatedLabelsTest, EveryFamilyDecodesWhatItSends) {
    int sent = 0;
    for (ScannerType type : kAllScannerTypes) {
        const sim::ScannerMessages messages(static_cast<int>(type));
        for (const Expected& read : kReads) {
            const auto message = messages.Label(read.symbology, read.data);
            if (!message) continue;
            SCOPED_TRACE("type " + std::to_string(static_cast<int>(type)) + " " + *message);
            ++sent;
            const auto labels = Labels(*message, type, messages.Sentinel());
            ASSERT_EQ(labels.size(), 1u);
            const DecodedLabel decoded = DecodeScanData(labels[0], type);
            EXPECT_EQ(decoded.scanDataType, read.scanDataType);
            // The label keeps the data (a UPC-E label may gain its check digit, type 4 its number system).
            EXPECT_NE(decoded.scanDataLabel.find(read.data.substr(0, 6)), std::string::npos)
                << decoded.scanDataLabel;
        }
    }
    EXPECT_GT(sent, 70);
}

TEST(SimulatedLabelsTest, DualLabelsBecomeTwoEanLabels) {
    const std::string a13 = "4901234567894";
    const std::string b13 = "4512345678900";
    const std::string a8 = "49123456";
    const std::string b8 = "45123457";
    const struct {
        ScannerType type;
        std::string first;
        std::string second;
    } cases[] = {
        {ScannerType::kKvTabletop, a13, b13}, {ScannerType::kKvTabletop, a13, b8},
        {ScannerType::kKvTabletop, a8, b8},   {ScannerType::kKvOem, a8, b13},
        {ScannerType::kKvOem, a13, b8},       {ScannerType::kKvOem, a13, b13},
        {ScannerType::kSeiMulti, a8, b8},     {ScannerType::kSeiMulti, a13, b13},
    };
    for (const auto& c : cases) {
        const sim::ScannerMessages messages(static_cast<int>(c.type));
        const auto message = messages.DualLabel(c.first, c.second);
        ASSERT_TRUE(message.has_value());
        SCOPED_TRACE(*message);
        const auto labels = Labels(*message, c.type, messages.Sentinel());
        ASSERT_EQ(labels.size(), 2u);
        auto eanType = [](const std::string& number) { return number.size() == 8 ? 103 : 104; };
        EXPECT_EQ(DecodeScanData(labels[0], c.type), (DecodedLabel{eanType(c.first), c.first}));
        EXPECT_EQ(DecodeScanData(labels[1], c.type), (DecodedLabel{eanType(c.second), c.second}));
    }
}

TEST(SimulatedLabelsTest, MessagesOfTheScannerAreRecognised) {
    const sim::ScannerMessages korvane(2);
    auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    EXPECT_EQ(IdentifyMessage(bytes(korvane.KorvaneIdentification('N')))->modelVariant, 1);
    EXPECT_EQ(IdentifyMessage(bytes(korvane.KorvaneIdentification('P')))->modelVariant, 2);
    EXPECT_EQ(IdentifyMessage(bytes(korvane.KorvaneIdentification()))->modelVariant, 0);
    EXPECT_TRUE(IdentifyMessage(bytes(sim::ScannerMessages(5).BrelIdentification())).has_value());
    EXPECT_TRUE(IsStatusMessage(bytes(korvane.Status('W'))));
    EXPECT_EQ(ReadStatusMessage(ScannerType::kKvTabletop, bytes(korvane.Status('0'))).extended, 320);
    EXPECT_EQ(ScanningTimeAnswer(bytes(korvane.ScanningTimeAnswer(300)), 0x0D), 300u);

    // The faults: 200 bytes without an end byte go; a top-bit end byte ends the label.
    MessageFramer framer(0x0D);
    const std::string noise = korvane.WithoutSentinel(200);
    EXPECT_TRUE(framer.TakeRead(reinterpret_cast<const uint8_t*>(noise.data()), noise.size()).empty());
    EXPECT_EQ(framer.TailLength(), 0u);
    const std::string topBit = korvane.WithTopBitSentinel(*korvane.Label(Symbology::kUpcA, "012345678905"));
    EXPECT_EQ(Labels(topBit + "A1\r", ScannerType::kKvTabletop, 0x0D),
              (std::vector<std::string>{"A012345678905", "A1"}));
}

}  // namespace
}  // namespace scanner
