/*
 * Checks DosTargetListHas on name lists laid out as QueryDosDevice returns them, NUL-separated and
 * ended by an empty name. A name matches only whole and regardless of case. Names after the empty
 * name are not scanned. A list cut off by its length still ends its last name there, and a null
 * list finds nothing.
 */
#include "services/wedge/channel/core/DosDeviceList.h"

#include <gtest/gtest.h>

#include <string>

namespace wedge {
namespace {

constexpr char kTarget[] = "\\Device\\KeyboardClass0";

TEST(DosDeviceListTest, FindsTheTargetAmongTheNames) {
    // Each list is built with an explicit length so that its embedded NULs survive, which a plain
    // literal would cut at the first one.
    const struct {
        const char* name;
        std::string list;  // as QueryDosDevice returns it, terminators included
        bool found;
    } cases[] = {
        {"only name", std::string("\\Device\\KeyboardClass0\0\0", 24), true},
        {"other case", std::string("\\DEVICE\\keyboardclass0\0\0", 24), true},
        {"second name", std::string("\\Device\\Other\0\\Device\\KeyboardClass0\0\0", 38), true},
        {"longer name", std::string("\\Device\\KeyboardClass01\0\0", 25), false},
        {"prefix only", std::string("\\Device\\KeyboardClass\0\0", 23), false},
        {"empty list", std::string("\0\0", 2), false},
        {"after the empty name", std::string("\\X\0\0\\Device\\KeyboardClass0\0", 27), false},
        // Cut short by the buffer: the name ends at the length, not beyond.
        {"cut short", std::string("\\Device\\KeyboardClass0", 22), true},
        {"cut inside", std::string("\\Device\\KeyboardClass", 21), false},
    };
    for (const auto& c : cases) {
        // The size passed includes the terminators, so the function relies on the length and the
        // NULs rather than on a C-string end.
        EXPECT_EQ(DosTargetListHas(c.list.data(), c.list.size(), kTarget), c.found) << c.name;
    }
    // A null list with a nonzero size reports not found rather than being read.
    EXPECT_FALSE(DosTargetListHas(nullptr, 10, kTarget));
}

}  // namespace
}  // namespace wedge
