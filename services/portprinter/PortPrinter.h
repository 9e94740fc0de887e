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
// Output: every job leaves as one WritePort (SendToPort). A synchronous caller holds its class's
// output lock and waits for its own job's result, which the output thread hands over; the wait ends
// too when ClearOutput or Release discards the output (111 / 100021) or the port server can no
// longer be reached (111). An asynchronous job's result becomes an OutputCompleteEvent, or an
// ErrorEvent whose answer (retry or clear) the output thread passes to the port server.
//
// Threads: the control object's thread runs every method and waits for the synchronous jobs; the
// output thread completes them; the event thread delivers and takes the ErrorEvent's answer.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "framework/portclient/PortServerQueue.h"
#include "platform/win32/Handles.h"
#include "services/portprinter/core/BarCodeLayout.h"
#include "services/portprinter/core/EscPosCommands.h"
#include "services/portprinter/core/EscapeTranslator.h"
#include "services/portprinter/core/OutputErrorState.h"
#include "services/portprinter/core/OutputJobs.h"
#include "services/portprinter/core/PortPrinterProfile.h"
#include "services/portprinter/core/PrinterSetUp.h"
#include "services/portprinter/core/PrinterSettingLock.h"
#include "services/portprinter/core/PrinterStatus.h"
#include "services/portprinter/core/ReceiptBitmaps.h"
#include "services/portprinter/core/ReceiptLines.h"

extern const CLSID CLSID_PortPrinter;
extern const CLSID CLSID_PortPrinterCallback;

namespace portprinter {

constexpr char kPortServerProgId[] = "OPOS.PortObject.PrinterPort.SOIF.1";
// How long an application's call waits for another thread (the output thread's own set-up, one
// send) to let go of the printer-setting lock before it answers busy.
constexpr std::chrono::milliseconds kSettingLockPatience{5000};

// Two values in one trace number, the first in the high 16 bits.
inline int32_t Packed(long high, long low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}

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
    void OnSessionStart() override;
    long OnBound() override;
    long OnPortClaimed() override;
    void OnUnbinding() override;
    long BeforePortEnable(bool enable, CSOIFDriver& soif) override;
    long OnPortEnabled(CSOIFDriver& soif) override;
    void AfterPortEnable(bool enabled, CSOIFDriver& soif) override;
    bool ReadyAtEnable() override;
    std::vector<HANDLE> OwnHandles() const override;
    void OnOwnHandle(size_t index) override;
    void OnPeek() override;
    void OnPortRecord(std::unique_ptr<CEventRecord> record) override;
    void OnLineEvent() override;
    void Deliver(CEventRecord& record) override;

    // The printer. `afresh`: the readiness check starts again from ready, in the same step as this
    // look, so that no other thread's look comes between.
    long CheckPrinterReady(bool afresh = false);
    // The initialisation string as one job: from the output thread (or, `asInternalJob`, from the
    // caller's thread) the output thread's own job, else a synchronous printer setting.
    long InitializePrinter(bool fromOutputThread, bool asInternalJob = false);
    // The printer lost its set-up (switched off and on, or its own reset) and the output thread has
    // not set it up again yet: the initialisation goes to the port server ahead of the output, as
    // the output thread's own job (which also ends the port server's hold after a power notice).
    void InitializeBeforeOutput(int32_t flags);
    // One job: the readiness check, the class's output lock, its OutputID, with `addPrefix` the
    // select-printer and normal-state bytes before the data, WritePort (through the output thread's
    // driver when `fromOutputThread`), and for a synchronous class the wait for its result.
    long SendToPort(int32_t station, int32_t flags, const uint8_t* data, size_t length, bool addPrefix,
                    bool fromOutputThread);
    long SendToPort(int32_t station, int32_t flags, const Bytes& bytes, bool addPrefix,
                    bool fromOutputThread) {
        return SendToPort(station, flags, bytes.data(), bytes.size(), addPrefix, fromOutputThread);
    }
    // Sends at once, or with `collect` keeps the job for rotated or transaction printing.
    long QueueOrSend(int32_t station, const Bytes& data, const Bytes& data2, int32_t flags, bool collect);
    // The answer of a synchronous job whose WritePort answered `writeCode`.
    long WaitForResult(long writeCode, SyncClass syncClass);
    // Ends the synchronous waits of the classes in `classBits` with 111 and `extended`.
    void ReleaseWaiters(int32_t classBits, int32_t extended);
    // Empties the rotation, transaction and send lists; the OR of their last jobs' flags.
    int32_t PurgeJobLists();
    // The output is discarded (ClearOutput, Release): lists, waiters and pending ErrorEvents.
    void DiscardOutput();
    void SetErrorProperties(int32_t result, int32_t extended);
    void NewErrorEvent(int32_t result, int32_t extended);
    void QueueOutputComplete(int32_t outputId);
    void AnswerError();
    // A call found the port server gone: every synchronous wait ends with 111.
    void OnBindingLost() override;
    // The model's ClearOutput bytes: select, then DLE ENQ 2 (and on a PX620 the DLE DC4 sequence).
    Bytes ClearBytes() const;
    void ReadInitialStatus(CSOIFDriver& soif);
    void RefreshPrinterStatus(bool fromOutputThread);
    void QueueStatusUpdates(const std::vector<int32_t>& updates);
    void ProcessOutputResult();
    // The application's job waits until the output thread has taken the result of the service's own
    // set-up, which the port server awaits before it takes output again after a printer restart.
    void AwaitOwnSetUp(int32_t flags);
    bool IsLineEventSet(HANDLE event) const;
    // What a set-up of the printer waits for now, besides its need of one.
    SetUpConditions SetUpNow() const;
    // The readiness and set-up rules, under stateLock_.
    template <class F>
    auto WithSetUp(F f) {
        std::lock_guard<std::mutex> hold(stateLock_);
        return f(setUp_);
    }

    // The receipt settings, each a small synchronous printer-setting job.
    long ChangeSetting(const Bytes& command);
    long SetCharacterSet(long number);
    long SetRecLineChars(long number);
    long SetRecLineSpacing(long number);
    long SetRecLetterQuality(long number);
    long RawDirectIO(long command, BSTR* text);
    long ResetPrinter(long* data, BSTR* text);

    // The state test of the print methods that are not built yet, and of those the receipt printer
    // does not have (PrintTwoNormal, insertion and removal): 106 once the state allows them.
    long NotBuilt(const char* methodName);

    // Printing: the receipt check (station 2 with a receipt, then the line), the station's readiness
    // (sets ResultCodeExtended), the application's data after BinaryConversion (nothing when empty).
    long CheckReceipt(long station);
    long CheckReceiptReady();
    std::optional<Bytes> ConvertData(const std::string& data) const;
    TranslationContext TranslationContextFor(long station);
    // 0, or 106 when the text does not fit the work buffer whole (nothing is sent then).
    long TranslateForPrinting(long station, const Bytes& data, Bytes& out);
    long PrintText(long station, const std::string& data, bool immediate, const char* methodName);
    long CutReceipt();
    long BuildAndSendBarCode(long station, const std::string& data, long symbology, long height, long width,
                             long alignment, long textPosition);
    long Validate(long station, const std::string& data);

    // Pictures (PortPrinterImages.cpp): the station checks, the target size, the file read and
    // prepared, the position; the pictures the printer keeps, their registry values and their
    // definition in a PX520's initialisation.
    long CheckPictureStation(long station, bool overlookIllegal);
    BitmapTarget PictureTarget(long width, bool storing);
    long LoadPicture(const std::string& fileName, const BitmapTarget& target, MonoBitmap& image);
    std::optional<int32_t> PicturePosition(long alignment, const MonoBitmap& image, bool fullResolution);
    long DeleteStoredBitmap(int32_t number, long station);
    long StoreBitmap(int32_t number, long station, const std::string& fileName, long width, long alignment);
    void SetStoredBitmaps(const std::array<BitmapRecord, 2>& records);
    // A PX620's pictures, as its registry values remember them (a PX520's live in this object).
    void ReadStoredBitmaps();
    void WriteStoredBitmap(int32_t number);
    Bytes StoredBitmapDefinitionLocked() const;  // under stateLock_
    std::string ReceiptProfileKey() const;
    // Collected output (PortPrinterImages.cpp): the upside-down switch, sent or collected; the
    // collected jobs sent as one output, or kept in the transaction.
    long SendUpsideDownSwitch(bool on);
    long FlushCollected(long station);

    PortPrinterProfile profile_;
    uint32_t ansiCodePage_ = 1252;

    // From OpenService to Close.
    platform::UniqueHandle outputResult_;  // "OlePosPO_PRT_<port>_<client>"
    platform::UniqueHandle prtChange_;
    // The ErrorEvents' answers, from the event thread to the output thread.
    CPortServerQueue responses_;

    // The output locks of the synchronous classes (printing, immediate, DirectIO 2, clear), tried
    // without waiting; the callers' waits for their jobs' results.
    std::mutex printLock_;
    std::mutex immediateLock_;
    std::mutex directLock_;
    std::mutex clearLock_;
    SyncJobs syncJobs_;

    // Jobs kept back: collected for rotated printing and for a transaction, and the output being sent.
    JobList rotationJobs_;
    JobList transactionJobs_;
    JobList sendJobs_;
    std::atomic<int32_t> rotationState_{1};      // 1 normal; 257, 258 sideways; 259 upside down
    std::atomic<int32_t> transactionState_{12};  // 11 collecting, 12 normal

    // Settings, initialisation and the printer reset, one at a time.
    PrinterSettingLock settingLock_;
    // The printer's state and settings, between the control object's thread and the output thread.
    mutable std::mutex stateLock_;
    PrinterStatus status_;
    ReceiptLines lines_;
    PrinterSettings settings_;
    BarCodeTables barCodeTables_ = BarCodeTablesFor(false, false, 0, 0);  // chosen at the first enable
    std::array<StoredBitmap, 2> storedBitmaps_{};  // what the translation needs of bitmapRecords_
    std::array<BitmapRecord, 2> bitmapRecords_{};
    std::array<std::optional<Bytes>, 2> logos_{};  // top, bottom
    PrinterSetUp setUp_;

    std::atomic<bool> firstEnable_{true};
    std::atomic<bool> resetInProgress_{false};  // DirectIO 100
    mutable bool busySeen_ = false;             // the output thread's: it woke for Busy, still set
    OutputErrorState outputError_;
    std::atomic<int32_t> currentOutputId_{0};  // the output a rotated or transaction job belongs to

    int32_t mapMode_ = kMapModeDots;
    bool asyncMode_ = false;
    std::atomic<bool> flagWhenIdle_{false};
    int32_t rotateSpecial_ = 1;
    // The error properties, the OutputID: under stateLock_ (the output thread sets them).
    int32_t errorLevel_ = 1;
    int32_t errorStation_ = 0;
    std::string errorString_;
    int32_t lastErrorExtended_ = 0;  // the last failed job's, until the printer recovers
    int32_t outputId_ = 1;
};

}  // namespace portprinter
