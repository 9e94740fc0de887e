// The demo's application side: each device is held through a control object (the stand-in control
// object, which finds the service object by the profile's ProgID and calls it by name through
// IDispatch), and every call, its result code and every event received goes to the transcript.
//
//   demo::Session session(transcript);
//   demo::DemoDevice drawer(session, "drawer 1");
//   if (!drawer.Ready("CashDrawer", "DemoDrawer1")) return;  // Open, Claim, DeviceEnabled
//   drawer.Call(L"OpenDrawer");
//   session.Await([&] { return drawer.Saw(StatusUpdate(1)); }, kPatienceMs);
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "demo/core/Transcript.h"
#include "tests/harness/StandInControlObject.h"

namespace demo {

class DemoDevice;
struct Awaited;

// How long the demo waits for anything a device should do; only reached when it does not.
constexpr DWORD kPatienceMs = 8000;

// The transcript and the devices open on this thread; events reach them only while this thread
// dispatches messages, as in an application.
class Session {
  public:
    explicit Session(Transcript& transcript) : transcript_(transcript) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Transcript& Log() { return transcript_; }
    // Dispatches the messages that carry events until `done` holds, writing every device's events
    // as they arrive; false when `timeoutMs` passed first.
    bool Await(const std::function<bool()>& done, DWORD timeoutMs = kPatienceMs);
    // Dispatches messages until each device has received its awaited event since its last Forget;
    // then writes the awaited events in the order named, whatever order the devices' threads
    // delivered them in, and after them the devices' other events as they came. False when
    // `timeoutMs` passed first.
    bool AwaitEvents(const std::vector<Awaited>& awaited, DWORD timeoutMs = kPatienceMs);
    // Dispatches what is queued and writes the events it delivered.
    void Settle();

  private:
    friend class DemoDevice;
    void ShowEvents();

    Transcript& transcript_;
    std::vector<DemoDevice*> devices_;
};

// An event as the demo expects it: its kind and, when given, its first value.
struct Expected {
    harness::RecordedEvent::Kind kind;
    std::optional<long> value;
};
inline Expected DataEvent() {
    return {harness::RecordedEvent::Kind::Data, std::nullopt};
}
inline Expected StatusUpdate(long status) {
    return {harness::RecordedEvent::Kind::StatusUpdate, status};
}
inline Expected OutputComplete(long outputId) {
    return {harness::RecordedEvent::Kind::OutputComplete, outputId};
}

// An event a step waits for, on its device.
struct Awaited {
    DemoDevice* device;
    Expected event;
};

// A call argument as the transcript shows it.
inline std::string Shown(long value) {
    return std::to_string(value);
}
inline std::string Shown(int value) {
    return std::to_string(value);
}
// A variable the method writes (ReadWeight's weight).
inline std::string Shown(long* /*reference*/) {
    return "&value";
}
inline std::string Shown(const char* text) {
    return Quoted(text);
}
inline std::string Shown(const std::string& text) {
    return Quoted(text);
}
// A number argument shown with what it means.
struct Explained {
    long value;
    std::string text;
};
// "104 EAN-13": a code with its name, as the transcript shows codes.
inline Explained Coded(long value, const std::string& name) {
    return {value, std::to_string(value) + " " + name};
}
// "1000 ms".
inline Explained Milliseconds(long value) {
    return {value, std::to_string(value) + " ms"};
}
// A line display's row and column, and DisplayText's attribute DISP_DT_NORMAL.
inline Explained Row(long row) {
    return {row, "row " + std::to_string(row)};
}
inline Explained Column(long column) {
    return {column, "column " + std::to_string(column)};
}
inline Explained NormalText() {
    return Coded(0, "normal");
}
// "height 60 dots"; "30 dots" without a label.
inline Explained Labelled(const std::string& label, long value, const std::string& unit = {}) {
    return {value,
            (label.empty() ? "" : label + " ") + std::to_string(value) + (unit.empty() ? "" : " " + unit)};
}
inline std::string Shown(const Explained& argument) {
    return argument.text;
}
// What a call passes for an argument.
template <class Value>
const Value& Passed(const Value& value) {
    return value;
}
inline long Passed(const Explained& argument) {
    return argument.value;
}
// "Name(first, second)".
std::string CallText(const wchar_t* method, const std::vector<std::string>& values);

class DemoDevice {
  public:
    DemoDevice(Session& session, std::string who);
    ~DemoDevice();
    DemoDevice(const DemoDevice&) = delete;
    DemoDevice& operator=(const DemoDevice&) = delete;

    long Open(const std::string& deviceClass, const std::string& deviceName);
    // Open, Claim(1000), what `beforeEnable` sets while the device is disabled, DeviceEnabled = 1;
    // true when each answered 0.
    bool Ready(const std::string& deviceClass, const std::string& deviceName,
               const std::function<void()>& beforeEnable = nullptr);
    long Close();

    // A method by name; its result code.
    template <class... Values>
    long Call(const wchar_t* method, const Values&... values) {
        const long result = control_.CallLong(method, {harness::Arg(Passed(values))...});
        Written(CallText(method, {Shown(values)...}), result);
        return result;
    }
    // SetPropertyNumber, then ResultCode; written as "Name = value".
    long Set(const char* name, long index, long value);
    long Set(const char* name, long index, const Explained& value);
    // GetPropertyNumber and GetPropertyString, written as "Name is value" (a number with the name of
    // its value, see PropertyText).
    long Number(const char* name, long index);
    std::string Text(const char* name, long index);

    // Whether an event like `expected` has arrived since the last Forget.
    bool Saw(const Expected& expected);
    // Events that arrived since the last Forget.
    size_t EventsSeen();
    void Forget();

  private:
    friend class Session;
    // Writes a call and its result code (with ResultCodeExtended when not 0), then lets the events
    // it caused arrive.
    void Written(const std::string& call, long result);
    void ShowNewEvents();
    // The first event like `expected` since the last Forget, other than those at `taken`.
    std::optional<size_t> Find(const Expected& expected, const std::vector<size_t>& taken);
    // Writes the event at `index` ahead of the events before it that are not written yet.
    void ShowAhead(size_t index);

    Session& session_;
    const std::string who_;
    std::string deviceClass_;  // as opened: the names of its codes
    harness::StandInControlObject control_;
    bool opened_ = false;
    size_t shown_ = 0;                // events written to the transcript
    size_t forgotten_ = 0;            // events before the last Forget
    bool held_ = false;               // its events wait until AwaitEvents writes them
    std::vector<size_t> shownAhead_;  // events from shown_ on written already
};

}  // namespace demo
