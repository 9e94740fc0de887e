// A port server for tests: an out-of-process automation server (started by COM) whose SOIF object
// answers from a fixed script and calls the service object back (POIF) from a worker thread of its
// own. A second class lacks one SOIF name.
//
// Script: OpenService answers 107 for the device name "Absent", else 0. DirectIO command 1 adds one
// to the number and prefixes the text with "pong:"; command 2 raises an exception inside the
// method; command 3 calls every POIF method once, in order, from the worker thread (POData carries
// the text's bytes); command 4 answers this process's identifier, so tests can kill it.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/com/Apartment.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/LocalServer.h"
#include "platform/win32/WorkerThread.h"

namespace {

// {A1DD109C-A232-41B2-A89C-CE827594318E}
const CLSID CLSID_FakePort = {0xa1dd109c, 0xa232, 0x41b2, {0xa8, 0x9c, 0xce, 0x82, 0x75, 0x94, 0x31, 0x8e}};
// {F2FDDE36-D5CF-4636-9E07-C2D7748332AC}
const CLSID CLSID_FakePortMissing = {
    0xf2fdde36, 0xd5cf, 0x4636, {0x9e, 0x07, 0xc2, 0xd7, 0x74, 0x83, 0x32, 0xac}};

// Calls the service object's callback object from a thread of its own, as a port server's delivery
// thread does.
void DeliverCallbacks(platform::MarshalledInterface<IDispatch>& marshalled, std::string text, long unit) {
    platform::ComApartment apartment(COINIT_MULTITHREADED);
    platform::DispatchDriver poif(marshalled.Unmarshal(IID_IDispatch).Get());
    if (!poif) return;
    auto bytes =
        platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const auto number = platform::ByValue;
    poif.CallMethod(L"POData",
                    {number(0), number(unit), number(static_cast<long>(text.size())), *bytes.Get()});
    long data = 41;
    platform::UniqueBstr reply = platform::BstrFromAnsi("port says " + text);
    BSTR raw = reply.Release();
    poif.CallMethod(L"PODirectIO", {number(5), platform::ByRef(&data), platform::ByRef(&raw)});
    reply.Reset(raw);
    long response = 12;
    poif.CallMethod(L"POError", {number(111), number(222), number(1), platform::ByRef(&response)});
    poif.CallMethod(L"POOutputComplete", {number(9)});
    poif.CallMethod(L"POStatusUpdate", {number(2001)});
}

template <bool Complete>
class CFakePort : public platform::DispatchObject<CFakePort<Complete>> {
  public:
    using C = CFakePort<Complete>;
    static const platform::DispatchTable<C>& Dispatch() {
        static const platform::DispatchTable<C> table = [] {
            platform::DispatchTable<C> t{
                platform::DispMethod<C>(L"GetPropertyNumber", &C::GetPropertyNumber),
                platform::DispMethod<C>(L"SetPropertyNumber", &C::SetPropertyNumber),
                platform::DispMethod<C>(L"GetPropertyString", &C::GetPropertyString),
                platform::DispMethod<C>(L"SetPropertyString", &C::SetPropertyString),
                platform::DispMethod<C>(L"OpenService", &C::OpenService),
                platform::DispMethod<C>(L"Close", &C::Answer0),
                platform::DispMethod<C>(L"Claim", &C::Answer0),
                platform::DispMethod<C>(L"Release", &C::Answer0),
                platform::DispMethod<C>(L"CheckHealth", &C::Answer1),
                platform::DispMethod<C>(L"ClearInput", &C::Answer0),
                platform::DispMethod<C>(L"ClearOutput", &C::Answer0),
                platform::DispMethod<C>(L"DirectIO", &C::DirectIO),
                platform::DispMethod<C>(L"LogicalReset", &C::Answer0),
                platform::DispMethod<C>(L"WritePort", &C::WritePort),
                platform::DispMethod<C>(L"ReadPort", &C::Answer0),
                platform::DispMethod<C>(L"GetOutputResult", &C::GetOutputResult),
                platform::DispMethod<C>(L"SOErrorResponse", &C::Answer2),
                platform::DispMethod<C>(L"Sound", &C::Answer4),
                platform::DispMethod<C>(Complete ? L"SoundImmediate" : L"SoundImmediat", &C::Answer1),
            };
            return t;
        }();
        return table;
    }

    ~CFakePort() override { worker_.Stop(); }

    long GetPropertyNumber(long index) { return index == 104 ? lastSet_ : index * 10; }
    long SetPropertyNumber(long index, long value) {
        lastSet_ = value;
        return 0;
    }
    std::string GetPropertyString(long index) { return "fake:" + std::to_string(index); }
    long SetPropertyString(long, const std::string&) { return 0; }
    long OpenService(const std::string&, const std::string& deviceName, IDispatch* poif, long unit, long) {
        if (deviceName == "Absent") return 107;
        poif_.Attach(poif);
        unit_ = unit;
        return 0;
    }
    long Answer0() { return 0; }
    long Answer1(long) { return 0; }
    long Answer2(long, long) { return 0; }
    long Answer4(long, long, long, long) { return 0; }
    long WritePort(long, long count, const VARIANT& bytes, long, long, long) {
        const auto data = platform::BytesFromVariant(bytes);
        return data && static_cast<long>(data->size()) == count ? 0 : 106;
    }
    long GetOutputResult(long* a, long* b, long* c, long* d, long* e) {
        *a = 1, *b = 2, *c = 3, *d = 4, *e = 5;
        return 0;
    }

    long DirectIO(long command, long* data, std::string* text) {
        switch (command) {
            case 1:
                *data += 1;
                *text = "pong:" + *text;
                return 0;
            case 2:
                throw std::runtime_error("scripted failure");
            case 3:
                return StartCallbacks(*text) ? 0 : 111;
            case 4:
                *data = static_cast<long>(::GetCurrentProcessId());
                return 0;
            default:
                return 106;
        }
    }

  private:
    bool StartCallbacks(const std::string& text) {
        if (!poif_) return false;
        worker_.Stop();
        if (FAILED(marshalled_.Marshal(IID_IDispatch, poif_.Get()))) return false;
        const long unit = unit_;
        if (!worker_.Create(
                [this, text, unit](platform::WorkerThread&) { DeliverCallbacks(marshalled_, text, unit); })) {
            return false;
        }
        worker_.Resume();
        return true;
    }

    platform::DispatchDriver poif_;
    platform::MarshalledInterface<IDispatch> marshalled_;
    platform::WorkerThread worker_;
    long unit_ = 0;
    long lastSet_ = 0;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    platform::ComApartment apartment;
    platform::LocalServer server({
        {CLSID_FakePort, L"OPOS.PortObject.FakePort.SOIF.1", L"OPOS.PortObject.FakePort.SOIF.1",
         &CFakePort<true>::CreateInstance},
        {CLSID_FakePortMissing, L"OPOS.PortObject.FakePortMissing.SOIF.1",
         L"OPOS.PortObject.FakePortMissing.SOIF.1", &CFakePort<false>::CreateInstance},
    });
    const auto commandLine = platform::ParseLocalServerCommandLine(::GetCommandLineW());
    if (commandLine.unregisterOnly) return server.Unregister() == ERROR_SUCCESS ? 0 : 1;
    if (commandLine.registerOnly) return server.Register() == ERROR_SUCCESS ? 0 : 1;
    return server.RunUntilUnused();
}
