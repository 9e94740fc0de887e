// Application text with OPOS escape sequences (ESC '|' [number] [modifier] command letter) turned
// into the printer's ESC/POS bytes, in print mode, or checked without changing anything, for
// ValidateData. The same walk serves both so that what validates is what prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "services/portprinter/core/EscPosCommands.h"

namespace portprinter {

// The work buffer's size: a byte or template that would not fit is left out.
constexpr size_t kWorkBufferSize = 65536;

// A bitmap stored in the printer by SetBitmap.
struct StoredBitmap {
    bool stored = false;
    bool fullResolution = false;
    int32_t position = 0;  // dots from the left edge
};

// What the translation reads besides the text; in print mode the character-size and print-mode
// bytes of the settings follow what was sent.
struct TranslationContext {
    int32_t station = 2;    // 2 receipt
    bool sideways = false;  // receipt text collected for sideways printing
    PrinterSettings settings;
    std::string model;
    bool capRec2Color = false;
    int32_t linesToPaperCut = 0;
    int32_t mapMode = 1;
    std::array<StoredBitmap, 2> bitmaps{};
    std::array<std::optional<Bytes>, 2> logos{};  // top, bottom
};

enum class TranslateMode { kPrint, kValidate };

// Appends whole pieces up to kWorkBufferSize bytes and drops what would not fit.
class WorkBuffer {
  public:
    void Append(const uint8_t* bytes, size_t count);
    void Append(std::initializer_list<uint8_t> bytes) { Append(bytes.begin(), bytes.size()); }
    void Append(const Bytes& bytes) { Append(bytes.data(), bytes.size()); }
    void Clear() {
        size_ = 0;
        overflowed_ = false;
    }
    // Something was left out: the text does not fit the buffer whole.
    bool Overflowed() const { return overflowed_; }
    const uint8_t* Data() const { return bytes_.data(); }
    size_t Size() const { return size_; }
    Bytes ToBytes() const {
        return Bytes(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
    }

  private:
    std::array<uint8_t, kWorkBufferSize> bytes_{};
    size_t size_ = 0;
    bool overflowed_ = false;
};

// Whether a byte begins a double-byte character in the character set (932, 936, 949).
bool IsDoubleByteLead(int32_t characterSet, uint8_t byte);

// Translates data (ending at its first 0x00 byte or at size). Print mode answers 0. Validate mode
// writes nothing back into the context and answers 111 at the first unsupported sequence, else 106
// when a number was out of range or a required part missing, else 0.
int32_t TranslateEscapes(const uint8_t* data, size_t size, TranslationContext& context, TranslateMode mode,
                         WorkBuffer& out);

}  // namespace portprinter
