// The key layout tables of one POS keyboard object, by table number: slot 0 the default table
// "NumberSerial" made from the key table at OpenService, slots 1 to 15 never used (the remote
// keyboard unit's POS keyboard puts its model tables in 1 to 7), slots 16 and up the user tables
// loaded from layout text files. One table is the current one; selecting it while
// claimed copies its codes into the key table (the caller does that, with CopyLayoutCodes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "services/wedge/keyboard/core/KeyLayout.h"
#include "services/wedge/keyboard/core/LayoutText.h"

namespace wedge {

constexpr int32_t kFirstUserTable = 16;

class LayoutSlots {
  public:
    // MaxUserTables + 16 empty slots, then the default table in slot 0 from the first `count` keys.
    // Create's answer (the slots are there either way).
    int32_t Build(int32_t rows, int32_t columns, int32_t maxUserTables, const PosKey* keys, size_t count);
    // MaxUserTables + 16 empty slots, table 0 current; loaded tables will be rows x columns,
    // numbered as `numbering` says.
    void Reset(int32_t rows, int32_t columns, int32_t maxUserTables, const LayoutNumbering& numbering);
    // Puts a table made elsewhere into slot n (replacing what was there); false when n names no slot.
    bool Put(int32_t n, std::unique_ptr<CKeyLayout> table);

    // DirectIO 0: the default table becomes current and every user table goes. 0.
    int32_t SelectDefault();
    // DirectIO 1: table n becomes current; 106 when n names no slot or an empty one.
    int32_t Select(int32_t n);
    // DirectIO 2, the file read: whether n may receive loaded tables (16 to the last slot).
    bool IsUserSlot(int32_t n) const;
    // DirectIO 2: the tables of a layout text go to the slots from n on, each replacing what was
    // there. 106 when n is not a user slot; otherwise the parser's answer.
    int32_t Load(int32_t n, std::string_view text, bool shiftJis);

    int32_t CurrentNumber() const { return current_; }
    // Null only before Build or when the default table could not be made.
    const CKeyLayout* Current() const;
    size_t SlotCount() const { return slots_.size(); }
    const CKeyLayout* Slot(size_t n) const { return n < slots_.size() ? slots_[n].get() : nullptr; }

  private:
    int32_t rows_ = 1;
    int32_t columns_ = kMaxLayoutColumns;
    LayoutNumbering numbering_ = kWedgeNumbering;
    int32_t current_ = 0;
    std::vector<std::unique_ptr<CKeyLayout>> slots_;
};

}  // namespace wedge
