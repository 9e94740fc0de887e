// BareCallServer.exe: the least a port server can be. A local automation server (started by COM)
// whose one object, asked by Start, calls the caller's callback object back from a thread of its
// own, as a port server's delivery thread calls a service object's POData: the same arguments (0,
// the unit, the count and the frame's bytes as a byte array), at a given pace. What this process
// spends doing so is what the platform itself costs for those calls, the floor that the port
// server's own figure is set against.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/LocalServer.h"
#include "platform/win32/WorkerThread.h"

namespace {

// {5C8E2B47-1F3A-4D6E-9A0B-7E2D4C6F8A13}
const CLSID CLSID_BareCallServer = {
    0x5c8e2b47, 0x1f3a, 0x4d6e, {0x9a, 0x0b, 0x7e, 0x2d, 0x4c, 0x6f, 0x8a, 0x13}};

// A key frame of the remote keyboard unit, as a port server hands one over.
constexpr uint8_t kKeyFrame[] = {0x02, 0x09, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
constexpr long kUnit = 1;

class CBareCalls : public platform::DispatchObject<CBareCalls> {
  public:
    static const platform::DispatchTable<CBareCalls>& Dispatch() {
        static const platform::DispatchTable<CBareCalls> table{
            platform::DispMethod<CBareCalls>(L"Start", &CBareCalls::Start),
            platform::DispMethod<CBareCalls>(L"ProcessId", &CBareCalls::ProcessId),
        };
        return table;
    }

    ~CBareCalls() override { worker_.Stop(); }

    // Calls `callee`'s POData `calls` times, the i-th call due `intervalUs` × i after the start (as
    // the bench presses keys), from a single-threaded apartment of its own, and returns at once:
    // 0, or 111 when the thread cannot be had.
    long Start(IDispatch* callee, long calls, long intervalUs) {
        worker_.Stop();
        if (callee == nullptr || FAILED(marshalled_.Marshal(IID_IDispatch, callee))) return 111;
        if (!worker_.Create([this, calls, intervalUs](platform::WorkerThread& self) {
                CallBack(self, calls, intervalUs);
            })) {
            return 111;
        }
        worker_.Resume();
        return 0;
    }
    long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

  private:
    void CallBack(platform::WorkerThread& self, long calls, long intervalUs) {
        const platform::ComApartment apartment(COINIT_APARTMENTTHREADED);
        const platform::DispatchDriver callee(marshalled_.Unmarshal(IID_IDispatch).Get());
        const std::optional<DISPID> poData = callee ? callee.IdOf(L"POData") : std::nullopt;
        if (!poData) return;
        LARGE_INTEGER frequency, start, now;
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&start);
        for (long i = 0; i < calls; ++i) {
            const double due = static_cast<double>(i) * intervalUs / 1e6;
            ::QueryPerformanceCounter(&now);
            const double left = due - static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
            if (left > 0 &&
                ::WaitForSingleObject(self.StopEvent(), static_cast<DWORD>(left * 1000)) == WAIT_OBJECT_0)
                return;
            if (self.StopRequested()) return;
            platform::UniqueVariant bytes = platform::UniqueVariant::FromBytes(kKeyFrame, sizeof kKeyFrame);
            const auto number = platform::ByValue;
            callee.CallMethod(*poData, {number(0), number(kUnit), number(sizeof kKeyFrame), *bytes.Get()});
        }
    }

    platform::MarshalledInterface<IDispatch> marshalled_;
    platform::WorkerThread worker_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    platform::ComApartment apartment;
    platform::LocalServer server({
        {CLSID_BareCallServer, L"Tallyra.Bench.BareCallServer.1", L"Tallyra.Bench.BareCallServer.1",
         &CBareCalls::CreateInstance},
    });
    const auto commandLine = platform::ParseLocalServerCommandLine(::GetCommandLineW());
    if (commandLine.unregisterOnly) return server.Unregister() == ERROR_SUCCESS ? 0 : 1;
    if (commandLine.registerOnly) return server.Register() == ERROR_SUCCESS ? 0 : 1;
    return server.RunUntilUnused();
}
