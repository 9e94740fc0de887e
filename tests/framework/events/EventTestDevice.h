// A device class for tests, built on the service-object base like every device class. Its DirectIO
// queues events of every kind, which the event thread then delivers to the control object.
//
// Its profile is read from the "EventTest" class key. deviceClass at OpenService picks the mask and
// the rule: "Input" (111, holds data and error events while DataEventEnabled is false), "Output"
// (125), "Status" (101), "Shared" (101, no claim: enabled by anyone, events while enabled),
// anything else every kind (127) with the input properties. The claim mutex is the Port's (see
// PortClaimMutexName), and Port defaults to the device name. The profile value FailAt makes one
// step fail, so tests can see the unwinding: "Statistics" keeps a statistics block (its mutex can
// then be squatted), "Opened" fails the last OpenService step with 111, "Line" fails the line at
// Claim with 107. ClaimWaitFailed, when present, is Claim's answer to a wait that fails;
// Trace_Separate puts the events on a trace channel of their own.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"

class CEventTestDevice : public platform::DispatchObject<CEventTestDevice>, public CServiceObject {
  public:
    static constexpr char kProfileClass[] = "EventTest";

    // DirectIO commands.
    enum : long {
        kQueueData = 1,  // 1..5: queue one record of that kind, value = *data (see MakeRecord)
        kQueueStatusUpdate = 5,
        kDeliveredAnswer = 10,  // *data = index in delivery order -> *data = the answer left in the record
        kQueuedCount = 11,      // *data = records waiting in the queue
        kLeaveExtended = 12,    // ResultCodeExtended = *data, as a device's failure leaves it
        kFrozenByControl = 13,  // *data = 1 while COFreezeEvents holds the event thread, else 0
    };

    static const platform::DispatchTable<CEventTestDevice>& Dispatch();

    CEventTestDevice();
    explicit CEventTestDevice(ServiceEnvironment environment);
    ~CEventTestDevice() override;

    using CServiceObject::OpenFailure;
    // The OpenService failures reported to the class, in order.
    std::vector<OpenFailure> OpenFailuresReported() const;

  private:
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    long OnOpened() override;
    long OpenLine() override;
    long EnableDevice(bool enable, bool onWorker) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    void Deliver(CEventRecord& record) override;
    void ReportOpenFailure(OpenFailure failure) override;

    std::unique_ptr<CEventRecord> MakeRecord(long kind, long value, const std::string& text) const;

    std::string failAt_;
    std::mutex answersLock_;
    std::vector<long> answers_;  // per delivered record: DirectIO data or error response, else value
    std::vector<OpenFailure> openFailures_;
};
