// The label properties of the scanner, as the event thread fills them at each data event and the
// application's thread reads them: ScanData, ScanDataLabel, ScanDataType and the DecodeData switch
// that decides whether the last two are filled. One lock keeps a reader from seeing half a label.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "services/scanner/core/Labels.h"

namespace scanner {

// The indexes of the label properties.
constexpr int32_t kDecodeDataIndex = 10001;
constexpr int32_t kScanDataTypeIndex = 10002;
constexpr int32_t kScanDataIndex = 1010001;
constexpr int32_t kScanDataLabelIndex = 1010002;

class ScanDataProperties {
  public:
    // A new label: ScanData is the whole label; with DecodeData on, ScanDataLabel and ScanDataType
    // are what it decodes to, else they are emptied.
    void Fill(std::string_view label, const DecodedLabel& decoded);

    // DecodeData FALSE also empties ScanDataLabel and sets ScanDataType 0.
    void SetDecodeData(bool decode);
    bool DecodeData() const;

    // The texts as GetPropertyString gives them, spelled by BinaryConversion.
    std::string ScanData(int32_t binaryConversion) const;
    std::string ScanDataLabel(int32_t binaryConversion) const;
    int32_t ScanDataType() const;

    // The properties by their index, as a scanner's GetPropertyNumber, GetPropertyString and
    // SetPropertyNumber reach them: nullopt for an index that is not one of them.
    std::optional<int32_t> NumberAt(int32_t index) const;
    std::optional<std::string> TextAt(int32_t index, int32_t binaryConversion) const;
    std::optional<int32_t> SetNumberAt(int32_t index, int32_t value);

    // OpenService starts every property afresh (DecodeData FALSE).
    void Reset();

  private:
    mutable std::mutex lock_;
    bool decodeData_ = false;
    std::string scanData_;
    std::string scanDataLabel_;
    int32_t scanDataType_ = symbology::kUnknown;
};

}  // namespace scanner
