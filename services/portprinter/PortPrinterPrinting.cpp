// CPOSPrinter's ClearOutput and its methods of printing: text, the cut, bar codes, ValidateData, and
// the methods the receipt printer does not have.
#include <memory>

#include "framework/events/core/TraceHook.h"
#include "services/portprinter/PortPrinter.h"
#include "services/portprinter/PrinterPortCalls.h"

namespace portprinter {

namespace {

// Carries receipt text, cuts, bar codes and validation from checks to bytes to the port, and
// answers ILLEGAL for methods the receipt printer lacks. Each method runs CheckState, then
// CheckReceipt and, where needed, CheckReceiptReady, before ConvertData turns the string into
// bytes. Text is translated from a TranslationContextFor snapshot taken under stateLock_ into a
// WorkBuffer of its own, then goes through QueueOrSend, collected while a sideways rotation or
// transaction is open, or straight to SendToPort when immediate. ClearOutput drops queued work,
// clears Soif() and the printer, and returns the device to idle.
constexpr MethodTags kSetPropertyString{"MSpS", "mSpS"};
constexpr MethodTags kPrintNormal{"MPnm", "mPnm"};
constexpr MethodTags kPrintTwoNormal{"MP2n", "mP2n"};
constexpr MethodTags kPrintImmediate{"MImm", "mImm"};
constexpr MethodTags kBeginInsertion{"MBIn", "mBIn"};
constexpr MethodTags kEndInsertion{"MEIn", "mEIn"};
constexpr MethodTags kBeginRemoval{"MBRm", "mBRm"};
constexpr MethodTags kEndRemoval{"MERm", "mERm"};
constexpr MethodTags kCutPaper{"MCtp", "mCtp"};
constexpr MethodTags kPrintBarCode{"MBCD", "mBCD"};
constexpr MethodTags kValidateData{"MVDt", "mVDt"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// ClearOutput and the methods of printing

void CPOSPrinter::SetPropertyStringRefused(long index, const std::string& value) {
    CMethodTrace trace(MethodTrace(), kSetPropertyString, value, 1, index);
    resultCodeExtended_ = 0;
    // Every string property set is refused with ILLEGAL, whatever the index.
    trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "SetPropertyString"));
}

long CPOSPrinter::ClearOutput() {
    CMethodTrace trace(MethodTrace(), method_tags::kClearOutput);
    resultCodeExtended_ = 0;
    long result = OPOS_SUCCESS;
    if (!opened_) {
        result = OPOS_E_CLOSED;
    } else if (!claimed_) {
        result = OPOS_E_NOTCLAIMED;
    } else {
        DiscardOutput();
        {
            // Queued output is dropped first; Soif()'s clear runs only if clearLock_ is free, so a
            // clear already under way is not waited on.
            std::unique_lock<std::mutex> clear(clearLock_, std::try_to_lock);
            if (clear.owns_lock()) {
                Soif().ClearOutput();
                ReportException("ClearOutput", Soif());
            }
        }
        // The printer drops what it still holds; the answer does not change ClearOutput's.
        if (deviceEnabled_) SendToPort(kReceipt, job::kClear, ClearBytes(), false, false);
        WithSetUp([](PrinterSetUp& s) { s.OutputCleared(); });
        // The extended code is cleared again after the steps above, and the state is forced to
        // idle whatever was running.
        resultCodeExtended_ = 0;
        SetState(opos::kStateIdle);
    }
    return trace.Exit(SetResultCode(result, "ClearOutput"), GetResultCodeExtended());
}

long CPOSPrinter::NotBuilt(const char* methodName) {
    resultCodeExtended_ = 0;
    // State failures such as closed or not claimed keep their own code; otherwise every method
    // sent here answers ILLEGAL.
    if (!CheckState(methodName)) return GetResultCode();
    return SetResultCode(OPOS_E_ILLEGAL, methodName);
}

long CPOSPrinter::CheckReceipt(long station) {
    // Only the receipt station, and only when the profile has one; anything else is ILLEGAL before
    // the printer is asked.
    if (station != kReceipt || !profile_.presentReceipt) return OPOS_E_ILLEGAL;
    return CheckPrinterReady();
}

long CPOSPrinter::CheckReceiptReady() {
    StationCheck check;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        // Judged on status_ and outstanding output errors under the lock; the extended code is
        // stored even when the answer is success.
        check = CheckStationReady(status_, kReceipt, outputError_.Outstanding());
    }
    resultCodeExtended_ = check.extended;
    return check.result;
}

std::optional<Bytes> CPOSPrinter::ConvertData(const std::string& data) const {
    // Empty input, a failed conversion or one giving no bytes all become an empty answer, which
    // callers turn into ILLEGAL.
    if (data.empty()) return std::nullopt;
    std::optional<Bytes> bytes = Converter().StringToBytes(data, GetBinaryConversion());
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

TranslationContext CPOSPrinter::TranslationContextFor(long station) {
    TranslationContext context;
    // rotationState_ is read before the lock; everything is copied, so translation runs without
    // stateLock_ and sees pictures and logos as they were at this moment.
    const int32_t rotation = rotationState_;
    std::lock_guard<std::mutex> hold(stateLock_);
    context.station = static_cast<int32_t>(station);
    context.sideways = rotation == 257 || rotation == 258;
    context.settings = settings_;
    context.model = profile_.model;
    context.capRec2Color = profile_.receipt.twoColor;
    context.linesToPaperCut = lines_.linesToPaperCut;
    context.mapMode = mapMode_;
    context.bitmaps = storedBitmaps_;
    context.logos = logos_;
    return context;
}

long CPOSPrinter::TranslateForPrinting(long station, const Bytes& data, Bytes& out) {
    TranslationContext context = TranslationContextFor(station);
    // A buffer of its own for each call: the output thread and other callers build at the same time.
    auto buffer = std::make_unique<WorkBuffer>();
    TranslateEscapes(data.data(), data.size(), context, TranslateMode::kPrint, *buffer);
    {
        // What the text left selected is what the printer now has.
        std::lock_guard<std::mutex> hold(stateLock_);
        settings_.printMode = context.settings.printMode;
        settings_.characterSize = context.settings.characterSize;
    }
    // The settings are written back even when the buffer overflowed and ILLEGAL is returned.
    if (buffer->Overflowed()) return OPOS_E_ILLEGAL;
    out = buffer->ToBytes();
    return OPOS_SUCCESS;
}

long CPOSPrinter::PrintText(long station, const std::string& data, bool immediate, const char* methodName) {
    resultCodeExtended_ = 0;
    if (!CheckState(methodName)) return GetResultCode();
    long result = CheckReceipt(station);
    // Immediate printing always checks readiness; queued printing checks it only when synchronous.
    if (result == OPOS_SUCCESS && (immediate || !asyncMode_)) result = CheckReceiptReady();
    if (result != OPOS_SUCCESS) return SetResultCode(result, methodName);
    const std::optional<Bytes> converted = ConvertData(data);
    if (!converted) return SetResultCode(OPOS_E_ILLEGAL, methodName);
    Bytes bytes;
    if (TranslateForPrinting(station, *converted, bytes) != OPOS_SUCCESS)
        return SetResultCode(OPOS_E_ILLEGAL, methodName);
    if (immediate)
        return SetResultCode(SendToPort(kReceipt, job::kImmediate, bytes, true, false), methodName);
    const int32_t rotation = rotationState_;
    // Sideways wins over an open transaction, which wins over async mode. Text printed sideways
    // inside a transaction gets kRotated and is collected with the sideways page.
    const int32_t flags = rotation == 257 || rotation == 258 ? job::kRotated
                          : transactionState_ == 11          ? job::kTransaction
                          : asyncMode_                       ? job::kAsynchronous
                                                             : job::kSynchronous;
    // Rotated and transaction jobs are held for FlushCollected instead of going out now.
    const bool collect = (flags & (job::kRotated | job::kTransaction)) != 0;
    return SetResultCode(QueueOrSend(station, bytes, {}, flags, collect), methodName);
}

long CPOSPrinter::PrintNormal(long station, const std::string& data) {
    CMethodTrace trace(MethodTrace(), kPrintNormal, data, 1, station);
    return trace.Exit(PrintText(station, data, false, "PrintNormal"), GetResultCodeExtended());
}

long CPOSPrinter::PrintTwoNormal(long stations, const std::string& data1, const std::string& data2) {
    CMethodTrace trace(MethodTrace(), kPrintTwoNormal, data1 + data2, 1, stations);
    // Two-station printing is refused after the state checks, like the insertion and removal
    // methods below.
    return trace.Exit(NotBuilt("PrintTwoNormal"), GetResultCodeExtended());
}

long CPOSPrinter::PrintImmediate(long station, const std::string& data) {
    CMethodTrace trace(MethodTrace(), kPrintImmediate, data, 1, station);
    return trace.Exit(PrintText(station, data, true, "PrintImmediate"), GetResultCodeExtended());
}

long CPOSPrinter::BeginInsertion(long timeout) {
    CMethodTrace trace(MethodTrace(), kBeginInsertion, timeout);
    return trace.Exit(NotBuilt("BeginInsertion"), GetResultCodeExtended());
}

long CPOSPrinter::EndInsertion() {
    CMethodTrace trace(MethodTrace(), kEndInsertion);
    return trace.Exit(NotBuilt("EndInsertion"), GetResultCodeExtended());
}

long CPOSPrinter::BeginRemoval(long timeout) {
    CMethodTrace trace(MethodTrace(), kBeginRemoval, timeout);
    return trace.Exit(NotBuilt("BeginRemoval"), GetResultCodeExtended());
}

long CPOSPrinter::EndRemoval() {
    CMethodTrace trace(MethodTrace(), kEndRemoval);
    return trace.Exit(NotBuilt("EndRemoval"), GetResultCodeExtended());
}

long CPOSPrinter::CutReceipt() {
    resultCodeExtended_ = 0;
    if (!CheckState("CutPaper")) return GetResultCode();
    long result = CheckReceipt(kReceipt);
    // The profile must allow a paper cut; the percentage given to CutPaper plays no part.
    if (result == OPOS_SUCCESS && !profile_.receipt.papercut) result = OPOS_E_ILLEGAL;
    if (result == OPOS_SUCCESS && !asyncMode_) result = CheckReceiptReady();
    if (result != OPOS_SUCCESS) return SetResultCode(result, "CutPaper");
    // GS V 1, a partial cut, whatever the percentage.
    const Bytes cut = {0x1D, 0x56, 0x01};
    const int32_t flags = asyncMode_ ? job::kAsynchronous : job::kSynchronous;
    return SetResultCode(QueueOrSend(kReceipt, cut, {}, flags, transactionState_ == 11), "CutPaper");
}

long CPOSPrinter::CutPaper(long percentage) {
    CMethodTrace trace(MethodTrace(), kCutPaper, percentage);
    return trace.Exit(CutReceipt(), GetResultCodeExtended());
}

long CPOSPrinter::PrintBarCode(long station, const std::string& data, long symbology, long height, long width,
                               long alignment, long textPosition) {
    CMethodTrace trace(MethodTrace(), kPrintBarCode, data, 2, Packed(symbology, station),
                       Packed(width, height));
    return trace.Exit(BuildAndSendBarCode(station, data, symbology, height, width, alignment, textPosition),
                      GetResultCodeExtended());
}

long CPOSPrinter::BuildAndSendBarCode(long station, const std::string& data, long symbology, long height,
                                      long width, long alignment, long textPosition) {
    constexpr char kName[] = "PrintBarCode";
    resultCodeExtended_ = 0;
    if (!CheckState(kName)) return GetResultCode();
    long result = CheckReceipt(station);
    if (result == OPOS_SUCCESS &&
        (!profile_.receipt.barCode || !BarCodeRotationListed(profile_.rotateListBarCode, rotateSpecial_))) {
        result = OPOS_E_ILLEGAL;
    }
    if (result == OPOS_SUCCESS && !asyncMode_) result = CheckReceiptReady();
    if (result != OPOS_SUCCESS) return SetResultCode(result, kName);
    const std::optional<Bytes> converted = ConvertData(data);
    if (!converted) return SetResultCode(OPOS_E_ILLEGAL, kName);

    BarCodeRequest request;
    BarCodeSetting setting;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        request.height = MapModeToDots(height, mapMode_);
        request.width = MapModeToDots(width, mapMode_);
        // Only -1 to -3 pass unmapped as alignment codes; any other value, even below -3, is
        // mapped as a position, with the same map mode as height and width.
        request.alignment =
            alignment >= -3 && alignment <= -1 ? alignment : MapModeToDots(alignment, mapMode_);
        setting.tables = barCodeTables_;
        setting.lineWidth = lines_.lineWidth;
        setting.lineSpacing = lines_.lineSpacing;
    }
    request.symbology = symbology;
    request.data = *converted;
    request.textPosition = textPosition;
    request.rotation = rotateSpecial_;
    // Upside-down printing is passed so the bar code is built for it; rotateSpecial_ sets the
    // code's own rotation.
    setting.upsideDown = rotationState_ == 259;
    const BarCodeBytes code = BuildBarCode(request, setting);
    if (code.result != OPOS_SUCCESS) return SetResultCode(code.result, kName);
    const int32_t flags = asyncMode_ ? job::kAsynchronous : job::kSynchronous;
    // Collected while a transaction is open, like text.
    return SetResultCode(QueueOrSend(kReceipt, code.bytes, {}, flags, transactionState_ == 11), kName);
}

long CPOSPrinter::ValidateData(long station, const std::string& data) {
    CMethodTrace trace(MethodTrace(), kValidateData, data, 1, station);
    return trace.Exit(Validate(station, data), GetResultCodeExtended());
}

long CPOSPrinter::Validate(long station, const std::string& data) {
    resultCodeExtended_ = 0;
    if (!CheckState("ValidateData")) return GetResultCode();
    long result = CheckReceipt(station);
    // Nothing is sent: a printer that is away does not make the text invalid.
    if (result == OPOS_E_NOHARDWARE) result = OPOS_SUCCESS;
    if (result != OPOS_SUCCESS) return SetResultCode(result, "ValidateData");
    const std::optional<Bytes> converted = ConvertData(data);
    if (!converted) return SetResultCode(OPOS_E_ILLEGAL, "ValidateData");
    // Validation translates on the same context as printing, so a text is judged under the current
    // rotation, settings, pictures and logos.
    TranslationContext context = TranslationContextFor(station);
    auto buffer = std::make_unique<WorkBuffer>();
    long answer =
        TranslateEscapes(converted->data(), converted->size(), context, TranslateMode::kValidate, *buffer);
    // What would not print whole does not validate.
    if (answer == OPOS_SUCCESS && buffer->Overflowed()) answer = OPOS_E_ILLEGAL;
    return SetResultCode(answer, "ValidateData");
}

}  // namespace portprinter
