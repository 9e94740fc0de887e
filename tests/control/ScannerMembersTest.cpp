// The Scanner control object's member tables: both editions sound, alike but for the claim words,
// and the rows the scanner testers depend on.
#include <gtest/gtest.h>

#include <string>

#include "control/scanner/core/ScannerMembers.h"

namespace {

using control::ClassTable;
using control::MethodRole;
using control::PropertyRole;
using control::ValueType;

// Streamed messages are only evaluated when the expectation fails, so `faults.front()` is only
// read when `faults` is non-empty. Both editions must pass every `TableFaults` check and name the
// `"Scanner"` device class.
TEST(ScannerMembers, BothEditionsAreSound) {
    for (const ClassTable* table : {&control::ScannerTable(), &control::FamilyScannerTable()}) {
        const std::vector<std::string> faults = control::TableFaults(*table);
        EXPECT_TRUE(faults.empty()) << faults.front();
        EXPECT_STREQ(table->deviceClass, "Scanner");
    }
}

// Rows are compared by position, so both editions must list their methods in the same order. Names
// must match except for the two claim words, and every row must point at the same service-method
// index.
TEST(ScannerMembers, TheEditionsDifferOnlyInTheClaimWords) {
    const ClassTable& common = control::ScannerTable();
    const ClassTable& family = control::FamilyScannerTable();
    ASSERT_EQ(common.methods.size(), family.methods.size());
    for (size_t i = 0; i < common.methods.size(); ++i) {
        const std::string name = common.methods[i].name;
        // For example, a common row named `"ClaimDevice"` expects `"Claim"` in the family edition,
        // while `"DataEvent"` or any other name must appear unchanged.
        const std::string expected = name == "ClaimDevice"     ? "Claim"
                                     : name == "ReleaseDevice" ? "Release"
                                                               : name;
        EXPECT_EQ(family.methods[i].name, expected);
        EXPECT_EQ(family.methods[i].serviceMethod, common.methods[i].serviceMethod) << name;
    }
    // Both claim through the service object's Claim and Release.
    const control::MethodRow* claim = common.Method(32);
    // `Method` returns null for an unknown dispid, so the row must exist before `claim` is
    // dereferenced.
    ASSERT_NE(claim, nullptr);
    EXPECT_STREQ(claim->name, "ClaimDevice");
    EXPECT_STREQ(common.serviceMethods[claim->serviceMethod].name, "Claim");
    // Dispid 33 is `ReleaseDevice`, and its `serviceMethod` index must resolve through
    // `serviceMethods` to `"Release"`.
    EXPECT_STREQ(common.serviceMethods[common.Method(33)->serviceMethod].name, "Release");
}

// Each case points one claim row at another service method and expects `TableFaults` to report
// exactly that row. Pointing `ClaimDevice` at 7 or 8, or `ReleaseDevice` at 6, must each produce a
// single fault.
TEST(ScannerMembers, TheClaimWordsMayNameOnlyTheirOwnServiceMethods) {
    // ClaimDevice and ReleaseDevice stand for Claim and Release, and for nothing else.
    const struct {
        int32_t dispid;
        int32_t serviceMethod;
        const char* fault;
    } cases[] = {
        {32, 7, "ClaimDevice: service method"},
        {33, 6, "ReleaseDevice: service method"},
        {32, 8, "ClaimDevice: service method"},
    };
    for (const auto& c : cases) {
        // This copies the table, so the edit below never reaches the shared table that
        // `ScannerTable` returns.
        ClassTable table = control::ScannerTable();
        for (auto& row : table.methods) {
            if (row.dispid == c.dispid) row.serviceMethod = c.serviceMethod;
        }
        const std::vector<std::string> faults = control::TableFaults(table);
        // The assert ends the test on a wrong count, so `faults.front()` below only runs with
        // exactly one fault present.
        ASSERT_EQ(faults.size(), 1u) << c.fault;
        EXPECT_EQ(faults.front(), c.fault);
    }
}

// Each listed scanner property must be a forwarded row that keeps its name, value type and
// settability, and carries the service object's own property index. For example, dispid 18
// `ScanData` forwards index 1010001 as a read-only string.
TEST(ScannerMembers, ScannerPropertiesForwardTheServiceObjectsIndices) {
    const struct {
        int32_t dispid;
        const char* name;
        ValueType type;
        int32_t index;
        bool settable;
    } cases[] = {
        {2, "Claimed", ValueType::kBool, 1, false},
        {3, "DeviceEnabled", ValueType::kBool, 3, true},
        {4, "FreezeEvents", ValueType::kBool, 4, true},
        {14, "AutoDisable", ValueType::kBool, 10, true},
        {15, "DataCount", ValueType::kLong, 12, false},
        {16, "DataEventEnabled", ValueType::kBool, 2, true},
        {17, "DecodeData", ValueType::kBool, 10001, true},
        {18, "ScanData", ValueType::kString, 1010001, false},
        {19, "ScanDataLabel", ValueType::kString, 1010002, false},
        {20, "ScanDataType", ValueType::kLong, 10002, false},
        {21, "BinaryConversion", ValueType::kLong, 11, true},
    };
    for (const auto& c : cases) {
        const control::PropertyRow* row = control::ScannerTable().Property(c.dispid);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->type, c.type) << c.name;
        EXPECT_EQ(row->index, c.index) << c.name;
        EXPECT_EQ(row->settable, c.settable) << c.name;
        EXPECT_EQ(row->role, PropertyRole::kForwarded) << c.name;
    }
}

// Each callback row is found by name and must have the callback role. Its `event` field must
// resolve to the named event, and `CallbackForCommand` must map its `command` back to this very
// row, compared by pointer.
TEST(ScannerMembers, EachCallbackFiresItsEvent) {
    const struct {
        const char* callback;
        const char* event;
    } cases[] = {
        {"SOData", "DataEvent"},
        {"SODirectIO", "DirectIOEvent"},
        {"SOError", "ErrorEvent"},
        {"SOStatusUpdate", "StatusUpdateEvent"},
    };
    const ClassTable& table = control::ScannerTable();
    for (const auto& c : cases) {
        const control::MethodRow* found = nullptr;
        for (const auto& row : table.methods) {
            // The scan runs to the end, so if a name appeared twice the later row would win.
            if (std::string(row.name) == c.callback) found = &row;
        }
        ASSERT_NE(found, nullptr) << c.callback;
        EXPECT_EQ(found->role, MethodRole::kCallback);
        const control::EventRow* event = table.Event(found->event);
        ASSERT_NE(event, nullptr) << c.callback;
        EXPECT_STREQ(event->name, c.event);
        EXPECT_EQ(table.CallbackForCommand(found->command), found) << c.callback;
    }
}

}  // namespace
