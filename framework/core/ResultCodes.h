// OPOS result codes, as every method answers them and keeps them in ResultCode.
#pragma once

#include <cstdint>

constexpr int32_t OPOS_SUCCESS = 0;
constexpr int32_t OPOS_E_CLOSED = 101;
constexpr int32_t OPOS_E_CLAIMED = 102;
constexpr int32_t OPOS_E_NOTCLAIMED = 103;
constexpr int32_t OPOS_E_NOSERVICE = 104;
constexpr int32_t OPOS_E_DISABLED = 105;
constexpr int32_t OPOS_E_ILLEGAL = 106;
constexpr int32_t OPOS_E_NOHARDWARE = 107;
constexpr int32_t OPOS_E_OFFLINE = 108;
constexpr int32_t OPOS_E_NOEXIST = 109;
constexpr int32_t OPOS_E_EXISTS = 110;
constexpr int32_t OPOS_E_FAILURE = 111;
constexpr int32_t OPOS_E_TIMEOUT = 112;
constexpr int32_t OPOS_E_BUSY = 113;
constexpr int32_t OPOS_E_EXTENDED = 114;
