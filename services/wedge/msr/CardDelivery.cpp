#include "services/wedge/msr/CardDelivery.h"

#include "framework/core/ResultCodes.h"
#include "framework/service/core/CommonProperties.h"

namespace msr {
namespace {

void FireDataEvent(CMSRDataRecord& record, ReaderProperties& properties, CDllToCO& window) {
    const std::optional<SwipeView> view = properties.ShowData(record);
    if (!view) {
        // No track of the card is still to be read (TracksToRead changed since): no event, and
        // DataEventEnabled stays as the application left it.
        window.DecrementDataCount();
        return;
    }
    record.value = view->texts.status;
    window.FireEvent(record);
}

void FireErrorEvent(CMSRDataRecord& record, ReaderProperties& properties, CDllToCO& window,
                    const StateSetter& setState, bool showWithoutTracks) {
    const ErrorView error = properties.ShowError(record, showWithoutTracks);
    // Counted when queued, whatever the reporting type is now.
    if (record.countedAsData) window.DecrementDataCount();
    setState(opos::kStateError);
    CErrorEventRecord event;
    event.value = error.resultCode;
    event.extended = error.resultCodeExtended;
    event.locus = record.errorLocus;
    event.response = record.errorResponse;
    window.FireEvent(event);
    record.errorResponse = event.response;
    // Clear, ContinueInput or Retry: nothing is read again, the reader is idle.
    setState(opos::kStateIdle);
}

}  // namespace

bool DeliverCard(CEventRecord& record, ReaderProperties& properties, CDllToCO& window,
                 const StateSetter& setState, bool showWithoutTracks) {
    auto* card = dynamic_cast<CMSRDataRecord*>(&record);
    if (card == nullptr) return false;
    if (record.kind == kEventData) {
        FireDataEvent(*card, properties, window);
    } else if (record.kind == kEventError) {
        FireErrorEvent(*card, properties, window, setState, showWithoutTracks);
    } else {
        return false;
    }
    return true;
}

}  // namespace msr
