// portprinter::CPOSPrinter: the POSPrinter service object of the ESC/POS receipt printer (PX520,
// PX620) on PrinterPort's shared printer line. It never touches the line: every byte for the
// printer, the printer's status word and every output result travel through PrinterPort's SOIF
// object.
//
// Enabling switches this client's printer traffic on at the port server, sets the printer up with
// one initialisation string and reads its status once. From then on the port-server thread (the
// output thread) fetches output results, follows the status word on PrtChange, watches the line's
// events for the power state, and initialises the printer again when it went away.
//
// Printing itself (the print methods, asynchronous output, transactions, bar codes, bitmaps) is not
// built yet: those methods answer 106 once the device state allows them.
//
// Threads: the control object's thread runs every method and waits for the synchronous printer
// settings; the output thread signals their completion; the event thread delivers.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/Handles.h"
#include "services/portprinter/core/EscPosCommands.h"
#include "services/portprinter/core/PortPrinterProfile.h"
#include "services/portprinter/core/PrinterStatus.h"
#include "services/portprinter/core/ReceiptLines.h"

extern const CLSID CLSID_PortPrinter;
extern const CLSID CLSID_PortPrinterCallback;

namespace portprinter {

constexpr char kPortServerProgId[] = "OPOS.PortObject.PrinterPort.SOIF.1";

class CPOSPrinter final : public platform::DispatchObject<CPOSPrinter>, public CPortServerService {
  public:
    static constexpr long kServiceObjectVersion = 1003014;
    static const platform::DispatchTable<CPOSPrinter>& Dispatch();

    CPOSPrinter();
    // `portProgId`: the port server to bind to (tests bind to a scripted one).
    CPOSPrinter(ServiceEnvironment environment, const char* portProgId);
    ~CPOSPrinter() override;

    // No string property can be set: ResultCode 106.
    void SetPropertyStringRefused(long index, const std::string& value);
    long ClearOutput();
    // The printing methods: the device state first, then 106 until printing is built.
    long PrintNormal(long station, const std::string& data);
    long PrintTwoNormal(long stations, const std::string& data1, const std::string& data2);
    long PrintImmediate(long station, const std::string& data);
    long BeginInsertion(long timeout);
    long EndInsertion();
    long BeginRemoval(long timeout);
    long EndRemoval();
    long CutPaper(long percentage);
    long RotatePrint(long station, long rotation);
    long PrintBarCode(long station, const std::string& data, long symbology, long height, long width,
                      long alignment, long textPosition);
    long PrintBitmap(long station, const std::string& fileName, long width, long alignment);
    long SetBitmap(long bitmapNumber, long station, const std::string& fileName, long width, long alignment);
    long SetLogo(long location, const std::string& data);
    long TransactionPrint(long station, long control);
    long ValidateData(long station, const std::string& data);

  private:
    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    std::string ClaimMutexName() const override;
    std::optional<long> GetNumber(long index) override;
    std::optional<std::string> GetString(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    void OnReleasing() override;
    int32_t CheckHealthInternal() override;
    int32_t CheckHealthExternal() override;
    int32_t CheckHealthInteractive() override;

    // The binding's hooks.
    int32_t PortDeviceType() const override { return 0; }
    long OnBound() override;
    void OnUnbinding() override;
    long BeforePortEnable(bool enable, CSOIFDriver& soif) override;
    long OnPortEnabled(CSOIFDriver& soif) override;
    void AfterPortEnable(bool enabled, CSOIFDriver& soif) override;
    std::vector<HANDLE> OwnHandles() const override;
    void OnOwnHandle(size_t index) override;
    void OnPeek() override;
    void OnPortRecord(std::unique_ptr<CEventRecord> record) override;
    void OnLineEvent() override;

    // The printer.
    long CheckPrinterReady();
    long InitializePrinter(bool fromOutputThread);
    // One job on the receipt station: WritePort, and for a synchronous class the wait for its result.
    long SendToPort(int32_t flags, const Bytes& bytes, bool fromOutputThread);
    long WaitForResult(long writeCode, HANDLE done);
    void ReadInitialStatus(CSOIFDriver& soif);
    void RefreshPrinterStatus(bool fromOutputThread);
    void QueueStatusUpdates(const std::vector<int32_t>& updates);
    void ProcessOutputResult();
    bool IsLineEventSet(HANDLE event) const;

    // The receipt settings, each a small synchronous printer-setting job.
    long ChangeSetting(const Bytes& command);
    long SetCharacterSet(long number);
    long SetRecLineChars(long number);
    long SetRecLineSpacing(long number);
    long SetRecLetterQuality(long number);
    long RawDirectIO(long command, BSTR* text);
    long ResetPrinter(long* data, BSTR* text);

    // The state test of the print methods that are not built yet.
    long NotBuilt(const char* methodName);

    PortPrinterProfile profile_;
    uint32_t ansiCodePage_ = 1252;

    // From OpenService to Close.
    platform::UniqueHandle outputResult_;  // "OlePosPO_PRT_<port>_<client>"
    platform::UniqueHandle prtChange_;
    platform::UniqueHandle settingDone_;  // a printer-setting job's result arrived
    platform::UniqueHandle rawDone_;      // a raw DirectIO job's result arrived

    // The printer-setting lock: settings, initialisation and the printer reset, tried without waiting.
    std::mutex settingLock_;
    // The printer's state and settings, between the control object's thread and the output thread.
    mutable std::mutex stateLock_;
    PrinterStatus status_;
    ReceiptLines lines_;
    PrinterSettings settings_;
    LineReadiness readiness_;
    bool lineLost_ = false;

    std::atomic<bool> firstEnable_{true};
    std::atomic<bool> needsInitialisation_{true};
    std::atomic<bool> initialised_{false};
    std::atomic<bool> resetInProgress_{false};  // DirectIO 100
    std::atomic<bool> errorPending_{false};     // an ErrorEvent on its way (none before printing)
    std::atomic<int32_t> syncResult_{0};
    std::atomic<int32_t> syncExtended_{0};

    int32_t mapMode_ = kMapModeDots;
    bool asyncMode_ = false;
    bool flagWhenIdle_ = false;
    int32_t rotateSpecial_ = 1;
    int32_t errorLevel_ = 1;
    int32_t errorStation_ = 0;
    std::string errorString_;
    int32_t outputId_ = 1;
};

}  // namespace portprinter
