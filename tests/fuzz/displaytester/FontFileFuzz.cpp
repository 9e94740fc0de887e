// The line display tester's font-file reader on arbitrary files: every whole record gives a
// twenty-value text, and the bytes of whole records and the cut-short tail add up to the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "testers/display/core/FontFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace testers::display;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    FontFileReader reader(in);
    size_t records = 0;
    while (const auto record = reader.Next()) {
        ++records;
        const std::string text = FontRecordText(*record);
        size_t commas = 0;
        for (char c : text) commas += c == ',' ? 1 : 0;
        if (commas != kFontValuesSent || text.back() != ',') std::abort();
    }
    if (records * kFontRecordBytes + reader.TruncatedBytes() != size) std::abort();
    if (reader.TruncatedBytes() >= kFontRecordBytes) std::abort();
    return 0;
}
