// scalesvc::CScale: the OPOS service object of the single-cable unit's scale, unit 2 of
// ScaleScannerPort. The scale answers three commands (status, weight, zero); one is in flight at a
// time (ScaleExchange). A synchronous reading polls the status from the control object's thread
// and waits for each answer; an asynchronous one writes the first status command and returns, and
// the port-server thread carries the chain on from answer to answer until a data or an error event.
//
// Threads: the control object's thread runs every method; the port-server thread (OpenService to
// Close, with a driver of its own) reads the answers when the port server signals them, sends the
// chain's next command and watches the answer's deadline; the event thread delivers.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/Handles.h"
#include "services/scalescanner/core/ScaleExchange.h"

extern const CLSID CLSID_ScaleScannerScale;
// The scale's dispatch interface: QueryInterface answers the object for it as for IDispatch.
extern const IID DIID_ScaleScannerScale;

namespace scalesvc {

class CScale final : public platform::DispatchObject<CScale>, public CPortServerService {
  public:
    static constexpr long kServiceObjectVersion = 1003002;
    static constexpr int32_t kUnit = 2;

    static const platform::DispatchTable<CScale>& Dispatch();

    CScale();
    // `portProgId`: the port server to bind to (tests bind to a scripted one).
    CScale(ServiceEnvironment environment, const char* portProgId);
    ~CScale() override;

    bool OffersInterface(REFIID iid) const;

    long ReadWeight(long* weight, long timeout);
    long ZeroScale();
    long DisplayText(const std::string& text);
    CY GetSalesPrice();
    CY GetUnitPrice();
    void SetUnitPrice(CY price);
    // The port server's answers and a waiting request go as well.
    long ClearInput();

  private:
    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    std::string ClaimMutexName() const override;
    std::optional<long> GetNumber(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    int32_t CheckHealthInternal() override;
    int32_t CheckHealthExternal() override;
    int32_t CheckHealthInteractive() override;
    void Deliver(CEventRecord& record) override;

    // The binding's hooks.
    int32_t PortDeviceType() const override { return 0; }
    void OnSessionStart() override;
    long OnBound() override;
    void OnUnbinding() override;
    long OnPortEnabled(CSOIFDriver& soif) override;
    void AfterPortEnable(bool enabled, CSOIFDriver& soif) override;
    std::vector<HANDLE> OwnHandles() const override { return {answerEvent_.Get(), requestEvent_.Get()}; }
    void OnOwnHandle(size_t index) override;
    void OnPeek() override { CheckAnswerDeadline(); }

    // Writes a command in its mode and, for a waiting mode, waits for its answer: 0 or the answer.
    long SendCommand(char letter, CommandMode mode, bool fromThread);
    long WaitAnswer(CommandMode mode);
    // The steps of a synchronous reading until it ends.
    long ReadWeightSynchronously(long* weight);

    // On the port-server thread.
    void ReadAnswer();
    void SendNextCommand();
    void CheckAnswerDeadline();
    // Acts on a completed command: wakes the waiting caller, queues an event or asks for the next
    // command. True when it queued a data event.
    bool Complete(const ExchangeOutcome& outcome, const AnswerBytes* answer);

    // ClearInput and disabling: a waiting caller gets 111 / 300, the chain stops.
    void CancelRequest();
    void QueueErrorEvent(int32_t result, int32_t extended);
    void ReportScaleError(char letter, const AnswerBytes* answer, int32_t result, int32_t extended);

    // Profile values.
    std::string portInitialize_;
    std::string model_;
    int32_t commandTimeout_ = 750;
    int32_t weightUnit_ = kUnitPound;
    int32_t maximumWeight_ = 30000;

    // The application's, OpenService to Close.
    bool asyncMode_ = false;

    // From OpenService to Close.
    platform::UniqueHandle answerEvent_;     // the port server's "OlePosPO_SCL_" event
    platform::UniqueHandle requestEvent_;    // the chain's next command is due
    platform::UniqueHandle syncAnswered_;    // auto-reset: wakes a synchronous caller
    platform::UniqueHandle enableAnswered_;  // auto-reset: wakes enabling's status check

    // The command in flight, the chain's next command and what a woken caller takes, between the
    // control object's thread and the port-server thread.
    std::mutex exchangeLock_;
    ScaleExchange exchange_;
    ScaleRequest next_;
    int32_t wokenResult_ = 0;
    int32_t wokenExtended_ = 0;
    std::mutex syncRequest_;  // one synchronous caller at a time
};

}  // namespace scalesvc
