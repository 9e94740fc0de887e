// The statistics files: probing, reading and writing them, with the results the statistics
// commands answer (109 when the file or its folder is missing or the device failed, 111 otherwise).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ras {

// A file larger than this cannot be a counter report (32 counters of 40 bytes); it is refused
// before anything is allocated for it.
constexpr DWORD kMaxStatFileSize = 64 * 1024;

// 109 for a missing file or folder, a bad name or a hardware error; 111 for anything else.
int32_t FileErrorResult(DWORD error);

int32_t CheckStatFile(const std::string& path);
int32_t ReadStatFile(const std::string& path, std::string& contents);
int32_t WriteStatFile(const std::string& path, std::string_view bytes);

}  // namespace ras
