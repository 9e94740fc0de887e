// scalesvc::CScanner: the OPOS service object of the single-cable unit's scanner, unit 1 of
// ScaleScannerPort. The port server hands each label to the callback object; the port-server
// thread (Claim to Release) turns it into a label record while the scanner is enabled, and the
// event thread delivers it, filling ScanData and, with DecodeData, ScanDataLabel and ScanDataType.
// Events reach the application from Claim on while the scanner is enabled, and until Release.
//
// Threads: the control object's thread runs every method and calls the port server through the
// first driver; the port-server thread takes labels and, with AutoDisable, switches the unit off
// through its own driver; the event thread delivers.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "services/scalescanner/core/UnitDualBarCode.h"
#include "services/scanner/core/ScanDataProperties.h"

extern const CLSID CLSID_ScaleScannerScanner;

namespace scalesvc {

class CScanner final : public platform::DispatchObject<CScanner>, public CPortServerService {
  public:
    static constexpr long kServiceObjectVersion = 1003001;
    static constexpr int32_t kUnit = 1;

    static const platform::DispatchTable<CScanner>& Dispatch();

    CScanner();
    // `portProgId`: the port server to bind to (tests bind to a scripted one).
    CScanner(ServiceEnvironment environment, const char* portProgId);
    ~CScanner() override;

    // What the port server still holds for this binding goes as well; the scanner is idle again.
    long ClearInput();

  private:
    // SetPropertyNumber: FreezeEvents and AutoDisable go to the port server as well.
    void SetPropertyNumberToPort(long index, long value);

    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    std::string ClaimMutexName() const override;
    std::optional<long> GetNumber(long index) override;
    std::optional<std::string> GetString(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    int32_t CheckHealthInternal() override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    void Deliver(CEventRecord& record) override;

    // The binding's hooks.
    int32_t PortDeviceType() const override { return 0; }
    void OnSessionStart() override;
    void OnRebound() override;
    void OnPortReleasing() override;
    long BeforePortEnable(bool enable, CSOIFDriver& soif) override;
    void AfterPortEnable(bool enabled, CSOIFDriver& soif) override;
    void OnFrame(const CPODataRecord& frame) override;

    // DirectIO 1: the dual bar-code settings to the unit; 501: a beep.
    long SendDualBarCode(const std::string& given);
    // Both commands of a setting, through SOIF DirectIO 1; false at the first the port server refused.
    bool SendSettingCommands(const DualBarCodeCommands& commands);
    long Beep();
    // The seconds of the enabled period that ends now, into TotalScanningTime.
    void CountScanningTime();

    // From OpenService to Close; the label properties keep their values across Close.
    scanner::ScanDataProperties scanData_;
    // The dual bar-code settings the port server took, OpenService to Close.
    DualBarCodeSettings dualBarCode_;
    std::atomic<uint32_t> enabledSince_{0};  // the tick of the enable, 0 while disabled
};

}  // namespace scalesvc
