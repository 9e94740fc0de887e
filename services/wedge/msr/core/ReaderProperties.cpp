/*
 * Keeps one reader's settings and the application-set properties under one mutex. Each delivered
 * card record becomes a view built from those values, handed to the CardProperties member that
 * serves the string properties. Reset restores the open-time defaults. The Show methods hold the
 * lock while building and storing a view, so a setter waits until the card is stored.
 */
#include "services/wedge/msr/core/ReaderProperties.h"

#include "framework/core/ResultCodes.h"

namespace msr {

void ReaderProperties::Reset(const ReaderSettings& reader) {
    std::lock_guard<std::mutex> hold(lock_);
    reader_ = reader;
    tracksToRead_ = kTrack1 | kTrack2 | kTrack3;
    // Unlike the member's initial value (parsing off), Reset turns parsing on as well.
    decode_ = DecodeSwitches{true, true};
    errorReportingType_ = kErrorCardLevel;
}

ReaderSettings ReaderProperties::Reader() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reader_;
}

std::optional<long> ReaderProperties::GetNumber(long index, bool opened) const {
    std::lock_guard<std::mutex> hold(lock_);
    const Capabilities caps = CapabilitiesOf(reader_.typeCode);
    switch (index) {
        case kDecodeData:
            return decode_.decodeData ? 1 : 0;
        case kParseDecodeData:
            return decode_.parseDecodeData ? 1 : 0;
        case kTracksToRead:
            return tracksToRead_;
        case kErrorReportingType:
            return errorReportingType_;
        case kCapIso:
            return opened ? caps.iso : 0;
        case kCapJisOne:
            return opened ? caps.jisOne : 0;
        case kCapJisTwo:
            return opened ? caps.jisTwo : 0;
        default:
            return std::nullopt;
    }
}

void ReaderProperties::SetDecoding(long index, long value) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (index == kDecodeData) {
            decode_.SetDecodeData(value);
        } else {
            decode_.SetParseDecodeData(value);
        }
    }
    // Runs after this lock is released, since CardProperties locks on its own. Any ParseDecodeData
    // write, or either switch set to 0, empties the fields; DecodeData set to 1 keeps them.
    if (index == kParseDecodeData || value == 0) card_.ClearFields();
}

long ReaderProperties::SetErrorReportingType(long value) {
    if (value != kErrorCardLevel && value != kErrorTrackLevel) return OPOS_E_ILLEGAL;
    std::lock_guard<std::mutex> hold(lock_);
    errorReportingType_ = value;
    return OPOS_SUCCESS;
}

void ReaderProperties::SetTracksToRead(int32_t value) {
    std::lock_guard<std::mutex> hold(lock_);
    tracksToRead_ = value;
}

int32_t ReaderProperties::TracksToRead() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tracksToRead_;
}

int32_t ReaderProperties::ErrorReportingType() const {
    std::lock_guard<std::mutex> hold(lock_);
    return errorReportingType_;
}

std::optional<SwipeView> ReaderProperties::ShowData(const CMSRDataRecord& record) {
    std::lock_guard<std::mutex> hold(lock_);
    std::optional<SwipeView> view = ViewForData(record, tracksToRead_, decode_, reader_, rules_);
    // Without a view nothing is stored, so the previous card stays readable.
    if (view) card_.Show(*view);
    return view;
}

ErrorView ReaderProperties::ShowError(const CMSRDataRecord& record, bool showWithoutTracks) {
    std::lock_guard<std::mutex> hold(lock_);
    ErrorView error = ViewForError(record, errorReportingType_, tracksToRead_, decode_, reader_, rules_);
    // A view whose texts.status is 0 replaces the stored card only with showWithoutTracks;
    // otherwise the earlier card's texts remain.
    if (error.view && (showWithoutTracks || error.view->texts.status != 0)) card_.Show(*error.view);
    return error;
}

}  // namespace msr
