/*
 * Answers the port printer's property numbers from its profile alone and lists which setters it
 * handles. CapabilityNumber maps the receipt capabilities by their position in a table ordered
 * like the property numbers, and the other capabilities case by case. ProfileString answers the
 * list texts. kSetters gives the shared setter rules each settable property's precondition.
 */
#include "services/portprinter/core/PortPrinterProperties.h"

namespace portprinter {

namespace {

// Each row pairs a property number with its name and precondition. AsyncMode, FlagWhenIdle,
// MapMode and RotateSpecial carry none; every other row needs the device claimed and enabled.
constexpr SetterRow kSetters[] = {
    {property::kAsyncMode, "AsyncMode", Precondition::kNone},
    {property::kCharacterSet, "CharacterSet", Precondition::kClaimedEnabled},
    {property::kFlagWhenIdle, "FlagWhenIdle", Precondition::kNone},
    {property::kJrnLetterQuality, "JrnLetterQuality", Precondition::kClaimedEnabled},
    {property::kJrnLineChars, "JrnLineChars", Precondition::kClaimedEnabled},
    {property::kJrnLineHeight, "JrnLineHeight", Precondition::kClaimedEnabled},
    {property::kJrnLineSpacing, "JrnLineSpacing", Precondition::kClaimedEnabled},
    {property::kMapMode, "MapMode", Precondition::kNone},
    {property::kRecLetterQuality, "RecLetterQuality", Precondition::kClaimedEnabled},
    {property::kRecLineChars, "RecLineChars", Precondition::kClaimedEnabled},
    {property::kRecLineHeight, "RecLineHeight", Precondition::kClaimedEnabled},
    {property::kRecLineSpacing, "RecLineSpacing", Precondition::kClaimedEnabled},
    {property::kSlpLetterQuality, "SlpLetterQuality", Precondition::kClaimedEnabled},
    {property::kSlpLineChars, "SlpLineChars", Precondition::kClaimedEnabled},
    {property::kSlpLineHeight, "SlpLineHeight", Precondition::kClaimedEnabled},
    {property::kSlpLineSpacing, "SlpLineSpacing", Precondition::kClaimedEnabled},
    {property::kRotateSpecial, "RotateSpecial", Precondition::kNone},
};

}  // namespace

std::optional<int32_t> CapabilityNumber(int32_t index, const PortPrinterProfile& profile) {
    const ReceiptCapabilities& r = profile.receipt;
    // CapRec2Color .. CapRecUnderline, in property order.
    const bool receipt[] = {r.twoColor,
                            r.barCode,
                            r.bitmap,
                            r.bold,
                            r.dhigh,
                            r.dwide,
                            r.dwideDhigh,
                            r.emptySensor,
                            r.italic,
                            r.left90,
                            r.nearEndSensor,
                            r.papercut,
                            profile.presentReceipt,
                            r.right90,
                            r.rotate180,
                            r.stamp,
                            r.underline};
    // The 17 entries cover 8515..8531 one to one: 8516 gives barCode, and 8527 gives
    // presentReceipt. A missing or reordered entry would shift every later answer.
    if (index >= property::kCapRec2Color && index <= property::kCapRecUnderline) {
        return receipt[index - property::kCapRec2Color] ? 1 : 0;
    }
    switch (index) {
        case property::kCapConcurrentJrnRec:
            return profile.concurrentJrnRec ? 1 : 0;
        case property::kCapConcurrentJrnSlp:
            return profile.concurrentJrnSlp ? 1 : 0;
        case property::kCapConcurrentRecSlp:
            return profile.concurrentRecSlp ? 1 : 0;
        case property::kCapCoverSensor:
            return profile.coverSensor ? 1 : 0;
        case property::kCapJrnPresent:
            return profile.presentJournal ? 1 : 0;
        case property::kCapSlpPresent:
            return profile.presentSlip ? 1 : 0;
        case property::kCapCharacterSet:
            return CapCharacterSetOf(profile.model);
        case property::kCapTransaction:
            // Transaction printing is reported as supported whatever the profile holds.
            return 1;
        default:
            break;
    }
    // Numbers inside 8501..8549 that have no case above read as 0, not as unknown; numbers outside
    // that range answer nothing.
    if (index >= property::kCapConcurrentJrnRec && index <= property::kCapTransaction) return 0;
    return std::nullopt;
}

std::optional<std::string> ProfileString(int32_t index, const PortPrinterProfile& profile) {
    switch (index) {
        case property::kCharacterSetList:
            return profile.characterSetList;
        case property::kRecLineCharsList:
            return profile.lineCharsList;
        case property::kRecBarCodeRotationList:
            return profile.rotateListBarCode;
        case property::kJrnLineCharsList:
        case property::kSlpLineCharsList:
        case property::kFontTypefaceList:
        case property::kSlpBarCodeRotationList:
            // These lists are known numbers with an empty text, unlike unknown numbers, which
            // answer nothing.
            return std::string();
        default:
            return std::nullopt;
    }
}

const SetterRow* FindPortPrinterSetter(int32_t index) {
    // Null when the number has no row in kSetters.
    return FindSetterRow(kSetters, index);
}

}  // namespace portprinter
