/*
 * Turns raw profile numbers, where a missing value reads 0, into the timeouts, hard-reset values,
 * execute mode and warning seconds the drawer and power classes use, each rule a pure function
 * with a fixed fallback.
 */
#include "services/drawerpower/core/DeviceProfileRules.h"

#include <cctype>

namespace drawerpower {

namespace {

// Any read below 100 takes the fallback, including 0 and negatives; 99 gives the fallback, while
// 100 is kept as 100.
uint32_t AtLeast100(int32_t read, uint32_t fallback) {
    return read < 100 ? fallback : static_cast<uint32_t>(read);
}

int32_t WarningRule(int32_t read, int32_t maximum, int32_t fallback) {
    return read < 0 || read > maximum ? fallback : read;
}

}  // namespace

uint32_t CommandTimeoutRule(int32_t read) {
    return AtLeast100(read, 6000);
}
uint32_t SendReadyTimeoutRule(int32_t read) {
    return AtLeast100(read, 3000);
}
uint32_t SendDoneTimeoutRule(int32_t read) {
    return AtLeast100(read, 6000);
}
uint32_t OpenDrawerTimeoutRule(int32_t read) {
    // Unlike the other timeouts the bound is inclusive, so exactly 100 also becomes 3000.
    return read <= 100 ? 3000 : static_cast<uint32_t>(read);
}

HardResetValues HardResetRule(int32_t time, int32_t total, bool dtrReset) {
    // The default-constructed result also clears dtrReset, so a refused pair never keeps DTR reset
    // switched on.
    if (time < 0 || total < 100) return {};
    return {time, total, dtrReset};
}

bool IsCramExecuteMode(const std::optional<std::string>& text) {
    // Only a present text of exactly four characters can match, so "CRAM " or an absent value is
    // false.
    if (!text || text->size() != 4) return false;
    static const char kCram[] = "CRAM";
    for (size_t i = 0; i < 4; ++i) {
        // The cast to unsigned char keeps toupper defined for bytes above 127; "cram" and "CrAm"
        // both pass.
        if (std::toupper(static_cast<unsigned char>((*text)[i])) != kCram[i]) return false;
    }
    return true;
}

int32_t FanAlarmWarningRule(int32_t read) {
    return WarningRule(read, 285, 45);
}
int32_t BatteryLowWarningRule(int32_t read) {
    return WarningRule(read, 285, 45);
}
int32_t PowerFailWarningRule(int32_t read) {
    return WarningRule(read, 720, 300);
}

}  // namespace drawerpower
