// The key layout tables that the remote keyboard unit's POS keyboard builds at OpenService: slot 0
// sized by the profile, slots 1 to 7 one per keyboard model the unit can carry. A model table is
// a fresh table of the model's size whose listed cells are overwritten; the others keep the codes
// the fresh table gave them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "services/wedge/keyboard/core/KeyLayout.h"
#include "services/wedge/keyboard/core/LayoutSlots.h"

namespace remotekeyboard {

// The double-zero key: code and extra both -1 (the service reports it as two 0 keys).
constexpr int32_t kDoubleZeroCode = -1;

// Columns firstColumn to lastColumn of one row take the codes firstCode to lastCode in step. Code 0
// marks a cell where the keyboard has no key of its own (a lookup still finds it); cells with the
// same code belong to one large key.
struct CellRun {
    int32_t row;
    int32_t firstColumn, lastColumn;
    int32_t firstCode, lastCode;
};

struct ModelLayout {
    const char* name;
    int32_t rows, columns;
    const CellRun* runs;
    size_t runCount;
};

constexpr size_t kModelLayoutCount = 7;
constexpr int32_t kFirstModelSlot = 1;
// Slots 1 to 7, in order: T410K11, T410K12, T410K13, T460KB11R, T460KB11L, Brel53R, Brel53R_KSS700.
const std::array<ModelLayout, kModelLayoutCount>& ModelLayouts();

// Makes `table` the model's table for the device type: 0, or Create's 106 (the table unchanged).
int32_t BuildModelLayout(const ModelLayout& model, int32_t deviceType, wedge::CKeyLayout& table);

// The tables of a freshly opened POS keyboard in `slots`, MaxUserTables + 16 of them: slot 0
// "NumberSerial" of KeyRows x KeyColumns, slots 1 to 7 the models, the rest empty; tables loaded
// later are KeyRows x KeyColumns too. A table that cannot be made stays empty and ends the build
// with 111 (the slots built so far stay); otherwise 0.
int32_t BuildTables(int32_t keyRows, int32_t keyColumns, int32_t maxUserTables, int32_t deviceType,
                    wedge::LayoutSlots& slots);

}  // namespace remotekeyboard
