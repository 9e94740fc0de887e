// A stand-in OPOS control object for tests: finds the service object through the device profile,
// creates it by ProgID and calls it through IDispatch by name, exactly as a control object does,
// and receives its callbacks on a ControlObjectEvents object.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/Variant.h"
#include "tests/harness/ControlObjectEvents.h"

namespace harness {

// One argument of a call by name: a value, or a reference to the caller's variable.
class Arg {
  public:
    Arg(long value) : value_(platform::UniqueVariant::FromLong(value)) {}
    Arg(int value) : value_(platform::UniqueVariant::FromLong(value)) {}
    Arg(bool value) : value_(platform::UniqueVariant::FromBool(value)) {}
    Arg(const char* text) : value_(platform::UniqueVariant::FromAnsi(text)) {}
    Arg(const std::string& text) : value_(platform::UniqueVariant::FromAnsi(text)) {}
    Arg(IDispatch* object) : value_(platform::UniqueVariant::FromDispatch(object)) {}
    Arg(long* reference) : reference_(platform::ByRef(reference)), byRef_(true) {}
    Arg(BSTR* reference) : reference_(platform::ByRef(reference)), byRef_(true) {}
    const VARIANT& Get() const { return byRef_ ? reference_ : *value_.Get(); }

  private:
    platform::UniqueVariant value_;
    VARIANT reference_{};
    bool byRef_ = false;
};

class StandInControlObject {
  public:
    StandInControlObject();
    ~StandInControlObject();
    StandInControlObject(const StandInControlObject&) = delete;
    StandInControlObject& operator=(const StandInControlObject&) = delete;

    // Finds the ProgID in the profile (109 when the class key, the device key or its ProgID is
    // missing), creates the service object (104 when that fails) and calls its OpenService.
    long Open(const std::string& deviceClass, const std::string& deviceName);
    // Opens a service object that the test created itself (in-process), as Open does after
    // creating it by ProgID.
    long OpenWith(IDispatch* service, const std::string& deviceClass, const std::string& deviceName);
    // Open in two steps, for tests of what a service object answers before it is opened and of
    // OpenService itself: Create makes the service object the profile names (109 or 104 as Open);
    // OpenCreated calls its OpenService and keeps the object whatever the answer.
    long Create(const std::string& deviceClass, const std::string& deviceName);
    long OpenCreated(const std::string& deviceClass, const std::string& deviceName);
    // Calls Close when open and releases the service object. May be called from inside an event
    // handler, as an application may.
    long Close();

    // Calls a service-object method by name; the HRESULT of the call.
    HRESULT Call(const wchar_t* name, std::initializer_list<Arg> args,
                 platform::UniqueVariant* result = nullptr);
    // Calls a method that answers a long; LONG_MIN when the call itself fails.
    long CallLong(const wchar_t* name, std::initializer_list<Arg> args = {});
    std::string CallString(const wchar_t* name, std::initializer_list<Arg> args = {});

    long GetPropertyNumber(long index) { return CallLong(L"GetPropertyNumber", {index}); }
    std::string GetPropertyString(long index) { return CallString(L"GetPropertyString", {index}); }

    ControlObjectEvents& Events() { return *events_.Get(); }
    // The status updates delivered so far, in order; and a wait, pumping messages, until the last
    // of them is `value` (false on time-out).
    std::vector<long> StatusUpdates() const;
    bool WaitForLastStatusUpdate(long value, DWORD timeoutMs);
    IDispatch* ServiceObject() const { return service_.Get(); }

  private:
    platform::ComPtr<ControlObjectEvents> events_;
    platform::DispatchDriver service_;
    bool opened_ = false;
};

// The ProgID that the profile names for a device; empty when the profile does not name one.
std::string FindServiceProgId(const std::string& deviceClass, const std::string& deviceName);

}  // namespace harness
