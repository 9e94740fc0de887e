#include "services/scanner/core/ScanDataProperties.h"

namespace scanner {

void ScanDataProperties::Fill(std::string_view label, const DecodedLabel& decoded) {
    std::lock_guard<std::mutex> lock(lock_);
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

void ScanDataProperties::Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    decodeData_ = false;
    scanData_.clear();
    scanDataLabel_.clear();
    scanDataType_ = symbology::kUnknown;
}

}  // namespace scanner
