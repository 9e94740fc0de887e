// Reads a device profile (and writes settings back) through one open registry key. The typing rules
// of the readers are CRegValue's: a missing, empty or wrongly typed value gives the reader's default.
// Not shared between threads: each user makes its own, usually on the stack for one profile read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/ProfileSource.h"
#include "framework/core/RegRules.h"
#include "platform/win32/Handles.h"

class CRegUty final : public ProfileSource {
  public:
    CRegUty() = default;
    CRegUty(const CRegUty&) = delete;
    CRegUty& operator=(const CRegUty&) = delete;

    // The registry's result of opening the key (ERROR_SUCCESS: the object keeps it; otherwise it holds
    // none). A key held from before is closed.
    LONG Open(HKEY root, const char* subKey, REGSAM access);
    void Close();

    // The value as the key holds it now; empty without a key. The typed readers are ProfileSource's.
    CRegValue Value(std::string_view valueName) const override;

    // Writes text (up to its first zero byte) as REG_SZ with its terminator: 0; no key open: 101;
    // the value exists with another type, or cannot be queried or written: 111.
    int32_t SetString(const char* valueName, std::string_view text);

    static void ParseNumberList(std::string_view text, std::vector<uint32_t>& list) {
        ::ParseNumberList(text, list);
    }
    static int32_t ParseVersion(std::string_view text) { return ::ParseVersion(text); }

  private:
    platform::UniqueRegKey key_;
};
