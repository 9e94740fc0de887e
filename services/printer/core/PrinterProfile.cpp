/*
 * Turns values read from the device key and the Journal, Receipt and Slip subkeys into device
 * settings and capabilities. ReadDeviceValues reads the device key through a ProfileSource and
 * passes each value through a rule that replaces out-of-range input with a default. The model it
 * picks then drives CharacterSetCapsFor, ReadCommonCaps and ReadStationCaps. The last two accept a
 * null key and give defaults. Each number list is kept twice: as the text that was read, for
 * reporting, and as the parsed numbers, for lookups.
 */
#include "services/printer/core/PrinterProfile.h"

#include <algorithm>
#include <cctype>

namespace printer {

const char kDeviceDescriptionDefault[] = "Tallyra T350TR/RT70, T350PR, RLX-TH Korvane POS Printer";
const char kDeviceNameDefault[] = "Korvane POS Printer";
const char kDeviceDescriptionBrelDot[] = "Tallyra DM60, DM61 POS Printer";
const char kDeviceNameBrelDot[] = "DM60 POS Printer";

namespace {

// One table row: a keyword and the model it selects.
struct ModelRow {
    const char* keyword;
    PrinterModel model;
};

// Compared in this order: the first keyword the text begins with wins.
const ModelRow kModels[] = {
    {"Thermal", {kKindThermal, kVariantThermal}},
    {"JapaneseThermal", {kKindThermal, kVariantThermal}},
    {"AsianThermal", {kKindThermal, kVariantAsianThermal}},
    {"BrelDot", {kKindDotImpact, kVariantBrelDot}},
    {"AsianDot", {kKindDotImpact, kVariantAsianDot}},
    {"JapaneseDot", {kKindDotImpact, kVariantJapaneseDot}},
    {"HangulDot", {kKindDotImpact, kVariantHangulDot}},
};

// Compares only the first keyword.size() characters, lowering each byte through unsigned char so
// that bytes above 127 never reach tolower as negative values. For example, "thermalXYZ" matches
// "Thermal".
bool StartsWithNoCase(const std::string& text, std::string_view keyword) {
    if (text.size() < keyword.size()) return false;
    for (size_t i = 0; i < keyword.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(keyword[i])))
            return false;
    }
    return true;
}

// Linear search, so duplicates in the list do not matter.
bool Listed(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Walks kModels in table order and returns the first row whose keyword prefixes the text, so
// "BrelDot2" selects BrelDot. With no text or no match, the first row (Thermal) is returned.
PrinterModel ModelFromKeyword(const std::optional<std::string>& model) {
    if (model) {
        for (const ModelRow& row : kModels) {
            if (StartsWithNoCase(*model, row.keyword)) return row.model;
        }
    }
    return kModels[0].model;
}

int32_t CommandTimeoutRule(int32_t read) {
    // Values below 500, zero and negatives included, fall back to 12000. A value of exactly 500 is
    // kept.
    return read < 500 ? kDefaultCommandTimeout : read;
}

int32_t DefaultStampRule(int32_t read, bool bitmapShift) {
    // A read value outside 0..6, -1 included, becomes 1. The shift rule then narrows the range:
    // with bitmap shift, 0 becomes 1; without it, 6 becomes 5. So 6 read without shift gives 5,
    // and 7 gives 1.
    int32_t stamp = (read < 0 || read > 6) ? 1 : read;
    if (bitmapShift && stamp == 0) stamp = 1;
    if (!bitmapShift && stamp == 6) stamp = 5;
    return stamp;
}

int32_t VersionBehaviorRule(const std::optional<std::string>& text) {
    // Missing text, or text of three characters or fewer, keeps 1001. A parsed value below 1000
    // also falls back to 1001.
    if (!text || text->size() <= 3) return kDefaultVersionBehavior;
    const int32_t version = ParseVersion(*text);
    return version < 1000 ? kDefaultVersionBehavior : version;
}

std::string FontNameRule(const std::optional<std::string>& text) {
    // Names longer than 30 characters become empty rather than being cut.
    return (text && text->size() <= 30) ? *text : std::string();
}

uint8_t DeviceValues::InitialPrintModeFlags() const {
    // The narrow-font bit 0x02 is never set here; only the two profile flags contribute.
    uint8_t flags = 0;
    if (journalInvert) flags |= kModeJournalInvert;
    if (altAnkFont) flags |= kModeAltAnkFont;
    return flags;
}

namespace {

// A text value that is missing or empty takes its default: an empty port or line setting is never
// what an integrator meant.
std::string TextOrDefault(const ProfileSource& key, std::string_view name, const char* fallback) {
    std::optional<std::string> text = key.Value(name).GetString();
    return text && !text->empty() ? *text : std::string(fallback);
}

}  // namespace

DeviceValues ReadDeviceValues(const ProfileSource& key) {
    DeviceValues v;
    // These text defaults repeat the DeviceValues initialisers, so a missing and an empty value
    // end the same way.
    v.port = TextOrDefault(key, "Port", "COM3");
    v.portInitString = TextOrDefault(key, "Port_Initialize_String", "19200,N,8,1");
    v.commandTimeout = CommandTimeoutRule(key.Value("Command_Timeout").GetLong());
    v.model = ModelFromKeyword(key.Value("Model").GetString());
    // Only BrelDot changes the description and name. Every other model, dot impact included, gets
    // the default pair.
    const bool brel = v.model.variant == kVariantBrelDot;
    v.deviceDescription = brel ? kDeviceDescriptionBrelDot : kDeviceDescriptionDefault;
    v.deviceName = brel ? kDeviceNameBrelDot : kDeviceNameDefault;
    v.jrnPresent = key.Value("Present_Journal").GetBool();
    v.recPresent = key.Value("Present_Receipt").GetBool();
    v.slpPresent = key.Value("Present_Slip").GetBool();
    // Journal invert counts only when a journal is present, so Present_Journal must be read before
    // it.
    v.journalInvert = key.Value("Journal_Invert").GetBool() && v.jrnPresent;
    v.wrapRound = key.Value("Wrap_Round").GetBool();
    v.altAnkFont = key.Value("Alt_ANKFont").GetBool();
    const int32_t stamp = key.Value("Default_Stamp").GetLongDefMinus1();
    v.bitmapShift = key.Value("Bitmap_Shift").GetBool();
    // Default_Stamp is read first but goes through its rule only after Bitmap_Shift is known,
    // because the rule depends on the shift.
    v.defaultStamp = DefaultStampRule(stamp, v.bitmapShift);
    v.fontTypeSequence = key.Value("FontType_Sequence").GetBool();
    v.resultExpand = key.Value("Result_Expand").GetBool();
    v.versionBehavior = VersionBehaviorRule(key.Value("Version_Behavior").GetString());
    v.fontName = FontNameRule(key.Value("Font_Name").GetString());
    v.traceEnable = key.Value("Trace_Enable").GetBoolDefTrue();
    v.traceSeparate = key.Value("Trace_Separate").GetBool();
    v.traceTick = key.Value("Trace_Tick").GetBool();
    return v;
}

CharacterSetCaps CharacterSetCapsFor(PrinterModel model, uint32_t ansiCodePage, int32_t asianCodePage) {
    CharacterSetCaps caps;
    // Thermal and JapaneseDot report 11 and AsianThermal reports 10. Only the Thermal variant
    // lists the two typefaces.
    switch (model.variant) {
        case kVariantThermal:
            caps.capCharacterSet = 11;
            caps.fontTypefaceList = "Mincho,Gothic";
            caps.fontTypeCount = 2;
            return caps;
        case kVariantAsianThermal:
            caps.capCharacterSet = 10;
            return caps;
        case kVariantJapaneseDot:
            caps.capCharacterSet = 11;
            return caps;
        default:
            // Every other variant reports 11 only when the ANSI code page is 932 and the Asian
            // code page equals it. Otherwise it reports 998: 932 with 932 gives 11, 932 with 0
            // gives 998.
            caps.capCharacterSet =
                (ansiCodePage == 932 && asianCodePage == static_cast<int32_t>(ansiCodePage)) ? 11 : 998;
            return caps;
    }
}

CommonCaps ReadCommonCaps(const ProfileSource* key, PrinterModel model, uint32_t ansiCodePage) {
    CommonCaps caps;
    // With no key, the flags stay false and the list text stays "998".
    if (key) {
        caps.concurrentJrnRec = key->Value("Concurrent_Jrn_Rec").GetBool();
        caps.concurrentJrnSlp = key->Value("Concurrent_Jrn_Slp").GetBool();
        caps.concurrentRecSlp = key->Value("Concurrent_Rec_Slp").GetBool();
        caps.coverSensor = key->Value("Sensor_CoverOpen").GetBool();
        if (std::optional<std::string> list = key->Value("CharacterSetList").GetString()) {
            caps.characterSetList = *list;
            // Only on AsianDot, and only when CharacterSetList was read: ANSI page 936, 932 or 949
            // becomes the Asian code page and is appended when the text does not contain it. For
            // example, "437,998" on page 932 becomes "437,998,932". The test is a plain substring
            // search.
            const bool asian = ansiCodePage == 936 || ansiCodePage == 932 || ansiCodePage == 949;
            if (asian && model.variant == kVariantAsianDot) {
                caps.asianCodePage = static_cast<int32_t>(ansiCodePage);
                const std::string page = std::to_string(ansiCodePage);
                if (caps.characterSetList.find(page) == std::string::npos)
                    caps.characterSetList += "," + page;
            }
        }
    }
    // Parsed from whatever text stands now, the "998" default included.
    ParseNumberList(caps.characterSetList, caps.characterSets);
    const int32_t characterSet = key ? key->Value("CharacterSet").GetLong() : 0;
    // A nonzero CharacterSet value is taken as it is, without a list check. Otherwise the ANSI
    // page is used when it is listed, else 998: the list 437,998 on page 1252 gives 998.
    if (characterSet != 0) {
        caps.initialCharacterSet = characterSet;
    } else {
        caps.initialCharacterSet =
            Listed(caps.characterSets, ansiCodePage) ? static_cast<int32_t>(ansiCodePage) : 998;
    }
    return caps;
}

StationCaps ReadStationCaps(Station station, const ProfileSource* key, PrinterModel model,
                            const StationCaps& previous) {
    StationCaps caps;
    if (!key) return caps;  // everything false and empty
    auto flag = [key](const char* name) { return key->Value(name).GetBool(); };
    caps.twoColor = flag("Print_2Color");
    caps.bold = flag("Print_Bold");
    caps.dhigh = flag("Print_High");
    caps.dwide = flag("Print_Wide");
    caps.dwideDhigh = flag("Print_Wide_High");
    caps.italic = flag("Print_Italic");
    caps.emptySensor = flag("Sensor_Paper_Empty");
    caps.nearEndSensor = flag("Sensor_Paper_NearEnd");
    caps.underline = flag("Print_Underline");
    caps.barCode = flag("Print_Barcode");
    caps.bitmap = flag("Print_Bitmap");
    // The rotation flags are read for the receipt and slip only; papercut and stamp for the
    // receipt only; full-slip for the slip only. The station's other flags stay false.
    if (station != Station::kJournal) {
        caps.rotate180 = flag("Rotate_180");
        caps.left90 = flag("Rotate_Left90");
        caps.right90 = flag("Rotate_Right90");
    }
    if (station == Station::kReceipt) {
        caps.papercut = flag("Print_PaperCut");
        caps.stamp = flag("Print_Stamp");
    }
    if (station == Station::kSlip) caps.fullslip = flag("Slip_FullSize");

    const std::optional<std::string> list = key->Value("Line_Chars_List").GetString();
    // A slip without its own value keeps the previous list text, which can be empty. The journal
    // and receipt default to "30".
    if (station == Station::kSlip) {
        caps.lineCharsList = list.value_or(previous.lineCharsList);
    } else {
        caps.lineCharsList = list.value_or("30");
    }
    ParseNumberList(caps.lineCharsList, caps.lineChars);

    const std::optional<std::string> rotation = key->Value("RotateList_BarCode").GetString();
    if (station == Station::kReceipt) {
        // With no value, the receipt's rotation list is "0" on thermal and empty on dot impact,
        // and the slip's is empty. The journal's is never set.
        caps.barCodeRotationList = rotation.value_or(model.IsThermal() ? "0" : "");
    } else if (station == Station::kSlip) {
        caps.barCodeRotationList = rotation.value_or("");
    }
    if (station == Station::kSlip && !caps.lineChars.empty()) {
        // The last parsed entry, clamped to INT32_MAX. It is the widest only if the list text is
        // in ascending order.
        caps.slipMaxChars = static_cast<int32_t>(std::min<uint32_t>(caps.lineChars.back(), INT32_MAX));
    }
    return caps;
}

}  // namespace printer
