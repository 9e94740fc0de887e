// A port server as the demo drives it: the program registered as an installer registers it, and its
// documents made by ProgID and called by name as the service objects that bind to it call them, each
// with the demo's own callback object in place of the service object's.
//
//   const PortServerRegistration registration(log, L"PrinterPort.exe");
//   PortServerDocument printer(session, "printer doc", L"OPOS.PortObject.PrinterPort.SOIF.1");
//   if (!printer.Create() || !printer.Ready("POSPrinter", "DemoPortPrinter", Unit(1, "printer"),
//   NoDeviceType()))
//       return;
//   printer.Call(L"WritePort", {...}, "WritePort(unit 1 printer, 12 bytes, receipt, ...)");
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

    // A POData call as it came.
    struct Data {
        long first = 0;
        long unit = 0;
        long count = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Data> data;
    std::vector<long> directIO;  // PODirectIO's data
};

// OpenService's last two arguments: which device of the line the document serves, and the type code
// the service object derives from its Model.
inline Explained Unit(long unit, const std::string& device) {
    return Labelled("unit", unit, device);
}
inline Explained DeviceType(long type, const std::string& meaning) {
    return Labelled("device type", type, meaning);
}
// The port printer's and the scale and scanner unit's services pass none.
inline Explained NoDeviceType() {
    return DeviceType(0, "(none)");
}

// POData's arguments as the transcript shows them: "POData(0, unit 1, 9 bytes, " + `bytes` + ")".
std::string PODataText(const PortCallbackObject::Data& call, const std::string& bytes);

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
    bool Ready(const std::string& deviceClass, const std::string& deviceName, const Explained& unit,
               const Explained& deviceType);
    // A method by name, written as `shown` (its name and "()" when empty); its result code.
    long Call(const wchar_t* method, const std::vector<VARIANT>& args, const std::string& shown = {});
    // The same, not written (a call made again and again while waiting).
    long Invoke(const wchar_t* method, const std::vector<VARIANT>& args);
    // GetPropertyNumber, not written.
    long Peek(long index);
    // GetPropertyNumber, written as "Name is value".
    long Number(const char* name, long index);
    // The name of the per-binding event of this document on `pipe`'s line ("OlePosPO_" + `unitCode`
    // + "_" + the port + "_" + its client index); the client index is written with it.
    std::string BindingEvent(const char* unitCode, const std::string& pipe);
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
