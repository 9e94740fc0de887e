// The member tables of the cash drawer, power supply unit, keylock and POS keyboard control objects:
// every edition sound, the two editions of a class alike but for the claim words, the power control's
// dispatch identifiers as its tester binds them, and the class properties forwarding the indices
// the service objects answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/drawer/core/CashDrawerMembers.h"
#include "control/keyboard/core/PosKeyboardMembers.h"
#include "control/keylock/core/KeylockMembers.h"
#include "control/power/core/PowerMembers.h"

namespace {

using control::ClassTable;
using control::MethodRole;
using control::PropertyRole;
using control::ValueType;

// Pairs a table accessor with the device class name that table must report. Both editions of a
// class give the same name, so a failure message names the class and not the edition.
struct Edition {
    // Called once per loop pass. The test keeps the returned reference and does not copy the
    // table.
    const ClassTable& (*table)();
    const char* deviceClass;
};

// Seven entries: cash drawer, keylock and POS keyboard each have a common and a family edition,
// and the power supply unit has one. That single power edition is why it is missing from the pairs
// in the next test.
const Edition kEditions[] = {
    {&control::CashDrawerTable, "CashDrawer"},         {&control::FamilyCashDrawerTable, "CashDrawer"},
    {&control::PowerTable, "KvPowerSupplyUnit"},       {&control::KeylockTable, "Keylock"},
    {&control::FamilyKeylockTable, "Keylock"},         {&control::PosKeyboardTable, "POSKeyboard"},
    {&control::FamilyPosKeyboardTable, "POSKeyboard"},
};

// TableFaults returns one message per fault it finds, so an empty vector is what makes a table
// sound.
TEST(DeviceControlMembers, EveryEditionIsSound) {
    for (const Edition& edition : kEditions) {
        const ClassTable& table = edition.table();
        const std::vector<std::string> faults = control::TableFaults(table);
        // gtest evaluates the text after << only when the expectation fails, so faults.front() is
        // reached only when there is at least one fault.
        EXPECT_TRUE(faults.empty()) << edition.deviceClass << ": " << faults.front();
        // deviceClass is a C string, so STREQ compares its text, not the pointer.
        EXPECT_STREQ(table.deviceClass, edition.deviceClass);
    }
}

// Methods are paired by position, so both editions must list their methods in the same order, not
// merely hold the same set.
TEST(DeviceControlMembers, TheEditionsOfAClassDifferOnlyInTheClaimWords) {
    const struct {
        const ClassTable& common;
        const ClassTable& family;
    } pairs[] = {
        {control::CashDrawerTable(), control::FamilyCashDrawerTable()},
        {control::KeylockTable(), control::FamilyKeylockTable()},
        {control::PosKeyboardTable(), control::FamilyPosKeyboardTable()},
    };
    for (const auto& pair : pairs) {
        // ASSERT ends this test on a size mismatch, so the index loop below never reads past the
        // family edition's methods.
        ASSERT_EQ(pair.common.methods.size(), pair.family.methods.size()) << pair.common.deviceClass;
        for (size_t i = 0; i < pair.common.methods.size(); ++i) {
            const std::string name = pair.common.methods[i].name;
            // Only the two claim words change. For example, common "ClaimDevice" must appear as
            // "Claim" in the family edition, while "Open" must stay "Open".
            const std::string expected = name == "ClaimDevice"     ? "Claim"
                                         : name == "ReleaseDevice" ? "Release"
                                                                   : name;
            EXPECT_EQ(pair.family.methods[i].name, expected) << pair.common.deviceClass;
            // The dispatch identifier at each position must match, so renaming a claim method
            // keeps its number.
            EXPECT_EQ(pair.family.methods[i].dispid, pair.common.methods[i].dispid) << name;
        }
        // Properties are compared only by count here, not row by row.
        EXPECT_EQ(pair.common.properties.size(), pair.family.properties.size());
    }
}

// The power tester binds its control's members by these numbers.
TEST(DeviceControlMembers, PowerMembersHaveTheTestersDispatchIdentifiers) {
    // Dispatch identifiers 1 to 19 are properties and 20 to 26 plus 30 are methods, so 27 to 29
    // are left unchecked.
    const struct {
        int32_t dispid;
        const char* name;
    } properties[] = {
        {1, "CheckHealthText"},
        {2, "Claimed"},
        {3, "DeviceEnabled"},
        {4, "FreezeEvents"},
        {5, "ResultCode"},
        {6, "ResultCodeExtended"},
        {7, "State"},
        {8, "ControlObjectDescription"},
        {9, "ControlObjectVersion"},
        {10, "ServiceObjectDescription"},
        {11, "ServiceObjectVersion"},
        {12, "DeviceDescription"},
        {13, "DeviceName"},
        {14, "EventMask"},
        {15, "PSaveMode"},
        {16, "PowerStatus"},
        {17, "WarningPF"},
        {18, "WarningBL"},
        {19, "WarningFA"},
    };
    const ClassTable& table = control::PowerTable();
    for (const auto& p : properties) {
        // Property looks a row up by dispatch identifier. The ASSERT stops the test before a null
        // row is dereferenced.
        const control::PropertyRow* row = table.Property(p.dispid);
        ASSERT_NE(row, nullptr) << p.name;
        EXPECT_STREQ(row->name, p.name);
    }
    // Each method's params string is compared in full, so Close, Release and SoftDump must carry
    // the empty string.
    const struct {
        int32_t dispid;
        const char* name;
        const char* params;
    } methods[] = {
        {20, "Open", "s"},        {21, "Close", ""},       {22, "Claim", "l"},        {23, "Release", ""},
        {24, "CheckHealth", "l"}, {25, "DirectIO", "lLS"}, {26, "SoftPowerOff", "l"}, {30, "SoftDump", ""},
    };
    for (const auto& m : methods) {
        const control::MethodRow* row = table.Method(m.dispid);
        ASSERT_NE(row, nullptr) << m.name;
        EXPECT_STREQ(row->name, m.name);
        EXPECT_STREQ(row->params, m.params) << m.name;
    }
}

// The class properties forward the numbers the service objects answer them by.
TEST(DeviceControlMembers, ClassPropertiesForwardTheServiceObjectsIndices) {
    // Each case names its table, because the same property name, such as EventMask, is looked up
    // per class.
    const struct {
        const ClassTable& table;
        const char* name;
        ValueType type;
        int32_t index;
        bool settable;
    } cases[] = {
        {control::CashDrawerTable(), "DrawerOpened", ValueType::kBool, 1001, false},
        {control::CashDrawerTable(), "CapStatus", ValueType::kBool, 1501, false},
        {control::PowerTable(), "EventMask", ValueType::kLong, 80001, true},
        {control::PowerTable(), "PSaveMode", ValueType::kLong, 80002, true},
        {control::PowerTable(), "PowerStatus", ValueType::kLong, 80003, false},
        {control::PowerTable(), "WarningPF", ValueType::kLong, 80004, true},
        {control::PowerTable(), "WarningBL", ValueType::kLong, 80005, true},
        {control::PowerTable(), "WarningFA", ValueType::kLong, 80006, true},
        {control::KeylockTable(), "KeyPosition", ValueType::kLong, 4001, false},
        {control::KeylockTable(), "BinaryConversion", ValueType::kLong, 11, true},
        {control::PosKeyboardTable(), "AutoDisable", ValueType::kBool, 10, true},
        {control::PosKeyboardTable(), "DataEventEnabled", ValueType::kBool, 2, true},
        {control::PosKeyboardTable(), "DataCount", ValueType::kLong, 12, false},
        {control::PosKeyboardTable(), "POSKeyData", ValueType::kLong, 12001, false},
        {control::PosKeyboardTable(), "EventTypes", ValueType::kLong, 12002, true},
        {control::PosKeyboardTable(), "POSKeyEventType", ValueType::kLong, 12003, false},
        {control::PosKeyboardTable(), "CapKeyUp", ValueType::kBool, 12501, false},
    };
    // Each case must end as a forwarded property with exactly the given type, index and
    // settability.
    for (const auto& c : cases) {
        const control::PropertyRow* found = nullptr;
        for (const auto& row : c.table.properties) {
            // The scan does not stop at a match, so if a name appeared twice the last row with
            // that name is the one checked.
            if (std::string(row.name) == c.name) found = &row;
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->type, c.type) << c.name;
        EXPECT_EQ(found->index, c.index) << c.name;
        EXPECT_EQ(found->settable, c.settable) << c.name;
        EXPECT_EQ(found->role, PropertyRole::kForwarded) << c.name;
    }
}

// Each class raises the events its testers handle, through the callback its service object calls.
TEST(DeviceControlMembers, EachClassTurnsItsCallbacksIntoItsEvents) {
    // Maps each callback name to the event name it must raise.
    const struct {
        const ClassTable& table;
        std::vector<std::pair<const char*, const char*>> callbacks;
    } cases[] = {
        {control::CashDrawerTable(),
         {{"SODirectIO", "DirectIOEvent"}, {"SOStatusUpdate", "StatusUpdateEvent"}}},
        {control::PowerTable(),
         {{"SODirectIO", "DirectIOEvent"},
          {"SOError", "ErrorEvent"},
          {"SOStatusUpdate", "StatusUpdateEvent"}}},
        {control::KeylockTable(), {{"SODirectIO", "DirectIOEvent"}, {"SOStatusUpdate", "StatusUpdateEvent"}}},
        {control::PosKeyboardTable(),
         {{"SOData", "DataEvent"},
          {"SODirectIO", "DirectIOEvent"},
          {"SOError", "ErrorEvent"},
          {"SOStatusUpdate", "StatusUpdateEvent"}}},
    };
    for (const auto& c : cases) {
        size_t callbacks = 0;
        // Counts every callback row in the table, so a class with a callback beyond the listed
        // ones fails even when every listed pair matches.
        for (const auto& row : c.table.methods) callbacks += row.role == MethodRole::kCallback ? 1 : 0;
        EXPECT_EQ(callbacks, c.callbacks.size()) << c.table.deviceClass;
        for (const auto& [callback, event] : c.callbacks) {
            const control::MethodRow* found = nullptr;
            for (const auto& row : c.table.methods) {
                if (std::string(row.name) == callback) found = &row;
            }
            ASSERT_NE(found, nullptr) << c.table.deviceClass << " " << callback;
            EXPECT_EQ(found->role, MethodRole::kCallback);
            // The callback row's event field selects the event row. The ASSERT keeps a missing
            // event from being dereferenced.
            const control::EventRow* fired = c.table.Event(found->event);
            ASSERT_NE(fired, nullptr) << callback;
            EXPECT_STREQ(fired->name, event);
        }
    }
}

}  // namespace
