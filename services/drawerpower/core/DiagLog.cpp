#include "services/drawerpower/core/DiagLog.h"

#include <cstdio>

namespace drawerpower {

// Builds one diagnostic line in memory: a fixed stamp, the text cut to its bound, and a line feed.
std::string DiagLogLine(const LocalTime& time, std::string_view text) {
    // Each field is at most five digits, so the stamp always fits.
    char stamp[64];
    const int length = std::snprintf(stamp, sizeof stamp, "%02u/%02u/%02u %02u:%02u:%02u.%03u: ",
                                     unsigned{time.month}, unsigned{time.day}, unsigned{time.year},
                                     unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second},
                                     unsigned{time.millisecond});
    // A negative snprintf result leaves the stamp empty instead of building the string from a bad
    // length.
    std::string line(stamp, length > 0 ? static_cast<size_t>(length) : 0);
    // substr cuts only texts longer than kMaxDiagText; shorter ones pass whole.
    line.append(text.substr(0, kMaxDiagText));
    line.push_back('\n');
    return line;
}

}  // namespace drawerpower
