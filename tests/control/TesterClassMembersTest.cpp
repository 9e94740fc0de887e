// The member tables of the tone indicator, scale and MSR control objects: each edition sound, the
// editions alike but for the claim words, and the rows their testers call, forwarding the service
// objects' property indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/msr/core/MsrMembers.h"
#include "control/scale/core/ScaleMembers.h"
#include "control/tone/core/ToneIndicatorMembers.h"

namespace {

using control::ClassTable;
using control::MethodRole;
using control::PropertyRole;
using control::ValueType;

// Maps a case label to its table, or nullptr for an unknown label; the tests dereference the
// result directly, so every label in their case arrays must be one of these five.
const ClassTable* FindTable(const std::string& name) {
    if (name == "tone") return &control::ToneIndicatorTable();
    if (name == "tone family") return &control::FamilyToneIndicatorTable();
    if (name == "scale") return &control::ScaleTable();
    if (name == "msr") return &control::MsrTable();
    if (name == "msr family") return &control::FamilyMsrTable();
    return nullptr;
}

// Linear scan by name; the first row with that name is returned, and nullptr when there is none.
const control::PropertyRow* PropertyNamed(const ClassTable& table, const std::string& name) {
    for (const auto& row : table.properties) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

const control::MethodRow* MethodNamed(const ClassTable& table, const std::string& name) {
    for (const auto& row : table.methods) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

// For each edition, checks that TableFaults reports nothing, that the device class matches, and
// that its own claim and release words exist and reach the service methods named Claim and
// Release.
TEST(TesterClassMembers, EveryEditionIsSound) {
    const struct {
        const char* table;
        const char* deviceClass;
        const char* claim;
        const char* release;
    } cases[] = {
        {"tone", "ToneIndicator", "ClaimDevice", "ReleaseDevice"},
        {"tone family", "ToneIndicator", "Claim", "Release"},
        {"scale", "Scale", "ClaimDevice", "ReleaseDevice"},
        {"msr", "MSR", "ClaimDevice", "ReleaseDevice"},
        {"msr family", "MSR", "Claim", "Release"},
    };
    for (const auto& c : cases) {
        const ClassTable& table = *FindTable(c.table);
        const std::vector<std::string> faults = control::TableFaults(table);
        // gtest evaluates the streamed message only when the expectation fails, so front() runs
        // only when faults holds at least one entry.
        EXPECT_TRUE(faults.empty()) << c.table << ": " << faults.front();
        EXPECT_STREQ(table.deviceClass, c.deviceClass);
        // Both claim words reach the service object's Claim and Release.
        const control::MethodRow* claim = MethodNamed(table, c.claim);
        const control::MethodRow* release = MethodNamed(table, c.release);
        ASSERT_NE(claim, nullptr) << c.table;
        ASSERT_NE(release, nullptr) << c.table;
        // serviceMethod is an index into table.serviceMethods, so both the common and the family
        // words must land on the same service rows.
        EXPECT_STREQ(table.serviceMethods[claim->serviceMethod].name, "Claim");
        EXPECT_STREQ(table.serviceMethods[release->serviceMethod].name, "Release");
    }
}

// Method rows are compared position by position, so both editions must list their methods in the
// same order. Scale has no family edition and is left out; properties are only compared by count.
TEST(TesterClassMembers, TheFamilyEditionsDifferOnlyInTheClaimWords) {
    const std::pair<const ClassTable*, const ClassTable*> pairs[] = {
        {&control::ToneIndicatorTable(), &control::FamilyToneIndicatorTable()},
        {&control::MsrTable(), &control::FamilyMsrTable()},
    };
    for (const auto& [common, family] : pairs) {
        ASSERT_EQ(common->methods.size(), family->methods.size());
        for (size_t i = 0; i < common->methods.size(); ++i) {
            const std::string name = common->methods[i].name;
            // A common "ClaimDevice" row expects "Claim" in the family table at the same position,
            // "ReleaseDevice" expects "Release", and every other name must match exactly.
            const std::string expected = name == "ClaimDevice"     ? "Claim"
                                         : name == "ReleaseDevice" ? "Release"
                                                                   : name;
            EXPECT_EQ(family->methods[i].name, expected);
            // The dispids must match too, so a caller holding identifiers reaches the same member
            // on either edition.
            EXPECT_EQ(family->methods[i].dispid, common->methods[i].dispid) << name;
        }
        EXPECT_EQ(common->properties.size(), family->properties.size());
    }
}

// The rows the testers call, with the service objects' property indices.
TEST(TesterClassMembers, ClassPropertiesForwardTheServiceObjectsIndices) {
    // Each row gives the property's value type, the service-object index it forwards, and whether
    // it is settable; every one of them must have the forwarded role.
    const struct {
        const char* table;
        const char* name;
        ValueType type;
        int32_t index;
        bool settable;
    } cases[] = {
        {"tone", "AsyncMode", ValueType::kBool, 14001, true},
        {"tone", "Tone1Pitch", ValueType::kLong, 14002, true},
        {"tone", "Tone1Volume", ValueType::kLong, 14003, true},
        {"tone", "Tone1Duration", ValueType::kLong, 14004, true},
        {"tone", "Tone2Pitch", ValueType::kLong, 14005, true},
        {"tone", "Tone2Volume", ValueType::kLong, 14006, true},
        {"tone", "Tone2Duration", ValueType::kLong, 14007, true},
        {"tone", "InterToneWait", ValueType::kLong, 14008, true},
        {"tone", "CapPitch", ValueType::kBool, 14501, false},
        {"tone", "CapVolume", ValueType::kBool, 14502, false},
        {"tone", "FreezeEvents", ValueType::kBool, 4, true},
        {"scale", "MaxWeight", ValueType::kLong, 9001, false},
        {"scale", "WeightUnit", ValueType::kLong, 9002, false},
        {"scale", "AsyncMode", ValueType::kBool, 9003, true},
        {"scale", "CapDisplay", ValueType::kBool, 9501, false},
        {"scale", "DataEventEnabled", ValueType::kBool, 2, true},
        {"scale", "DeviceEnabled", ValueType::kBool, 3, true},
        {"msr", "DecodeData", ValueType::kBool, 7001, true},
        {"msr", "ParseDecodeData", ValueType::kBool, 7002, true},
        {"msr", "TracksToRead", ValueType::kLong, 7003, true},
        {"msr", "ErrorReportingType", ValueType::kLong, 7004, true},
        {"msr", "CapISO", ValueType::kBool, 7501, false},
        {"msr", "CapJISOne", ValueType::kBool, 7502, false},
        {"msr", "CapJISTwo", ValueType::kBool, 7503, false},
        {"msr", "AccountNumber", ValueType::kString, 1007001, false},
        {"msr", "ExpirationDate", ValueType::kString, 1007002, false},
        {"msr", "FirstName", ValueType::kString, 1007003, false},
        {"msr", "MiddleInitial", ValueType::kString, 1007004, false},
        {"msr", "ServiceCode", ValueType::kString, 1007005, false},
        {"msr", "Suffix", ValueType::kString, 1007006, false},
        {"msr", "Surname", ValueType::kString, 1007007, false},
        {"msr", "Title", ValueType::kString, 1007008, false},
        {"msr", "Track1Data", ValueType::kString, 1007009, false},
        {"msr", "Track1DiscretionaryData", ValueType::kString, 1007010, false},
        {"msr", "Track2Data", ValueType::kString, 1007011, false},
        {"msr", "Track2DiscretionaryData", ValueType::kString, 1007012, false},
        {"msr", "Track3Data", ValueType::kString, 1007013, false},
        {"msr", "DataCount", ValueType::kLong, 12, false},
        {"msr", "AutoDisable", ValueType::kBool, 10, true},
        {"msr", "BinaryConversion", ValueType::kLong, 11, true},
    };
    // Only common-edition tables and scale are looked up here; the family editions' properties are
    // covered only by the count check above.
    for (const auto& c : cases) {
        const control::PropertyRow* row = PropertyNamed(*FindTable(c.table), c.name);
        ASSERT_NE(row, nullptr) << c.table << " " << c.name;
        EXPECT_EQ(row->type, c.type) << c.name;
        EXPECT_EQ(row->index, c.index) << c.name;
        EXPECT_EQ(row->settable, c.settable) << c.name;
        EXPECT_EQ(row->role, PropertyRole::kForwarded) << c.name;
    }
}

// params is compared as an exact string, with an empty string for a method that takes no
// arguments.
TEST(TesterClassMembers, ClassMethodsReachTheirServiceMethods) {
    const struct {
        const char* table;
        const char* method;
        const char* params;
    } cases[] = {
        {"tone", "Sound", "ll"},          {"tone", "SoundImmediate", ""}, {"tone", "ClearOutput", ""},
        {"scale", "ReadWeight", "Ll"},    {"scale", "ClearInput", ""},    {"msr", "ClearInput", ""},
        {"msr family", "ClearInput", ""},
    };
    for (const auto& c : cases) {
        const ClassTable& table = *FindTable(c.table);
        const control::MethodRow* row = MethodNamed(table, c.method);
        ASSERT_NE(row, nullptr) << c.table << " " << c.method;
        EXPECT_EQ(row->role, MethodRole::kForwarded);
        EXPECT_STREQ(row->params, c.params);
        // The forwarded service method must carry the same name as the control's method.
        EXPECT_STREQ(table.serviceMethods[row->serviceMethod].name, c.method);
    }
}

// Each callback the service object calls fires the event of its class; an input device has no
// output-complete event and the tone indicator no data event.
TEST(TesterClassMembers, EachCallbackFiresItsEvent) {
    // A null event means the class must not have that callback at all.
    const struct {
        const char* table;
        const char* callback;
        const char* event;  // nullptr: the class has no such callback
    } cases[] = {
        {"tone", "SODirectIO", "DirectIOEvent"},
        {"tone", "SOError", "ErrorEvent"},
        {"tone", "SOOutputComplete", "OutputCompleteEvent"},
        {"tone", "SOStatusUpdate", "StatusUpdateEvent"},
        {"tone", "SOData", nullptr},
        {"scale", "SOData", "DataEvent"},
        {"scale", "SOError", "ErrorEvent"},
        {"scale", "SOOutputComplete", nullptr},
        {"msr", "SOData", "DataEvent"},
        {"msr", "SODirectIO", "DirectIOEvent"},
        {"msr", "SOError", "ErrorEvent"},
        {"msr", "SOStatusUpdate", "StatusUpdateEvent"},
        {"msr", "SOOutputComplete", nullptr},
    };
    for (const auto& c : cases) {
        const ClassTable& table = *FindTable(c.table);
        const control::MethodRow* row = MethodNamed(table, c.callback);
        // An absent callback checks only that no row exists and skips the event checks below.
        if (c.event == nullptr) {
            EXPECT_EQ(row, nullptr) << c.table << " " << c.callback;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.table << " " << c.callback;
        EXPECT_EQ(row->role, MethodRole::kCallback);
        // The row's event field selects the event row, and CallbackForCommand on the row's command
        // must return this very row pointer, so command and callback map back to each other.
        const control::EventRow* event = table.Event(row->event);
        ASSERT_NE(event, nullptr) << c.callback;
        EXPECT_STREQ(event->name, c.event);
        EXPECT_EQ(table.CallbackForCommand(row->command), row) << c.callback;
    }
}

}  // namespace
