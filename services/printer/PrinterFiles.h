// The files DirectIO reads for the printer (user-defined characters, code mappings): opened for
// reading while others may not write them, read from the start up to a bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace printer {

struct PrinterFile {
    // 0; 109 when the file or its path is missing or the device failed; 111 otherwise.
    int32_t result = 0;
    uint64_t length = 0;         // as the file system gives it
    std::vector<uint8_t> bytes;  // from the start, at most the bound asked for
    bool readError = false;      // opened, but reading failed (111)
};

PrinterFile ReadPrinterFile(const std::string& name, size_t maxBytes);

}  // namespace printer
