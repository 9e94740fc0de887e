// A port server as the demo drives it: the program registered as an installer registers it, and its
// documents made by ProgID and called by name as the service objects that bind to it call them, each
// with the demo's own callback object in place of the service object's.
//
//   const PortServerRegistration registration(log, L"PrinterPort.exe");
//   PortServerDocument printer(session, "printer doc", L"OPOS.PortObject.PrinterPort.SOIF.1");
//   if (!printer.Create() || !printer.Ready("POSPrinter", "DemoPortPrinter", 1, 0)) return;
//   printer.Call(L"WritePort", {...}, "WritePort(1, 12, receipt, 1, 0x0100, 2)");
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/DemoDevice.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"

namespace demo {

// The service object's callback object as the port server calls it back; it lives on the demo's
// thread and receives while the session dispatches messages.
class PortCallbackObject : public platform::DispatchObject<PortCallbackObject> {
  public:
    static const platform::DispatchTable<PortCallbackObject>& Dispatch();

    void POData(long first, long unit, long count, const VARIANT& bytes);
    void PODirectIO(long number, long* data, BSTR* text);
    void POError(long, long, long, long*) {}
    void POOutputComplete(long) {}
    void POStatusUpdate(long) {}
    long POProcessID() { return static_cast<long>(::GetCurrentProcessId()); }

    std::vector<std::vector<uint8_t>> data;  // POData's bytes
    std::vector<long> directIO;              // PODirectIO's data
};

// One document of the port server.
class PortServerDocument {
  public:
    PortServerDocument(Session& session, std::string who, const wchar_t* progId);
    ~PortServerDocument();
    PortServerDocument(const PortServerDocument&) = delete;
    PortServerDocument& operator=(const PortServerDocument&) = delete;

    // Made by its ProgID in the port server's process.
    bool Create();
    // OpenService, Claim and DeviceEnabled = 1, as the service object's own open does.
    bool Ready(const std::string& deviceClass, const std::string& deviceName, long unit, long deviceType);
    // A method by name, written as `shown` (its name and "()" when empty); its result code.
    long Call(const wchar_t* method, const std::vector<VARIANT>& args, const std::string& shown = {});
    // The same, not written (a call made again and again while waiting).
    long Invoke(const wchar_t* method, const std::vector<VARIANT>& args);
    // GetPropertyNumber, not written.
    long Peek(long index);
    // GetPropertyNumber, written as "Name is value".
    long Number(const char* name, long index);
    const PortCallbackObject& Callbacks() const { return *callback_.Get(); }

  private:
    Transcript& log_;
    const std::string who_;
    const wchar_t* progId_;
    std::string deviceClass_;  // as opened: the names of its codes
    platform::ComPtr<PortCallbackObject> callback_;
    platform::DispatchDriver document_;
    bool opened_ = false;
};

// The program registered for a scene, and unregistered after it.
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
