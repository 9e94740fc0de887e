// The rules that turn the drawer and power profile values into the settings the board link and the
// two device classes run with. The registry stays outside: each rule takes the value as read (a
// missing number reads 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drawerpower {

constexpr char kDefaultPort[] = "\\\\.\\COM10";
constexpr char kDefaultPortInitialize[] = "19200,N,8,1";

// Milliseconds; a value below 100 takes the default.
uint32_t CommandTimeoutRule(int32_t read);    // 6000
uint32_t SendReadyTimeoutRule(int32_t read);  // 3000
uint32_t SendDoneTimeoutRule(int32_t read);   // 6000
// 100 or less takes 3000.
uint32_t OpenDrawerTimeoutRule(int32_t read);

// HardReset_Time and HardReset_Total with DTR_Reset: a negative time or a total below 100 turns every
// reset off (both 0, software reset).
struct HardResetValues {
    int32_t time = 0;
    int32_t total = 0;
    bool dtrReset = false;
};
HardResetValues HardResetRule(int32_t time, int32_t total, bool dtrReset);

// The board key's "Execute Mode": "CRAM" in any case.
bool IsCramExecuteMode(const std::optional<std::string>& text);

// The power supply unit's shutdown warning seconds. Above the maximum, or negative (a warning that
// could never run out), the value takes the default.
int32_t FanAlarmWarningRule(int32_t read);    // above 285: 45
int32_t BatteryLowWarningRule(int32_t read);  // above 285: 45
int32_t PowerFailWarningRule(int32_t read);   // above 720: 300

}  // namespace drawerpower
