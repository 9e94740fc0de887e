// A control object's members as data: what each dispatch identifier of the control answers with,
// which service-object name it forwards to, and from which minor release of the service object
// on. One table per device class; the engine behind every control object reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace control {

// Gate value of a member that every service object gets.
constexpr int32_t kNoGate = -1;
// Property index of a member that the control answers itself.
constexpr int32_t kNoIndex = -1;

enum class ValueType : uint8_t { kLong, kBool, kString };

// Argument types of a method, callback or event, one letter each, first to last:
// 'l' long, 'b' BOOL, 's' BSTR, 'd' IDispatch*, 'L' long* and 'S' BSTR* (by reference).
using Signature = const char*;

// What a property answers, beyond forwarding its index.
enum class PropertyRole : uint8_t {
    kForwarded,                 // the service object's value for the index
    kResultCode,                // the override, else the service object's, else 101 while closed
    kResultCodeExtended,        // the service object's while opened without override, else 0
    kState,                     // the service object's while opened, else 1 (closed)
    kControlObjectDescription,  // the control's own text
    kControlObjectVersion,      // the control's own number
};

struct PropertyRow {
    int32_t dispid;
    const char* name;
    ValueType type;
    int32_t index;  // OPOS property index, or kNoIndex
    bool settable;
    int32_t gate;  // lowest minor release of the service object, or kNoGate
    PropertyRole role;
    // A successful write marks the control as modified (its container may save it).
    bool marksModified;
};

enum class MethodRole : uint8_t {
    kForwarded,  // the service object's method `serviceMethod`
    kOpen,
    kClose,
    kProcessId,  // answers the hosting process's identifier
    kCallback,   // a service object's callback: turned into event `event`
};

struct MethodRow {
    int32_t dispid;
    const char* name;
    Signature params;
    MethodRole role;
    int32_t serviceMethod;  // index into the service-object method list, or -1
    int32_t gate;
    int32_t event;    // for a callback: the dispatch identifier of the event it fires
    int32_t command;  // for a callback: the command it sends the control's own window
};

// A name the control resolves on the service object at Open. Optional names trail the list.
struct ServiceMethodRow {
    const char* name;
    Signature params;
    bool returnsLong;
    bool optional;
};

struct EventRow {
    int32_t dispid;
    const char* name;
    Signature params;
};

// The service-object methods every control object calls by their place in its list.
enum CommonServiceMethod : int32_t {
    kGetPropertyNumber = 0,
    kSetPropertyNumber = 1,
    kGetPropertyString = 2,
    kSetPropertyString = 3,
    kOpenService = 4,
    kCloseService = 5,
    kClaimService = 6,
    kReleaseService = 7,
    kCheckHealthService = 8,
    kDirectIOService = 9,
    kCOFreezeEvents = 10,
    kFirstOwnServiceMethod = 11,  // where a class's own list begins
};

// A class's service-method list: the rows of CommonServiceMethod's places 0 to 10 (Claim 6, Release
// 7, CheckHealth 8, DirectIO 9 between them), which every class's list starts with, then `own`.
std::vector<ServiceMethodRow> WithCommonServiceMethods(std::initializer_list<ServiceMethodRow> own);

struct ClassTable {
    const char* deviceClass;  // the OPOS device class, as in the registry profile
    const char* controlObjectDescription;
    int32_t controlObjectVersion;
    const char* windowName;  // the control's own window
    int32_t windowId;
    std::vector<PropertyRow> properties;
    std::vector<MethodRow> methods;
    std::vector<ServiceMethodRow> serviceMethods;
    std::vector<EventRow> events;

    const PropertyRow* Property(int32_t dispid) const;
    const MethodRow* Method(int32_t dispid) const;
    // The callback that sends `command`; null when none does.
    const MethodRow* CallbackForCommand(int32_t command) const;
    const EventRow* Event(int32_t dispid) const;
};

// What is wrong with a table, one line per fault; empty when it is sound: dispatch identifiers
// unique across properties and methods, settable properties forwarded by index, every forwarded
// method naming a service method of its name (ClaimDevice and ReleaseDevice: Claim and Release)
// with its own signature, callbacks naming an event with their signature and a command of their own,
// optional service methods only at the end, and the common service methods in their places.
std::vector<std::string> TableFaults(const ClassTable& table);

}  // namespace control
