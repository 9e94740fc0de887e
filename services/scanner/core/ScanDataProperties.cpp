/*
 * Keeps the label properties behind one mutex. Fill is the writer at each data event; the getters
 * read or spell the stored values under the same lock; NumberAt, TextAt and SetNumberAt route a
 * property index to those methods. DecodeData decides whether Fill keeps the decoded label and
 * type or empties them.
 */
#include "services/scanner/core/ScanDataProperties.h"

namespace scanner {

void ScanDataProperties::Fill(std::string_view label, const DecodedLabel& decoded) {
    std::lock_guard<std::mutex> lock(lock_);
    // ScanData always keeps the raw label, whatever DecodeData says.
    scanData_.assign(label.data(), label.size());
    if (decodeData_) {
        scanDataLabel_ = decoded.scanDataLabel;
        scanDataType_ = decoded.scanDataType;
    } else {
        scanDataLabel_.clear();
        scanDataType_ = symbology::kUnknown;
    }
}

void ScanDataProperties::SetDecodeData(bool decode) {
    std::lock_guard<std::mutex> lock(lock_);
    decodeData_ = decode;
    // Switching on leaves the emptied fields empty until the next Fill; switching off empties them
    // at once.
    if (!decode) {
        scanDataLabel_.clear();
        scanDataType_ = symbology::kUnknown;
    }
}

bool ScanDataProperties::DecodeData() const {
    std::lock_guard<std::mutex> lock(lock_);
    return decodeData_;
}

std::string ScanDataProperties::ScanData(int32_t binaryConversion) const {
    std::lock_guard<std::mutex> lock(lock_);
    // The spelling is made from the stored bytes on each call; BinaryConversion never changes what
    // is stored.
    return SpellScanText(scanData_, binaryConversion);
}

std::string ScanDataProperties::ScanDataLabel(int32_t binaryConversion) const {
    std::lock_guard<std::mutex> lock(lock_);
    return SpellScanText(scanDataLabel_, binaryConversion);
}

int32_t ScanDataProperties::ScanDataType() const {
    std::lock_guard<std::mutex> lock(lock_);
    return scanDataType_;
}

std::optional<int32_t> ScanDataProperties::NumberAt(int32_t index) const {
    switch (index) {
        case kDecodeDataIndex:
            // DecodeData and ScanDataType take the lock themselves, which is why NumberAt and
            // TextAt take none.
            return DecodeData() ? 1 : 0;
        case kScanDataTypeIndex:
            return ScanDataType();
        default:
            return std::nullopt;
    }
}

std::optional<std::string> ScanDataProperties::TextAt(int32_t index, int32_t binaryConversion) const {
    switch (index) {
        case kScanDataIndex:
            return ScanData(binaryConversion);
        case kScanDataLabelIndex:
            return ScanDataLabel(binaryConversion);
        default:
            return std::nullopt;
    }
}

std::optional<int32_t> ScanDataProperties::SetNumberAt(int32_t index, int32_t value) {
    if (index != kDecodeDataIndex) return std::nullopt;
    // Any non-zero value switches decoding on; the answer is 0, and nullopt for any other index
    // tells the caller this object does not own that property.
    SetDecodeData(value != 0);
    return 0;
}

void ScanDataProperties::Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    // Reset also switches DecodeData off, so a fresh open reports no decoded label until the
    // application turns it on.
    decodeData_ = false;
    scanData_.clear();
    scanDataLabel_.clear();
    scanDataType_ = symbology::kUnknown;
}

}  // namespace scanner
