// A device class for tests, built the way every device class uses the event window, the event
// thread, the claim mutex and the state test. Its DirectIO queues events of every kind, which the
// event thread then delivers to the control object.
//
// deviceClass at OpenService picks the mask and the rule: "Input" (111, holds data and error events
// while DataEventEnabled is false), "Output" (125), "Status" (101), anything else every kind (127).
// The claim mutex is "OlePosSO_" + the device name.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/DeviceClassBase.h"
#include "framework/events/ClaimMutex.h"
#include "framework/events/DllToCO.h"
#include "framework/events/EventThread.h"
#include "framework/events/KvTraceWriter.h"
#include "framework/events/core/TraceHook.h"
#include "platform/com/Dispatch.h"

class CEventTestDevice : public platform::DispatchObject<CEventTestDevice>, public CDeviceClassBase {
  public:
    // DirectIO commands.
    enum : long {
        kQueueData = 1,  // 1..5: queue one record of that kind, value = *data (see QueueRecord)
        kQueueStatusUpdate = 5,
        kDeliveredAnswer = 10,  // *data = index in delivery order -> *data = the answer left in the record
        kQueuedCount = 11,      // *data = records waiting in the queue
    };

    static const platform::DispatchTable<CEventTestDevice>& Dispatch();

    CEventTestDevice() = default;
    ~CEventTestDevice() override;

    long OpenService(const std::string& deviceClass, const std::string& deviceName, IDispatch* controlObject);
    long Close();
    long Claim(long timeout);
    long ReleaseClaim();  // OPOS Release (IUnknown::Release has the name in C++)
    long GetPropertyNumber(long index);
    void SetPropertyNumber(long index, long value);
    long COFreezeEvents(bool freeze);
    long DirectIO(long command, long* data, std::string* text);

  private:
    void Deliver(CEventRecord& record);
    std::unique_ptr<CEventRecord> MakeRecord(long kind, long value, const std::string& text) const;

    std::string deviceName_;
    CDllToCO window_;
    std::unique_ptr<CEventThread> events_;
    platform::UniqueHandle powerFail_;
    CClaimMutex claim_;
    // The trace binding; without TraceWriter.DLL beside the tests every record is dropped.
    CKvTrace trace_;
    CKvTraceWriter traceWriter_{trace_};
    long mainChannel_ = CKvTrace::kNoChannel;
    CTraceChannel methodTrace_;
    bool dataEventEnabled_ = false;
    bool freezeEvents_ = false;

    std::mutex answersLock_;
    std::vector<long> answers_;  // per delivered record: DirectIO data or error response, else value
};
