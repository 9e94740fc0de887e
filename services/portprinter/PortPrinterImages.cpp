// CPOSPrinter's pictures (PrintBitmap, SetBitmap, SetLogo and the pictures the printer keeps) and its
// collected output (TransactionPrint, RotatePrint and the flush that sends what was collected).
#include <array>
#include <utility>

#include "framework/registry/RegUty.h"
#include "services/portprinter/PortPrinter.h"
#include "services/portprinter/core/CollectedOutput.h"
#include "services/portprinter/core/SidewaysPage.h"
#include "services/printer/PrinterFiles.h"

namespace portprinter {

namespace {

// Loads BMP files into printer-ready pictures, prints them or stores them in one of two
// printer-held slots, keeps logos for text translation, and gathers output during a transaction or
// sideways printing to send it later. A picture goes from LoadPicture (read, parse, prepare)
// through PicturePosition to either bands queued by PrintBitmap or a definition sent by
// StoreBitmap. The slot records live in bitmapRecords_ under stateLock_, mirrored in
// storedBitmaps_ for translation and, on a PX620, in the registry. rotationState_ and
// transactionState_ decide whether output is collected, and FlushCollected sends the collected
// jobs.
constexpr MethodTags kPrintBitmap{"MPBm", "mPBm"};
constexpr MethodTags kSetBitmap{"MSBm", "mSBm"};
constexpr MethodTags kSetLogo{"MSLG", "mSLG"};
constexpr MethodTags kTransactionPrint{"MTPr", "mTPr"};
constexpr MethodTags kRotatePrint{"MRPr", "mRPr"};

constexpr long kReceiptStation = 2;
constexpr long kTransactionBegin = 11;
constexpr long kTransactionEnd = 12;
constexpr int32_t kRotationNormal = 1;
constexpr int32_t kRotationUpsideDown = 259;

// Where a PX620's stored pictures are remembered, under the device key's "Receipt" subkey.
constexpr const char* kBitmapValues[] = {"Bitmap_1", "Bitmap_2"};

// True for the two rotations printed as a sideways page; text printed in them is collected until
// RotatePrint leaves the rotation.
bool IsSideways(int32_t rotation) {
    return rotation == 257 || rotation == 258;
}

// -1 left, -2 centre, -3 right, or a position.
bool IsAlignment(long alignment) {
    // Any value from -3 up passes, so only -4 and below are refused here; whether a position fits
    // the line is left to PicturePosition.
    return alignment >= -3;
}

StoredBitmap ForTranslation(const BitmapRecord& record) {
    return StoredBitmap{record.Stored(), record.fullResolution, record.position};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pictures

long CPOSPrinter::CheckPictureStation(long station, bool overlookIllegal) {
    // With overlookIllegal (SetBitmap's case), an ILLEGAL answer for station 2 is passed over; any
    // other failure still returns. Either way the station must be 2 and the profile must allow
    // bitmaps.
    long r = CheckReceipt(station);
    if (r == OPOS_E_ILLEGAL && overlookIllegal && station == kReceiptStation) r = OPOS_SUCCESS;
    if (r != OPOS_SUCCESS) return r;
    return station == kReceiptStation && profile_.receipt.bitmap ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

// Builds the sizing request for CheckBitmapWidth and PrepareBitmap, taking the mapped width, line
// width and letter-quality flag under one lock so they agree.
BitmapTarget CPOSPrinter::PictureTarget(long width, bool storing) {
    BitmapTarget target;
    std::lock_guard<std::mutex> hold(stateLock_);
    target.width = width == kBitmapAsIs ? kBitmapAsIs : MapModeToDots(width, mapMode_);
    // Any negative width other than kBitmapAsIs becomes -1, whatever MapModeToDots returned,
    // leaving CheckBitmapWidth one value to judge.
    if (width < 0 && width != kBitmapAsIs) target.width = -1;
    target.lineWidth = lines_.lineWidth;
    target.fullResolution = lines_.letterQuality;
    target.storing = storing;
    return target;
}

// image is written only when every step succeeds. An empty name or missing file is NOEXIST, a file
// over kMaxBitmapFileBytes is FAILURE, any other read failure is EXTENDED with the bad-format
// code, and parse or prepare failures pass on their own codes.
long CPOSPrinter::LoadPicture(const std::string& fileName, const BitmapTarget& target, MonoBitmap& image) {
    if (fileName.empty()) return OPOS_E_NOEXIST;
    const printer::PrinterFile file = printer::ReadPrinterFile(fileName, printer::kMaxBitmapFileBytes);
    if (file.result == OPOS_E_NOEXIST) return OPOS_E_NOEXIST;
    if (file.length > printer::kMaxBitmapFileBytes) return OPOS_E_FAILURE;
    if (file.result != OPOS_SUCCESS) {
        resultCodeExtended_ = printer::kExtBitmapBadFormat;
        return OPOS_E_EXTENDED;
    }
    const printer::BmpRead read = ReadReceiptBitmap(file.bytes.data(), file.bytes.size());
    if (read.result != OPOS_SUCCESS) {
        resultCodeExtended_ = read.extended;
        return read.result;
    }
    PreparedBitmap prepared = PrepareBitmap(read.image, target);
    if (prepared.result != OPOS_SUCCESS) {
        resultCodeExtended_ = prepared.extended;
        return prepared.result;
    }
    image = std::move(prepared.image);
    return OPOS_SUCCESS;
}

// Negative alignments go through unmapped as codes; positions are mapped from map-mode units. At
// half resolution each column prints two dots wide, so a 180-column image takes 360 dots. An empty
// answer means the picture can't be placed, and callers return ILLEGAL.
std::optional<int32_t> CPOSPrinter::PicturePosition(long alignment, const MonoBitmap& image,
                                                    bool fullResolution) {
    std::lock_guard<std::mutex> hold(stateLock_);
    const int32_t at = alignment < 0 ? static_cast<int32_t>(alignment) : MapModeToDots(alignment, mapMode_);
    const int32_t printedWidth = fullResolution ? image.width : 2 * image.width;
    return AlignedPosition(at, lines_.lineWidth, printedWidth);
}

long CPOSPrinter::PrintBitmap(long station, const std::string& fileName, long width, long alignment) {
    CMethodTrace trace(MethodTrace(), kPrintBitmap, fileName, 2, Packed(width, station), alignment);
    resultCodeExtended_ = 0;
    const auto run = [&]() -> long {
        if (!CheckState("PrintBitmap")) return GetResultCode();
        if (const long r = CheckPictureStation(station, false); r != OPOS_SUCCESS) return r;
        // Readiness is checked at call time only for synchronous printing.
        if (!asyncMode_) {
            if (const long r = CheckReceiptReady(); r != OPOS_SUCCESS) return r;
        }
        if (!IsAlignment(alignment)) return OPOS_E_ILLEGAL;
        const BitmapTarget target = PictureTarget(width, false);
        if (const long r = CheckBitmapWidth(target); r != OPOS_SUCCESS) return r;
        MonoBitmap image;
        if (const long r = LoadPicture(fileName, target, image); r != OPOS_SUCCESS) return r;
        const std::optional<int32_t> position = PicturePosition(alignment, image, target.fullResolution);
        if (!position) return OPOS_E_ILLEGAL;
        int32_t spacing = 0;
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            spacing = lines_.lineSpacing;
        }
        // The bands are built with the current line spacing and the upside-down flag, so they
        // match the rotation in force; while a transaction is open they are collected instead of
        // sent.
        const Bytes bands = BitImageBands(image, target.fullResolution, *position,
                                          rotationState_ == kRotationUpsideDown, spacing);
        return QueueOrSend(kReceiptStation, bands, {}, asyncMode_ ? job::kAsynchronous : job::kSynchronous,
                           transactionState_ == kTransactionBegin);
    };
    return trace.Exit(SetResultCode(run(), "PrintBitmap"), GetResultCodeExtended());
}

long CPOSPrinter::SetBitmap(long bitmapNumber, long station, const std::string& fileName, long width,
                            long alignment) {
    CMethodTrace trace(MethodTrace(), kSetBitmap, fileName, 2, Packed(bitmapNumber, station),
                       Packed(alignment, width));
    resultCodeExtended_ = 0;
    const auto run = [&]() -> long {
        if (!CheckState("SetBitmap")) return GetResultCode();
        if (const long r = CheckPictureStation(station, true); r != OPOS_SUCCESS) return r;
        // Only slots 1 and 2 exist, and storing or deleting talks to the printer synchronously, so
        // a device that is not idle gets BUSY.
        if (bitmapNumber != 1 && bitmapNumber != 2) return OPOS_E_ILLEGAL;
        if (!IsAlignment(alignment)) return OPOS_E_ILLEGAL;
        if (GetState() != opos::kStateIdle) return OPOS_E_BUSY;
        const int32_t number = static_cast<int32_t>(bitmapNumber);
        if (fileName.empty()) return DeleteStoredBitmap(number, station);
        return StoreBitmap(number, station, fileName, width, alignment);
    };
    return trace.Exit(SetResultCode(run(), "SetBitmap"), GetResultCodeExtended());
}

long CPOSPrinter::DeleteStoredBitmap(int32_t number, long station) {
    const size_t index = static_cast<size_t>(number - 1);
    // Works on a copy so bitmapRecords_ changes only after the printer has answered.
    std::array<BitmapRecord, 2> left;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        left = bitmapRecords_;
    }
    left[index] = BitmapRecord{};
    // What the printer must be told: a PX620 deletes the picture; a PX520 keeps its pictures in one
    // definition, sent again when a picture after the deleted one is still stored.
    long r = OPOS_SUCCESS;
    if (profile_.px620) {
        r = SendToPort(kReceiptStation, job::kSynchronous, DeleteGraphics(number, station == kReceiptStation),
                       true, false);
    } else if (number == 1 && left[1].Stored()) {
        r = SendToPort(kReceiptStation, job::kSynchronous, NvBitmapDefinition(left), true, false);
    }
    // The record and the registry follow what the printer did: a failed send leaves both as they were.
    if (r != OPOS_SUCCESS) return r;
    SetStoredBitmaps(left);
    if (profile_.px620) WriteStoredBitmap(number);
    return OPOS_SUCCESS;
}

long CPOSPrinter::StoreBitmap(int32_t number, long station, const std::string& fileName, long width,
                              long alignment) {
    const BitmapTarget target = PictureTarget(width, true);
    if (const long r = CheckBitmapWidth(target); r != OPOS_SUCCESS) return r;
    MonoBitmap image;
    if (const long r = LoadPicture(fileName, target, image); r != OPOS_SUCCESS) return r;
    const size_t index = static_cast<size_t>(number - 1);
    std::array<BitmapRecord, 2> records;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        records = bitmapRecords_;
    }
    const BitmapRecord& other = records[1 - index];
    // The two slots share kMaxStoredBytes; the other slot counts its data length when set,
    // otherwise its column bytes. If it holds 2000 bytes, the new picture may use at most
    // kMaxStoredBytes minus 2000.
    const int64_t otherBytes =
        other.dataLength != 0 ? other.dataLength : static_cast<int64_t>(other.columns.size());
    const int32_t size = StoredImageBytes(image.width, image.height);
    if (size + otherBytes > kMaxStoredBytes) {
        resultCodeExtended_ = printer::kExtBitmapTooBig;
        return OPOS_E_EXTENDED;
    }
    const std::optional<int32_t> position = PicturePosition(alignment, image, target.fullResolution);
    if (!position) return OPOS_E_ILLEGAL;

    BitmapRecord& record = records[index];
    // Reset first so nothing of the slot's earlier picture survives into the new record.
    record = BitmapRecord{};
    record.fullResolution = target.fullResolution;
    record.width = image.width;
    record.height = image.height;
    record.position = *position;
    if (profile_.px620) {
        record.dataLength = size;
    } else {
        record.columns = ColumnBytes(image);
    }
    // A PX520 gets a definition of both slots, built from records that already hold the new
    // picture; a PX620 gets only this picture.
    const Bytes command = profile_.px620 ? DefineGraphics(number, station == kReceiptStation, image)
                                         : NvBitmapDefinition(records);
    const long r = SendToPort(kReceiptStation, job::kSynchronous, command, true, false);
    // A picture the printer did not take is not stored.
    if (r != OPOS_SUCCESS) record = BitmapRecord{};
    // Records are saved after a failed send too, so the slot ends empty rather than holding its
    // earlier picture.
    SetStoredBitmaps(records);
    if (profile_.px620) WriteStoredBitmap(number);
    return r;
}

// Records and their translation copies change under one lock, so TranslationContextFor never sees
// them out of step.
void CPOSPrinter::SetStoredBitmaps(const std::array<BitmapRecord, 2>& records) {
    std::lock_guard<std::mutex> hold(stateLock_);
    bitmapRecords_ = records;
    for (size_t i = 0; i < records.size(); ++i) storedBitmaps_[i] = ForTranslation(records[i]);
}

void CPOSPrinter::ReadStoredBitmaps() {
    if (!profile_.px620) return;
    std::array<BitmapRecord, 2> records;
    CRegUty receipt;
    receipt.Open(HKEY_LOCAL_MACHINE, ReceiptProfileKey().c_str(), KEY_READ);
    for (size_t i = 0; i < records.size(); ++i) {
        // An absent registry value is parsed from empty text.
        records[i] = ParseBitmapRegistryText(receipt.GetString(kBitmapValues[i]).value_or(""));
    }
    SetStoredBitmaps(records);
}

void CPOSPrinter::WriteStoredBitmap(int32_t number) {
    std::string text;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        // The text is formatted under the lock and written after it; if the key can't be opened
        // for writing, nothing is written and no error is returned.
        text = BitmapRegistryText(bitmapRecords_[static_cast<size_t>(number - 1)]);
    }
    CRegUty receipt;
    if (receipt.Open(HKEY_LOCAL_MACHINE, ReceiptProfileKey().c_str(), KEY_READ | KEY_WRITE) != ERROR_SUCCESS)
        return;
    receipt.SetString(kBitmapValues[number - 1], text);
}

Bytes CPOSPrinter::StoredBitmapDefinitionLocked() const {
    // Reads bitmapRecords_ without taking stateLock_ itself; gives nothing on a PX620 or when
    // neither slot is stored.
    if (profile_.px620 || (!bitmapRecords_[0].Stored() && !bitmapRecords_[1].Stored())) return {};
    return NvBitmapDefinition(bitmapRecords_);
}

long CPOSPrinter::SetLogo(long location, const std::string& data) {
    CMethodTrace trace(MethodTrace(), kSetLogo, data, 1, location);
    const auto run = [&]() -> long {
        if (!CheckState("SetLogo")) return GetResultCode();
        // Data is converted before the location is checked, so bad data and a bad location both
        // give ILLEGAL.
        std::optional<Bytes> bytes = ConvertData(data);
        if (!bytes) return OPOS_E_ILLEGAL;
        if (location != 1 && location != 2) return OPOS_E_ILLEGAL;
        std::lock_guard<std::mutex> hold(stateLock_);
        // The bytes replace any earlier logo in that place and reach translation through
        // TranslationContextFor.
        logos_[static_cast<size_t>(location - 1)] = std::move(*bytes);
        return OPOS_SUCCESS;
    };
    return trace.Exit(SetResultCode(run(), "SetLogo"), GetResultCodeExtended());
}

// ---------------------------------------------------------------------------------------------
// Transactions and rotation

long CPOSPrinter::TransactionPrint(long station, long control) {
    CMethodTrace trace(MethodTrace(), kTransactionPrint, station, control);
    resultCodeExtended_ = 0;
    const auto run = [&]() -> long {
        if (!CheckState("TransactionPrint")) return GetResultCode();
        if (const long r = CheckReceipt(station); r != OPOS_SUCCESS) return r;
        if (control != kTransactionBegin && control != kTransactionEnd) return OPOS_E_ILLEGAL;
        if (!asyncMode_) {
            if (const long r = CheckReceiptReady(); r != OPOS_SUCCESS) return r;
        }
        // Beginning only marks the state; text, pictures, cuts, bar codes and the upside-down
        // switch sent afterwards see it and are collected.
        if (control == kTransactionBegin) {
            transactionState_ = kTransactionBegin;
            return OPOS_SUCCESS;
        }
        // The state becomes End before flushing, so FlushCollected is told no transaction is open.
        transactionState_ = kTransactionEnd;
        return FlushCollected(station);
    };
    return trace.Exit(SetResultCode(run(), "TransactionPrint"), GetResultCodeExtended());
}

long CPOSPrinter::RotatePrint(long station, long rotation) {
    CMethodTrace trace(MethodTrace(), kRotatePrint, station, rotation);
    resultCodeExtended_ = 0;
    const auto run = [&]() -> long {
        if (!CheckState("RotatePrint")) return GetResultCode();
        if (const long r = CheckReceipt(station); r != OPOS_SUCCESS) return r;
        const ReceiptCapabilities& caps = profile_.receipt;
        if (const long r = CheckRotation(static_cast<int32_t>(station), static_cast<int32_t>(rotation),
                                         RotationCaps{caps.right90, caps.left90, caps.rotate180});
            r != OPOS_SUCCESS) {
            return r;
        }
        if (!asyncMode_) {
            if (const long r = CheckReceiptReady(); r != OPOS_SUCCESS) return r;
        }
        const int32_t from = rotationState_;
        const auto to = static_cast<int32_t>(rotation);
        // Asking for the rotation already in force succeeds with nothing sent.
        if (to == from) return OPOS_SUCCESS;
        long r = OPOS_SUCCESS;
        // Leaving a sideways rotation flushes its page; leaving upside-down sends the switch off.
        // From upside-down to sideways only the off switch goes out; from sideways to upside-down
        // the page is flushed, then the switch turned on.
        if (IsSideways(from)) {
            r = FlushCollected(station);
        } else if (from == kRotationUpsideDown) {
            r = SendUpsideDownSwitch(false);
        }
        if (r == OPOS_SUCCESS && to == kRotationUpsideDown) r = SendUpsideDownSwitch(true);
        // rotationState_ moves only when every send succeeded, so a failure keeps the old
        // rotation.
        if (r == OPOS_SUCCESS) rotationState_ = to;
        return r;
    };
    return trace.Exit(SetResultCode(run(), "RotatePrint"), GetResultCodeExtended());
}

long CPOSPrinter::SendUpsideDownSwitch(bool on) {
    // Goes through the queue, so it is collected while a transaction is open.
    return QueueOrSend(kReceiptStation, UpsideDownSwitch(on), {},
                       asyncMode_ ? job::kAsynchronous : job::kSynchronous,
                       transactionState_ == kTransactionBegin);
}

long CPOSPrinter::FlushCollected(long station) {
    // Read once, so the page built and the sideways flag below use the same rotation.
    const int32_t rotation = rotationState_;
    FlushSteps steps;
    steps.normalState = [this] {
        std::lock_guard<std::mutex> hold(stateLock_);
        return NormalState(settings_);
    };
    steps.buildPage = [&](const Bytes& text) {
        SidewaysPageSetting setting;
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            setting =
                SidewaysPageSettingOf(ReceiptModelOf(profile_), lines_, settings_.characterSet, rotation);
        }
        return BuildSidewaysPage(text.data(), text.size(), setting);
    };
    // Each flushed job takes the next output id, advanced under the lock.
    steps.nextOutputId = [this] {
        std::lock_guard<std::mutex> hold(stateLock_);
        outputId_ = NextOutputId(outputId_);
        return outputId_;
    };
    steps.send = [&](const JobRecord& job) -> int32_t {
        // collect is false so flushed jobs go out instead of being collected again.
        currentOutputId_ = job.outputId;
        return QueueOrSend(static_cast<int32_t>(station), job.data, job.data2, job.flags, false);
    };
    return portprinter::FlushCollected(CollectedJobs{rotationJobs_, transactionJobs_, sendJobs_},
                                       IsSideways(rotation), transactionState_ == kTransactionBegin,
                                       asyncMode_, steps);
}

}  // namespace portprinter
