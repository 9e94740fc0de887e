// The LineDisplay control object's member table: sound, forwarding every display property to the
// index the line display service objects answer, and each display method to its service method.
#include <gtest/gtest.h>

#include <string>

#include "control/linedisplay/core/LineDisplayMembers.h"

namespace {

using control::ClassTable;
using control::MethodRole;
using control::PropertyRole;
using control::ValueType;

// Returns the first property row whose name equals the text, or nullptr. Comparing std::string
// with the row's C string compares text.
const control::PropertyRow* PropertyNamed(const ClassTable& table, const std::string& name) {
    for (const auto& row : table.properties) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

// Same lookup as PropertyNamed, over the method rows.
const control::MethodRow* MethodNamed(const ClassTable& table, const std::string& name) {
    for (const auto& row : table.methods) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

TEST(LineDisplayMembers, TheTableIsSound) {
    const ClassTable& table = control::LineDisplayTable();
    const std::vector<std::string> faults = control::TableFaults(table);
    // The message after << is evaluated only on failure, so faults.front() runs only when the list
    // is not empty.
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_STREQ(table.deviceClass, "LineDisplay");
    // The same packed form as the printer's 1003000 and the common printer edition's 1008000 in
    // PosPrinterMembersTest.
    EXPECT_EQ(table.controlObjectVersion, 1008000);
}

// Display properties sit at 5001 to 5017 and capabilities at 5501 to 5507. The one string
// property, CharacterSetList, sits at 1005001, a million above its range, like the printer's
// string properties. DeviceEnabled, FreezeEvents and BinaryConversion carry the low indices the
// other classes also use.
TEST(LineDisplayMembers, DisplayPropertiesForwardTheServiceObjectsIndices) {
    const struct {
        const char* name;
        ValueType type;
        int32_t index;
        bool settable;
    } cases[] = {
        {"CharacterSet", ValueType::kLong, 5001, true},
        {"Columns", ValueType::kLong, 5002, false},
        {"CurrentWindow", ValueType::kLong, 5003, true},
        {"CursorColumn", ValueType::kLong, 5004, true},
        {"CursorRow", ValueType::kLong, 5005, true},
        {"CursorUpdate", ValueType::kBool, 5006, true},
        {"DeviceBrightness", ValueType::kLong, 5007, true},
        {"DeviceColumns", ValueType::kLong, 5008, false},
        {"DeviceDescriptors", ValueType::kLong, 5009, false},
        {"DeviceRows", ValueType::kLong, 5010, false},
        {"DeviceWindows", ValueType::kLong, 5011, false},
        {"InterCharacterWait", ValueType::kLong, 5012, true},
        {"MarqueeRepeatWait", ValueType::kLong, 5013, true},
        {"MarqueeType", ValueType::kLong, 5014, true},
        {"MarqueeUnitWait", ValueType::kLong, 5015, true},
        {"Rows", ValueType::kLong, 5016, false},
        {"MarqueeFormat", ValueType::kLong, 5017, true},
        {"CapBlink", ValueType::kLong, 5501, false},
        {"CapBrightness", ValueType::kBool, 5502, false},
        {"CapCharacterSet", ValueType::kLong, 5503, false},
        {"CapDescriptors", ValueType::kBool, 5504, false},
        {"CapHMarquee", ValueType::kBool, 5505, false},
        {"CapICharWait", ValueType::kBool, 5506, false},
        {"CapVMarquee", ValueType::kBool, 5507, false},
        {"CharacterSetList", ValueType::kString, 1005001, false},
        {"DeviceEnabled", ValueType::kBool, 3, true},
        {"FreezeEvents", ValueType::kBool, 4, true},
        {"BinaryConversion", ValueType::kLong, 11, true},
    };
    for (const auto& c : cases) {
        // A missing name stops the test here, before the row's fields are read.
        const control::PropertyRow* row = PropertyNamed(control::LineDisplayTable(), c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->type, c.type) << c.name;
        EXPECT_EQ(row->index, c.index) << c.name;
        EXPECT_EQ(row->settable, c.settable) << c.name;
        // Every listed property, including the common DeviceEnabled and FreezeEvents, must be
        // forwarded rather than answered by the control itself.
        EXPECT_EQ(row->role, PropertyRole::kForwarded) << c.name;
    }
}

// Only ClaimDevice and ReleaseDevice reach a service method of a different name. Every other
// method keeps its name.
TEST(LineDisplayMembers, DisplayMethodsForwardToTheirServiceMethods) {
    const struct {
        const char* method;
        const char* service;
        const char* params;
    } cases[] = {
        {"ClaimDevice", "Claim", "l"},
        {"ReleaseDevice", "Release", ""},
        {"ClearDescriptors", "ClearDescriptors", ""},
        {"ClearText", "ClearText", ""},
        {"CreateWindow", "CreateWindow", "llllll"},
        {"DestroyWindow", "DestroyWindow", ""},
        {"DisplayText", "DisplayText", "sl"},
        {"DisplayTextAt", "DisplayTextAt", "llsl"},
        {"RefreshWindow", "RefreshWindow", "l"},
        {"ScrollText", "ScrollText", "ll"},
        {"SetDescriptor", "SetDescriptor", "ll"},
        {"DirectIO", "DirectIO", "lLS"},
    };
    const ClassTable& table = control::LineDisplayTable();
    for (const auto& c : cases) {
        const control::MethodRow* row = MethodNamed(table, c.method);
        ASSERT_NE(row, nullptr) << c.method;
        EXPECT_EQ(row->role, MethodRole::kForwarded) << c.method;
        EXPECT_STREQ(row->params, c.params) << c.method;
        // serviceMethod indexes table.serviceMethods. The check is therefore on the name the
        // service object is asked for, not the control's own method name.
        EXPECT_STREQ(table.serviceMethods[static_cast<size_t>(row->serviceMethod)].name, c.service)
            << c.method;
    }
}

// The display has just these two callbacks, each raising one event.
TEST(LineDisplayMembers, TheDisplaysCallbacksFireItsTwoEvents) {
    const struct {
        const char* callback;
        const char* event;
    } cases[] = {
        {"SODirectIO", "DirectIOEvent"},
        {"SOStatusUpdate", "StatusUpdateEvent"},
    };
    const ClassTable& table = control::LineDisplayTable();
    for (const auto& c : cases) {
        const control::MethodRow* row = MethodNamed(table, c.callback);
        ASSERT_NE(row, nullptr) << c.callback;
        EXPECT_EQ(row->role, MethodRole::kCallback);
        const control::EventRow* event = table.Event(row->event);
        ASSERT_NE(event, nullptr) << c.callback;
        EXPECT_STREQ(event->name, c.event);
        // Compares pointers, so the command number must lead back to this very row inside the
        // table.
        EXPECT_EQ(table.CallbackForCommand(row->command), row) << c.callback;
    }
    // Exactly two events, so the display raises nothing beyond DirectIOEvent and
    // StatusUpdateEvent.
    EXPECT_EQ(table.events.size(), 2u);
}

}  // namespace
