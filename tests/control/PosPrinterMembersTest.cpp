// The POSPrinter control object's member table: its shape, the rows whose values the rules depend on,
// and the checks that keep any class's table sound.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "control/printer/core/PosPrinterMembers.h"

namespace {

using control::ClassTable;
using control::kNoGate;
using control::kNoIndex;
using control::MethodRole;
using control::PropertyRole;
using control::ValueType;

// The << text runs only on failure, so front() is read only when a fault exists.
TEST(PosPrinterMembers, TheTableIsSound) {
    const std::vector<std::string> faults = control::TableFaults(control::PosPrinterTable());
    EXPECT_TRUE(faults.empty()) << faults.front();
}

// Properties must take 1 to 107 plus 134, 136, 137 and 138: 107 + 4 = 111. Methods take 108 to 133
// plus 135: 26 + 1 = 27. Because the sizes are fixed, a duplicate identifier would shrink a set
// below its count and the set comparison would fail.
TEST(PosPrinterMembers, PropertiesAndMethodsTakeTheirDispatchIdentifiers) {
    const ClassTable& table = control::PosPrinterTable();
    std::set<int32_t> properties, methods;
    for (const auto& row : table.properties) properties.insert(row.dispid);
    for (const auto& row : table.methods) methods.insert(row.dispid);
    EXPECT_EQ(table.properties.size(), 111u);
    EXPECT_EQ(table.methods.size(), 27u);
    std::set<int32_t> expectedProperties = {134, 136, 137, 138};
    for (int32_t id = 1; id <= 107; ++id) expectedProperties.insert(id);
    std::set<int32_t> expectedMethods = {135};
    for (int32_t id = 108; id <= 133; ++id) expectedMethods.insert(id);
    EXPECT_EQ(properties, expectedProperties);
    EXPECT_EQ(methods, expectedMethods);
    EXPECT_EQ(std::string(table.deviceClass), "POSPrinter");
    EXPECT_EQ(table.controlObjectVersion, 1003000);
    EXPECT_EQ(std::string(table.windowName), "OPOSPtrCO");
    // The window id sits just below the callback command numbers 0x6882 to 0x6885 checked further
    // down.
    EXPECT_EQ(table.windowId, 0x6880);
}

// Index and dispatch identifier are independent. State has dispatch identifier 8 but index 9, and
// the control-answered rows carry kNoIndex. Gates 1, 2 and 3 line up with the release minors that
// open ErrorLevel, BinaryConversion and PowerState in PrinterControlTest's gating test.
TEST(PosPrinterMembers, PropertyRowsCarryIndexTypeSettableAndGate) {
    const struct {
        int32_t dispid;
        const char* name;
        ValueType type;
        int32_t index;
        bool settable;
        int32_t gate;
        PropertyRole role;
    } cases[] = {
        {1, "CheckHealthText", ValueType::kString, 1000001, false, kNoGate, PropertyRole::kForwarded},
        {3, "DeviceEnabled", ValueType::kBool, 3, true, kNoGate, PropertyRole::kForwarded},
        {6, "ResultCode", ValueType::kLong, 6, false, kNoGate, PropertyRole::kResultCode},
        {7, "ResultCodeExtended", ValueType::kLong, 7, false, kNoGate, PropertyRole::kResultCodeExtended},
        {8, "State", ValueType::kLong, 9, false, kNoGate, PropertyRole::kState},
        {9, "ControlObjectDescription", ValueType::kString, kNoIndex, false, kNoGate,
         PropertyRole::kControlObjectDescription},
        {10, "ControlObjectVersion", ValueType::kLong, kNoIndex, false, kNoGate,
         PropertyRole::kControlObjectVersion},
        {12, "ServiceObjectVersion", ValueType::kLong, 8, false, kNoGate, PropertyRole::kForwarded},
        {19, "CapJrnPresent", ValueType::kBool, 8513, false, kNoGate, PropertyRole::kForwarded},
        {62, "MapMode", ValueType::kLong, 8013, true, kNoGate, PropertyRole::kForwarded},
        {72, "RecLineCharsList", ValueType::kString, 1008003, false, kNoGate, PropertyRole::kForwarded},
        {94, "CapCharacterSet", ValueType::kLong, 8548, false, 1, PropertyRole::kForwarded},
        {99, "ErrorString", ValueType::kString, 1008005, false, 1, PropertyRole::kForwarded},
        {101, "RotateSpecial", ValueType::kLong, 8036, true, 1, PropertyRole::kForwarded},
        {107, "CapRecPapercut", ValueType::kBool, 8526, false, kNoGate, PropertyRole::kForwarded},
        {134, "BinaryConversion", ValueType::kLong, 11, true, 2, PropertyRole::kForwarded},
        {136, "CapPowerReporting", ValueType::kLong, 501, false, 3, PropertyRole::kForwarded},
        {137, "PowerNotify", ValueType::kLong, 13, true, 3, PropertyRole::kForwarded},
        {138, "PowerState", ValueType::kLong, 14, false, 3, PropertyRole::kForwarded},
    };
    const ClassTable& table = control::PosPrinterTable();
    for (const auto& c : cases) {
        // Looked up by dispatch identifier; the name is then checked, so a shifted row fails on
        // its name.
        const control::PropertyRow* row = table.Property(c.dispid);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->type, c.type) << c.name;
        EXPECT_EQ(row->index, c.index) << c.name;
        EXPECT_EQ(row->settable, c.settable) << c.name;
        EXPECT_EQ(row->gate, c.gate) << c.name;
        EXPECT_EQ(row->role, c.role) << c.name;
    }
}

// Gathers the settable, modification-marking and gated names from the whole table, so an extra
// member fails as surely as a missing one.
TEST(PosPrinterMembers, WritableAndGatedMembersAreExactlyThese) {
    const ClassTable& table = control::PosPrinterTable();
    std::set<std::string> settable, modifying, gated;
    for (const auto& row : table.properties) {
        if (row.settable) settable.insert(row.name);
        if (row.marksModified) modifying.insert(row.name);
        if (row.gate != kNoGate) gated.insert(row.name);
    }
    // Methods can be gated too: TransactionPrint and ValidateData are the two methods in the
    // expected gated set.
    for (const auto& row : table.methods) {
        if (row.gate != kNoGate) gated.insert(row.name);
    }
    const std::set<std::string> expectedSettable = {
        "DeviceEnabled", "FreezeEvents",   "AsyncMode",        "CharacterSet",     "FlagWhenIdle",
        "MapMode",       "JrnLineChars",   "JrnLineHeight",    "JrnLineSpacing",   "JrnLetterQuality",
        "RecLineChars",  "RecLineHeight",  "RecLineSpacing",   "RecLetterQuality", "SlpLineChars",
        "SlpLineHeight", "SlpLineSpacing", "SlpLetterQuality", "RotateSpecial",    "BinaryConversion",
        "PowerNotify"};
    // Twenty-one settable properties.
    EXPECT_EQ(settable, expectedSettable);
    std::set<std::string> expectedModifying = expectedSettable;
    // Every settable property marks the table modified except these three, leaving 18 names.
    for (const char* name : {"DeviceEnabled", "FreezeEvents", "RotateSpecial"}) expectedModifying.erase(name);
    EXPECT_EQ(modifying, expectedModifying);
    const std::set<std::string> expectedGated = {
        "CapCharacterSet",        "CapTransaction", "RecBarCodeRotationList",
        "SlpBarCodeRotationList", "ErrorLevel",     "ErrorString",
        "FontTypefaceList",       "RotateSpecial",  "BinaryConversion",
        "CapPowerReporting",      "PowerNotify",    "PowerState",
        "TransactionPrint",       "ValidateData"};
    EXPECT_EQ(gated, expectedGated);
}

// Command numbers 0x6882 to 0x6885 lead to the callbacks with dispatch identifiers 128 to 131, in
// the same order.
TEST(PosPrinterMembers, CallbacksFireTheirEventsThroughTheirCommands) {
    const struct {
        int32_t dispid;
        const char* callback;
        int32_t command;
        const char* event;
    } cases[] = {
        {128, "SODirectIO", 0x6882, "DirectIOEvent"},
        {129, "SOError", 0x6883, "ErrorEvent"},
        {130, "SOOutputComplete", 0x6884, "OutputCompleteEvent"},
        {131, "SOStatusUpdate", 0x6885, "StatusUpdateEvent"},
    };
    const ClassTable& table = control::PosPrinterTable();
    for (const auto& c : cases) {
        const control::MethodRow* row = table.CallbackForCommand(c.command);
        ASSERT_NE(row, nullptr) << c.callback;
        EXPECT_EQ(row->dispid, c.dispid);
        EXPECT_STREQ(row->name, c.callback);
        // Checked for null first because the next line dereferences the event.
        ASSERT_NE(table.Event(row->event), nullptr) << c.callback;
        EXPECT_STREQ(table.Event(row->event)->name, c.event);
    }
    // The command just below the first callback's maps to no callback.
    EXPECT_EQ(table.CallbackForCommand(0x6881), nullptr);
    // The one method outside 108 to 133 has the process-id role.
    EXPECT_EQ(table.Method(135)->role, MethodRole::kProcessId);
}

TEST(PosPrinterMembers, TwentySevenServiceNamesWithTheLastTwoOptional) {
    const auto& names = control::PosPrinterTable().serviceMethods;
    ASSERT_EQ(names.size(), 27u);
    // A name is optional exactly when its position is 25 or later, which makes only the last two
    // of 27 optional.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i].optional, i >= 25) << names[i].name;
    EXPECT_STREQ(names[25].name, "TransactionPrint");
    EXPECT_STREQ(names[26].name, "ValidateData");
}

// The common edition must itself be sound before it is compared.
TEST(PosPrinterMembers, TheCommonEditionSaysClaimDeviceAndIsOtherwiseTheSame) {
    const ClassTable& own = control::PosPrinterTable();
    const ClassTable& common = control::CommonPosPrinterTable();
    const std::vector<std::string> faults = control::TableFaults(common);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(common.controlObjectVersion, 1008000);
    EXPECT_STREQ(common.Method(110)->name, "ClaimDevice");
    EXPECT_STREQ(common.Method(111)->name, "ReleaseDevice");
    EXPECT_STREQ(own.Method(110)->name, "Claim");
    EXPECT_STREQ(own.Method(111)->name, "Release");
    // Both ask the service object for Claim and Release.
    EXPECT_EQ(common.Method(110)->serviceMethod, own.Method(110)->serviceMethod);
    EXPECT_EQ(common.Method(111)->serviceMethod, own.Method(111)->serviceMethod);
    ASSERT_EQ(common.methods.size(), own.methods.size());
    for (size_t i = 0; i < own.methods.size(); ++i) {
        // Skipped by dispatch identifier while comparing by position, so both editions must keep
        // their methods in the same order.
        if (own.methods[i].dispid == 110 || own.methods[i].dispid == 111) continue;
        EXPECT_STREQ(common.methods[i].name, own.methods[i].name);
    }
    EXPECT_EQ(common.properties.size(), own.properties.size());
    EXPECT_EQ(common.events.size(), own.events.size());
}

TEST(PosPrinterMembers, FaultsOfAnotherClassTableAreNamed) {
    // A copy, so the rows added below never touch the shared table the other tests read.
    ClassTable table = control::PosPrinterTable();
    // Dispatch identifier 12 already belongs to ServiceObjectVersion.
    table.properties.push_back(
        {12, "Twice", ValueType::kLong, 5, false, kNoGate, PropertyRole::kForwarded, false});
    // A forwarded property with no index to forward to.
    table.properties.push_back(
        {200, "NoIndex", ValueType::kLong, kNoIndex, false, kNoGate, PropertyRole::kForwarded, false});
    table.methods.push_back({201, "PrintNormal", "l", MethodRole::kForwarded, 20, kNoGate, -1, -1});
    table.methods.push_back({202, "SOData", "l", MethodRole::kCallback, -1, kNoGate, 9, 0x6886});
    // Appended after the two optional names that end the printer's list.
    table.serviceMethods.push_back({"Late", "", true, false});
    const std::vector<std::string> faults = control::TableFaults(table);
    // One message per added row, as the name, a colon and the fault, in the order properties,
    // methods, service methods. The unmodified rows contribute none.
    const std::vector<std::string> expected = {"Twice: dispatch identifier", "NoIndex: index",
                                               "PrintNormal: service method", "SOData: event",
                                               "Late: required after optional"};
    EXPECT_EQ(faults, expected);
}

}  // namespace
