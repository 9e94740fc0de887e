/*
 * Decodes font file records from a stream, renders a record's sent integers as DirectIO text, and
 * words the status line for a file cut short inside a record.
 */
#include "testers/display/core/FontFile.h"

#include "forms/core/ValueRules.h"

namespace testers::display {

FontRecord DecodeFontRecord(const uint8_t* bytes) {
    FontRecord record;
    for (size_t i = 0; i < kFontRecordValues; ++i) {
        // Low byte first, then the bit pattern is read as signed: bytes 0xFF,0xFF give raw 65535
        // and value -1, while 0x41,0x00 give 65.
        const uint16_t raw = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        record.values[i] = static_cast<int16_t>(raw);
    }
    return record;
}

std::string FontRecordText(const FontRecord& record) {
    std::string text;
    for (size_t i = 0; i < kFontValuesSent; ++i) text += forms::DecimalText(record.values[i]) + ",";
    return text;
}

std::optional<FontRecord> FontFileReader::Next() {
    uint8_t bytes[kFontRecordBytes];
    in_.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const size_t got = static_cast<size_t>(in_.gcount());
    // Only a full read counts as a record; a short read keeps its byte count, which is 0 at a
    // clean end of file.
    if (got == sizeof bytes) return DecodeFontRecord(bytes);
    truncated_ = got;
    return std::nullopt;
}

std::string TruncatedRecordText(size_t bytes) {
    return "Font file ends inside a record: last " + forms::DecimalText(static_cast<int64_t>(bytes)) +
           " bytes not sent";
}

}  // namespace testers::display
