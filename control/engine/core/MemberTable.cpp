/*
 * Builds and checks the member tables of a control class. The builders put the shared rows first
 * and append the class's own rows. ClassTable's lookups scan linearly and return the first match,
 * so a duplicate identifier would hide later rows. TableFaults reports such duplicates, and every
 * mismatch between related rows, as one text per fault.
 */
#include "control/engine/core/MemberTable.h"

#include <cstring>
#include <set>

namespace control {

std::vector<ServiceMethodRow> WithCommonServiceMethods(std::initializer_list<ServiceMethodRow> own) {
    // A row's position is the index that serviceMethod and the place constants refer to, so
    // reordering here shifts them. The third column says the method answers a long, which
    // forwarded methods need. The fourth column marks a name optional; all of these are required,
    // so a class's optional names can follow them.
    std::vector<ServiceMethodRow> rows = {
        {"GetPropertyNumber", "l", true, false},
        {"SetPropertyNumber", "ll", false, false},
        {"GetPropertyString", "l", false, false},
        {"SetPropertyString", "ls", false, false},
        {"OpenService", "ssd", true, false},
        {"Close", "", true, false},
        {"Claim", "l", true, false},
        {"Release", "", true, false},
        {"CheckHealth", "l", true, false},
        {"DirectIO", "lLS", true, false},
        {"COFreezeEvents", "b", true, false},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

std::vector<PropertyRow> WithCommonProperties(std::initializer_list<PropertyRow> own) {
    using P = PropertyRole;
    using V = ValueType;
    std::vector<PropertyRow> rows = {
        {1, "CheckHealthText", V::kString, 1000001, false, kNoGate, P::kForwarded, false},
        {2, "Claimed", V::kBool, 1, false, kNoGate, P::kForwarded, false},
        {3, "DeviceEnabled", V::kBool, 3, true, kNoGate, P::kForwarded, false},
        {4, "FreezeEvents", V::kBool, 4, true, kNoGate, P::kForwarded, false},
        {5, "ResultCode", V::kLong, 6, false, kNoGate, P::kResultCode, false},
        {6, "ResultCodeExtended", V::kLong, 7, false, kNoGate, P::kResultCodeExtended, false},
        {7, "State", V::kLong, 9, false, kNoGate, P::kState, false},
        {8, "ControlObjectDescription", V::kString, kNoIndex, false, kNoGate, P::kControlObjectDescription,
         false},
        {9, "ControlObjectVersion", V::kLong, kNoIndex, false, kNoGate, P::kControlObjectVersion, false},
        {10, "ServiceObjectDescription", V::kString, 1000004, false, kNoGate, P::kForwarded, false},
        {11, "ServiceObjectVersion", V::kLong, 8, false, kNoGate, P::kForwarded, false},
        {12, "DeviceDescription", V::kString, 1000002, false, kNoGate, P::kForwarded, false},
        {13, "DeviceName", V::kString, 1000003, false, kNoGate, P::kForwarded, false},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

std::vector<MethodRow> CommonMethods(const char* claim, const char* release) {
    using R = MethodRole;
    constexpr int32_t kNone = -1;
    return {
        {30, "Open", "s", R::kOpen, kNone, kNoGate, kNone, kNone},
        {31, "Close", "", R::kClose, kNone, kNoGate, kNone, kNone},
        {32, claim, "l", R::kForwarded, kClaimService, kNoGate, kNone, kNone},
        {33, release, "", R::kForwarded, kReleaseService, kNoGate, kNone, kNone},
        {34, "CheckHealth", "l", R::kForwarded, kCheckHealthService, kNoGate, kNone, kNone},
    };
}

const PropertyRow* ClassTable::Property(int32_t dispid) const {
    for (const PropertyRow& row : properties) {
        if (row.dispid == dispid) return &row;
    }
    return nullptr;
}

const MethodRow* ClassTable::Method(int32_t dispid) const {
    for (const MethodRow& row : methods) {
        if (row.dispid == dispid) return &row;
    }
    return nullptr;
}

const MethodRow* ClassTable::CallbackForCommand(int32_t command) const {
    for (const MethodRow& row : methods) {
        if (row.role == MethodRole::kCallback && row.command == command) return &row;
    }
    return nullptr;
}

const EventRow* ClassTable::Event(int32_t dispid) const {
    for (const EventRow& row : events) {
        if (row.dispid == dispid) return &row;
    }
    return nullptr;
}

namespace {

bool Same(const char* a, const char* b) {
    // Null on either side never matches, not even two nulls, so a row with a missing name or
    // parameter string faults wherever Same is checked.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A control method forwards to the service method of its own name, except that the newer controls
// say ClaimDevice and ReleaseDevice for the service object's Claim and Release.
bool Forwards(const char* method, const char* service) {
    if (Same(method, service)) return true;
    return (Same(method, "ClaimDevice") && Same(service, "Claim")) ||
           (Same(method, "ReleaseDevice") && Same(service, "Release"));
}

}  // namespace

std::vector<std::string> TableFaults(const ClassTable& table) {
    std::vector<std::string> faults;
    std::set<int32_t> dispids;
    auto claim = [&](int32_t dispid, const char* name) {
        // Properties and methods share one identifier set, so a method cannot reuse a property's
        // identifier; zero and negative identifiers are refused.
        if (dispid <= 0 || !dispids.insert(dispid).second)
            faults.push_back(std::string(name) + ": dispatch identifier");
    };
    for (const PropertyRow& row : table.properties) {
        claim(row.dispid, row.name);
        // Only the two ControlObject roles are answered by the control itself. Every other role,
        // including ResultCode and State, reads through the service index, so only these two may
        // carry kNoIndex, and both must.
        const bool forwarded = row.role != PropertyRole::kControlObjectDescription &&
                               row.role != PropertyRole::kControlObjectVersion;
        if (forwarded != (row.index != kNoIndex)) faults.push_back(std::string(row.name) + ": index");
        if (row.settable && row.role != PropertyRole::kForwarded)
            faults.push_back(std::string(row.name) + ": settable");
        if (row.marksModified && !row.settable) faults.push_back(std::string(row.name) + ": modified");
    }
    const auto& services = table.serviceMethods;
    const auto service = [&](int32_t i) -> const ServiceMethodRow* {
        // Null for a negative index, such as kNone, or an index past the service table.
        return i >= 0 && static_cast<size_t>(i) < services.size() ? &services[static_cast<size_t>(i)]
                                                                  : nullptr;
    };
    std::set<int32_t> commands;
    for (const MethodRow& row : table.methods) {
        claim(row.dispid, row.name);
        if (row.role == MethodRole::kForwarded) {
            const ServiceMethodRow* target = service(row.serviceMethod);
            // Needs a target with the same name or the ClaimDevice and ReleaseDevice aliases, an
            // identical parameter string, and a long answer.
            if (target == nullptr || !Forwards(row.name, target->name) || !Same(target->params, row.params) ||
                !target->returnsLong) {
                faults.push_back(std::string(row.name) + ": service method");
            }
        } else if (row.role == MethodRole::kCallback) {
            const EventRow* event = table.Event(row.event);
            if (event == nullptr || !Same(event->params, row.params))
                faults.push_back(std::string(row.name) + ": event");
            // The engine swallows the command after the window's identifier: a callback there
            // would never fire its event.
            if (!commands.insert(row.command).second || row.command == table.windowId + 1)
                faults.push_back(std::string(row.name) + ": command");
        }
    }
    bool optionalSeen = false;
    for (const ServiceMethodRow& row : services) {
        // Once an optional row appears, every later row must also be optional; ResolveServiceNames
        // relies on this when it stops at the first missing optional name.
        if (optionalSeen && !row.optional)
            faults.push_back(std::string(row.name) + ": required after optional");
        optionalSeen = optionalSeen || row.optional;
    }
    const struct {
        int32_t place;
        const char* name;
    } common[] = {{kGetPropertyNumber, "GetPropertyNumber"},
                  {kSetPropertyNumber, "SetPropertyNumber"},
                  {kGetPropertyString, "GetPropertyString"},
                  {kSetPropertyString, "SetPropertyString"},
                  {kOpenService, "OpenService"},
                  {kCloseService, "Close"},
                  {kCOFreezeEvents, "COFreezeEvents"}};
    // Each place must hold the named service method and that method must be required. A table
    // built without WithCommonServiceMethods therefore faults on all seven places.
    for (const auto& c : common) {
        const ServiceMethodRow* row = service(c.place);
        if (row == nullptr || !Same(row->name, c.name) || row->optional)
            faults.push_back(std::string(c.name) + ": place");
    }
    return faults;
}

}  // namespace control
