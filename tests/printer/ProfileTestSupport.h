// A profile key held in memory for the printer tests.
#pragma once

#include <map>
#include <string>

#include "services/printer/core/PrinterProfile.h"

namespace printertest {

// Stores the text with a NUL after it and counts that NUL in the size, so "abc" becomes a 4-byte
// string value.
inline CRegValue Text(const std::string& text) {
    const std::string stored = text + '\0';
    return CRegValue(CRegValue::kTypeString, static_cast<uint32_t>(stored.size()),
                     reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
}

// Lays the number out least significant byte first, so 0x01020304 is stored as 04 03 02 01.
inline CRegValue Dword(uint32_t v) {
    const uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return CRegValue(CRegValue::kTypeDword, 4, le, 4);
}

// A name that was never set reads as a default-constructed CRegValue. Set replaces any value
// already held under that name.
class MapKey final : public printer::ProfileSource {
  public:
    MapKey() = default;
    MapKey(std::initializer_list<std::pair<const std::string, CRegValue>> values) : values_(values) {}
    CRegValue Value(std::string_view name) const override {
        auto it = values_.find(std::string(name));
        return it == values_.end() ? CRegValue() : it->second;
    }
    void Set(const std::string& name, CRegValue v) { values_[name] = v; }

  private:
    std::map<std::string, CRegValue> values_;
};

}  // namespace printertest
