// The event window: delivers event records to the control object on the control object's own
// thread, as OPOS requires, while the records are produced on worker threads.
//
// A message-only window is created on the thread that attaches (the control object's thread, in
// OpenService). A worker hands it one record at a time with FireEvent, which posts WM_COMMAND
// kDeliverCommand and waits until that thread's message loop has called the control object
// (SOData, SODirectIO, SOError, SOOutputComplete or SOStatusUpdate) or dropped the record.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/events/core/DataCount.h"
#include "framework/events/core/EventRecord.h"
#include "framework/events/core/TraceHook.h"

class CDllToCO {
  public:
    static constexpr WORD kDeliverCommand = 0x6FFF;    // posted: deliver the record in flight
    static constexpr WORD kSaveTraceCommand = 0x6FFE;  // sent: save the trace

    CDllToCO();
    ~CDllToCO();  // detaches and destroys the window
    CDllToCO(const CDllToCO&) = delete;
    CDllToCO& operator=(const CDllToCO&) = delete;

    // Attaches the control object (no reference is taken: the control object owns the service
    // object, and holding it back would keep both alive for ever). Creates the window on the
    // calling thread when there is none. FALSE when already attached, when the window cannot be
    // made, or when the control object lacks SOData, SODirectIO, SOError or SOOutputComplete while
    // `mask` asks for it; an optional name that is missing clears its bit.
    BOOL Attach(IDispatch* controlObject, long mask, const std::string& windowName);
    // TRUE when a control object was attached. Releases a worker waiting in FireEvent.
    BOOL Detach();
    // Detaches, then destroys the window.
    void DestroyWindow();

    // Called on a worker thread; returns when the record has been delivered or dropped. The record
    // stays the caller's; the control object's answers are in it afterwards (DirectIO data, error
    // response). Dropped while detached or with delivery off; a dropped data record lowers
    // DataCount.
    void FireEvent(CEventRecord& record);

    // The delivery switch: on at Claim (or with DeviceEnabled), off again through DisableDelivery
    // (0; or 1 when another thread is delivering right now, and delivery stays on) or Detach.
    void SwitchDeliveryOn();
    long DisableDelivery();

    bool IsAttached() const;
    // Whether a record fired now would reach the control object (attached, delivery on).
    bool IsDeliveryOn() const;
    long GetMask() const;
    long GetPending() const;

    void ResetDataCount();
    long GetDataCount() const;
    long SetDataCount(long value);
    long IncrementDataCount();
    long DecrementDataCount();
    CDataCount& DataCount();

    long GetControlObjectVersion() const;
    long GetControlObjectVersionMiddle() const;
    // The control object's SOProcessID while attached with bit 6 in the mask, else 0.
    long GetControlObjectProcessID() const;

    // The event channel and trace writer, set at the end of OpenService and reset in Close
    // (nullptr, kNoTraceChannel). Deliveries are traced into it; kSaveTraceCommand saves it.
    void SetTrace(ITraceWriter* writer, int32_t eventChannel);
    // Runs on the window's thread just before a data record reaches the control object (SOData),
    // and only then: never for one that is dropped. Set by an input class at OpenService, removed
    // (nullptr) in Close.
    void SetBeforeDataDelivery(std::function<void()> hook);

    // Has the window's thread save the trace (sent, so it returns when the save is done).
    void SaveTrace();

    HWND Window() const;

  private:
    struct Shared;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void Deliver(const std::shared_ptr<Shared>& shared, uint32_t ticket);
    bool CreateMessageWindow(const std::string& windowName);

    // Shared with a delivery in progress, which may outlive this object when the control object's
    // handler closes and releases the service object.
    std::shared_ptr<Shared> shared_;
};
