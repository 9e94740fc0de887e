// What a remote keyboard port document decides from its profile, its unit and its property
// arguments, without a line, a thread or a registry: the profile values and their bounds, the unit
// checks, the trace name, which property indexes a document answers and takes, and the value rules
// of its setters. The document applies them; the registry stays behind a ProfileSource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/ProfileSource.h"
#include "framework/service/core/CommonProperties.h"
#include "portservers/remotekeyboard/core/RKbdFrame.h"
#include "portservers/remotekeyboard/core/RKbdLineCore.h"
#include "portservers/shell/core/SoifProperties.h"

namespace rkbd {

// The document's version number (major x 1000000 + minor x 1000 + revision), property 101.
constexpr int32_t kDocumentVersion = 1003013;

// A document serves exactly one of units 1..6; anything else is refused before anything is made,
// and never indexes a unit table.
constexpr bool IsDocumentUnit(int32_t unit) {
    return unit >= kKeyboard && unit <= kMainDisplay;
}

struct DocumentProfile {
    std::string port = "COM7";
    std::string initString = "9600,N,8,1";
    std::string model = "T410K11";
    int32_t interTrackTimeout = 250;  // ms; read for the MSR only
    int32_t messageInterval = 400;    // ms
    int32_t interCommandDelay = -1;   // ms; -1 lets the line choose
    bool traceEnable = true;
    bool traceTick = false;
};

// The profile values of a document of this unit; a missing or empty text takes its default.
DocumentProfile ReadDocumentProfile(const ProfileSource& key, int32_t unit);

// The document's trace and back-call window name: the port followed by the unit's code ("KBD"..).
std::string DocumentTraceName(std::string_view port, int32_t unit);

// The unit type a line should have before it is opened: an unknown type becomes 128 for a service
// that says so, and a T460KB11 model (unless it is a T410K) makes it 12.
int32_t PresetUnitType(int32_t lineUnitType, int32_t deviceType, std::string_view model);

// The remote keyboard documents' own property indexes; the common ones are opos::property's and
// portshell::soif_property's.
namespace prop {
constexpr int32_t kKeyPosition = 4001;
constexpr int32_t kTracksToRead = 7003;
constexpr int32_t kAsyncMode = 14001;
constexpr int32_t kTone1Pitch = 14002;
constexpr int32_t kTone1Volume = 14003;
constexpr int32_t kTone1Duration = 14004;
constexpr int32_t kTone2Pitch = 14005;
constexpr int32_t kTone2Volume = 14006;
constexpr int32_t kTone2Duration = 14007;
constexpr int32_t kInterToneWait = 14008;
constexpr int32_t kPrivateString = portshell::soif_property::kPrivateString;
}  // namespace prop

// The remote keyboard documents' setter table.
using SetAccess = portshell::SetAccess;
SetAccess SetAccessOf(int32_t index);

// The tone settings as the setters store them.
int32_t NormalizePitch(int32_t hz);   // 0 and below 0; 1..899 600; 900..1799 1200; above 2400
int32_t ClampVolume(int32_t volume);  // 0..100
int32_t NonNegative(int32_t ms);      // durations and the inter-tone wait

// The tone parameters a document keeps, in property order 14001..14008.
struct ToneSettings {
    int32_t asyncMode = 0;
    int32_t tone1Pitch = 0;
    int32_t tone1Volume = 100;
    int32_t tone1Duration = 0;
    int32_t tone2Pitch = 0;
    int32_t tone2Volume = 100;
    int32_t tone2Duration = 0;
    int32_t interToneWait = 0;

    // The stored value of a tone index 14001..14008; nullopt for any other index.
    std::optional<int32_t> Get(int32_t index) const;
    // Stores value by its index's rule; false for an index that is not a tone index.
    bool Set(int32_t index, int32_t value);
};

// The MSR tracks to send for a TracksToRead value on a reader of this configuration byte: on
// configuration 3 track 1 is moved to bit 3; then only the tracks the configuration reads remain
// (1: tracks 1 and 2, 2: tracks 2 and 3, 3: tracks 2 and 4, other: none).
int32_t TracksForReader(int32_t tracksToRead, int32_t msrConfiguration);

}  // namespace rkbd
