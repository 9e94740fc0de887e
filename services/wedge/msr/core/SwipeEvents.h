// A swipe's way through the event queue: the record it becomes, how the queue counts it, and what
// the application sees when it is delivered, by ErrorReportingType (card or track level) and the
// version behaviour.
//
//   swipe                          card level (0)                   track level (1)
//   every wanted track good        data event                       data event
//   some good, some bad            data event, good tracks only     error 114, good tracks readable
//   every wanted track bad         error 111, extended 0            error 114, codes per track
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventRecord.h"
#include "services/wedge/msr/core/CardFields.h"
#include "services/wedge/msr/core/MsrProfile.h"
#include "services/wedge/msr/core/SwipeParser.h"
#include "services/wedge/msr/core/TrackText.h"

namespace msr {

constexpr int32_t kErrorCardLevel = 0;
constexpr int32_t kErrorTrackLevel = 1;

// Kind 1 (data) or 3 (error); value is the status, the length of each good track by slot.
class CMSRDataRecord : public CDataEventRecord {
  public:
    std::array<std::string, 3> tracks;  // the good tracks' raw bytes, by slot
    int32_t resultCode = OPOS_E_EXTENDED;
    int32_t resultCodeExtended = 0;
    int32_t errorLocus = 2;      // input
    int32_t errorResponse = 12;  // clear
    // An error record that DataCount counts as well: below 1003, one with good tracks.
    bool countedAsData = false;
};

// The record of a swipe with wanted tracks: an error record when a track failed.
std::unique_ptr<CMSRDataRecord> MakeSwipeRecord(const ParsedSwipe& swipe);

// Whether DataCount counts the record: a data record, or an error record that keeps good tracks
// below 1003 (it carries data for the application then).
bool CountsAsData(const CMSRDataRecord& record, int32_t versionBehavior);

// Before the record is queued: at card level an error record with a good track becomes a data
// record. Answers whether the record counts in DataCount (a data record, or an error record that
// keeps its good tracks below 1003), which is also what AutoDisable acts on.
bool PrepareForQueue(CMSRDataRecord& record, int32_t errorReportingType, int32_t versionBehavior);

// What delivery fills in before the event goes out.
struct SwipeView {
    TrackTexts texts;     // Track1Data to Track3Data, and the status from their lengths
    bool parsed = false;  // ParseDecodeData: the fields below replace the decoded properties
    CardFields fields;
};

// A data record: the texts of the tracks still wanted; nullopt when none is left (TracksToRead
// changed after the swipe), and the record is dropped without an event. `rules`: how the reader's
// family reads the card fields.
std::optional<SwipeView> ViewForData(const CMSRDataRecord& record, int32_t tracksToRead,
                                     const DecodeSwitches& decode, const ReaderSettings& reader,
                                     const FieldScanRules& rules = kKeyboardFieldScan);

struct ErrorView {
    int32_t resultCode = 0;
    int32_t resultCodeExtended = 0;
    // Track level: the good tracks, readable while the application handles the error.
    std::optional<SwipeView> view;
};

// An error record, at the ErrorReportingType of the moment it is delivered.
ErrorView ViewForError(const CMSRDataRecord& record, int32_t errorReportingType, int32_t tracksToRead,
                       const DecodeSwitches& decode, const ReaderSettings& reader,
                       const FieldScanRules& rules = kKeyboardFieldScan);

}  // namespace msr
