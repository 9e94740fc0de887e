// How an MSR service object delivers its card records on the event thread, the keyboard's MSR and
// the remote unit's alike: a data card fills the track properties and goes out with their lengths,
// or is dropped when no track of it is still to be read; an error card goes out at the reporting
// level of the moment, with the state error while the application answers.
#pragma once

#include <cstdint>
#include <functional>

#include "framework/events/DllToCO.h"
#include "framework/events/core/EventRecord.h"
#include "services/wedge/msr/core/ReaderProperties.h"

namespace msr {

// The service object's State while an error goes out and after the answer.
using StateSetter = std::function<void(int32_t state)>;

// False for a record that is not a card: the caller delivers it as any other. A record that
// counted in DataCount leaves it whether or not it goes out.
bool DeliverCard(CEventRecord& record, ReaderProperties& properties, CDllToCO& window,
                 const StateSetter& setState, bool showWithoutTracks);

}  // namespace msr
