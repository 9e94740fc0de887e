// A device profile key whose values the fuzz input makes. Each name the profile rules ask for the
// first time takes the next value from the input and keeps it, so the rules see one consistent map
// and the input needs no list of names: missing, a DWORD, any text, a number text, or a value of
// any registry type and size as a read may return it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "services/printer/core/PrinterProfile.h"
#include "tests/printer/ProfileTestSupport.h"

namespace printerfuzz {

class FuzzProfileKey final : public printer::ProfileSource {
  public:
    explicit FuzzProfileKey(FuzzedDataProvider& in) : in_(in) {}

    CRegValue Value(std::string_view name) const override {
        const auto known = values_.find(name);
        if (known != values_.end()) return known->second;
        return values_.emplace(std::string(name), NextValue()).first->second;
    }

  private:
    CRegValue NextValue() const {
        switch (in_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                return CRegValue();  // missing (also once the input is used up)
            case 1:
                return printertest::Dword(in_.ConsumeIntegral<uint32_t>());
            case 2:
                return printertest::Text(in_.ConsumeRandomLengthString(48));
            case 3:
                return printertest::Text(std::to_string(in_.ConsumeIntegral<int64_t>()));
            default: {
                const uint32_t type = in_.ConsumeIntegralInRange<uint32_t>(0, 11);
                const uint32_t size = in_.ConsumeIntegral<uint32_t>();
                const std::vector<uint8_t> data =
                    in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange(0, 48));
                return CRegValue(type, size, data.data(), data.size());
            }
        }
    }

    FuzzedDataProvider& in_;
    mutable std::map<std::string, CRegValue, std::less<>> values_;
};

}  // namespace printerfuzz
