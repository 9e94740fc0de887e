// The remote keyboard unit's line displays without Windows: what the profile's Model makes of a
// display, the profile's values as the service uses them, and the display engine's settings that
// follow from both. The engine itself is the local display's (linedisplay_core).
#pragma once

#include <cstdint>
#include <string>

#include "services/linedisplay/core/DisplayEngine.h"
#include "services/linedisplay/core/ProfileRules.h"

namespace remotekbd {

constexpr int32_t kCustomerDisplayUnit = 5;
constexpr int32_t kOperatorDisplayUnit = 6;

// What the Model makes of a display (the whole value, compared without regard to case).
struct DisplayModel {
    int32_t unit = kCustomerDisplayUnit;
    int32_t deviceType = 13;
    bool twoRowAddressing = false;  // the operator display takes its row numbers x 16
    bool attributeRows = true;      // the sister-line display takes no attribute rows
    int32_t capBlink = 2;
    int32_t fixedCapCharacterSet = 0;  // not 0: CapCharacterSet whatever the profile says
};
DisplayModel DisplayModelFor(const std::string& model);

// The profile as the service uses it: the local display's rules (descriptors bounded by the
// descriptor bitmaps, rows and columns by the frames, the CTS waits by a minute in all) with the
// remote display's defaults and bounds.
struct DisplayProfile {
    linedisplay::Profile base;
    DisplayModel model;
    int32_t minMarqueeUnitWait = 300;
};

// `raw` as read, missing values left empty or 0; `minMarqueeUnitWait` as read (0 when missing).
DisplayProfile MakeDisplayProfile(linedisplay::RawProfile raw, int32_t minMarqueeUnitWait,
                                  uint32_t ansiCodePage);

// The engine's settings for a display of this profile.
linedisplay::DisplayConfig DisplayConfigFor(const DisplayProfile& profile);

// The internal health check from the port server's modem status word of the unit's line (SOIF
// property 105): a display whose line has CTS answers (0), one without is busy or away (113).
struct DisplayHealth {
    int32_t result;
    const char* text;
};
DisplayHealth InternalHealth(int32_t modemStatus);

// The port server's send queue holds so many frames that the marquees wait a round: more than five
// per display row.
inline bool SendBacklog(uint32_t queuedFrames, int32_t deviceRows) {
    return static_cast<int64_t>(queuedFrames) > int64_t{deviceRows} * 5;
}

}  // namespace remotekbd
