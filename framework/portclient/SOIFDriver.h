// The client of a port server's SOIF automation interface. It creates the port server's object by
// ProgID, resolves the SOIF names once, and wraps every SOIF method so that no automation failure
// escapes: a failing call answers 111 and keeps the failure's kind and code for the event log.
//
// A port server on its way out (its last object just released) may fail an activation: Connect
// tries again, a bounded number of times, and a new server starts. A call that finds the port server
// gone (its process ended) marks the binding gone: the owner hears of it once (OnServerGone), and
// every later call answers as a failed one without going out, until Connect binds anew.
//
// The connecting driver serves its own thread, and the application's threads of the multithreaded
// apartment while a worker's proxy is lent to it (ServeOtherThreadsThrough). A worker thread of the
// service gets a second driver: it attaches the IDispatch marshalled to it and copies the names and
// state (CopyFrom).
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/portclient/core/SoifMethods.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win32/Locks.h"

class CSOIFDriver {
  public:
    // Kinds of the last failure, kept until the next call through the same driver.
    enum ExceptionKind : int32_t {
        kNoException = 0,
        kOleException = 1,       // the call itself failed (an HRESULT, e.g. the server died)
        kDispatchException = 2,  // the server raised an exception from inside the method
        kMemoryException = 3,
        kFrameworkException = 4,
        kOtherException = 5,
    };

    // The port-server programs; each resolves its own set of SOIF names (all share the first 17).
    enum class Program {
        kRemoteKeyboardPort,  // 19: adds Sound and SoundImmediate
        kPrinterPort,         // 18: adds OpenDrawer
        kScaleScannerPort,    // 17
    };

    CSOIFDriver() = default;
    CSOIFDriver(const CSOIFDriver&) = delete;
    CSOIFDriver& operator=(const CSOIFDriver&) = delete;

    // 0; 104 when the object cannot be created or lacks a name of the program's set; 106 when
    // already connected.
    int32_t Connect(const std::string& progId, Program program = Program::kRemoteKeyboardPort);
    // Closes an opened binding first. 0; 106 when not connected.
    int32_t Disconnect();
    // Gives a worker's driver this driver's names, flags, last failure and gone handler (not its
    // IDispatch).
    void CopyFrom(const CSOIFDriver& other);
    // Called once, on the calling thread, by the call that finds the port server gone.
    void OnServerGone(std::function<void()> handler) { onServerGone_ = std::move(handler); }
    // Whether a call found the port server gone (or another driver of the binding did and said so);
    // cleared by the next Connect.
    bool IsServerGone() const { return serverGone_; }
    // Marks the binding gone; answers whether it was already.
    bool MarkServerGone() { return serverGone_.exchange(true); }
    // Asks the port server's process whether it is still there, running none of its methods (its
    // object's type-information count): false once it has gone, which marks the binding gone as a
    // failed call does. A driver with nothing bound answers true.
    bool LookForServer();
    // A worker's driver takes the IDispatch marshalled for its thread, and calls only from there.
    void AttachDispatch(IDispatch* dispatch) {
        dispatch_.Attach(dispatch);
        homeThread_ = ::GetCurrentThreadId();
    }
    void ReleaseDispatch() { dispatch_.Release(); }
    // A proxy of the multithreaded apartment (a worker's) through which the application's threads
    // of that apartment call while it is set; null takes it back. Marshalling the connecting
    // thread's proxy once more would do as well on Windows, but under Wine it keeps the port
    // server alive after the binding ends.
    void ServeOtherThreadsThrough(IDispatch* multithreadedProxy);
    IDispatch* Dispatch() const { return dispatch_.Get(); }

    bool IsConnected() const { return connected_; }
    bool IsOpened() const { return opened_; }
    int32_t LastExceptionKind() const { return exceptionKind_; }
    int32_t LastExceptionCode() const { return exceptionCode_; }

    int32_t GetPropertyNumber(int32_t index);
    int32_t SetPropertyNumber(int32_t index, int32_t value);
    std::string GetPropertyString(int32_t index);
    int32_t SetPropertyString(int32_t index, const std::string& text);
    int32_t OpenService(const std::string& deviceClass, const std::string& deviceName, IDispatch* callback,
                        int32_t unit, int32_t deviceType);
    int32_t Close();
    int32_t Claim();
    int32_t Release();
    int32_t CheckHealth(int32_t level);
    int32_t ClearInput();
    int32_t ClearOutput();
    int32_t DirectIO(int32_t command, long* data, BSTR* text);
    int32_t LogicalReset();
    int32_t WritePort(int32_t unit, int32_t count, const uint8_t* bytes, int32_t arg4, int32_t arg5,
                      int32_t arg6);
    // PrinterPort's shape: (unit, count by reference, bytes, two longs by reference).
    int32_t ReadPort(int32_t unit, long* count, VARIANT* bytes, long* arg4, long* arg5);
    // ScaleScannerPort's shape: (unit, most bytes wanted, bytes, result, count).
    int32_t ReadPort(int32_t unit, int32_t max, VARIANT* bytes, long* result, long* count);
    // The same with a byte array of `max` elements made here: `bytes` takes what the port server
    // reports, bounded by `max` and by the elements of the array it gave back, which must be a
    // one-dimensional byte array (else 111 and no bytes).
    int32_t ReadPortBytes(int32_t unit, int32_t max, long* result, std::vector<uint8_t>* bytes);
    int32_t GetOutputResult(long* arg1, long* arg2, long* arg3, long* arg4, long* arg5);
    int32_t SOErrorResponse(int32_t response, int32_t arg2);
    int32_t Sound(int32_t cycles, int32_t interSoundWait, int32_t arg3, int32_t arg4);
    int32_t SoundImmediate(int32_t arg1);
    int32_t OpenDrawer(int32_t stations);  // PrinterPort only

  private:
    using Name = soif::Method;
    static constexpr size_t kNameCount = soif::kMethodCount;
    static bool InProgram(Name name, Program program);
    // The identifiers of the program's names in `object`: S_OK, DISP_E_UNKNOWNNAME for a name it
    // does not have, or the failure of the lookup (a server that went away meanwhile).
    static HRESULT ResolveNames(const platform::DispatchDriver& object, Program program,
                                std::array<DISPID, kNameCount>* ids, std::array<bool, kNameCount>* resolved);

    // A failed call's HRESULT that says the port server has gone marks the binding so; the first
    // such call tells the owner.
    void NoteServerGone(uint32_t result);
    // Calls one SOIF method; false on failure, with its kind and code recorded.
    bool Call(Name name, const std::vector<VARIANT>& args, platform::UniqueVariant* result);
    // A method answering a long: `notOpened` without a binding, 111 on failure, 106 for a method
    // outside the connected program's set (never resolved).
    int32_t CallLong(Name name, const std::vector<VARIANT>& args, int32_t notOpened = 101);
    void ClearException();

    platform::DispatchDriver dispatch_;
    // The proxy in dispatch_ serves the thread that connected; the application's other threads of
    // the multithreaded apartment (a ClearOutput while a print waits) call through the lent one.
    platform::ComPtr<IDispatch> ProxyForThisThread();
    DWORD homeThread_ = 0;
    std::mutex otherThreadsLock_;
    platform::ComPtr<IDispatch> otherThreadsProxy_;
    std::array<DISPID, kNameCount> ids_{};
    std::array<bool, kNameCount> resolved_{};
    bool connected_ = false;
    bool opened_ = false;
    platform::Mutex lock_;  // serialises Connect and Disconnect
    std::atomic<int32_t> exceptionKind_{kNoException};
    std::atomic<int32_t> exceptionCode_{0};
    std::atomic<bool> serverGone_{false};
    std::function<void()> onServerGone_;
};
