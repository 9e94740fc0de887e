// What a settable property needs before its setter runs, as a table a device class reads instead of
// writing the checks into each setter. The common rows live here; a class adds its own rows in the
// same shape (the printer's format properties).
#pragma once

#include <cstddef>
#include <cstdint>

enum class Precondition {
    kNone,
    kClaimed,         // DeviceEnabled: 103 when not claimed
    kClaimedEnabled,  // 103 not claimed, 105 not enabled
    kDisabled,        // PowerNotify: 106 while enabled
};

struct SetterRow {
    int32_t index;
    const char* name;  // the name the result is stored under
    Precondition precondition;
};

// The flags a precondition reads.
struct SetterState {
    bool claimed = false;
    bool claimedByOther = false;
    bool deviceEnabled = false;
};

// 0 when the setter may run, else its answer (103, 102, 105 or 106).
int32_t CheckPrecondition(Precondition precondition, const SetterState& state);

// The row of `index` among `rows`; null when none has it.
template <size_t N>
const SetterRow* FindSetterRow(const SetterRow (&rows)[N], int32_t index) {
    for (const SetterRow& row : rows) {
        if (row.index == index) return &row;
    }
    return nullptr;
}

// The setters every class shares: DataEventEnabled, DeviceEnabled, FreezeEvents, AutoDisable,
// BinaryConversion and PowerNotify. DataEventEnabled and AutoDisable belong to input classes only.
const SetterRow* FindCommonSetter(int32_t index);
bool IsInputOnlySetter(int32_t index);
