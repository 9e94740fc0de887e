// The label properties of the scanner, as the event thread fills them at each data event and the
// application's thread reads them: ScanData, ScanDataLabel, ScanDataType and the DecodeData switch
// that decides whether the last two are filled. One lock keeps a reader from seeing half a label.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "services/scanner/core/Labels.h"

namespace scanner {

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
