// One open device profile key, as the profile rules read it. The registry stays behind this
// interface (CRegUty answers it on Windows), so the rules that turn values into settings are
// portable and tested with a map of values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/RegRules.h"

class ProfileSource {
  public:
    virtual ~ProfileSource() = default;
    // The value as read; an empty CRegValue for a name the key lacks.
    virtual CRegValue Value(std::string_view name) const = 0;

    // The readers of CRegValue, by name: a missing or wrongly typed value gives the reader's default.
    bool GetBool(std::string_view name) const { return Value(name).GetBool(); }
    bool GetBoolDefTrue(std::string_view name) const { return Value(name).GetBoolDefTrue(); }
    int32_t GetLong(std::string_view name) const { return Value(name).GetLong(); }
    int32_t GetLongDefMinus1(std::string_view name) const { return Value(name).GetLongDefMinus1(); }
    std::optional<std::string> GetString(std::string_view name) const { return Value(name).GetString(); }
};
