/*
 * Turns a parsed swipe into a queue record and, at delivery, into what the application reads. The
 * texts are rebuilt from the record's raw slots and length status, using the TracksToRead and
 * switches current at delivery. MakeView serves both delivery paths.
 */
#include "services/wedge/msr/core/SwipeEvents.h"

#include "framework/core/ResultCodes.h"

namespace msr {
namespace {

// Fields are parsed only when some slot yields text. Slots 1 and 2 feed the parser, which gets
// kDecodeText as its mode from 1003 on and 0 below.
SwipeView MakeView(const CMSRDataRecord& record, int32_t tracksToRead, const DecodeSwitches& decode,
                   const ReaderSettings& reader, const FieldScanRules& rules) {
    SwipeView view;
    view.texts = StoreTrackData(record.tracks, record.value, tracksToRead, decode.decodeData, reader);
    if (view.texts.status != 0 && decode.parseDecodeData) {
        view.parsed = true;
        view.fields = ParseTrackData(view.texts.data[0], view.texts.data[1], view.texts.status,
                                     reader.typeCode, reader.StripsSentinels() ? kDecodeText : 0, rules);
    }
    return view;
}

}  // namespace

std::unique_ptr<CMSRDataRecord> MakeSwipeRecord(const ParsedSwipe& swipe) {
    auto record = std::make_unique<CMSRDataRecord>();
    record->kind = swipe.Failed() ? kEventError : kEventData;
    record->value = swipe.status;
    record->tracks = swipe.tracks;
    record->resultCodeExtended = swipe.resultCodeExtended;
    return record;
}

bool PrepareForQueue(CMSRDataRecord& record, int32_t errorReportingType, int32_t versionBehavior) {
    if (record.kind == kEventError && record.value != 0 && errorReportingType == kErrorCardLevel) {
        record.kind = kEventData;
    }
    // Set only for records that stay errors yet still count. At track level a record with value
    // 0x28 gives true at 1002 and false at 1003.
    record.countedAsData = record.kind == kEventError && CountsAsData(record, versionBehavior);
    return CountsAsData(record, versionBehavior);
}

bool CountsAsData(const CMSRDataRecord& record, int32_t versionBehavior) {
    if (record.kind == kEventData) return true;
    return record.kind == kEventError && record.value != 0 && versionBehavior < kVersion1003;
}

std::optional<SwipeView> ViewForData(const CMSRDataRecord& record, int32_t tracksToRead,
                                     const DecodeSwitches& decode, const ReaderSettings& reader,
                                     const FieldScanRules& rules) {
    SwipeView view = MakeView(record, tracksToRead, decode, reader, rules);
    // Status 0 means each slot that had data is now outside TracksToRead or decoded to no text.
    if (view.texts.status == 0) return std::nullopt;
    return view;
}

ErrorView ViewForError(const CMSRDataRecord& record, int32_t errorReportingType, int32_t tracksToRead,
                       const DecodeSwitches& decode, const ReaderSettings& reader,
                       const FieldScanRules& rules) {
    ErrorView error;
    if (errorReportingType == kErrorTrackLevel) {
        error.resultCode = record.resultCode;
        error.resultCodeExtended = record.resultCodeExtended;
        // Unlike ViewForData, the view is kept here even when it holds no text.
        error.view = MakeView(record, tracksToRead, decode, reader, rules);
    } else {
        // Only swipes without a good track are still error records at card level.
        error.resultCode = OPOS_E_FAILURE;
        error.resultCodeExtended = 0;
    }
    return error;
}

}  // namespace msr
