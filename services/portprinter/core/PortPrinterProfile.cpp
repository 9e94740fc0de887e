/*
 * Reads the port printer's profile values into a PortPrinterProfile; each absent string keeps the
 * struct's default. From the model, the list and px620, it also derives the character-set
 * capability, the first character set and the device texts. ReadPortPrinterProfile comes first,
 * and the other functions take its results.
 */
#include "services/portprinter/core/PortPrinterProfile.h"

#include <algorithm>

namespace portprinter {

PortPrinterProfile ReadPortPrinterProfile(const ProfileSource& device, const ProfileSource& receipt) {
    PortPrinterProfile profile;
    profile.port = device.GetString("Port").value_or(profile.port);
    profile.model = device.GetString("Model").value_or(profile.model);
    // A model counts as a PX620 whenever it lacks the substring "PX520": "PX620" gives true,
    // "PX520-J" gives false.
    profile.px620 = profile.model.find("PX520") == std::string::npos;
    profile.presentJournal = device.GetBool("Present_Journal");
    profile.presentReceipt = device.GetBool("Present_Receipt");
    profile.presentSlip = device.GetBool("Present_Slip");
    // Read only for a PX620; a PX520 keeps 0 whatever the key holds.
    profile.korvaneCustom = profile.px620 ? device.GetLongDefMinus1("Korvane_Custom") : 0;
    profile.traceEnable = device.GetBoolDefTrue("Trace_Enable");
    profile.traceSeparate = device.GetBool("Trace_Separate");
    profile.traceTick = device.GetBool("Trace_Tick");
    profile.concurrentJrnRec = device.GetBool("Concurrent_Jrn_Rec");
    profile.concurrentJrnSlp = device.GetBool("Concurrent_Jrn_Slp");
    profile.concurrentRecSlp = device.GetBool("Concurrent_Rec_Slp");
    profile.coverSensor = device.GetBool("Sensor_CoverOpen");
    profile.characterSetList = device.GetString("CharacterSetList").value_or(profile.characterSetList);
    // The list text is kept as read for ProfileString; the parsed numbers feed
    // DefaultCharacterSet.
    ParseNumberList(profile.characterSetList, profile.characterSets);

    ReceiptCapabilities& caps = profile.receipt;
    caps.twoColor = receipt.GetBool("Print_2Color");
    caps.bold = receipt.GetBool("Print_Bold");
    caps.dhigh = receipt.GetBool("Print_High");
    caps.dwide = receipt.GetBool("Print_Wide");
    caps.dwideDhigh = receipt.GetBool("Print_Wide_High");
    caps.italic = receipt.GetBool("Print_Italic");
    caps.emptySensor = receipt.GetBool("Sensor_Paper_Empty");
    caps.nearEndSensor = receipt.GetBool("Sensor_Paper_NearEnd");
    caps.underline = receipt.GetBool("Print_Underline");
    caps.barCode = receipt.GetBool("Print_Barcode");
    caps.bitmap = receipt.GetBool("Print_Bitmap");
    caps.rotate180 = receipt.GetBool("Rotate_180");
    caps.left90 = receipt.GetBool("Rotate_Left90");
    caps.right90 = receipt.GetBool("Rotate_Right90");
    caps.papercut = receipt.GetBool("Print_PaperCut");
    caps.stamp = receipt.GetBool("Print_Stamp");
    profile.lineCharsList = receipt.GetString("Line_Chars_List").value_or(profile.lineCharsList);
    ParseNumberList(profile.lineCharsList, profile.lineChars);
    profile.rotateListBarCode = receipt.GetString("RotateList_BarCode").value_or(profile.rotateListBarCode);
    return profile;
}

int32_t CapCharacterSetOf(const std::string& model) {
    // Matches exactly, so a model such as "PX620A" counts as px620 above but answers 10 here.
    return model == "PX520" || model == "PX620" ? 11 : 10;
}

int32_t DefaultCharacterSet(const std::vector<uint32_t>& characterSets, uint32_t ansiCodePage) {
    const bool listed =
        std::find(characterSets.begin(), characterSets.end(), ansiCodePage) != characterSets.end();
    // Example: with the list {932, 998}, code page 932 answers 932 and code page 1252 answers 998.
    return listed ? static_cast<int32_t>(ansiCodePage) : 998;
}

const char* DeviceDescriptionOf(bool px620) {
    // Chosen by the px620 flag rather than the model text, so any model without "PX520" is
    // described as a PX-620.
    return px620 ? "Korvane PX-620 POSPrinter" : "Korvane PX-520 POSPrinter";
}

const char* DeviceNameOf(bool px620) {
    return px620 ? "PX-620 POSPrinter" : "PX-520 POSPrinter";
}

}  // namespace portprinter
