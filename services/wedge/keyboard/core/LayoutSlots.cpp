/*
 * Keeps the layout tables of one keyboard object in a vector of owned slots indexed by table
 * number, with current_ naming the selected one. Build or Reset sizes the vector to
 * kFirstUserTable + maxUserTables empty slots. Build then fills slot 0 from the key table, Load
 * fills consecutive user slots from parsed text, and Select or SelectDefault move current_.
 */
#include "services/wedge/keyboard/core/LayoutSlots.h"

#include <utility>

#include "framework/core/ResultCodes.h"

namespace wedge {

int32_t LayoutSlots::Build(int32_t rows, int32_t columns, int32_t maxUserTables, const PosKey* keys, size_t count) {
    Reset(rows, columns, maxUserTables, kWedgeNumbering);
    auto table = std::make_unique<CKeyLayout>();
    const int32_t result = BuildDefaultLayout(rows, columns, keys, count, *table);
    // When creation fails, slot 0 stays empty, so Current() is null and Select(0) refuses.
    if (result == OPOS_SUCCESS) slots_[0] = std::move(table);
    return result;
}

void LayoutSlots::Reset(int32_t rows, int32_t columns, int32_t maxUserTables,
                        const LayoutNumbering& numbering) {
    rows_ = rows;
    columns_ = columns;
    numbering_ = numbering;
    current_ = 0;
    slots_.clear();
    // A non-positive maxUserTables leaves only the 16 non-user slots, so IsUserSlot is false
    // everywhere and Load refuses every n. Example: 16 gives 32 slots, user slots 16 to 31.
    slots_.resize(static_cast<size_t>(kFirstUserTable) + static_cast<size_t>(maxUserTables > 0 ? maxUserTables : 0));
}

bool LayoutSlots::Put(int32_t n, std::unique_ptr<CKeyLayout> table) {
    if (n < 0 || static_cast<size_t>(n) >= slots_.size()) return false;
    slots_[static_cast<size_t>(n)] = std::move(table);
    return true;
}

int32_t LayoutSlots::SelectDefault() {
    current_ = 0;
    // Only the user slots are emptied; slot 0 and slots 1 to 15 keep their tables.
    for (size_t n = kFirstUserTable; n < slots_.size(); ++n) slots_[n].reset();
    return OPOS_SUCCESS;
}

int32_t LayoutSlots::Select(int32_t n) {
    if (n < 0 || static_cast<size_t>(n) >= slots_.size() || !slots_[n]) return OPOS_E_ILLEGAL;
    current_ = n;
    return OPOS_SUCCESS;
}

bool LayoutSlots::IsUserSlot(int32_t n) const {
    return n >= kFirstUserTable && static_cast<size_t>(n) < slots_.size();
}

int32_t LayoutSlots::Load(int32_t n, std::string_view text, bool shiftJis) {
    if (!IsUserSlot(n)) return OPOS_E_ILLEGAL;
    LayoutTextOptions options;
    options.rows = rows_;
    options.columns = columns_;
    // Capacity counts the slots from n to the end, so the parser never yields more tables than
    // fit. Example: 32 slots and n = 30 give capacity 2, filling slots 30 and 31.
    options.capacity = slots_.size() - static_cast<size_t>(n);
    options.shiftJis = shiftJis;
    options.numbering = numbering_;
    LayoutTextResult parsed = ParseLayoutText(text, options);
    for (size_t i = 0; i < parsed.tables.size(); ++i) {
        slots_[static_cast<size_t>(n) + i] = std::make_unique<CKeyLayout>(std::move(parsed.tables[i]));
    }
    // On a refusal or an oversize text the parser returns no tables, so no slot changes. current_
    // is not moved, so a replaced current slot becomes the new current table.
    return parsed.result;
}

const CKeyLayout* LayoutSlots::Current() const {
    return Slot(static_cast<size_t>(current_));
}

}  // namespace wedge
