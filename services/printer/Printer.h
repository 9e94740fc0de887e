// CPOSPrinter: the OPOS POS printer service object for a thermal or dot-impact printer on a serial
// line of its own. The service-object base carries the OPOS life cycle; this class reads the
// printer's profile, opens its line at Claim and runs the communication thread there, enables the
// printer (reset, station formats, print mode, the narrow-font probe), turns the print methods'
// text into jobs and hands them to the communication thread, and turns what the printer reports
// into OutputComplete, Error and StatusUpdate events, event-log entries and statistics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"
#include "platform/serial/SerialPort.h"
#include "services/printer/CommunicationThread.h"
#include "services/printer/SlipThreads.h"
#include "services/printer/core/BarCode.h"
#include "services/printer/core/PrintChecks.h"
#include "services/printer/core/PrintJob.h"
#include "services/printer/core/CharacterDownload.h"
#include "services/printer/core/CodeMapping.h"
#include "services/printer/core/DotRaster.h"
#include "services/printer/core/PrinterCounters.h"
#include "services/printer/core/RasterImage.h"
#include "services/printer/core/PrinterProperties.h"
#include "services/printer/core/PrinterStatistics.h"
#include "services/printer/core/StationText.h"

namespace printer {

class CPOSPrinter : public platform::DispatchObject<CPOSPrinter>,
                    public CServiceObject,
                    private CommunicationOwner,
                    private SettingsChannel,
                    private SlipPollConditions {
  public:
    static const platform::DispatchTable<CPOSPrinter>& Dispatch();

    CPOSPrinter();
    explicit CPOSPrinter(ServiceEnvironment services);
    ~CPOSPrinter() override;

    // The printer methods, in dispatch order after the common ones.
    long ClearOutput();
    long BeginInsertion(long timeout);
    long BeginRemoval(long timeout);
    long EndInsertion();
    long EndRemoval();
    long CutPaper(long percentage);
    long PrintBarCode(long station, const std::string& data, long symbology, long height, long width,
                      long alignment, long textPosition);
    long PrintBitmap(long station, const std::string& fileName, long width, long alignment);
    long PrintImmediate(long station, const std::string& data);
    long PrintNormal(long station, const std::string& data);
    long PrintTwoNormal(long stations, const std::string& data1, const std::string& data2);
    long RotatePrint(long station, long rotation);
    long SetBitmap(long bitmapNumber, long station, const std::string& fileName, long width, long alignment);
    long SetLogo(long location, const std::string& data);
    long TransactionPrint(long station, long control);
    long ValidateData(long station, const std::string& data);

  private:
    // Per station: journal, receipt, slip.
    struct StationPrint {
        int32_t rotation = kRotateNormal;
        std::string rotated;  // text collected while the station prints sideways
        bool inTransaction = false;
        PacketList transaction;
        int32_t runningFont = 0;  // the font type the last text left (FontType_Sequence)
    };

    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    long OnOpened() override;
    long OpenLine() override;
    void OnClaimed() override;
    void OnReleasing() override;
    void CloseLine() override;
    long EnableDevice(bool enable, bool onWorker) override;
    std::optional<long> GetNumber(long index) override;
    std::optional<std::string> GetString(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    int32_t DeviceCommand(long command, long v, long* data, BSTR* text);
    int32_t SendRepeated(int32_t station, uint8_t command, char type, int32_t count);
    int32_t DownloadCharacters(long v, BSTR* text);
    // The bitmap file's raster for the station: the width and place checks, the file read and
    // converted; its failures logged with the file's name.
    int32_t BitmapRaster(int32_t station, const std::string& fileName, long width, long alignment, RasterUse use,
                         MonoBitmap& raster);
    int32_t CodeMappings(long v, BSTR* text);
    // The text argument of a DirectIO: nothing when it is missing or gives no characters.
    std::optional<std::string> TextArgument(BSTR* text) const;
    // A file that could not be read goes to the event log with its name.
    void LogFileFailure(int32_t result, const std::string& name, bool opened);
    void BeforeStatisticsCommand(long command, long data) override;
    long AfterStatisticsCommand(long command, long result) override;
    void Deliver(CEventRecord& record) override;
    bool OutputBusy();
    int32_t CheckHealthInternal() override;
    int32_t CheckHealthExternal() override;
    int32_t CheckHealthInteractive() override;

    // CommunicationOwner: on the communication thread.
    void OnOutputComplete(int32_t outputId) override;
    void OnErrorEvent(int32_t station, int32_t resultCode, int32_t extended, int32_t errorLevel) override;
    void OnStatusUpdate(int32_t status) override;
    void OnPowerChange(bool online) override;
    void OnStateError() override;
    void OnLog(const LogEntry& entry, const std::optional<Request>& request,
               const std::optional<Answer>& answer) override;
    void OnOutputIdle() override;
    void OnRequestDone(const Request& request) override;
    void OnCounterData(uint8_t detail, const std::vector<uint8_t>& bytes) override;
    int32_t CurrentStation() override { return currentStation_; }
    void SetCurrentStation(int32_t station) override { currentStation_ = station; }
    bool Closing() override { return closing_; }

    // SettingsChannel: the property setters that talk to the printer.
    int32_t Begin() override;
    void End() override;
    int32_t Send(int32_t station, uint8_t command, uint8_t argument) override;
    void RestartSequence() override;
    bool IdleAndEmpty() override;
    void QueueStatusUpdate(int32_t status) override { CServiceObject::QueueStatusUpdate(status); }

    // SlipPollConditions
    bool DeviceEnabled() override { return GetDeviceEnabled(); }
    bool PrintInProgress() override { return printInProgress_; }

    // The frame of every printer method: entry and exit trace, the codes cleared, the state test
    // (101, 103, 105), then the method's steps and their result stored.
    template <class Steps>
    long RunMethod(const MethodTags& tags, const char* name, long v1, long v2, Steps steps) {
        CMethodTrace trace(MethodTrace(), tags, static_cast<int32_t>(v1), static_cast<int32_t>(v2));
        resultCodeExtended_ = 0;
        if (!CheckState(name)) return trace.Exit(GetResultCode(), GetResultCodeExtended());
        return trace.Exit(SetResultCode(steps(), name), GetResultCodeExtended());
    }

    // Enabling.
    void ReadStationMetricsOnce();
    void ResetStationPrint();
    void WaitForSettleTime();
    int32_t SendSettings();
    void CloseSlipJawIfOpen();
    int32_t ProbeNarrowFont(int32_t r);
    PrinterSettings RecoverySettings() const;

    // The checks of the print methods; 114 stores its extended code.
    int32_t Checked(const CheckResult& check);
    int32_t CheckPrintStation(int32_t station);
    int32_t CheckPaper(int32_t station);
    std::optional<std::string> Convert(const std::string& data) const;
    // Output pending on another station, or an error waiting for its answer: the slip waits.
    bool SlipBusy();
    // Polls every 10 ms until done() or the insertion timer expires or the power fails: 0, or 107
    // when the power gate closed.
    template <class Done>
    int32_t WaitForSlip(Done done);

    // Jobs.
    StationText TextSettings(int32_t station) const;
    const StationState& StateOf(int32_t station) const;
    JobTarget Target(int32_t station, int32_t outputId, char type) const;
    StationPrint& Of(int32_t station);
    int32_t BuildText(int32_t station, const std::string& text, PacketList& list);
    // Draws the double-byte text lines of AsianDot printers with the system's fonts.
    TextRasterizer Rasterizer() const;
    int32_t BuildSideways(int32_t station, PacketList& list);
    // Queues a job of the station's output (asynchronous with a new OutputID, or synchronous under
    // output lock S and waited for); the closing line feed and merging on thermal printers.
    int32_t SubmitJob(int32_t station, PacketList list, bool closingLineFeed, bool merge, bool transaction = false);
    int32_t SendCommand(int32_t station, uint8_t command, char type, std::optional<uint8_t> argument = {});
    // The end of a synchronous job: its codes stored, State set, the printer reset after a failure.
    int32_t Outcome(const JobResult& result);
    int32_t NextOutputId();
    bool Async() const { return props_.asyncMode != 0; }

    // Events.
    // The communication thread is there, and the claim neither ended nor ending.
    bool LineInUse() const;
    void DeliverError(CEventRecord& record);
    void RetryOutput();
    void ClearFailedOutput();
    void LogPrinterEvent(int32_t code, int32_t extended, const std::optional<Request>& request,
                         const std::optional<Answer>& answer, const char* text = nullptr);
    void CountStatistics(const Request& request);

    // The printer's own maintenance counters (thermal printers of the plain models keep them).
    bool KeepsCounters() const;
    int32_t ReadPrinterCounters();
    int32_t SyncCountersAtEnable(int32_t r);
    int32_t WriteBackCounters(int32_t r);
    int32_t WriteCounters(const WritableCounterValues& values);
    PrinterCounterValues CountersInBlock();
    void LoadCounterBase();
    int32_t ProcessCounterUpdate(int32_t result);

    PrinterProperties props_;
    PropertySetters setters_{props_, *this};
    std::array<StationPrint, 3> stations_;
    std::string topLogo_, bottomLogo_;
    CodeMappingList codeMappings_;  // from OpenService to Close
    std::atomic<int32_t> currentStation_{3};
    std::atomic<bool> printInProgress_{false};
    bool firstEnable_ = true;
    bool narrowProbeDone_ = false;
    bool insertionMode_ = false;  // from a successful BeginInsertion to EndInsertion
    bool removalMode_ = false;    // from a successful BeginRemoval to EndRemoval
    bool countingSuspended_ = false;
    uint32_t lastOutputId_ = 0;
    struct PrinterCounterState {
        bool synchronised = false;  // read, or found unusable, once since OpenService
        bool valid = false;         // the printer answered the read
        PrinterCounterValues base{};
        WritableCounterValues written{};
    } counters_;
    // The values of the last counter answer, handed over by the communication thread.
    std::mutex counterAnswerMutex_;
    std::optional<PrinterCounterValues> counterAnswer_;
    // Claim on a line whose DTR was on: the printer needs this long before it is talked to.
    std::optional<uint32_t> settleUntil_;

    // One synchronous output job (S), one PrintImmediate (I), one settings exchange at a time; a
    // second caller is busy at once.
    std::mutex outputS_, outputI_, settings_;

    // From Claim to Release.
    std::unique_ptr<platform::SerialPort> port_;
    std::unique_ptr<CommunicationThread> comm_;
    std::unique_ptr<SlipSensorPoller> slipPoller_;
    std::unique_ptr<InsertionTimer> insertionTimer_;
    std::atomic<bool> closing_{false};
    // Held by the event thread while it talks to the printer about an error, and by Release while
    // it takes the line down: the communication thread outlives every user of it.
    std::mutex lineUsers_;
    uint64_t claimNumber_ = 0;  // counts the lines opened, so that an error's answer stays with its claim
};

}  // namespace printer
