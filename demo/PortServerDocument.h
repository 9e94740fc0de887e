// A port server's document as a service object holds it, for the scenes that drive a port-server
// program: the program registered as an installer registers it, a document made by its ProgID and
// called by name, and the demo's own callback object standing in for the service object's, which
// records what the port server calls back. The callback object lives on the demo's thread and
// receives while the session dispatches messages.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/Scenes.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"

namespace demo {

// The bytes as the transcript shows them ("02 09 01").
std::string HexBytes(const std::vector<uint8_t>& bytes);

class PortCallbackObject : public platform::DispatchObject<PortCallbackObject> {
  public:
    struct Error {
        long result = 0, extended = 0, locus = 0;
    };
    static const platform::DispatchTable<PortCallbackObject>& Dispatch();
    void POData(long first, long unit, long count, const VARIANT& bytes);
    void PODirectIO(long, long*, BSTR*) {}
    void POError(long result, long extended, long locus, long*);
    void POStatusUpdate(long) {}
    long POProcessID() { return static_cast<long>(::GetCurrentProcessId()); }

    std::vector<std::vector<uint8_t>> data;
    std::vector<Error> errors;
};

class PortServerDocument {
  public:
    PortServerDocument(Session& session, std::string who, const wchar_t* progId);
    ~PortServerDocument();  // closes an opened document
    PortServerDocument(const PortServerDocument&) = delete;
    PortServerDocument& operator=(const PortServerDocument&) = delete;

    bool Create();
    // OpenService, Claim and DeviceEnabled = 1, as the service object's own open does.
    bool Ready(const std::string& deviceClass, const std::string& deviceName, long unit, long deviceType);
    // GetPropertyNumber, not written.
    long Peek(long index);
    // GetPropertyNumber, written as "Name is value".
    long Number(const char* name, long index);
    // A call by name, written with `shown` (or "Method()"); its long answer, or the failed HRESULT.
    long Call(const wchar_t* method, const std::vector<VARIANT>& args, std::string shown = {});
    const std::vector<std::vector<uint8_t>>& Received() const { return callback_->data; }
    const std::vector<PortCallbackObject::Error>& Errors() const { return callback_->errors; }

  private:
    Transcript& log_;
    const std::string who_;
    const wchar_t* progId_;
    platform::ComPtr<PortCallbackObject> callback_;
    platform::DispatchDriver document_;
    bool opened_ = false;
};

// The program registered for a scene (its /RegServer), and unregistered after it.
class PortServerRegistration {
  public:
    PortServerRegistration(Transcript& log, const wchar_t* program);
    ~PortServerRegistration();
    PortServerRegistration(const PortServerRegistration&) = delete;
    PortServerRegistration& operator=(const PortServerRegistration&) = delete;
    bool Registered() const { return registered_; }

  private:
    const wchar_t* program_;
    bool registered_ = false;
};

}  // namespace demo
