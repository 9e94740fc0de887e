// The remote POS keyboard's layout tables as its two threads share them: the control object's
// thread selects, loads and removes tables (DirectIO 0 to 3) while the port-server thread looks
// every key up in the current one. One lock guards the tables and the current table number, so a
// lookup never meets a table on its way out.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "services/wedge/keyboard/core/KeyLayout.h"
#include "services/wedge/keyboard/core/LayoutSlots.h"

namespace remotekeyboard {

class KeyLayoutTables {
  public:
    struct CurrentTable {
        int32_t number = 0;
        std::string name;
    };

    // OpenService: the profile's table and the model tables (BuildTables), table 0 current. With
    // `keysReportNumbers` (the native sister-line model) table 0's keys 0 to 92 give their own
    // numbers. BuildTables' answer.
    int32_t Build(int32_t rows, int32_t columns, int32_t maxUserTables, int32_t deviceType,
                  bool keysReportNumbers);
    // Close: every table goes.
    void Clear();

    // The current table's cell at `position`; nullopt when there is none.
    std::optional<wedge::KeyCell> Lookup(int32_t position) const;

    int32_t SelectDefault();
    int32_t Select(int32_t n);
    bool IsUserSlot(int32_t n) const;
    int32_t Load(int32_t n, std::string_view text, bool shiftJis);
    CurrentTable Current() const;

  private:
    mutable std::mutex lock_;
    wedge::LayoutSlots slots_;
};

}  // namespace remotekeyboard
