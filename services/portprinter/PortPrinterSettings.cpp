// CPOSPrinter's receipt settings (CharacterSet, RecLineChars, RecLineSpacing, RecLetterQuality), each
// sent to the printer as a small synchronous printer-setting job, and its DirectIO: raw bytes in
// four forms and the printer reset (command 100).
#include <algorithm>

#include "framework/portclient/core/BindingRules.h"
#include "framework/registry/RegUty.h"
#include "platform/win32/Strings.h"
#include "services/portprinter/PortPrinter.h"
#include "services/portprinter/PrinterPortCalls.h"

namespace portprinter {

namespace {

// The printer's start after DirectIO 100, at most. The port server holds the line busy for its
// ready delay (5.5 s) after the reset, and again once the printer's CTS is back: about 11 s.
constexpr uint32_t kResetStartMs = 15000;
// Pause spent only when the ready wait succeeds: it comes after the busy line clears and before
// InitializePrinter(false) sends the set-up again.
constexpr uint32_t kResetSettleMs = 2000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Receipt settings

long CPOSPrinter::ChangeSetting(const Bytes& command) {
    // The checks run in a fixed order: a printer that is not ready answers with
    // CheckPrinterReady's code, an outstanding output error answers OPOS_E_BUSY, and a setting
    // lock not won within kSettingLockPatience also answers OPOS_E_BUSY. The Hold lives to the end
    // of the method, so the lock stays taken across SendToPort, just as ResetPrinter keeps it
    // across its reset.
    const long ready = CheckPrinterReady();
    if (ready != OPOS_SUCCESS) return ready;
    if (outputError_.Outstanding()) return OPOS_E_BUSY;
    const PrinterSettingLock::Hold setting = settingLock_.TakeForCaller(kSettingLockPatience);
    if (!setting) return OPOS_E_BUSY;
    return SendToPort(kReceipt, job::kSetting, command, false, false);
}

// The number must exceed 100 and appear exactly in the profile's characterSets, so an empty list
// rejects every number. Asking for the current set returns success and sends nothing. stateLock_
// is released while the job runs. The value stored afterwards is CodePageOf's characterSet, and it
// is written only once the printer has accepted the bytes.
long CPOSPrinter::SetCharacterSet(long number) {
    const std::vector<uint32_t>& list = profile_.characterSets;
    if (list.empty() || number <= 100) return OPOS_E_ILLEGAL;
    if (std::find(list.begin(), list.end(), static_cast<uint32_t>(number)) == list.end())
        return OPOS_E_ILLEGAL;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        if (number == settings_.characterSet) return OPOS_SUCCESS;
    }
    const CodePage page = CodePageOf(number);
    const long result = ChangeSetting(CharacterSetBytes(page));
    if (result == OPOS_SUCCESS) {
        std::lock_guard<std::mutex> hold(stateLock_);
        settings_.characterSet = page.characterSet;
    }
    return result;
}

// Works on copies of lines_ and settings_ taken under stateLock_ and sends only the font
// selection. The copies are written back only after the printer accepted it, so a failed send
// leaves width, font and spacing as they were. When the current spacing is below the new font's
// line height, spacing is raised to that height plus 6, capped at kMaxLineSpacing: a height of 24
// with spacing 20 gives 30.
long CPOSPrinter::SetRecLineChars(long number) {
    if (!profile_.presentReceipt || profile_.lineChars.empty() || number <= 0) return OPOS_E_ILLEGAL;
    const std::optional<LineCharsChoice> choice = ChooseLineChars(profile_.lineChars, number);
    ReceiptLines lines;
    PrinterSettings settings;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        // The same width: nothing happens, ResultCode included.
        if (choice->value == lines_.lineChars) return GetResultCode();
        lines = lines_;
        settings = settings_;
    }
    ApplyFontOfPosition(choice->position, lines);
    const bool raised = lines.lineSpacing < lines.lineHeight;
    if (raised) lines.lineSpacing = std::min(lines.lineHeight + 6, kMaxLineSpacing);
    settings.fontIndex = lines.fontIndex;
    // Bit 0 of printMode follows the chosen font, set for font B and cleared otherwise; every
    // other mode bit is kept.
    settings.printMode = static_cast<uint8_t>((settings.printMode & ~1u) | (lines.fontB ? 1u : 0u));
    // The font is kept only once the printer has it.
    const long result = ChangeSetting(FontSelectionBytes(settings));
    if (result != OPOS_SUCCESS) return result;
    lines.lineChars = choice->value;
    const ReceiptModel model = ReceiptModelOf(profile_);
    // Sideways figures depend on the width and are always recomputed; spacing figures are
    // recomputed only when the spacing was raised above.
    UpdateSidewaysChars(lines, model);
    if (raised) UpdateSpacingFigures(lines, model);
    std::lock_guard<std::mutex> hold(stateLock_);
    lines_ = lines;
    settings_.fontIndex = settings.fontIndex;
    settings_.printMode = settings.printMode;
    return result;
}

// number is in the current map mode. It is turned into dots and limited against the line height
// before the comparison, so two numbers that land on the same dots send nothing. Only the spacing
// and its three derived figures are written back, leaving the rest of lines_ as it stands at
// commit time.
long CPOSPrinter::SetRecLineSpacing(long number) {
    ReceiptLines lines;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        lines = lines_;
    }
    const int32_t dots = LimitLineSpacing(MapModeToDots(number, mapMode_), lines.lineHeight);
    if (dots == lines.lineSpacing) return OPOS_SUCCESS;
    const long result = ChangeSetting(LineSpacingBytes(dots));
    if (result != OPOS_SUCCESS) return result;
    lines.lineSpacing = dots;
    UpdateSpacingFigures(lines, ReceiptModelOf(profile_));
    std::lock_guard<std::mutex> hold(stateLock_);
    lines_.lineSpacing = lines.lineSpacing;
    lines_.sidewaysMaxLines = lines.sidewaysMaxLines;
    lines_.sidewaysExtraFeed = lines.sidewaysExtraFeed;
    lines_.linesToPaperCut = lines.linesToPaperCut;
    return result;
}

// Any nonzero number asks for letter quality; an unchanged value returns success without a job.
long CPOSPrinter::SetRecLetterQuality(long number) {
    const bool wanted = number != 0;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        if (wanted == lines_.letterQuality) return OPOS_SUCCESS;
    }
    const long result = ChangeSetting(LetterQualityBytes(wanted));
    if (result == OPOS_SUCCESS) {
        std::lock_guard<std::mutex> hold(stateLock_);
        lines_.letterQuality = wanted;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// DirectIO

std::optional<long> CPOSPrinter::DirectIOCommand(long command, long* data, BSTR* text) {
    // Commands 0, 1, 2 and 5 pass CheckState first and carry raw bytes. Command 100 goes to
    // ResetPrinter, which does its own claim check. Any other command yields nullopt and is left
    // to the caller.
    switch (command) {
        case 0:
        case 1:
        case 2:
        case 5:
            if (!CheckState("DirectIO")) return GetResultCode();
            return RawDirectIO(command, text);
        case kSoifResetPrinter:
            return ResetPrinter(data, text);
        default:
            return std::nullopt;
    }
}

// The text is required and must convert to at least one byte: command 5 reads it as hex, the
// others go through the converter's own mode. Commands 0 and 5 also need the receipt station ready
// and set ResultCodeExtended when it is not; they go out as synchronous raw jobs. Commands 1 and 2
// skip the station check and are sent immediate or direct.
long CPOSPrinter::RawDirectIO(long command, BSTR* text) {
    const std::string given = text != nullptr ? platform::AnsiFromBstr(*text) : std::string();
    if (given.empty()) return OPOS_E_ILLEGAL;
    std::optional<Bytes> bytes =
        command == 5 ? ParseHexText(given) : Converter().StringToBytes(given, CBinaryConversion::kOwnMode);
    if (!bytes || bytes->empty()) return OPOS_E_ILLEGAL;
    if (command == 0 || command == 5) {
        StationCheck check;
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            check = CheckStationReady(status_, kReceipt, outputError_.Outstanding());
        }
        if (check.result != OPOS_SUCCESS) {
            resultCodeExtended_ = check.extended;
            return check.result;
        }
    }
    const int32_t flags = command == 1   ? job::kRaw | job::kImmediate
                          : command == 2 ? job::kRaw | job::kDirect
                                         : job::kRaw | job::kSynchronous;
    return SendToPort(kReceipt, flags, *bytes, false, false);
}

// Keeps the setting lock for the whole reset and shows the busy state while PrinterPort resets.
// Null data or text pointers are replaced by locals so the SOIF call always gets valid pointers. A
// pending output error or a lock not won answers OPOS_E_FAILURE here, not OPOS_E_BUSY as in
// ChangeSetting.
long CPOSPrinter::ResetPrinter(long* data, BSTR* text) {
    if (!claimed_) return OPOS_E_NOTCLAIMED;
    const long ready = CheckPrinterReady();
    if (ready != OPOS_SUCCESS) return ready;
    if (outputError_.Pending()) return OPOS_E_FAILURE;
    const PrinterSettingLock::Hold setting = settingLock_.TakeForCaller(kSettingLockPatience);
    if (!setting) return OPOS_E_FAILURE;
    resetInProgress_ = true;
    SetState(opos::kStateBusy);
    long dummy = 0;
    BSTR empty = nullptr;
    long result =
        Soif().DirectIO(kSoifResetPrinter, data != nullptr ? data : &dummy, text != nullptr ? text : &empty);
    ReportException("DirectIO", Soif());
    SetState(opos::kStateIdle);
    // Only an enabled device is set up again. Its set-up is marked lost, then the wait runs until
    // the busy event clears or power fails, for at most kResetStartMs. If the wait does not end
    // ready, result stays at success and no set-up is sent; the status check below runs when
    // NeedsSetUp reports so.
    if (result == OPOS_SUCCESS && deviceEnabled_) {
        WithSetUp([](PrinterSetUp& s) { s.SetUpLost(); });
        // The port server holds the printer busy for its whole start after the reset: the wait lasts
        // longer than that start, so that the reset ends with the printer set up.
        const portclient::LineReadiness started = portclient::WaitForLineReady(
            Clock(), [this] { return IsPowerFailed(); }, [this] { return !IsLineEventSet(BusyEvent()); },
            kResetStartMs);
        if (started == portclient::LineReadiness::kReady) {
            Clock().Sleep(kResetSettleMs);
            result = InitializePrinter(false);
            if (result == OPOS_SUCCESS) WithSetUp([](PrinterSetUp& s) { s.Sent(); });
        }
    }
    // A reset the port server could not do (the printer kept CTS: 111) answers so; the printer's
    // status decides only after a reset.
    if (result == OPOS_SUCCESS && WithSetUp([](PrinterSetUp& s) { return s.NeedsSetUp(); })) {
        // The status word is read fresh from PrinterPort into status_. A head temperature or fatal
        // status moves the service to the error state and answers OPOS_E_NOHARDWARE; any other
        // status turns the result into success with ResultCodeExtended cleared.
        const uint32_t word = static_cast<uint32_t>(Soif().GetPropertyNumber(kSoifStatusWord));
        bool failed = false;
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            status_.Refresh(word);
            failed = status_.headTemperature() || status_.fatal();
        }
        if (failed) SetState(opos::kStateError);
        result = failed ? OPOS_E_NOHARDWARE : OPOS_SUCCESS;
        resultCodeExtended_ = 0;
    }
    // Every exit after the flag was raised comes through here, so the flag is cleared on each
    // path.
    resetInProgress_ = false;
    return result;
}

}  // namespace portprinter
