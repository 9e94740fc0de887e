/*
 * Wraps the Win32 file calls behind the statistics files and turns their failures into result
 * codes through FileErrorResult. CheckStatFile opens a file without changing it whenever it can,
 * ReadStatFile loads a whole file within kMaxStatFileSize, and WriteStatFile replaces the file's
 * contents.
 */
#include "framework/ras/RasFiles.h"

#include "framework/core/ResultCodes.h"
#include <utility>

#include "platform/win32/Handles.h"

namespace ras {

int32_t FileErrorResult(DWORD error) {
    // Errors that mean the file, folder, name or device is absent or failing give 109; anything
    // else, such as a denied access or a sharing violation, gives 111.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_NOT_READY:
        case ERROR_BAD_UNIT:
        case ERROR_CRC:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
        case ERROR_ADAP_HDW_ERR:
        case ERROR_NET_WRITE_FAULT:
            return OPOS_E_NOEXIST;
        default:
            return OPOS_E_FAILURE;
    }
}

int32_t CheckStatFile(const std::string& path) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // An existing file that opens for reading answers 0 at once; sharing every mode keeps an open
    // reader or writer elsewhere from failing the probe.
    platform::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return OPOS_SUCCESS;
    // Otherwise OPEN_ALWAYS with write access tests whether the file can be made or written where
    // the path says.
    file.Reset(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return FileErrorResult(::GetLastError());
    // After a successful OPEN_ALWAYS, the last error is ERROR_ALREADY_EXISTS when the file was
    // there, for instance when it could not be opened for reading alone; any other value means the
    // probe created it.
    const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    file.Reset();
    // The handle is closed first, then a file made only by the probe is deleted, so probing leaves
    // no empty file behind.
    if (created) ::DeleteFileA(path.c_str());
    return OPOS_SUCCESS;
}

int32_t ReadStatFile(const std::string& path, std::string& contents) {
    // Shared for reading only: a process holding the file open for writing makes this open fail,
    // which gives 111.
    platform::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return FileErrorResult(::GetLastError());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) return OPOS_E_FAILURE;
    // An empty file or one over 64 KiB answers 106 before any buffer is allocated.
    if (size.QuadPart == 0 || size.QuadPart > kMaxStatFileSize) return OPOS_E_ILLEGAL;

    std::string buffer(static_cast<size_t>(size.QuadPart), '\0');
    DWORD total = 0;
    // ReadFile may return fewer bytes than asked, so the read loops; 0 bytes before the size is
    // reached means the file ended early.
    while (total < buffer.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), buffer.data() + total, static_cast<DWORD>(buffer.size()) - total, &read,
                        nullptr))
            return OPOS_E_FAILURE;
        if (read == 0) return OPOS_E_FAILURE;  // shorter than its size said
        total += read;
    }
    contents = std::move(buffer);
    return OPOS_SUCCESS;
}

int32_t WriteStatFile(const std::string& path, std::string_view bytes) {
    // CREATE_ALWAYS empties an existing file before the bytes go in.
    platform::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return FileErrorResult(::GetLastError());
    size_t total = 0;
    while (total < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(bytes.size() - total);
        // A write of 0 bytes counts as a failure, so the loop cannot spin without progress.
        if (!::WriteFile(file.Get(), bytes.data() + total, chunk, &written, nullptr) || written == 0)
            return OPOS_E_FAILURE;
        total += written;
    }
    return OPOS_SUCCESS;
}

}  // namespace ras
