/*
 * Chooses the pair of trace tags that brackets the delivery of each of the five event kinds. Any
 * other kind, 0 included, gets the empty pair.
 */
#include "framework/events/core/TraceHook.h"

#include "framework/events/core/EventRecord.h"

MethodTags EventTraceTags(int32_t kind) {
    switch (kind) {
        case kEventData:
            return {"EDat", "eDat"};
        case kEventDirectIO:
            return {"EDio", "eDio"};
        case kEventError:
            return {"EErr", "eErr"};
        case kEventOutputComplete:
            return {"EOut", "eOut"};
        case kEventStatusUpdate:
            return {"ESup", "eSup"};
        default:
            return {"", ""};
    }
}
