// CPOSPrinter: the print methods (text, rotation, transactions, bar codes, bitmaps) and the slip
// insertion and removal.
#include "services/printer/Printer.h"
#include "services/printer/PrinterInternal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/printer/PrinterFiles.h"
#include "services/printer/core/DotLineBuilder.h"
#include "services/printer/core/BmpImage.h"
#include "services/printer/core/RasterImage.h"
#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/TextValidator.h"

namespace printer {

using namespace internal;

// ---------------------------------------------------------------------------------------------
// Print methods

long CPOSPrinter::PrintNormal(long station, const std::string& data) {
    // Checks the station, and checks the paper only when not asynchronous, then converts the text;
    // empty input or a failed or empty conversion is illegal. Text for a station rotated left or
    // right is not printed here: it collects in s.rotated until RotatePrint back to normal or
    // TransactionPrint end builds the sideways block. Other text becomes packets that either join
    // the open transaction or go out as a job.
    return RunMethod(tags::kPrintNormal, "PrintNormal", station, data.size(), [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        const std::optional<std::string> text = Convert(data);
        if (data.empty() || !text || text->empty()) return OPOS_E_ILLEGAL;
        const ScopedFlag inProgress(printInProgress_);
        StationPrint& s = Of(station);
        if (s.rotation == kRotateRight90 || s.rotation == kRotateLeft90) {
            s.rotated += *text;
            // Text with no CR or LF gets a line feed, so each call's text ends on a line of its
            // own in the sideways block; text holding one is taken as it is.
            if (text->find_first_of("\r\n") == std::string::npos) s.rotated += "\n";
            // After each piece comes the escape sequence ESC|N, followed by ESC|0fT unless the
            // device's fontTypeSequence is set.
            s.rotated += props_.device.fontTypeSequence ? "\033|N" : "\033|N\033|0fT";
            return OPOS_SUCCESS;
        }
        // currentStation_ is set only on this path; rotated text returns before it.
        currentStation_ = station;
        PacketList list;
        r = BuildText(station, *text, list);
        if (r != OPOS_SUCCESS) return r;
        // Inside a transaction the packets are moved onto the end of s.transaction and nothing is
        // sent; TransactionPrint end submits them together.
        if (s.inTransaction) {
            s.transaction.insert(s.transaction.end(), std::make_move_iterator(list.begin()),
                                 std::make_move_iterator(list.end()));
            return OPOS_SUCCESS;
        }
        // Submitted as its own job; the third argument is true only when not asynchronous.
        return SubmitJob(station, std::move(list), !Async(), true);
    });
}

// Unlike PrintNormal, it always checks paper and ignores rotation and transactions. Its packets go
// out at once through SubmitSync, and it waits for the result in either mode.
long CPOSPrinter::PrintImmediate(long station, const std::string& data) {
    return RunMethod(tags::kPrintImmediate, "PrintImmediate", station, data.size(), [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        const std::optional<std::string> text = Convert(data);
        if (data.empty() || !text || text->empty()) return OPOS_E_ILLEGAL;
        // Only one immediate output runs at a time: a second caller gets OPOS_E_BUSY instead of
        // waiting, and the adopting lock_guard unlocks outputI_ on every return below.
        if (!outputI_.try_lock()) return OPOS_E_BUSY;
        std::lock_guard<std::mutex> held(outputI_, std::adopt_lock);
        const ScopedFlag inProgress(printInProgress_);
        currentStation_ = station;
        PacketList list;
        r = BuildText(station, *text, list);
        if (r != OPOS_SUCCESS) return r;
        const uint8_t command = PrintCommandOf(station);
        // Thermal models get a trailing line feed and have their lines merged with the station's
        // print command; other models send the packets as built.
        if (props_.device.model.IsThermal()) {
            AddTrailingLineFeed(list, command);
            MergeLines(list, command);
        }
        AddFillerIfEmpty(list, props_.device.model);
        SetState(kStateBusy);
        // Ahead of the output already queued, in its own order.
        const SyncJob job = comm_->SubmitSync(JobRequests(std::move(list), Target(station, 0, rtype::kImmediate)), 0);
        const std::optional<JobResult> result = job.Wait();
        // When Wait yields no result, a failure result carrying this job's id, the immediate type
        // and the station is built instead, so Outcome always gets one.
        return Outcome(result ? *result : JobResult{job.Id(), rtype::kImmediate, OPOS_E_FAILURE, 0, station, 2});
    });
}

// Prints on two stations at once; thermal models refuse it. It fails with OPOS_E_FAILURE when the
// communication thread reports the printer initialised, and sets kExtReinitialised as the extended
// code if resultExpand is set. Paper is checked only when not asynchronous, and the job ignores
// rotation and transactions.
long CPOSPrinter::PrintTwoNormal(long stations, const std::string& data1, const std::string& data2) {
    return RunMethod(tags::kPrintTwoNormal, "PrintTwoNormal", stations, data1.size(), [&]() -> int32_t {
        if (props_.device.model.IsThermal()) return OPOS_E_ILLEGAL;
        int32_t r = Checked(CheckTwoStations(props_, stations));
        if (r == OPOS_SUCCESS && comm_->PrinterInitialised()) {
            if (props_.device.resultExpand) resultCodeExtended_ = kExtReinitialised;
            r = OPOS_E_FAILURE;
        }
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(stations);
        if (r != OPOS_SUCCESS) return r;
        // Both texts must convert: a second text that cannot would print something else.
        const std::optional<std::string> text1 = Convert(data1);
        // An empty second text is kept as an empty string rather than converted, so only a
        // non-empty second text can fail conversion; the first must be non-empty.
        std::optional<std::string> text2 = data2.empty() ? std::optional<std::string>(std::string()) : Convert(data2);
        if (data1.empty() || !text1 || text1->empty() || !text2) return OPOS_E_ILLEGAL;
        // In DBCS mode a non-empty second text must match the first and is then cleared, so only
        // text1 reaches the builder.
        if (props_.dbcsMode && !text2->empty()) {
            // One text prints on both stations: the two must be the same.
            if (*text2 != *text1) return OPOS_E_ILLEGAL;
            text2->clear();
        }
        const ScopedFlag inProgress(printInProgress_);
        currentStation_ = stations;
        // The journal always takes text1. The second station is the slip when the stations,
        // without the together bit, equal journal-plus-slip, and the receipt otherwise;
        // kStationsJrnSlp | kStationsTogether gives the slip.
        const int32_t other = (stations & ~kStationsTogether) == kStationsJrnSlp ? kStationSlip : kStationReceipt;
        TextJob job = BuildTwoStationJob(stations, TextSettings(kStationJournal), TextSettings(other),
                                         reinterpret_cast<const uint8_t*>(text1->data()), text1->size(),
                                         reinterpret_cast<const uint8_t*>(text2->data()), text2->size(), Rasterizer());
        if (job.result != OPOS_SUCCESS) return job.result;
        // Submitted with the third and fourth arguments false whatever the mode, and never held in
        // a transaction.
        return SubmitJob(stations, std::move(job.packets), false, false);
    });
}

// Receipt only. With a cutter, one cut command is appended to the open transaction or sent at
// once. Without one, the receipt is fed linesToPaperCut lines instead, clamped to 0..255, so 300
// lines feed as 255.
long CPOSPrinter::CutPaper(long percentage) {
    return RunMethod(tags::kCutPaper, "CutPaper", percentage, 0, [&]() -> int32_t {
        int32_t r = CheckPrintStation(kStationReceipt);
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(kStationReceipt);
        if (r != OPOS_SUCCESS) return r;
        currentStation_ = kStationReceipt;
        StationPrint& s = Of(kStationReceipt);
        PacketList list;
        if (props_.rec.caps.papercut) {
            if (s.inTransaction) {
                AppendCommandPackets(s.transaction, cmd::kCut, std::nullopt, 1);
                return OPOS_SUCCESS;
            }
            // Sent on its own, synchronous or asynchronous by the mode, with the state set busy
            // first.
            SetState(kStateBusy);
            return SendCommand(kStationReceipt, cmd::kCut, Async() ? rtype::kAsync : rtype::kSync);
        }
        const int32_t lines = props_.rec.metrics.linesToPaperCut;
        // Thermal models take the count as the feed command's parameter in one call; other models
        // get the bare command with the count as AppendCommandPackets' last argument.
        if (props_.device.model.IsThermal()) {
            AppendCommandPackets(list, cmd::kFeedReceipt, static_cast<uint8_t>(std::clamp(lines, 0, 255)), 1);
        } else {
            AppendCommandPackets(list, cmd::kFeedReceipt, std::nullopt, std::clamp(lines, 0, 255));
        }
        if (s.inTransaction) {
            s.transaction.insert(s.transaction.end(), std::make_move_iterator(list.begin()),
                                 std::make_move_iterator(list.end()));
            return OPOS_SUCCESS;
        }
        return SubmitJob(kStationReceipt, std::move(list), false, false);
    });
}

// Rotation changes only by way of normal. From normal, 180 sets kModeJournalInvert in the shared
// printModeFlags and sends the print mode, while 90 left or right is only recorded so that
// PrintNormal collects the text. From a rotated state, any request other than normal succeeds and
// changes nothing; normal ends the rotation.
long CPOSPrinter::RotatePrint(long station, long rotation) {
    return RunMethod(tags::kRotatePrint, "RotatePrint", station, rotation, [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS) r = CheckRotation(props_, station, rotation);
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        currentStation_ = station;
        const char type = Async() ? rtype::kAsync : rtype::kSync;
        StationPrint& s = Of(station);
        // Sends the mode flags, or appends them to the open transaction so they take effect in
        // order with the collected output.
        const auto sendMode = [&]() {
            if (s.inTransaction) {
                AppendCommandPackets(s.transaction, cmd::kPrintMode, props_.printModeFlags, 1);
                return OPOS_SUCCESS;
            }
            return SendCommand(station, cmd::kPrintMode, type, props_.printModeFlags);
        };
        if (s.rotation == kRotateNormal) {
            if (rotation == kRotate180) {
                props_.printModeFlags |= kModeJournalInvert;
                r = sendMode();
            }
            // The new rotation is kept only if the mode command went out or was queued; a failed
            // send leaves the rotation normal.
            if (r == OPOS_SUCCESS) s.rotation = rotation;
            return r;
        }
        if (rotation != kRotateNormal) return OPOS_SUCCESS;
        if (s.rotation == kRotate180) {
            props_.printModeFlags &= static_cast<uint8_t>(~kModeJournalInvert);
            r = sendMode();
        } else {
            // Leaving 90 left or right, the collected text is built into sideways packets with a
            // trailing receipt line feed. These join the transaction, or else are merged (receipt
            // only), padded if empty and submitted.
            PacketList list;
            r = BuildSideways(station, list);
            if (r == OPOS_SUCCESS) {
                AddTrailingLineFeed(list, cmd::kPrintReceipt);
                if (s.inTransaction) {
                    s.transaction.insert(s.transaction.end(), std::make_move_iterator(list.begin()),
                                         std::make_move_iterator(list.end()));
                } else {
                    if (station == kStationReceipt) MergeLines(list, cmd::kPrintReceipt);
                    AddFillerIfEmpty(list, props_.device.model);
                    r = SubmitJob(station, std::move(list), false, false);
                }
            }
        }
        // Reset to normal whatever r is, so a failed build or send still ends the rotation.
        s.rotation = kRotateNormal;
        return r;
    });
}

// Requires capTransaction and a control of begin or end. Begin only opens collection for the
// station, and the print methods then append their packets to s.transaction. End adds any
// collected sideways text, closes the transaction and submits everything as one job; an end
// without a begin submits whatever s.transaction holds.
long CPOSPrinter::TransactionPrint(long station, long control) {
    return RunMethod(tags::kTransactionPrint, "TransactionPrint", station, control, [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS && (props_.capTransaction == 0 || (control != kTransactionBegin && control != kTransactionEnd))) {
            r = OPOS_E_ILLEGAL;
        }
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        StationPrint& s = Of(station);
        if (control == kTransactionBegin) {
            s.inTransaction = true;
            return OPOS_SUCCESS;
        }
        const ScopedFlag inProgress(printInProgress_);
        // Sideways text still waiting from a left or right rotation goes in last, followed by a
        // line feed with the station's print command.
        if (!s.rotated.empty()) {
            PacketList sideways;
            r = BuildSideways(station, sideways);
            if (r == OPOS_SUCCESS) {
                AddTrailingLineFeed(sideways, PrintCommandOf(station));
                s.transaction.insert(s.transaction.end(), std::make_move_iterator(sideways.begin()),
                                     std::make_move_iterator(sideways.end()));
            }
        }
        s.inTransaction = false;
        currentStation_ = station;
        PacketList list = std::move(s.transaction);
        // A moved-from vector is valid but unspecified, so clear leaves it empty for the next
        // transaction.
        s.transaction.clear();
        // The collected packets go as one job: one OutputID, one completion.
        return SubmitJob(station, std::move(list), !Async(), true, true);
    });
}

// Stores the text for the top or bottom logo. A logo holding either logo escape sequence (ESC|tL,
// ESC|bL) is refused, so a logo cannot print a logo. An unknown location is illegal too, checked
// only after the conversion.
long CPOSPrinter::SetLogo(long location, const std::string& data) {
    return RunMethod(tags::kSetLogo, "SetLogo", location, data.size(), [&]() -> int32_t {
        const std::optional<std::string> text = Convert(data);
        if (!text || text->find("\033|tL") != std::string::npos || text->find("\033|bL") != std::string::npos) {
            return OPOS_E_ILLEGAL;
        }
        if (location == kLogoTop) {
            topLogo_ = *text;
        } else if (location == kLogoBottom) {
            bottomLogo_ = *text;
        } else {
            return OPOS_E_ILLEGAL;
        }
        return OPOS_SUCCESS;
    });
}

// Checks only that the station exists, not its state or paper, and returns ValidateText's verdict
// on the converted text without printing.
long CPOSPrinter::ValidateData(long station, const std::string& data) {
    return RunMethod(tags::kValidateData, "ValidateData", station, data.size(), [&]() -> int32_t {
        if (CheckStationPresent(props_, station) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
        const std::optional<std::string> text = Convert(data);
        if (data.empty() || !text || text->empty()) return OPOS_E_ILLEGAL;
        return 
            ValidateText(TextSettings(station), reinterpret_cast<const uint8_t*>(text->data()), text->size());
    });
}

long CPOSPrinter::PrintBarCode(long station, const std::string& data, long symbology, long height, long width,
                               long alignment, long textPosition) {
    // The logged values pack two arguments each: symbology in the high 16 bits and station in the
    // low 16, and width and height likewise; symbology 104 on station 2 logs 6815746.
    return RunMethod(tags::kPrintBarCode, "PrintBarCode", (symbology << 16) | (station & 0xFFFF),
                     (width << 16) | (height & 0xFFFF), [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS && !StateOf(station).caps.barCode) r = OPOS_E_ILLEGAL;
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        const std::optional<std::string> text = Convert(data);
        // Only the receipt prints bar codes here, even where another station's caps allow them;
        // this check comes after the conversion.
        if (!text || station != kStationReceipt) return OPOS_E_ILLEGAL;
        const int32_t kind = props_.device.model.kind;
        BarCodeRequest request;
        request.symbology = symbology;
        request.data = *text;
        // Height converts as vertical units and width and alignment as horizontal units, to dots
        // under the map mode; a negative alignment is passed on unchanged, a non-negative one is
        // converted as a position.
        request.heightDots = UnitsToDots(props_.mapMode, kind, true, height);
        request.widthDots = UnitsToDots(props_.mapMode, kind, false, width);
        request.alignment = alignment < 0 ? alignment : UnitsToDots(props_.mapMode, kind, false, alignment);
        request.textPosition = textPosition;
        // The builder gets the receipt line width to place the code within.
        request.lineWidth = props_.rec.metrics.lineWidth;
        BarCodePacket built = BuildBarCodePacket(request);
        if (built.result != OPOS_SUCCESS) return built.result;
        currentStation_ = station;
        StationPrint& s = Of(station);
        // One packet holds the whole bar code, appended to the transaction or submitted alone.
        if (s.inTransaction) {
            s.transaction.push_back(std::move(built.packet));
            return OPOS_SUCCESS;
        }
        PacketList list;
        list.push_back(std::move(built.packet));
        return SubmitJob(station, std::move(list), false, false);
    });
}

// Loads and converts a bitmap file for PrintBitmap and SetBitmap. Any alignment below kBitmapRight
// is illegal. Width must be kBitmapAsIs or positive, and in dots it must fit the station line
// width. raster is assigned only on success, so a failure leaves it untouched.
int32_t CPOSPrinter::BitmapRaster(int32_t station, const std::string& fileName, long width, long alignment,
                                  RasterUse use, MonoBitmap& raster) {
    const int32_t kind = props_.device.model.kind;
    const int32_t lineWidth = StateOf(station).metrics.lineWidth;
    if (alignment < kBitmapRight) return OPOS_E_ILLEGAL;
    if (width == 0 || (width < 0 && width != kBitmapAsIs)) return OPOS_E_ILLEGAL;
    const int32_t dots = width == kBitmapAsIs ? kBitmapAsIs : UnitsToDots(props_.mapMode, kind, false, width);
    if (dots != kBitmapAsIs && lineWidth < dots) return OPOS_E_ILLEGAL;
    const std::optional<std::string> name = Convert(fileName);
    if (!name || name->empty()) return OPOS_E_NOEXIST;
    // The read is capped at kMaxBitmapFileBytes; a failed read is logged with its read error and
    // its code returned.
    PrinterFile file = ReadPrinterFile(*name, kMaxBitmapFileBytes);
    if (file.result != OPOS_SUCCESS) {
        LogFileFailure(file.result, *name, file.readError);
        return file.result;
    }
    // A length above the cap fails even when the read itself succeeded.
    if (file.length > kMaxBitmapFileBytes) return OPOS_E_FAILURE;
    RasterRequest request;
    request.model = props_.device.model;
    request.use = use;
    request.lineWidth = lineWidth;
    request.width = dots;
    request.alignment = alignment < 0 ? alignment : UnitsToDots(props_.mapMode, kind, false, alignment);
    RasterResult converted = ConvertBitmapFile(file.bytes.data(), file.bytes.size(), request);
    // An extended failure from the conversion is logged with the file name, and its code is kept
    // in resultCodeExtended_.
    if (converted.result == OPOS_E_EXTENDED) {
        LogPrinterEvent(OPOS_E_EXTENDED, converted.extended, std::nullopt, std::nullopt, name->c_str());
        resultCodeExtended_ = converted.extended;
    }
    if (converted.result == OPOS_SUCCESS) raster = std::move(converted.raster);
    return converted.result;
}

// Prints a bitmap file on a station whose caps allow bitmaps. The file is turned into six-dot
// column bands and appended as lines with the station's print command, into the open transaction
// or as its own job.
long CPOSPrinter::PrintBitmap(long station, const std::string& fileName, long width, long alignment) {
    return RunMethod(tags::kPrintBitmap, "PrintBitmap", (width << 16) | (station & 0xFFFF), alignment,
                     [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS && !StateOf(station).caps.bitmap) r = OPOS_E_ILLEGAL;
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        // Only the dot-impact models of the sister line print a bitmap file line by line.
        const int32_t variant = props_.device.model.variant;
        if (variant != kVariantBrelDot && variant != kVariantAsianDot) return OPOS_E_ILLEGAL;
        MonoBitmap raster;
        r = BitmapRaster(station, fileName, width, alignment, RasterUse::kPrint, raster);
        if (r != OPOS_SUCCESS) return r;
        PacketList list;
        AppendBitmapLines(MakeColumnBands(raster, BandMode::kSixDot), PrintCommandOf(station), list);
        currentStation_ = station;
        StationPrint& s = Of(station);
        if (s.inTransaction) {
            s.transaction.insert(s.transaction.end(), std::make_move_iterator(list.begin()),
                                 std::make_move_iterator(list.end()));
            return OPOS_SUCCESS;
        }
        return SubmitJob(station, std::move(list), false, false);
    });
}

// Stores a bitmap in the printer instead of printing it, so it bypasses transactions and the
// queue: the packets run synchronously through RunSync while outputS_ is held. It needs the idle
// state, and a caller that finds outputS_ taken gets OPOS_E_BUSY.
long CPOSPrinter::SetBitmap(long bitmapNumber, long station, const std::string& fileName, long width, long alignment) {
    return RunMethod(tags::kSetBitmap, "SetBitmap", (bitmapNumber << 16) | (station & 0xFFFF),
                     (alignment << 16) | (width & 0xFFFF), [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        // Storing a bitmap for the receipt does not print: an inserted slip does not stand in the way.
        if (r == OPOS_E_ILLEGAL && station == kStationReceipt && props_.device.recPresent && SlipInserted(props_)) {
            r = OPOS_SUCCESS;
        }
        // An extended check result becomes plain OPOS_E_ILLEGAL with the extended code cleared.
        if (r == OPOS_E_EXTENDED) {
            resultCodeExtended_ = 0;
            r = OPOS_E_ILLEGAL;
        }
        if (r == OPOS_SUCCESS && !StateOf(station).caps.bitmap) r = OPOS_E_ILLEGAL;
        if (r != OPOS_SUCCESS) return r;
        const PrinterModel model = props_.device.model;
        int32_t number = bitmapNumber;
        // Thermal models map the caller's number into their stored-bitmap numbers, shifted by
        // bitmapShift, and an unmappable number is illegal. Other models store only bitmap 1 for
        // the receipt.
        if (model.IsThermal()) {
            const std::optional<int32_t> mapped =
                MapImageNumber(model, bitmapNumber, ImageSet::kStoredBitmap, props_.device.bitmapShift);
            if (!mapped) return OPOS_E_ILLEGAL;
            number = *mapped;
        } else if (bitmapNumber != 1 || station != kStationReceipt) {
            return OPOS_E_ILLEGAL;
        }
        if (alignment < kBitmapRight) return OPOS_E_ILLEGAL;
        if (GetState() != kStateIdle) return OPOS_E_BUSY;
        MonoBitmap raster;
        r = BitmapRaster(station, fileName, width, alignment, RasterUse::kStore, raster);
        if (r != OPOS_SUCCESS) return r;
        PacketList list;
        r = AppendStoredBitmap(raster, model, number, list);
        if (r != OPOS_SUCCESS) return r;
        currentStation_ = station;
        // outputS_ is tried only after the file has been read and converted.
        if (!outputS_.try_lock()) return OPOS_E_BUSY;
        std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
        SetState(kStateBusy);
        return Outcome(comm_->RunSync(JobRequests(std::move(list), Target(station, 0, rtype::kSync))));
    });
}

// Decides busy for the slip methods. With the slip in currentStation_, only a pending error
// counts; otherwise the busy state or any queued job counts as well.
bool CPOSPrinter::SlipBusy() {
    const bool pending = comm_->ErrorPending();
    if (currentStation_ & kStationSlip) return pending;
    return pending || GetState() == kStateBusy || comm_->CountQueued() > 0;
}

// Loops every kSlipLookMs until done holds or the insertion timer has expired, reporting both as
// success so the caller decides from the sensors; a closed power gate returns its code at once.
// Without an expired timer it waits until done or the gate fails.
template <class Done>
int32_t CPOSPrinter::WaitForSlip(Done done) {
    for (;;) {
        if (done()) return OPOS_SUCCESS;
        if (insertionTimer_ && insertionTimer_->Expired()) return OPOS_SUCCESS;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        Clock().Sleep(kSlipLookMs);
    }
}

// Waits for a slip to be inserted. With the slip empty, it opens the slip and arms the timer with
// timeout, so -1 becomes 4294967295 ms. With a slip already in, nothing is sent or armed and the
// wait ends at once with success.
long CPOSPrinter::BeginInsertion(long timeout) {
    return RunMethod(tags::kBeginInsertion, "BeginInsertion", timeout, 0, [&]() -> int32_t {
        if (!props_.device.slpPresent || !insertionTimer_) return OPOS_E_ILLEGAL;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        if (SlipBusy()) return OPOS_E_BUSY;
        SetState(kStateIdle);
        {
            const ScopedFlag inProgress(printInProgress_);
            // Any timing left from an earlier call is cancelled first.
            insertionTimer_->Cancel();
            if (props_.slp.empty) {
                currentStation_ = kStationSlip;
                const int32_t r = SendCommand(kStationSlip, cmd::kSlipOpen, rtype::kSync);
                if (r != OPOS_SUCCESS) return r;
                insertionTimer_->Arm(static_cast<uint32_t>(timeout));
            }
            insertionMode_ = true;
            removalMode_ = false;
        }
        // Wakes the poller, which sleeps while disabled, before the wait starts.
        if (slipPoller_) slipPoller_->Wake();
        const int32_t waited = WaitForSlip([&] { return !props_.slp.empty; });
        insertionTimer_->Cancel();
        // The extended code is cleared on every path out of the wait.
        resultCodeExtended_ = 0;
        // A wait that ended on the power gate is a power loss, not a time-out.
        if (waited != OPOS_SUCCESS) return waited;
        // After an expiry the sensors decide: a slip still empty gives OPOS_E_TIMEOUT.
        return props_.slp.empty ? OPOS_E_TIMEOUT : OPOS_SUCCESS;
    });
}

// Closes the slip after BeginInsertion; a pending error makes it busy. If the slip is still empty,
// the close's own result is replaced by OPOS_E_EXTENDED with kExtCoverOpen or kExtSlipEmpty, and
// only the latter is logged. insertionMode_ is cleared whatever the outcome.
long CPOSPrinter::EndInsertion() {
    return RunMethod(tags::kEndInsertion, "EndInsertion", 0, 0, [&]() -> int32_t {
        if (!props_.device.slpPresent || !insertionMode_) return OPOS_E_ILLEGAL;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        if (comm_->ErrorPending()) return OPOS_E_BUSY;
        const ScopedFlag inProgress(printInProgress_);
        int32_t r = SendCommand(kStationSlip, cmd::kSlipClose, rtype::kSync);
        if (props_.slp.empty) {
            resultCodeExtended_ = props_.coverOpen ? kExtCoverOpen : kExtSlipEmpty;
            if (!props_.coverOpen) LogPrinterEvent(OPOS_E_EXTENDED, kExtSlipEmpty, std::nullopt, std::nullopt);
            r = OPOS_E_EXTENDED;
        }
        insertionMode_ = false;
        return r;
    });
}

// Waits for the slip to be taken out. The two dot variants release it with one command. Other
// models feed kRemovalFeeds lines per synchronous job until the sensors show the slip empty or
// near its end, stopping with OPOS_E_TIMEOUT once timeout ms pass, or never for a negative
// timeout. The timer is then armed with the full timeout for the wait.
long CPOSPrinter::BeginRemoval(long timeout) {
    return RunMethod(tags::kBeginRemoval, "BeginRemoval", timeout, 0, [&]() -> int32_t {
        if (!props_.device.slpPresent || !insertionTimer_) return OPOS_E_ILLEGAL;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        if (SlipBusy()) return OPOS_E_BUSY;
        {
            const ScopedFlag inProgress(printInProgress_);
            insertionTimer_->Cancel();
            if (!props_.slp.empty) {
                currentStation_ = kStationSlip;
                int32_t r = OPOS_SUCCESS;
                const int32_t variant = props_.device.model.variant;
                if (variant == kVariantBrelDot || variant == kVariantAsianDot) {
                    r = SendCommand(kStationSlip, cmd::kSlipRelease, rtype::kSync);
                } else {
                    // Feeds the slip out, eight lines at a time.
                    const uint32_t start = Clock().TickCount();
                    while (r == OPOS_SUCCESS && !props_.slp.empty && !props_.slp.nearEnd) {
                        if (timeout >= 0 && platform::TicksElapsed(start, Clock().TickCount()) >= static_cast<uint32_t>(timeout)) {
                            r = OPOS_E_TIMEOUT;
                            break;
                        }
                        PacketList feeds;
                        AppendCommandPackets(feeds, cmd::kStationFormat, std::nullopt, kRemovalFeeds);
                        // outputS_ is tried on each pass; if it is taken, the whole method returns
                        // OPOS_E_BUSY with the removal modes unchanged.
                        if (!outputS_.try_lock()) return OPOS_E_BUSY;
                        std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
                        SetState(kStateBusy);
                        r = Outcome(comm_->RunSync(JobRequests(std::move(feeds), Target(kStationSlip, 0, rtype::kSync))));
                    }
                }
                if (r != OPOS_SUCCESS) return r;
                insertionTimer_->Arm(static_cast<uint32_t>(timeout));
            }
            insertionMode_ = false;
            removalMode_ = true;
        }
        if (slipPoller_) slipPoller_->Wake();
        const int32_t waited = WaitForSlip([&] { return props_.slp.empty; });
        insertionTimer_->Cancel();
        resultCodeExtended_ = 0;
        if (waited != OPOS_SUCCESS) return waited;
        // Success only once the slip is gone; a slip still in after expiry gives OPOS_E_TIMEOUT.
        return props_.slp.empty ? OPOS_SUCCESS : OPOS_E_TIMEOUT;
    });
}

// Ends removal mode even when the slip is still in; that case returns OPOS_E_EXTENDED with
// kExtSlipLeft and logs it.
long CPOSPrinter::EndRemoval() {
    return RunMethod(tags::kEndRemoval, "EndRemoval", 0, 0, [&]() -> int32_t {
        if (!props_.device.slpPresent || !removalMode_) return OPOS_E_ILLEGAL;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        removalMode_ = false;
        if (props_.slp.empty) return OPOS_SUCCESS;
        resultCodeExtended_ = kExtSlipLeft;
        LogPrinterEvent(OPOS_E_EXTENDED, kExtSlipLeft, std::nullopt, std::nullopt);
        return OPOS_E_EXTENDED;
    });
}

}  // namespace printer
