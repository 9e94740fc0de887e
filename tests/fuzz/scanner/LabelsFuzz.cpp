// A block of scanner messages through the dual-label split, the label cut and the symbology tables
// of every scanner type, and the label properties as the application reads them. The split only
// inserts (end bytes and prefixes, at most four bytes; the first byte may become "F") and only for
// types 2, 3 and 7; a decoded label is the label less its prefix, with at most a UPC-E check digit
// added, so ScanDataLabel is never longer than ScanData in any spelling.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/scanner/core/Labels.h"
#include "services/scanner/core/MessageFramer.h"
#include "services/scanner/core/ScanDataProperties.h"

namespace {

using scanner::ScannerType;
using Bytes = std::vector<uint8_t>;
namespace symbology = scanner::symbology;

void Require(bool condition) {
    if (!condition) std::abort();
}

bool SplitsDualLabels(ScannerType type) {
    return type == ScannerType::kKvTabletop || type == ScannerType::kKvOem || type == ScannerType::kSeiMulti;
}

bool KnownScanDataType(int32_t type) {
    static const int32_t kTypes[] = {
        symbology::kUnknown,
        symbology::kUpca,
        symbology::kUpce,
        symbology::kEan8,
        symbology::kEan13,
        symbology::kStandard2of5,
        symbology::kInterleaved2of5,
        symbology::kCodabar,
        symbology::kCode39,
        symbology::kCode93,
        symbology::kCode128,
        symbology::kUpcaS,
        symbology::kUpceS,
        symbology::kEan8S,
        symbology::kEan13S,
        symbology::kEan128,
        symbology::kOcrb,
    };
    if (type >= symbology::kUpcd1 && type <= symbology::kUpcd1 + 4) return true;
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The split only puts bytes in: the original is the split message with some bytes taken out.
bool IsSubsequence(const Bytes& inner, const Bytes& outer) {
    size_t at = 0;
    for (uint8_t byte : outer) {
        if (at < inner.size() && inner[at] == byte) ++at;
    }
    return at == inner.size();
}

// ScanDataLabel is the label after its prefix, or that with one check digit put in at offset 6
// (at the end when shorter).
void CheckDecoded(const std::string& label, const scanner::DecodedLabel& decoded, ScannerType type) {
    Require(KnownScanDataType(decoded.scanDataType));
    const std::string& data = decoded.scanDataLabel;
    Require(data.size() <= label.size());
    if (EndsWith(label, data)) return;
    const bool upce = decoded.scanDataType == symbology::kUpce || decoded.scanDataType == symbology::kUpceS;
    Require(upce && type != ScannerType::kBrelHand && !data.empty());
    const size_t digitAt = std::min<size_t>(6, data.size() - 1);
    std::string without = data;
    without.erase(digitAt, 1);
    Require(EndsWith(label, without));
    const int digit = scanner::UpcECheckDigit(without);
    Require(digit >= 0 && data[digitAt] == static_cast<char>('0' + digit));
}

void CheckProperties(const std::string& label, const scanner::DecodedLabel& decoded, bool decode) {
    scanner::ScanDataProperties properties;
    properties.SetDecodeData(decode);
    properties.Fill(label, decoded);
    Require(properties.ScanDataType() == (decode ? decoded.scanDataType : symbology::kUnknown));
    for (int32_t conversion : {0, 1, 2, 3}) {
        const std::string scanData = properties.ScanData(conversion);
        const std::string scanDataLabel = properties.ScanDataLabel(conversion);
        const size_t width = conversion == 1 ? 2 : conversion == 2 ? 3 : 1;
        Require(scanData.size() == label.size() * width);
        Require(scanDataLabel.size() <= scanData.size());
        Require(decode || scanDataLabel.empty());
        // The application's spelling reads back as the bytes.
        if (conversion != 0)
            Require(scanner::UnspellDirectIOText(scanData, conversion) == label || label.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t sentinel = scanner::EndSentinelFromProfile(input.ConsumeIntegral<uint8_t>());
    const bool decode = input.ConsumeBool();
    // A block as the framer gives it: the bytes up to an end byte (perhaps more than one message).
    Bytes block = input.ConsumeRemainingBytes<uint8_t>();
    block.push_back(sentinel);

    for (ScannerType type : scanner::kAllScannerTypes) {
        Bytes message = block;
        scanner::SplitDualLabels(message, type, sentinel);
        Require(message.size() >= block.size() && message.size() <= block.size() + 4);
        Require(SplitsDualLabels(type) || message == block);
        // Types 2 and 7 write the first label's "F" over the message's "C" or "f".
        Bytes kept = block;
        if (type != ScannerType::kKvOem && message != block) kept[0] = 'F';
        Require(IsSubsequence(kept, message));
        Require(scanner::IsEndByte(message.back(), sentinel));

        for (const std::string& label : scanner::CutLabels(message, sentinel)) {
            const scanner::DecodedLabel decoded = scanner::DecodeScanData(label, type);
            CheckDecoded(label, decoded, type);
            Require(scanner::DecodeScanData(label, type) == decoded);
            CheckProperties(label, decoded, decode);
        }
    }
    return 0;
}
