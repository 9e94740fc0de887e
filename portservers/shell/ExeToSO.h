// The back-call window of a port-server document: a hidden window owned by the document's delivery
// thread, bound by name to the service object's callback object (POIF). A record handed to it by
// Send (WM_COMMAND 0x6FFF) becomes one POIF call, made on that thread, while the window is attached,
// its delivery switch is on and the record's kind is in its mask; otherwise the record is dropped
// without an error. A call whose failure says the service object's process is gone switches the
// delivery off and tells the document (SetClientGoneHandler).
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "framework/events/core/EventRecord.h"
#include "framework/events/core/TraceHook.h"
#include "platform/win32/WaitableFlag.h"
#include "portservers/shell/MessageWindow.h"
#include "portservers/shell/POIFDriver.h"

// Kind 1, the port server's record of one POData back-call: first value (always 0), unit and the
// bytes, which stay the sender's.
class CPortDataRecord : public CEventRecord {
  public:
    CPortDataRecord(int32_t unitNumber, int32_t byteCount, const uint8_t* frame)
        : CEventRecord(kEventData), unit(unitNumber), count(byteCount), bytes(frame) {}
    int32_t unit = 0;
    int32_t count = 0;
    const uint8_t* bytes = nullptr;  // not owned
};

// The error of the latest delivery (class as CPOIFDriver::ErrorClass, and its code).
struct BackCallError {
    int32_t errorClass = 0;
    int32_t code = 0;
    bool Failed() const { return errorClass != 0; }
};

class CExeToSO {
  public:
    static constexpr WORD kDeliverCommand = 0x6FFF;

    CExeToSO() = default;
    ~CExeToSO();  // detaches and destroys the window
    CExeToSO(const CExeToSO&) = delete;
    CExeToSO& operator=(const CExeToSO&) = delete;

    // On the delivery thread, which then owns the window. Creates the window (once), takes `poif`
    // and binds the names `mask` selects (bits 1..5 required, 6 optional, 0 never looked up; the
    // kept mask has bit 0 set). FALSE when already attached, when the window cannot be made or
    // when a required name is missing; the window then stays, unbound, and drops every record.
    BOOL Attach(IDispatch* poif, long mask, const std::string& windowName);
    // TRUE when it was attached: the POIF is let go, attached, delivery switch and mask cleared.
    BOOL Detach();
    // Detaches, then destroys the window (on the delivery thread).
    void DestroyWindow();

    // Set before the delivery thread starts: what the window does, on the delivery thread, when a
    // call failed because the service object's process is gone (the delivery switch is off then).
    void SetClientGoneHandler(std::function<void()> handler);

    // The document's delivery switch; it follows DeviceEnabled. Any thread.
    void SetDeliverySwitch(bool on);
    bool IsDeliverySwitchOn() const { return deliverySwitch_.load(); }
    bool IsAttached() const { return attached_.load(); }
    long GetMask() const { return mask_.load(); }

    // On the delivery thread: hands the record to the window (SendMessage) and returns after the
    // POIF call; TRUE when a call was made. Whatever the callee wrote back is in the record.
    BOOL Send(CEventRecord& record);
    // Any thread: true while the delivery thread is inside a POIF call. The service object may be
    // calling the document from its handler then, and a document method that waited for the delivery
    // thread would wait for ever.
    bool InBackCall() const { return inBackCall_.Get(); }
    // Any thread: waits at most `timeoutMs` for the delivery thread to be out of its POIF call; true
    // when it is.
    bool WaitForNoBackCall(DWORD timeoutMs) const { return inBackCall_.WaitFor(false, timeoutMs); }
    BackCallError LastError() const { return {errorClass_, errorCode_}; }
    void ClearError() { errorClass_ = errorCode_ = 0; }

    HWND Window() const { return window_.Get(); }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateHiddenWindow(const std::string& windowName);
    // WM_COMMAND 0x6FFF on the window's thread.
    BOOL OnDeliver(CEventRecord& record);
    void Call(CEventRecord& record);

    portshell::UniqueMessageWindow window_;
    std::atomic<bool> attached_{false};
    CPOIFDriver driver_;
    std::recursive_mutex bindingLock_;  // attach and detach against each other and a delivery
    std::atomic<long> mask_{0};
    std::atomic<bool> deliverySwitch_{false};
    // Set around each POIF call, so in memory rather than a kernel event: two system calls a call.
    platform::WaitableFlag inBackCall_{false};
    std::function<void()> clientGone_;
    int32_t errorClass_ = 0;  // of the latest delivery; the delivery thread's own
    int32_t errorCode_ = 0;
};

// The sender of one POData on a delivery thread: builds the record, traces "EDat" (count << 16 |
// unit and the first eight bytes), sends it, traces "eDat" with the error class and code, and
// answers the error (the caller reports a failed back-call and keeps its bytes).
BackCallError SendPortData(CExeToSO& window, const CTraceChannel& trace, int32_t unit, const uint8_t* bytes,
                           int32_t count);
