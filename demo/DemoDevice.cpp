#include "demo/DemoDevice.h"

#include <algorithm>

#include "demo/core/CodeNames.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Strings.h"
#include "tests/harness/MessagePump.h"

namespace demo {
namespace {

using harness::RecordedEvent;

// Event values are read as 32-bit signed numbers. A data event uses one value, an error event
// three, and a kind not listed falls through to "unknown event".
std::string Described(const RecordedEvent& event, const std::string& deviceClass) {
    const auto value = [&](int i) { return static_cast<int32_t>(event.values[i]); };
    switch (event.kind) {
        case RecordedEvent::Kind::Data:
            return DataEventText(deviceClass, value(0));
        case RecordedEvent::Kind::DirectIO:
            return "DirectIOEvent(" + std::to_string(value(0)) + ", " + std::to_string(value(1)) + ", " +
                   Quoted(event.text) + ")";
        case RecordedEvent::Kind::Error:
            return ErrorEventText(deviceClass, value(0), value(1), value(2));
        case RecordedEvent::Kind::OutputComplete:
            return "OutputCompleteEvent(" + std::to_string(value(0)) + ")";
        case RecordedEvent::Kind::StatusUpdate:
            return StatusUpdateText(deviceClass, value(0));
    }
    return "unknown event";
}

}  // namespace

// For example, CallText(L"Claim", {"1000 ms"}) gives "Claim(1000 ms)", and an empty list gives
// "Claim()".
std::string CallText(const wchar_t* method, const std::vector<std::string>& values) {
    std::string text = platform::AnsiFromWide(method) + "(";
    for (size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ", ") + values[i];
    return text + ")";
}

// Events are written on every poll, and once more after the pump ends. Events delivered by the
// last message dispatched are therefore still written, even on a timeout.
bool Session::Await(const std::function<bool()>& done, DWORD timeoutMs) {
    const bool held = harness::PumpUntil(
        [&] {
            ShowEvents();
            return done();
        },
        timeoutMs);
    ShowEvents();
    return held;
}

// found is recomputed from scratch on every poll, so an event that arrives later can still fill an
// earlier entry.
bool Session::AwaitEvents(const std::vector<Awaited>& awaited, DWORD timeoutMs) {
    std::vector<std::optional<size_t>> found(awaited.size());
    const auto allArrived = [&] {
        bool all = true;
        for (size_t i = 0; i < awaited.size(); ++i) {
            // An event answers one awaited entry only: two alike await two events.
            std::vector<size_t> taken;
            // For example, if StatusUpdate(0) is awaited twice on one device and the first entry
            // found index 3, the second entry skips 3 and waits for another match, say at 5.
            for (size_t j = 0; j < i; ++j) {
                if (awaited[j].device == awaited[i].device && found[j]) taken.push_back(*found[j]);
            }
            found[i] = awaited[i].device->Find(awaited[i].event, taken);
            all = all && found[i].has_value();
        }
        return all;
    };
    // While held, ShowNewEvents skips these devices, so the awaited events can be written in the
    // order named. The hold is released even on a timeout.
    for (const Awaited& entry : awaited) entry.device->held_ = true;
    const bool arrived = Await(allArrived, timeoutMs);
    for (const Awaited& entry : awaited) entry.device->held_ = false;
    // The awaited events are written first and their indices recorded. ShowEvents then writes the
    // devices' other events and skips those indices.
    for (size_t i = 0; i < awaited.size(); ++i) {
        if (found[i]) awaited[i].device->ShowAhead(*found[i]);
    }
    ShowEvents();
    return arrived;
}

// Used after every call, through Written, so events are written in the transcript next to the call
// that caused them.
void Session::Settle() {
    harness::PumpPending();
    ShowEvents();
}

void Session::ShowEvents() {
    for (DemoDevice* device : devices_) device->ShowNewEvents();
}

// The Session must outlive the device, because both the constructor and the destructor reach into
// its list.
DemoDevice::DemoDevice(Session& session, std::string who) : session_(session), who_(std::move(who)) {
    session_.devices_.push_back(this);
}

// Close runs while this device is still in the list, so any events its Settle delivers are still
// written. Removing it afterwards keeps ShowEvents from reaching a destroyed device.
DemoDevice::~DemoDevice() {
    Close();
    auto& devices = session_.devices_;
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
}

// The device class is set before Written, so the call's codes are named. opened_ is set before
// Written, so ResultCodeExtended is read only from an opened control.
long DemoDevice::Open(const std::string& deviceClass, const std::string& deviceName) {
    deviceClass_ = deviceClass;
    const long result = control_.Open(deviceClass, deviceName);
    opened_ = result == 0;
    Written(CallText(L"Open", {Quoted(deviceName)}), result);
    return result;
}

// Ready stops at the first step that does not answer 0. beforeEnable runs between Claim and
// DeviceEnabled, while the device is claimed but still disabled.
bool DemoDevice::Ready(const std::string& deviceClass, const std::string& deviceName,
                       const std::function<void()>& beforeEnable) {
    Transcript& log = session_.Log();
    if (!log.Expect(Open(deviceClass, deviceName) == 0, who_ + " opens")) return false;
    if (!log.Expect(Call(L"Claim", Milliseconds(1000)) == 0, who_ + " is claimed")) return false;
    if (beforeEnable) beforeEnable();
    return log.Expect(Set("DeviceEnabled", opos::property::kDeviceEnabled, 1) == 0, who_ + " is enabled");
}

// A device that never opened, or already closed, returns 0 and writes nothing. This is what makes
// the destructor's Close harmless.
long DemoDevice::Close() {
    if (!opened_) return 0;
    const long result = control_.Close();
    opened_ = false;
    Written("Close()", result);
    return result;
}

long DemoDevice::Set(const char* name, long index, long value) {
    return Set(name, index, Explained{value, std::to_string(value)});
}

// The result code comes from reading ResultCode after the set, not from the call itself.
long DemoDevice::Set(const char* name, long index, const Explained& value) {
    control_.Call(L"SetPropertyNumber", {index, value.value});
    const long result = control_.GetPropertyNumber(opos::property::kResultCode);
    Written(std::string(name) + " = " + value.text, result);
    return result;
}

long DemoDevice::Number(const char* name, long index) {
    const long value = control_.GetPropertyNumber(index);
    session_.Log().Read(who_, name, PropertyText(deviceClass_, name, static_cast<int32_t>(value)));
    return value;
}

std::string DemoDevice::Text(const char* name, long index) {
    const std::string value = control_.GetPropertyString(index);
    session_.Log().Read(who_, name, Quoted(value));
    return value;
}

bool DemoDevice::Saw(const Expected& expected) {
    return Find(expected, {}).has_value();
}

// The result is clamped at 0 so it never wraps below zero.
size_t DemoDevice::EventsSeen() {
    const size_t count = control_.Events().Events().size();
    return count > forgotten_ ? count - forgotten_ : 0;
}

// Only where matching starts moves. shown_ is left alone, so forgotten events are still written to
// the transcript.
void DemoDevice::Forget() {
    forgotten_ = control_.Events().Events().size();
}

// ResultCodeExtended is read only for a non-zero result on an opened control. A failed Open leaves
// opened_ false, so it is written with 0.
void DemoDevice::Written(const std::string& call, long result) {
    const long extended =
        result != 0 && opened_ ? control_.GetPropertyNumber(opos::property::kResultCodeExtended) : 0;
    session_.Log().Call(who_, call, result, extended, deviceClass_);
    // An application's message loop runs between its calls: the events they caused arrive now.
    session_.Settle();
}

// Every index in shownAhead_ is at or beyond shown_ and below the event count, so this loop passes
// them all, and clearing the list afterwards loses nothing.
void DemoDevice::ShowNewEvents() {
    if (held_) return;
    const std::vector<RecordedEvent> events = control_.Events().Events();
    for (; shown_ < events.size(); ++shown_) {
        if (std::find(shownAhead_.begin(), shownAhead_.end(), shown_) != shownAhead_.end()) continue;
        session_.Log().Event(who_, Described(events[shown_], deviceClass_));
    }
    shownAhead_.clear();
}

// The first value is compared only when the expectation gives one, and then it must match exactly.
// Events before forgotten_ are never matched.
std::optional<size_t> DemoDevice::Find(const Expected& expected, const std::vector<size_t>& taken) {
    const std::vector<RecordedEvent> events = control_.Events().Events();
    for (size_t i = forgotten_; i < events.size(); ++i) {
        const RecordedEvent& event = events[i];
        if (event.kind != expected.kind || (expected.value && event.values[0] != *expected.value)) continue;
        if (std::find(taken.begin(), taken.end(), i) == taken.end()) return i;
    }
    return std::nullopt;
}

// The event is also recorded in shownAhead_, so that ShowNewEvents does not write it a second
// time.
void DemoDevice::ShowAhead(size_t index) {
    if (index < shown_) return;  // written as it came, before the wait
    const std::vector<RecordedEvent> events = control_.Events().Events();
    session_.Log().Event(who_, Described(events[index], deviceClass_));
    shownAhead_.push_back(index);
}

}  // namespace demo
