// CPOSPrinter: DirectIO's printer commands, user-defined characters and code mappings, and the
// printer's own maintenance counters mirrored in the statistics block.
#include "services/printer/Printer.h"
#include "services/printer/PrinterInternal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/ras/EventText.h"
#include "framework/ras/core/RasCore.h"
#include "platform/win32/Strings.h"
#include "services/printer/PrinterFiles.h"

namespace printer {

using namespace internal;

// ---------------------------------------------------------------------------------------------
// DirectIO

std::optional<long> CPOSPrinter::DirectIOCommand(long command, long* data, BSTR* text) {
    resultCodeExtended_ = 0;
    // The argument of commands 2..17; a missing one reads -1.
    const long v = command >= 2 && command <= 17 && data != nullptr ? *data : -1;
    // DirectIO's recover-port command needs only the claim, so it can run when the state test
    // would refuse it. The code-mapping command skips both tests and works even before the claim.
    if (command == kDirectIORecoverPort) {
        if (!GetClaimed()) return OPOS_E_NOTCLAIMED;
    } else if (command != kDirectIOCodeMapping && !CheckState("DirectIO")) {
        return GetResultCode();
    }
    // The device is busy for the whole command, including commands that never reach the printer,
    // such as code mappings or font names.
    SetState(kStateBusy);
    const int32_t r = DeviceCommand(command, v, data, text);
    // Asynchronous output ends idle when the communication thread has sent it; everything else
    // is done here.
    const bool output = command <= 10 || command == kDirectIOCharacters;
    // A successful asynchronous output command leaves the state busy, and the communication thread
    // ends it. For example, a receipt feed (2) in async mode stays busy, while the slip poll (15)
    // returns idle at once.
    if (!Async() || !output || r != OPOS_SUCCESS) SetState(kStateIdle);
    // Device results of 200 and above are extended codes: the extended code keeps the value and
    // the caller gets OPOS_E_EXTENDED.
    if (r >= 200) {
        resultCodeExtended_ = r;
        return OPOS_E_EXTENDED;
    }
    return r;
}

// Sends one command's packets for the given count as a single job. The power gate is checked
// first, so a closed gate returns before any state change.
int32_t CPOSPrinter::SendRepeated(int32_t station, uint8_t command, char type, int32_t count) {
    const int32_t gate = comm_->CheckPower();
    if (gate != OPOS_SUCCESS) return gate;
    PacketList list;
    AppendCommandPackets(list, command, std::nullopt, count);
    // An asynchronous job takes a fresh OutputID and returns as soon as it is queued; the state
    // stays busy until the communication thread finishes.
    if (IsAsyncType(type)) {
        SetState(kStateBusy);
        return comm_->SubmitAsync(JobRequests(std::move(list), Target(station, NextOutputId(), type)));
    }
    // A synchronous job needs output lock S. A second caller gets OPOS_E_BUSY at once instead of
    // waiting. The adopted guard releases the lock on every return.
    if (!outputS_.try_lock()) return OPOS_E_BUSY;
    std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
    SetState(kStateBusy);
    // Synchronous jobs carry OutputID 0. Outcome stores their codes and resets the printer after a
    // failure.
    return Outcome(comm_->RunSync(JobRequests(std::move(list), Target(station, 0, type))));
}

// Maps each DirectIO command number to the packets it sends. It refuses, with OPOS_E_ILLEGAL, a
// command whose station is missing or which the printer model does not support.
int32_t CPOSPrinter::DeviceCommand(long command, long v, long* data, BSTR* text) {
    const DeviceValues& d = props_.device;
    const bool thermal = d.model.IsThermal();
    const char type = Async() ? rtype::kAsync : rtype::kSync;
    // The line count is clamped to one byte: a missing argument (-1) feeds 1 line, and 300 feeds
    // 255.
    const auto lines = static_cast<uint8_t>(std::clamp<long>(v, 1, 255));
    const auto feed = [&](bool present, int32_t station, uint8_t feedCommand) -> int32_t {
        if (!present) return OPOS_E_ILLEGAL;
        // Thermal printers take the line count as the command's argument in one packet. Dot
        // printers get the command repeated through SendRepeated.
        if (thermal) return SendCommand(station, feedCommand, type, lines);
        return SendRepeated(station, feedCommand, type, lines);
    };
    switch (command) {
        case 0:
        case 1:
            if (thermal) return OPOS_E_ILLEGAL;
            return SendCommand(0, command == 0 ? cmd::kDotMode88 : cmd::kDotMode90, type);
        case 2:
            return feed(d.recPresent, kStationReceipt, cmd::kFeedReceipt);
        case 3:
            return feed(d.jrnPresent, kStationJournal, cmd::kFeedJournal);
        case 4:
            return feed(d.jrnPresent && d.recPresent, kStationsJrnRec, cmd::kFeedRecJrn);
        case 5:
            if (!d.slpPresent) return OPOS_E_ILLEGAL;
            return SendCommand(kStationSlip, cmd::kStationFormat, type);
        case 6:
            if (!props_.common.concurrentJrnSlp || !d.slpPresent || !d.jrnPresent) return OPOS_E_ILLEGAL;
            return SendRepeated(kStationsJrnSlp, cmd::kPrintMode, type, lines);
        case 7: {
            if (!d.recPresent) return OPOS_E_ILLEGAL;
            // An argument that maps to no stamp falls back to the profile's default stamp. If
            // neither maps, the stamp byte is 0.
            std::optional<int32_t> stamp = MapImageNumber(d.model, v, ImageSet::kStamp, d.bitmapShift);
            if (!stamp) stamp = MapImageNumber(d.model, d.defaultStamp, ImageSet::kStamp, d.bitmapShift);
            // Dot printers cut without a stamp argument, so the mapping above only matters on
            // thermal printers.
            if (!thermal) return SendCommand(kStationReceipt, cmd::kCutStamp, type);
            return SendCommand(kStationReceipt, cmd::kCutStamp, type, static_cast<uint8_t>(stamp.value_or(0)));
        }
        case 8: {
            if (!thermal || !d.jrnPresent) return OPOS_E_ILLEGAL;
            // Sets or clears only the journal-invert bit and keeps the other print-mode bits, e.g.
            // flags 0x01 with invert 0x04 become 0x05.
            const uint8_t mode = v != 0 ? static_cast<uint8_t>(props_.printModeFlags | kModeJournalInvert)
                                        : static_cast<uint8_t>(props_.printModeFlags & ~kModeJournalInvert);
            const int32_t r = SendCommand(kStationJournal, cmd::kPrintMode, type, mode);
            // The mirrored flags and the journal's rotation (stations_[0]) change only after the
            // printer accepted the mode. This keeps the later text jobs consistent with the
            // printer.
            if (r == OPOS_SUCCESS) {
                props_.printModeFlags = mode;
                stations_[0].rotation = v != 0 ? kRotate180 : kRotateNormal;
            }
            return r;
        }
        case 9:
        case 10: {
            const bool present = command == 9 ? d.recPresent : d.jrnPresent;
            if (thermal || !present) return OPOS_E_ILLEGAL;
            return SendRepeated(command == 9 ? kStationReceipt : kStationJournal,
                                command == 9 ? cmd::kDotFeedB9 : cmd::kDotFeedBA, type, v < 2 ? 1 : 2);
        }
        case 11: {
            if (!thermal || d.model.variant != kVariantThermal) return OPOS_E_ILLEGAL;
            const uint8_t mode = v != 0 ? static_cast<uint8_t>(props_.printModeFlags | kModeAltAnkFont)
                                        : static_cast<uint8_t>(props_.printModeFlags & ~kModeAltAnkFont);
            // Sent synchronously even in async mode, so the flags and altAnkFont are updated only
            // once the answer has come back.
            const int32_t r = SendCommand(kStationReceipt, cmd::kPrintMode, rtype::kSync, mode);
            if (r == OPOS_SUCCESS) {
                props_.printModeFlags = mode;
                props_.device.altAnkFont = v != 0;
            }
            return r;
        }
        case kDirectIOCharacters:
            return DownloadCharacters(v, text);
        case kDirectIOCodeMapping:
            return CodeMappings(v, text);
        case 15: {
            // The sensor byte goes back through pData, so there must be one.
            if (data == nullptr) return OPOS_E_ILLEGAL;
            // Saved answers are cleared first, so the answer read back is this poll's and not an
            // older one.
            comm_->ClearSavedAnswers();
            const int32_t r = SendCommand(0, cmd::kSlipPoll, rtype::kSync);
            if (r == OPOS_SUCCESS) *data = comm_->LastNormalAnswer().b1;
            return r;
        }
        case 16:
            // Only 0 (open) and 1 (close) are accepted, on dot printers with a slip station.
            if (thermal || !d.slpPresent || (v != 0 && v != 1)) return OPOS_E_ILLEGAL;
            return SendCommand(kStationSlip, v == 0 ? cmd::kSlipOpen : cmd::kSlipClose, rtype::kSync);
        case 17: {
            if (v != 0 && v != 1) return OPOS_E_ILLEGAL;
            if (text == nullptr) return OPOS_E_ILLEGAL;
            // Argument 0 succeeds without touching the font name; 1 sets it from the text.
            if (v == 0) return OPOS_SUCCESS;
            const std::optional<std::string> name = Convert(platform::AnsiFromBstr(*text));
            if (name && name->size() > kMaxFontName) return OPOS_E_ILLEGAL;
            // A name that fails conversion clears the font name rather than failing the command.
            props_.device.fontName = name.value_or(std::string());
            return OPOS_SUCCESS;
        }
        case kDirectIORecoverPort:
            return comm_->RecoverPort(RecoverySettings());
        case kDirectIOResetPrinter: {
            const int32_t r = comm_->ResetPrinter(0);
            // No hardware, a timeout or a busy line after the reset still report success with the
            // extended code cleared.
            if (r == OPOS_E_NOHARDWARE || r == OPOS_E_TIMEOUT || r == OPOS_E_BUSY) {
                resultCodeExtended_ = 0;
                return OPOS_SUCCESS;
            }
            return r;
        }
        default:
            return OPOS_E_ILLEGAL;
    }
}

std::optional<std::string> CPOSPrinter::TextArgument(BSTR* text) const {
    if (text == nullptr || *text == nullptr) return std::nullopt;
    std::string given = platform::AnsiFromBstr(*text);
    // Text longer than kMaxTextArgument is cut, not refused. A result that is empty or begins with
    // a NUL counts as no argument.
    if (given.size() > kMaxTextArgument) given.resize(kMaxTextArgument);
    if (given.empty() || given[0] == '\0') return std::nullopt;
    return given;
}

void CPOSPrinter::LogFileFailure(int32_t result, const std::string& name, bool opened) {
    if (result == OPOS_E_NOEXIST) {
        LogPrinterEvent(OPOS_E_NOEXIST, 0, std::nullopt, std::nullopt, name.c_str());
    } else if (result == kExtBadFileFormat) {
        LogPrinterEvent(OPOS_E_EXTENDED, kExtBadFileFormat, std::nullopt, std::nullopt, name.c_str());
    } else {
        // The step word depends on whether the file was opened: a failure after opening names the
        // read, otherwise the open. Each has English and Japanese text.
        const std::string step = opened ? ras::LocalizedText(" read ", u8"の読み込み")
                                        : ras::LocalizedText(" open ", u8"のオープン");
        LogPrinterEvent(OPOS_E_FAILURE, 0, std::nullopt, std::nullopt, (name + step).c_str());
    }
}

int32_t CPOSPrinter::DownloadCharacters(long v, BSTR* text) {
    const PrinterModel model = props_.device.model;
    // Argument 0 loads a character file; 1 to 3 clear downloaded characters. Asian thermal
    // printers accept only 0 and 1, and Brel and Asian dot printers refuse them all.
    if (v < 0 || v > 3 || model.variant == kVariantBrelDot || model.variant == kVariantAsianDot ||
        (model.variant == kVariantAsianThermal && v > 1)) {
        return OPOS_E_ILLEGAL;
    }
    // printInProgress_ stays set until the function returns, so the slip poller sees a print in
    // progress during the file read and the submission.
    const ScopedFlag inProgress(printInProgress_);
    PacketList list;
    if (v == 0) {
        const std::optional<std::string> given = TextArgument(text);
        if (!given) return OPOS_E_ILLEGAL;
        const std::optional<std::string> name = Convert(*given);
        if (!name) return OPOS_E_FAILURE;
        PrinterFile file = ReadPrinterFile(*name, kMaxCharacterFileLength);
        if (file.result != OPOS_SUCCESS) {
            // file.readError tells LogFileFailure whether the failure came after the file was
            // opened.
            LogFileFailure(file.result, *name, file.readError);
            return file.result;
        }
        const CharacterFile loaded = LoadCharacterFile(model, file.length, std::move(file.bytes));
        if (loaded.result != OPOS_SUCCESS) {
            LogFileFailure(loaded.result, *name, true);
            return loaded.result;
        }
        BuildCharacterPackets(loaded, model, list);
    } else {
        const int32_t r = BuildCharacterClear(model, static_cast<int32_t>(v), list);
        if (r != OPOS_SUCCESS) return r;
    }
    // The download job targets station 0 with no closing line feed and no merging.
    currentStation_ = 0;
    return SubmitJob(0, std::move(list), false, false);
}

int32_t CPOSPrinter::CodeMappings(long v, BSTR* text) {
    if (v == 0) {
        // Argument 0 clears the mappings without any text; 1 parses the text itself as mappings; 2
        // reads them from the named file.
        codeMappings_.Clear();
        return OPOS_SUCCESS;
    }
    if (v != 1 && v != 2) return OPOS_E_ILLEGAL;
    const std::optional<std::string> given = TextArgument(text);
    const std::optional<std::string> converted = given ? Convert(*given) : std::nullopt;
    if (!converted || converted->empty()) return OPOS_E_ILLEGAL;
    if (v == 1) {
        codeMappings_.ParseCodeMappings(*converted);
        return OPOS_SUCCESS;
    }
    const PrinterFile file = ReadPrinterFile(*converted, kMaxCodeMappingFile);
    if (file.result != OPOS_SUCCESS) {
        LogFileFailure(file.result, *converted, file.readError);
        return file.result;
    }
    codeMappings_.ParseCodeMappingFile(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()),
        ::GetACP() == ras::kJapaneseCodePage);
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// The printer's maintenance counters

bool CPOSPrinter::KeepsCounters() const {
    // Only the plain thermal variant keeps the maintenance counters mirrored in the statistics
    // block.
    return props_.device.model.IsThermal() && props_.device.model.variant == kVariantThermal;
}

// Runs on the communication thread. Each answer replaces the previous one under the mutex, and
// ReadPrinterCounters takes it from there.
void CPOSPrinter::OnCounterData(uint8_t detail, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(counterAnswerMutex_);
    counterAnswer_ = ParseCounterAnswer(detail, bytes, props_.device.jrnPresent);
}

PrinterCounterValues CPOSPrinter::CountersInBlock() {
    PrinterCounterValues values{};
    for (size_t i = 0; i < kPrinterCounters; ++i) values[i] = Ras().GetCounter(kFirstPrinterCounter + static_cast<long>(i));
    // Without a journal the journal counter always reads 0, whatever the block holds.
    if (!props_.device.jrnPresent) values[kJournalCounter] = 0;
    return values;
}

int32_t CPOSPrinter::ReadPrinterCounters() {
    if (!GetClaimed() || !comm_) return OPOS_E_NOTCLAIMED;
    {
        std::lock_guard<std::mutex> lock(counterAnswerMutex_);
        // The previous answer is dropped before the read, so a stale one cannot be taken for this
        // read's answer.
        counterAnswer_.reset();
    }
    const int32_t r = SendCommand(0, cmd::kCounters, rtype::kSync, kCounterRead);
    if (r != OPOS_SUCCESS) return r;
    // The answer's bytes are handed over in the same pass of the communication thread that completed
    // the read: once a whole pass has run they are here, or they never came.
    comm_->WaitForPass(static_cast<DWORD>(props_.device.commandTimeout));
    std::optional<PrinterCounterValues> values;
    {
        std::lock_guard<std::mutex> lock(counterAnswerMutex_);
        values = counterAnswer_;
    }
    // No answer after a full pass counts as a timeout, and the block is left unchanged.
    if (!values) return OPOS_E_TIMEOUT;
    for (size_t i = 0; i < kPrinterCounters; ++i) {
        Ras().SetCounter(kFirstPrinterCounter + static_cast<long>(i), static_cast<long>((*values)[i]));
    }
    return OPOS_SUCCESS;
}

int32_t CPOSPrinter::SyncCountersAtEnable(int32_t r) {
    // Passes r through unchanged unless this is a successful enable on a printer that keeps
    // counters, the statistics are open and the counters have not yet been synchronised.
    if (r != OPOS_SUCCESS || counters_.synchronised || !KeepsCounters() || !Ras().IsOpened()) return r;
    // Counting stays suspended during the read, so the read's own request is not counted.
    countingSuspended_ = true;
    const int32_t read = ReadPrinterCounters();
    countingSuspended_ = false;
    if (read == OPOS_SUCCESS) {
        counters_.synchronised = counters_.valid = true;
        counters_.base = CountersInBlock();
        // After the first successful read, counters changed before the sync are written back to
        // the printer.
        return WriteBackCounters(OPOS_SUCCESS);
    }
    // Transient failures leave synchronised false, so the read is tried again at the next enable.
    if (read == OPOS_E_NOTCLAIMED || read == OPOS_E_NOHARDWARE || read == OPOS_E_TIMEOUT || read == OPOS_E_BUSY ||
        (read == OPOS_E_FAILURE && resultCodeExtended_ == kExtCancelled)) {
        return read;  // asked again at the next enable
    }
    // The printer keeps no counters: they read 0 and nothing is written.
    counters_.synchronised = true;
    counters_.valid = false;
    // The writable-counter bits are cleared from the user word, so nothing is ever written to a
    // printer without counters.
    Ras().SetUserWord(Ras().GetUserWord() & ~static_cast<long>(WritableCounterBits(true)));
    resultCodeExtended_ = 0;
    for (size_t i = 0; i < kPrinterCounters; ++i) Ras().SetCounter(kFirstPrinterCounter + static_cast<long>(i), 0);
    return OPOS_SUCCESS;
}

int32_t CPOSPrinter::WriteBackCounters(int32_t r) {
    if (!GetClaimed() || !counters_.valid || !KeepsCounters()) return r;
    // The user word's bits mark the counters changed through the statistics.
    const uint32_t changed = static_cast<uint32_t>(Ras().GetUserWord()) & WritableCounterBits(true);
    if (changed == 0) return r;
    const PrinterCounterValues current = CountersInBlock();
    WritableCounterValues values{};
    for (size_t i = 0; i < kWritableCounters; ++i) {
        // Changed counters take the value last written; the others take the block's current value.
        // For example, changed = 0b10 writes counter 1 from written and the rest from the block.
        values[i] = (changed & (1u << i)) ? counters_.written[i] : current[i];
    }
    const int32_t w = WriteCounters(values);
    // A failure that was already in r wins over the write's result.
    return r != OPOS_SUCCESS ? r : w;
}

int32_t CPOSPrinter::WriteCounters(const WritableCounterValues& values) {
    // The plan may hold a write packet, a clear argument, or both. They are sent in that order,
    // and the second is skipped if the first fails.
    const CounterWrite plan = PlanCounterWrite(values, props_.device.jrnPresent);
    if (!plan.writePacket.empty()) {
        if (!outputS_.try_lock()) return OPOS_E_BUSY;
        std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
        // The power gate is checked while output lock S is held, so no other synchronous job can
        // start in between.
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        Request request;
        request.packet = plan.writePacket;
        request.type = rtype::kSync;
        SetState(kStateBusy);
        const int32_t w = Outcome(comm_->RunSync({request}));
        if (w != OPOS_SUCCESS) return w;
    }
    if (plan.clearArgument) {
        const int32_t c = SendCommand(0, cmd::kCounters, rtype::kSync, *plan.clearArgument);
        if (c != OPOS_SUCCESS) return c;
    }
    // The changed bits are cleared only after every step succeeded; after a failure they stay set
    // for a later write-back.
    Ras().SetUserWord(Ras().GetUserWord() & ~static_cast<long>(WritableCounterBits(true)));
    return OPOS_SUCCESS;
}

void CPOSPrinter::LoadCounterBase() {
    // A read that succeeds leaves the printer's values in the block; otherwise the block's stand.
    ReadPrinterCounters();
    counters_.base = CountersInBlock();
}

void CPOSPrinter::BeforeStatisticsCommand(long command, long data) {
    if (!KeepsCounters() || !GetClaimed()) return;
    if (command == ras::kReportCounters) {
        ReadPrinterCounters();
    } else if (command == ras::kUpdateCounters) {
        LoadCounterBase();
        // Resetting every counter changes every counter the printer keeps.
        if (data == 0) Ras().SetUserWord(Ras().GetUserWord() | static_cast<long>(WritableCounterBits(props_.device.jrnPresent)));
    }
}

long CPOSPrinter::AfterStatisticsCommand(long command, long result) {
    // Only a successful counter update on a printer that keeps counters goes on to the printer.
    if (command != ras::kUpdateCounters || result != OPOS_SUCCESS || !KeepsCounters()) return result;
    return ProcessCounterUpdate(result);
}

int32_t CPOSPrinter::ProcessCounterUpdate(int32_t result) {
    PrinterCounterValues values = CountersInBlock();
    for (size_t i = 0; i < kPrinterCounters; ++i) {
        // Values above kCounterMax are capped in the block before they are compared or written.
        if (values[i] > kCounterMax) values[i] = kCounterMax;
        Ras().SetCounter(kFirstPrinterCounter + static_cast<long>(i), static_cast<long>(values[i]));
    }
    const bool journal = props_.device.jrnPresent;
    WritableCounterValues current{}, base{};
    for (size_t i = 0; i < kWritableCounters; ++i) {
        current[i] = values[i];
        base[i] = counters_.base[i];
    }
    // The changed bits are recomputed against the base loaded before the update, replacing the
    // writable bits in the user word.
    const uint32_t bits = ChangedCounterBits(static_cast<uint32_t>(Ras().GetUserWord()), current, base, journal);
    Ras().SetUserWord((Ras().GetUserWord() & ~static_cast<long>(WritableCounterBits(true))) | static_cast<long>(bits));
    counters_.written = current;
    // The power-on time is the printer's own.
    if (!(counters_.synchronised && !counters_.valid)) {
        Ras().SetCounter(kFirstPrinterCounter + static_cast<long>(kPrinterCounters - 1),
                         static_cast<long>(counters_.base[kPrinterCounters - 1]));
    }
    // The write goes to the printer only when something changed, the device is claimed, the
    // counters were read and the line is up; otherwise the update's result stands.
    if (bits != 0 && GetClaimed() && counters_.valid && comm_) return WriteCounters(current);
    return result;
}

}  // namespace printer
