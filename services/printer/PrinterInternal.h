// What the files of the printer's service object share: its constants, trace tags and small
// helpers. Private to the service object's sources.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventMask.h"
#include "framework/events/core/EventRecord.h"
#include "framework/events/core/TraceHook.h"
#include "framework/service/ServiceObject.h"
#include "framework/service/core/CommonProperties.h"
#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/PrinterProperties.h"
#include "services/printer/core/ProtocolEngine.h"
#include "services/printer/core/StationText.h"
#include "services/printer/core/StatusDecoder.h"

namespace printer::internal {

constexpr char kProfileRoot[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\";
constexpr char kEventSource[] = "PrinterService";
constexpr char kModuleName[] = "PrinterService";
constexpr char kServiceObjectDescription[] =
    "OPOS POSPrinter Service Object Copyright (C) Korvane Retail Systems. All rights reserved.";

// The statistics counters, in their block order.
constexpr const char* kCounterNames[] = {
    "ReceiptPrintLineCount",     "JournalPrintLineCount",    "SlipPrintLineCount",    "ReceiptCutCount",
    "ReceiptStampCount",         "ResponceTimeoutErrorCount", "BCCErrorCount",        "CommandErrorCount",
    "MechanicalErrorCount",      "OverCurrentErrorCount",    "MemoryErrorCount",      "ReceiptHeadOverheatCount",
    "JournalHeadOverheatCount",  "SequenceNumberErrorCount", "HWRASDataWriteErrorCount",
    "HWPaperFeedMechanismCount", "HWReceiptHeadLineCount",   "HWJournalHeadLineCount", "HWReceiptCutCount",
    "HWTotalPowerONTime",
};
constexpr size_t kCounterNameWidth = 28;

// The port whose driver needs no settle time after Claim.
constexpr char kQlnPort[] = "\\\\.\\QLNPTR";
constexpr uint32_t kSettleMs = 4000;
constexpr uint32_t kSettleLookMs = 10;
constexpr uint32_t kErrorEventPauseMs = 10;
constexpr uint32_t kSlipLookMs = 10;
constexpr int32_t kRemovalFeeds = 8;
constexpr uint8_t kSlipJawOpen = 0x20;  // in a dot-impact printer's done answer  // slip feeds per step of feeding a slip out
constexpr int32_t kExtCoverOpen = 201;
constexpr int32_t kExtSlipEmpty = 204;
constexpr int32_t kExtSlipLeft = 205;
constexpr long kDirectIOCharacters = 12;
constexpr long kDirectIOCodeMapping = 14;
constexpr long kDirectIORecoverPort = 100;
constexpr long kDirectIOResetPrinter = 101;
constexpr size_t kMaxFontName = 30;
constexpr size_t kMaxTextArgument = 512;                // characters of a DirectIO text looked at
constexpr size_t kMaxCodeMappingFile = 1024 * 1024;     // a mapping file is text of a few lines
constexpr int32_t kExtBadFileFormat = 207;

constexpr int32_t kStateIdle = opos::kStateIdle;
constexpr int32_t kStateBusy = opos::kStateBusy;
constexpr int32_t kStateError = opos::kStateError;
constexpr int32_t kExtReinitialised = 314;
constexpr int32_t kTransactionBegin = 11;
constexpr int32_t kTransactionEnd = 12;
constexpr int32_t kLogoTop = 1;
constexpr int32_t kLogoBottom = 2;
constexpr int32_t kErrorResponseRetry = 11;
constexpr int32_t kErrorResponseClear = 12;
constexpr int32_t kErrorLocusOutput = 1;
constexpr int32_t kStatusIdle = 1001;

constexpr char kHealthOk[] = "Internal HCheck: Successful";
constexpr char kHealthFailed[] = "Internal HCheck: Fail";
constexpr char kExternalNotSupported[] = "External HCheck: Not Supported";
constexpr char kInteractiveNotSupported[] = "Interactive HCheck: Not Supported";

namespace tags {
constexpr MethodTags kClearOutput{"MCot", "mCot"};
constexpr MethodTags kPrintNormal{"MPnm", "mPnm"};
constexpr MethodTags kPrintImmediate{"MImm", "mImm"};
constexpr MethodTags kPrintTwoNormal{"MP2n", "mP2n"};
constexpr MethodTags kCutPaper{"MCtp", "mCtp"};
constexpr MethodTags kRotatePrint{"MRPr", "mRPr"};
constexpr MethodTags kTransactionPrint{"MTPr", "mTPr"};
constexpr MethodTags kSetLogo{"MSLG", "mSLG"};
constexpr MethodTags kValidateData{"MVDt", "mVDt"};
constexpr MethodTags kPrintBarCode{"MBCD", "mBCD"};
constexpr MethodTags kPrintBitmap{"MPBm", "mPBm"};
constexpr MethodTags kSetBitmap{"MSBm", "mSBm"};
constexpr MethodTags kBeginInsertion{"MBIn", "mBIn"};
constexpr MethodTags kEndInsertion{"MEIn", "mEIn"};
constexpr MethodTags kBeginRemoval{"MBRm", "mBRm"};
constexpr MethodTags kEndRemoval{"MERm", "mERm"};
}  // namespace tags

// The OPOS error event of a printer: the failed request's station and the error level come along.
class CPrinterErrorEventRecord : public CErrorEventRecord {
  public:
    int32_t errorLevel = 1;
    int32_t errorStation = 0;
};

// Set while a method talks to the printer: the slip sensor poll keeps off the line meanwhile.
class ScopedFlag {
  public:
    explicit ScopedFlag(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

  private:
    std::atomic<bool>& flag_;
};

inline ServiceTraits PrinterTraits() {
    ServiceTraits traits;
    traits.profileClass = "POSPrinter";
    traits.missingProfileResult = OPOS_E_NOEXIST;
    traits.eventMask = kMaskOutputDevices;
    traits.delivery.kinds = (1 << kEventError) | (1 << kEventOutputComplete) | (1 << kEventStatusUpdate);
    traits.serviceObjectVersion = kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.releaseBusyWhileDelivering = true;
    traits.lineChannel = true;
    return traits;
}

inline size_t StationIndex(int32_t station) {
    return station == kStationJournal ? 0 : station == kStationSlip ? 2 : 1;
}

inline uint8_t PrintCommandOf(int32_t station) {
    return station == kStationJournal ? cmd::kPrintJournal
           : station == kStationSlip  ? cmd::kPrintSlip
                                      : cmd::kPrintReceipt;
}

// A code the printer sends again or that only says the device was busy: not a failure of the job.
inline bool IsBenign(const JobResult& r) {
    return r.resultCode == OPOS_SUCCESS || r.resultCode == OPOS_E_TIMEOUT || r.resultCode == OPOS_E_BUSY ||
           (r.resultCode == OPOS_E_FAILURE && r.extended == kExtCancelled);
}

inline uint8_t NationalSetByte(int32_t characterSet) {
    switch (characterSet) {
        case 874:
            return 0x10;
        case 936:
            return 0x40;
        case 949:
            return 0x80;
        default:
            return 0x00;
    }
}

// What the status decoder needs to know of the printer's sensors.
inline DecoderConfig DecoderConfigFor(const PrinterProperties& p) {
    DecoderConfig c;
    c.model = p.device.model;
    c.coverSensor = p.common.coverSensor;
    c.jrnEmptySensor = p.jrn.caps.emptySensor;
    c.jrnNearEndSensor = p.jrn.caps.nearEndSensor;
    c.recEmptySensor = p.rec.caps.emptySensor;
    c.recNearEndSensor = p.rec.caps.nearEndSensor;
    c.slipStation = p.device.slpPresent;
    c.slpEmptySensor = p.slp.caps.emptySensor;
    c.versionBehavior = p.device.versionBehavior;
    c.resultExpand = p.device.resultExpand;
    return c;
}

// The sensor states as the properties hold them: the status decoder of a new line starts from
// them, so that a change the printer reports is a change of the properties.
inline SensorState SensorsOf(const PrinterProperties& p) {
    SensorState s;
    s.coverOpen = p.coverOpen != 0;
    s.jrnEmpty = p.jrn.empty;
    s.jrnNearEnd = p.jrn.nearEnd;
    s.recEmpty = p.rec.empty;
    s.recNearEnd = p.rec.nearEnd;
    s.slpEmpty = p.slp.empty;
    s.slpNearEnd = p.slp.nearEnd;
    return s;
}

inline std::string JoinList(const std::vector<uint32_t>& values) {
    std::string text;
    for (uint32_t v : values) {
        if (!text.empty()) text += ',';
        text += std::to_string(v);
    }
    return text;
}

// The narrow font is missing: the column counts that need it leave the station's list.
inline void DropNarrowColumns(StationState& station) {
    std::vector<uint32_t>& list = station.caps.lineChars;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](uint32_t c) { return IsNarrowColumns(static_cast<int32_t>(c)); }),
               list.end());
    if (list.empty()) list = {30, 40, 45};
    station.caps.lineCharsList = JoinList(list);
    int32_t& chars = station.metrics.lineChars;
    if (chars >= 31 && chars <= 32) chars = 30;
    if (chars >= 41 && chars <= 42) chars = 40;
    if (chars > 45) chars = 45;
}

}  // namespace printer::internal
