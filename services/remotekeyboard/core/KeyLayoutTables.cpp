/*
 * Holds the key layout tables in slots behind one mutex, so build, clear, select, load and lookup
 * never interleave; each method locks and then forwards to the slot set. Build fills the slots for
 * the given geometry and device type, and can also replace slot 0 so that every native key reports
 * its own position number.
 */
#include "services/remotekeyboard/core/KeyLayoutTables.h"

#include <memory>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "services/remotekeyboard/core/ModelLayouts.h"

namespace remotekeyboard {

namespace {

constexpr int32_t kLastNativeKey = 92;

}  // namespace

int32_t KeyLayoutTables::Build(int32_t rows, int32_t columns, int32_t maxUserTables, int32_t deviceType,
                               bool keysReportNumbers) {
    std::lock_guard<std::mutex> hold(lock_);
    const int32_t result = BuildTables(rows, columns, maxUserTables, deviceType, slots_);
    // Slot 0 is copied and rewritten, and keys 0 to 92 each map to their own number as key and
    // code with extra 0. BuildTables' result is returned unchanged.
    if (keysReportNumbers && slots_.Slot(0) != nullptr) {
        auto table = std::make_unique<wedge::CKeyLayout>(*slots_.Slot(0));
        for (int32_t key = 0; key <= kLastNativeKey; ++key) table->SetKey(key, key, key, 0);
        slots_.Put(0, std::move(table));
    }
    return result;
}

void KeyLayoutTables::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    // Resets to a one-by-one layout with no user tables and wedge numbering.
    slots_.Reset(1, 1, 0, wedge::kWedgeNumbering);
}

std::optional<wedge::KeyCell> KeyLayoutTables::Lookup(int32_t position) const {
    std::lock_guard<std::mutex> hold(lock_);
    const wedge::CKeyLayout* table = slots_.Current();
    wedge::KeyCell cell;
    // With no current table, or when GetKey rejects the position, the lookup gives nullopt.
    if (table == nullptr || table->GetKey(position, &cell.key, &cell.code, &cell.extra) != OPOS_SUCCESS)
        return std::nullopt;
    return cell;
}

int32_t KeyLayoutTables::SelectDefault() {
    std::lock_guard<std::mutex> hold(lock_);
    return slots_.SelectDefault();
}

int32_t KeyLayoutTables::Select(int32_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    return slots_.Select(n);
}

bool KeyLayoutTables::IsUserSlot(int32_t n) const {
    std::lock_guard<std::mutex> hold(lock_);
    return slots_.IsUserSlot(n);
}

int32_t KeyLayoutTables::Load(int32_t n, std::string_view text, bool shiftJis) {
    std::lock_guard<std::mutex> hold(lock_);
    return slots_.Load(n, text, shiftJis);
}

KeyLayoutTables::CurrentTable KeyLayoutTables::Current() const {
    std::lock_guard<std::mutex> hold(lock_);
    CurrentTable current;
    current.number = slots_.CurrentNumber();
    // The name stays empty when no table is current.
    if (const wedge::CKeyLayout* table = slots_.Current()) current.name = table->Name();
    return current;
}

}  // namespace remotekeyboard
