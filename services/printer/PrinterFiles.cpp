/*
 * Opens a named file for shared reading and maps a failed open to a missing-file or failure
 * result. It then reads from the start up to the caller's bound, keeping the size the file system
 * reports beside the bytes actually read.
 */
#include "services/printer/PrinterFiles.h"

#include <windows.h>

#include <algorithm>

#include "framework/core/ResultCodes.h"
#include "platform/win32/Handles.h"

namespace printer {
namespace {

// A name that leads nowhere, or a device that failed, is a missing file; anything else a failure.
int32_t OpenFailure(DWORD error) {
    // Device faults such as not-ready, CRC and I/O errors count as a missing file, the same as a
    // bad path.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return OPOS_E_NOEXIST;
        default:
            return OPOS_E_FAILURE;
    }
}

}  // namespace

PrinterFile ReadPrinterFile(const std::string& name, size_t maxBytes) {
    PrinterFile file;
    platform::UniqueHandle handle(::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        file.result = OpenFailure(::GetLastError());
        return file;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.Get(), &size) || size.QuadPart < 0) {
        file.result = OPOS_E_FAILURE;
        file.readError = true;
        return file;
    }
    file.length = static_cast<uint64_t>(size.QuadPart);
    // Example: a 3 MB file with a 1 MB bound gets a 1 MB buffer while length still says 3 MB, so a
    // caller can tell the read was cut short.
    file.bytes.resize(static_cast<size_t>(std::min<uint64_t>(file.length, maxBytes)));
    size_t total = 0;
    while (total < file.bytes.size()) {
        DWORD read = 0;
        // ReadFile may return fewer bytes than asked, so each pass continues at total until the
        // buffer is full.
        if (!::ReadFile(handle.Get(), file.bytes.data() + total, static_cast<DWORD>(file.bytes.size() - total), &read,
                        nullptr)) {
            file.result = OPOS_E_FAILURE;
            file.readError = true;
            return file;
        }
        if (read == 0) break;  // shorter than its size said: the checks see what came
        total += read;
    }
    file.bytes.resize(total);
    return file;
}

}  // namespace printer
