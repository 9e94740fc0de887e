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
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"
#include "services/scanner/ScannerLine.h"
#include "services/scanner/core/PowerOffMark.h"
#include "services/scanner/core/ScanDataProperties.h"
#include "services/scanner/core/ScannerProfile.h"
#include "services/scanner/core/ScannerSettings.h"

extern const CLSID CLSID_Scanner;

class CScanner final : public platform::DispatchObject<CScanner>,
                       public CServiceObject,
                       private scanner::LineSink {
  public:
    static constexpr long kServiceObjectVersion = 1003015;

    static const platform::DispatchTable<CScanner>& Dispatch();

    CScanner();
    explicit CScanner(ServiceEnvironment environment);
    ~CScanner() override;

  private:
    // Whether the scanner has announced itself; DeviceEnabled waits for it after a power failure.
    class ReadyFlag {
      public:
        void Set(bool ready);
        bool Get() const { return ready_; }
        // True once set, false when `timeoutMs` of the clock's time pass first.
        bool WaitFor(const platform::Clock& clock, uint32_t timeoutMs);

      private:
        std::mutex lock_;
        std::condition_variable changed_;
        std::atomic<bool> ready_{false};
    };

    // The profile values of this class, as OpenService reads them.
    struct Profile {
        uint8_t sentinel = 0x0D;
        std::string initString = "9600,E,8,1";
        scanner::ScannerType type = scanner::ScannerType::kKvHandheld;
        scanner::SerialTimeouts timeouts = scanner::DefaultTimeouts(scanner::ScannerType::kKvHandheld);
    };

    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    long OnOpened() override;
    long OpenLine() override;
    void OnClaimed() override;
    void CloseLine() override;
    long EnableDevice(bool enable, bool onWorker) override;
    int32_t CheckHealthInternal() override;
    std::optional<long> GetNumber(long index) override;
    std::optional<std::string> GetString(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    void Deliver(CEventRecord& record) override;

    // DeviceEnabled: the power check, then the family's enable or disable sequence. From the read
    // thread (AutoDisable) it cannot wait for the scanner to announce itself, since only the read
    // thread itself would see that announcement.
    long RecoverPower(bool onReadThread);
    long Enable();
    void Disable();

    // Sends the steps on the line; logs a dual bar-code command that stayed slow.
    void Send(const std::vector<scanner::CommandStep>& steps);
    void Send(const scanner::Bytes& bytes);
    void SendConfiguration();
    void LogEvent(uint32_t eventId);
    void QueueError(int32_t extended, scanner::LineErrorLocus locus);

    // scanner::LineSink, on the read thread.
    bool DeviceEnabled() const override { return deviceEnabled_; }
    void OnLabel(const scanner::ScanLabel& label) override;
    void OnStatusMessage(const std::vector<uint8_t>& message, const scanner::StatusReport& report) override;
    void OnIdentified(const scanner::Identification& identification) override;
    void OnScanningTime(uint32_t seconds) override;
    void OnCtsChanged(bool on) override;
    void OnLineError(scanner::LineErrorLocus locus) override;
    uint32_t PowerRecoveries() const override { return powerOff_.Recoveries(); }
    bool OnPowerFailure(uint32_t recoveriesAtWait) override;
    void OnPowerRestored() override;
    bool PowerOffMarked() const override { return powerOff_.Marked(); }
    void OnWaiting() override;
    void OnReading() override;

    // From OpenService to Close.
    Profile profile_;

    // From Claim to Release.
    std::unique_ptr<scanner::ScannerLine> line_;

    scanner::PowerOffMark powerOff_;  // from a power failure until its recovery: Enable answers 107
    ReadyFlag ready_;
    std::atomic<int32_t> modelVariant_{0};
    std::atomic<uint32_t> scanningStart_{0};  // type 1: the tick of the enable, 0 when not scanning
    scanner::ScanDataProperties scanData_;

    // The DirectIO settings outlive Close; the read thread reads them when the scanner announces
    // itself.
    std::mutex settingsLock_;
    scanner::ScannerSettings settings_;
};
