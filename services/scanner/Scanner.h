// CScanner: the OPOS service object of a bar-code scanner on a serial port of its own. The control
// object opens it by device name, claims it (the port opens and the read thread starts), enables
// it, and receives every label as a data event with ScanData, ScanDataLabel and ScanDataType. One
// class serves every scanner family; the profile's ScannerType picks the family.
//
// Threads: the control object's thread runs every method and every callback to the control
// object; the line's read thread (Claim to Release) reports what the scanner sends; the event
// thread (OpenService to Close) hands the queued events to the event window.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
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
#include "framework/ras/KvRAS.h"
#include "framework/shell/ServiceEnvironment.h"
#include "platform/com/Dispatch.h"
#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"
#include "services/scanner/ScannerLine.h"
#include "services/scanner/core/ScanDataProperties.h"
#include "services/scanner/core/ScannerProfile.h"
#include "services/scanner/core/ScannerSettings.h"

extern const CLSID CLSID_Scanner;

class CScanner final : public platform::DispatchObject<CScanner>,
                       public CDeviceClassBase,
                       private scanner::LineSink {
  public:
    static constexpr long kServiceObjectVersion = 1003015;

    static const platform::DispatchTable<CScanner>& Dispatch();

    CScanner();
    explicit CScanner(ServiceEnvironment environment);
    ~CScanner() override;

    long GetPropertyNumber(long index);
    void SetPropertyNumber(long index, long value);
    std::string GetPropertyString(long index);
    void SetPropertyString(long index, const std::string& value);
    long OpenService(const std::string& deviceClass, const std::string& deviceName, IDispatch* controlObject);
    long Close();
    long Claim(long timeout);
    long ReleaseClaim();  // OPOS Release (IUnknown::Release has the name in C++)
    long CheckHealth(long level);
    long DirectIO(long command, long* data, BSTR* text);
    long COFreezeEvents(bool freeze);
    long ClearInput();

  private:
    // The profile as OpenService reads it.
    struct Profile {
        std::string port = "COM4";
        std::string initString = "9600,E,8,1";
        uint8_t sentinel = 0x0D;
        bool traceEnable = true;
        bool traceTick = false;
        scanner::ScannerType type = scanner::ScannerType::kKvHandheld;
        std::string deviceDescription;
        std::string deviceName;
        scanner::SerialTimeouts timeouts = scanner::DefaultTimeouts(scanner::ScannerType::kKvHandheld);
    };
    static long ReadProfile(const std::string& deviceName, Profile& profile);

    // OpenService's steps past the profile; each failure undoes what came before it.
    long OpenStatistics(const std::string& deviceClass, const std::string& deviceName);
    void ReleaseOpenResources();
    void CloseTrace();

    long OpenLine();
    void CloseLine();

    // DeviceEnabled: the power check, then the family's enable or disable sequence. The read thread
    // (AutoDisable) passes kOnReadThread: it cannot wait for the scanner to announce itself, since
    // only the read thread itself would see that announcement.
    enum class Caller { kControlObject, kOnReadThread };
    long SetDeviceEnabled(bool enable, Caller caller = Caller::kControlObject);
    long RecoverPower(Caller caller);
    long Enable();
    void Disable();
    void SetEnabledFlag(bool enabled);

    // Sends the steps on the line; logs a dual bar-code command that stayed slow.
    void Send(const std::vector<scanner::CommandStep>& steps);
    void Send(const scanner::Bytes& bytes);
    void SendConfiguration();
    void LogEvent(uint32_t eventId);
    bool IsPowerFailed() const;

    // Events.
    void QueueEvent(std::unique_ptr<CEventRecord> record);
    void QueueError(int32_t extended, scanner::LineErrorLocus locus);
    // PowerState := state; with PowerNotify 1, a status update unless it was the last one reported.
    void ReportPower(int32_t state);
    void Deliver(CEventRecord& record);

    // scanner::LineSink, on the read thread.
    bool DeviceEnabled() const override { return enabled_; }
    void OnLabel(const scanner::ScanLabel& label) override;
    void OnStatusMessage(const std::vector<uint8_t>& message, const scanner::StatusReport& report) override;
    void OnIdentified(const scanner::Identification& identification) override;
    void OnScanningTime(uint32_t seconds) override;
    void OnCtsChanged(bool on) override;
    void OnLineError(scanner::LineErrorLocus locus) override;
    void OnPowerFailure() override;
    void OnPowerRestored() override;
    void OnWaiting() override;
    void OnReading() override;

    const ServiceEnvironment environment_;
    const platform::Clock& clock_;

    // From OpenService to Close.
    Profile profile_;
    platform::UniqueHandle powerFail_;
    std::unique_ptr<CKvRAS> ras_;  // statistics and event log of types 1 and 2
    CKvTrace trace_;
    CKvTraceWriter traceWriter_{trace_};
    long channel_ = CKvTrace::kNoChannel;  // main, event and port channel in one
    CTraceChannel methodTrace_;
    CDllToCO window_;
    // Its gate is the one home of DataEventEnabled: the property and what the event thread lets
    // through never disagree.
    std::unique_ptr<CEventThread> events_;

    // From Claim to Release.
    CClaimMutex claim_;
    std::unique_ptr<scanner::ScannerLine> line_;

    // DeviceEnabled changes on the control object's thread and, with AutoDisable, on the read thread.
    std::recursive_mutex enableLock_;
    std::atomic<bool> enabled_{false};

    std::atomic<bool> freezeEvents_{false};
    std::atomic<bool> coFreezeEvents_{false};
    std::atomic<bool> autoDisable_{false};
    std::atomic<int32_t> state_{1};
    std::atomic<int32_t> powerState_{2000};
    std::atomic<int32_t> lastReportedPower_{0};
    std::atomic<int32_t> powerOffMark_{0};  // 107 from a power failure until its recovery
    std::atomic<bool> ready_{false};        // the scanner has announced itself
    std::atomic<int32_t> modelVariant_{0};
    std::atomic<uint32_t> scanningStart_{0};  // type 1: the tick of the enable, 0 when not scanning
    scanner::ScanDataProperties scanData_;

    // The DirectIO settings outlive Close; the read thread reads them when the scanner announces
    // itself.
    std::mutex settingsLock_;
    scanner::ScannerSettings settings_;
};
