// The power supply unit's diagnostic log: its file and the text of one line. Writing the file (only
// where its folder exists) is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drawerpower {

constexpr char kDiagLogPath[] = "c:\\cdtest\\DrawerPowerService.Log";
constexpr char kOutOfSyncText[] = "ProcessInput incoming packet out of sync";
// Longer texts are cut, so a line stays bounded whatever the caller hands over.
constexpr size_t kMaxDiagText = 256;

struct LocalTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
};

// "MM/DD/YYYY hh:mm:ss.mmm: " then the text and a line feed.
std::string DiagLogLine(const LocalTime& time, std::string_view text);

}  // namespace drawerpower
