/*
 * Measures the CPU share of an out-of-process COM server while it calls back into this process a
 * given number of times at a given rate. BareCallFloorPercent registers the server, creates it by
 * ProgID, asks for its process identifier, then, inside CorePercentDuring for that process, starts
 * the calls with a counting callback object and pumps messages until all of them have arrived.
 * Each failing step prints its reason through Failed and yields kUnmeasured.
 */
#include "bench/wine/BareCallFloor.h"

#include <windows.h>

#include <cstdio>

#include "bench/wine/Measures.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"

namespace bench {
namespace {

constexpr wchar_t kServer[] = L"BareCallServer.exe";
constexpr wchar_t kServerProgId[] = L"Tallyra.Bench.BareCallServer.1";
constexpr DWORD kPatienceMs = 10000;  // only reached when something is broken

// The callback object the server calls: it only counts, as the service object's only queues.
class CBareCallee : public platform::DispatchObject<CBareCallee> {
  public:
    // The table is built once and names only POData, the single method the server can call by
    // name.
    static const platform::DispatchTable<CBareCallee>& Dispatch() {
        static const platform::DispatchTable<CBareCallee> table{
            platform::DispMethod<CBareCallee>(L"POData", &CBareCallee::POData),
        };
        return table;
    }
    // Arguments are ignored; only the count matters to the waiting loop.
    void POData(long, long, long, const VARIANT&) { ++calls_; }
    int Calls() const { return calls_; }

  private:
    int calls_ = 0;
};

// Says why the floor was not measured; false, for a step that failed.
bool Failed(const char* what) {
    // Returns false so the measured lambda can end with return Failed(...).
    std::printf("bare-call floor: %s\n", what);
    return false;
}
constexpr double kUnmeasured = -1;

}  // namespace

double BareCallFloorPercent(int calls, double perSecond) {
    const harness::PortServerRegistration registration(kServer);
    if (registration.Result() != 0) {
        Failed("BareCallServer.exe not registered");
        return kUnmeasured;
    }
    CLSID clsid;
    platform::ComPtr<IDispatch> object;
    if (FAILED(::CLSIDFromProgID(kServerProgId, &clsid)) ||
        FAILED(
            ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.ReceiveVoid()))) {
        Failed("BareCallServer.exe did not start");
        return kUnmeasured;
    }
    const platform::DispatchDriver server(object.Get());
    platform::UniqueVariant processId;
    // The type is checked here because lVal is read as the process identifier below.
    if (FAILED(server.CallMethod(L"ProcessId", {}, &processId)) || processId.Get()->vt != VT_I4) {
        Failed("no process identifier");
        return kUnmeasured;
    }
    // Adopt takes ownership of the new object.
    auto callee = platform::ComPtr<CBareCallee>::Adopt(new CBareCallee());
    VARIANT calleeArgument;
    calleeArgument.vt = VT_DISPATCH;
    calleeArgument.pdispVal = callee.Get();
    return CorePercentDuring(static_cast<DWORD>(processId.Get()->lVal), [&] {
        const auto number = platform::ByValue;
        platform::UniqueVariant started;
        // The third argument is 1e6 / perSecond, truncated to long: at 500 calls per second it is
        // 2000; a nonzero Start result counts as failure.
        if (FAILED(server.CallMethod(
                L"Start", {calleeArgument, number(calls), number(static_cast<long>(1e6 / perSecond))},
                &started)) ||
            started.Get()->lVal != 0)
            return Failed("Start failed");
        // The expected duration plus kPatienceMs: 10000 calls at 1000 per second give 10000 +
        // 10000 = 20000 ms.
        const DWORD allowedMs = kPatienceMs + static_cast<DWORD>(calls / perSecond * 1000);
        // Returns as soon as the callee has counted every call, or fails after allowedMs.
        if (!harness::PumpUntil([&] { return callee->Calls() >= calls; }, allowedMs))
            return Failed("the calls did not all arrive");
        return true;
    });
}

}  // namespace bench
