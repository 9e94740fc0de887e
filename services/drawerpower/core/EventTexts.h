// The insertion strings (%3) that the drawer and power service writes into its event-log entries,
// and the device labels (the second half of %2), in English and Japanese. The Japanese texts are
// UTF-8 here; the service converts them to the ANSI code page when that is 932.
#pragma once

#include <string_view>

namespace drawerpower {

struct EventText {
    const char* english;
    const char* japanese;  // UTF-8
};

// Device labels.
extern const EventText kCashDrawerLabel;
extern const EventText kPowerHandlerLabel;

// Texts with a second Japanese form for a particular case.
extern const EventText kOpeningDrawer;           // the drawer did not report open in time
extern const EventText kOpeningDrawerPowerFail;  // ... because the power failed
extern const EventText kGetClaimTimeout;         // the claim wait ran out
extern const EventText kGetClaimFailed;          // the claim wait failed otherwise
extern const EventText kClaimPowerAlarm;         // "Power": the claim was cut short by a power alarm
extern const EventText kMultipleOpen;            // OpenService on an object already opened
extern const EventText kConnectControlObject;    // the event window could not attach the control object

// The Japanese form of an English insertion string (its first form where there are two); nullptr
// for a text the table does not know.
const char* JapaneseInsertion(std::string_view english);

// The English insertion strings the table knows, for walking it.
size_t InsertionCount();
const EventText& InsertionAt(size_t index);

}  // namespace drawerpower
