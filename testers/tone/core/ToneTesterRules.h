// What the tone indicator testers do: a style of their own rather than the shared status line. Each
// method button shows its return value, ResultCode and ResultCodeExtended; the Boolean properties
// are mirrored in check boxes that write them; the tone settings are written from their boxes and
// read back; every event is appended to a scrolling log. A call that fails below the OPOS level
// (an automation error) is passed over: the box it would have filled keeps its last value.
//
// The common edition hosts the common ToneIndicator control object, and ends the program when its
// Open fails; the family edition hosts the family's own, says Claim and Release, and shows what an
// Open answered whatever it was.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "forms/core/ControlObject.h"
#include "forms/core/FormView.h"

namespace testers::tone {

enum class Edition { Common, Family };

// The controls the handlers use.
inline constexpr const char* kReturnValueBox = "TxtReturnValue";
inline constexpr const char* kResultCodeBox = "TxtResultCode";
inline constexpr const char* kResultCodeExtendedBox = "TxtResultCodeExtended";
inline constexpr const char* kClaimedBox = "ChkClaimed";
inline constexpr const char* kPitchLabel = "LblPitch";
inline constexpr const char* kVolumeLabel = "LblVolume";
inline constexpr const char* kCyclesBox = "TxtNumberOfCycles";
inline constexpr const char* kInterSoundWaitBox = "TxtInterSoundWait";
inline constexpr const char* kEventLog = "TxtEvent";

inline constexpr const char* kDefaultDeviceName = "DefaultToneIndicator";
inline constexpr const char* kOpenFailedText = "Open ToneIndicator Device Failed";
inline constexpr const char* kOpenFailedTitle = "ToneCommonTester";  // whatever the window's title

// The tone properties with a "Set" button, in the order Open reads them; each box is "Txt" + name.
inline constexpr const char* kToneProperties[] = {"InterToneWait", "Tone1Pitch", "Tone1Duration",
                                                  "Tone1Volume",   "Tone2Pitch", "Tone2Duration",
                                                  "Tone2Volume"};
// The property check boxes beside ChkClaimed: "Chk" + property.
inline constexpr const char* kMirroredProperties[] = {"DeviceEnabled", "FreezeEvents", "AsyncMode"};

struct EditionWords {
    const char* program;
    const char* claim;    // ClaimDevice or Claim
    const char* release;  // ReleaseDevice or Release
    const char* claimTitle;
};
const EditionWords& Words(Edition edition);

// The number in a box: an empty text, or one that is not a whole number in 32 bits, gives 0.
int32_t BoxNumber(const std::string& text);
// "Pitch(True)" and the like, from a capability.
std::string CapabilityText(const std::string& name, bool value);

// The log lines of each event, each ended by CR LF.
std::string DirectIOEventLines(int32_t number, int32_t data, const std::string& text);
std::string ErrorEventLines(int32_t resultCode, int32_t resultCodeExtended);
std::string OutputCompleteEventLines(int32_t outputId);
std::string StatusUpdateEventLines(int32_t status);

class ToneTesterRules {
  public:
    ToneTesterRules(Edition edition, forms::FormView& view, forms::ControlObject& tone);

    void Open();
    void Claim();
    void Release();
    void Close();
    void CheckHealth();
    void ClearOutput();
    void Sound();
    void SoundImmediate();
    void ShowResultCode();
    void ShowResultCodeExtended();
    // After a click on ChkClaimed: the box shows Claimed again; nothing is claimed or released.
    void ClaimedClicked();
    // After a click on the box of DeviceEnabled, FreezeEvents or AsyncMode.
    void PropertyClicked(const std::string& property);
    // The "Set" beside the box of a tone property.
    void SetTone(const std::string& property);
    void ClearEvents();

    // The log is appended to by the events; the window keeps its caret at the end.
    void AppendEvent(const std::string& lines);

  private:
    // The method's return value, then ResultCode and ResultCodeExtended.
    void AfterCall(int32_t result);
    // The display of a successful Open: the mirrors, the capability labels, the tone boxes.
    void FillFromDevice();
    // Runs `read`; a failure below the OPOS level leaves the last value of `slot`.
    template <class Read>
    int32_t Number(const std::string& slot, Read read);
    bool Flag(const std::string& property);
    void ShowResultCodes();

    const EditionWords& words_;
    Edition edition_;
    forms::FormView& view_;
    forms::ControlObject& tone_;
    // The last value each handler step obtained, by step; 0 before the first.
    std::map<std::string, int32_t> last_;
};

}  // namespace testers::tone
