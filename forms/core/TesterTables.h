// The tester programs and the values each gives the shared frame elements. One row per program;
// a tester's handlers read their texts, box names and variants from here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "forms/core/FormDescription.h"

namespace forms {

struct HostedEntry {
    const char* name;    // the control's name on the window
    const char* progId;  // the class it is an instance of, by which it is created
    // Where the class is known by its class id ("{...}"): the object is created by it alone, and
    // `progId` only names the class.
    const char* classId = nullptr;
};

// The form's description of a hosted control object.
HostedDescription Hosted(const HostedEntry& entry);

struct ProgramEntry {
    const char* program;
    const char* window;
    std::vector<HostedEntry> hosted;
    const char* deviceWord;         // "" where the tester has none
    const char* claimDeviceWord;    // the word in the claim texts (the power tester says "Power")
    const char* defaultDeviceName;  // the scale tester: the initial text of its device-name box
    std::string title;              // exactly as the window shows it, blanks included
};

// The ten programs that carry the frame.
const std::vector<ProgramEntry>& Programs();
// nullptr when there is no such program.
const ProgramEntry* FindProgram(const std::string& program);

enum class HealthCheckVariant { List, ListPosition, Dialog, Fixed };
enum class BinaryConversionVariant { None, List, ListPosition, OwnRule };
enum class PropertyWriteStyle { Fixed, Toggle };
enum class LoopTestStyle { None, OwnRule, FullCycle, Frame };
// What the Close button does to the description boxes.
enum class DescriptionAfterClose { None, AsAfterOpen, EmptyVersions };

// The description boxes in the order they are filled: ControlObjectDescription,
// ControlObjectVersion, ServiceObjectDescription, ServiceObjectVersion, DeviceDescription,
// DeviceName. nullptr: the tester fills no box with it.
using DescriptionBoxes = std::array<const char*, 6>;

struct TesterValues {
    const char* program;
    const char* claimMethod;    // "ClaimDevice" or "Claim"
    const char* releaseMethod;  // "ReleaseDevice" or "Release"
    // Result boxes: ResultCode and ResultCodeExtended; nullptr where the tester has none.
    const char* resultBox;
    const char* resultExBox;
    const char* stateBox;  // read after the description and result boxes (drawer tester)
    DescriptionBoxes descriptionBoxes;
    DescriptionAfterClose afterClose;
    bool claimDialog;  // false: claims with 0 at once
    const char* claimPrompt;
    const char* claimTitle;  // nullptr: the program's title
    HealthCheckVariant healthCheck;
    const char* healthCheckList;  // the level list of the list variants
    bool claimedAsNumber;         // Claimed shown as "-1"/"0"
    PropertyWriteStyle propertyWrites;
    std::vector<const char*> eventSwitches;  // captions
    const char* freezeBox;                   // the "FreezeEv" check box; nullptr where none
    const char* messageBoxSwitch;            // the message-box check box; nullptr where none
    LoopTestStyle loopTest;
    const char* loopTestCaption;
    const char* loopDeviceName;
    const char* loopFailureText;
    BinaryConversionVariant binaryConversion;
    const char* binaryConversionList;
    const char* keyDataBox;  // where binary conversion writes "Result = " (keyboard tester)
    const char* exitCaption;
    // The claim time-out and the health-check level go by reference, where the control object
    // declares them so (the power supply unit's).
    bool claimAndLevelByReference = false;
};

// The eight testers that use the frame's elements.
const std::vector<TesterValues>& TesterValueTable();
const TesterValues* FindTesterValues(const std::string& program);

// The level list (`cboInput`, `HCheckInput`) and the conversion lists (`cboBinConversion`,
// `cboBCInput`): shown texts and item data; the first item is the initial one.
struct ListItem {
    const char* text;
    int32_t data;
};
const std::vector<ListItem>& HealthLevelItems();
const std::vector<ListItem>& BinaryConversionItems();
const std::vector<ListItem>& BinaryConversionItemsMixedCase();

}  // namespace forms
