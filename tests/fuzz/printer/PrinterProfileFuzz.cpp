// The printer's profile rules on a device key and station subkeys of any values: the settings they
// give stay inside the ranges the rest of the service relies on, and every number list is ascending,
// without duplicates, and reads back from its text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "services/printer/core/PrinterProfile.h"
#include "tests/fuzz/printer/FuzzProfileKey.h"

namespace {

using namespace printer;
using printerfuzz::FuzzProfileKey;

void Require(bool condition) {
    if (!condition) std::abort();
}

// Strictly ascending rules out both disorder and duplicates, and parsing the text again must give
// the same list, so the list carries exactly what its text says.
void RequireListOf(const std::string& text, const std::vector<uint32_t>& list) {
    for (size_t i = 1; i < list.size(); ++i) Require(list[i - 1] < list[i]);
    std::vector<uint32_t> again;
    ParseNumberList(text, again);
    Require(again == list);
}

// The model must be one that a known keyword maps to, so a fuzzed device key never yields a model
// outside this table.
bool IsTableModel(PrinterModel m) {
    for (const char* keyword :
         {"Thermal", "AsianThermal", "BrelDot", "AsianDot", "JapaneseDot", "HangulDot"}) {
        if (ModelFromKeyword(std::string(keyword)) == m) return true;
    }
    return false;
}

void CheckDeviceValues(const DeviceValues& v) {
    Require(v.commandTimeout >= 500);
    Require(v.defaultStamp >= 0 && v.defaultStamp <= 6);
    // With a bitmap shift the default stamp cannot be 0, and without one it cannot be 6.
    Require(v.bitmapShift ? v.defaultStamp != 0 : v.defaultStamp != 6);
    Require(v.versionBehavior >= 1000);
    Require(v.fontName.size() <= 30);
    Require(IsTableModel(v.model));
    // Name and description depend only on whether the variant is BrelDot.
    const bool brel = v.model.variant == kVariantBrelDot;
    Require(v.deviceName == (brel ? kDeviceNameBrelDot : kDeviceNameDefault));
    Require(v.deviceDescription == (brel ? kDeviceDescriptionBrelDot : kDeviceDescriptionDefault));
    Require(!v.journalInvert || v.jrnPresent);
    // The initial print-mode flags may hold only the journal-invert and alternate ANK font bits.
    Require((v.InitialPrintModeFlags() & ~(kModeJournalInvert | kModeAltAnkFont)) == 0);
}

void CheckCommonCaps(const CommonCaps& caps, const ProfileSource* key, PrinterModel model,
                     uint32_t codePage) {
    RequireListOf(caps.characterSetList, caps.characterSets);
    // A nonzero CharacterSet is taken as is; with no key or a zero value the set must be 998 or
    // the code page itself.
    const int32_t configured = key ? key->GetLong("CharacterSet") : 0;
    if (configured != 0) {
        Require(caps.initialCharacterSet == configured);
    } else {
        Require(caps.initialCharacterSet == 998 ||
                static_cast<uint32_t>(caps.initialCharacterSet) == codePage);
    }
    // An Asian code page appears only on the AsianDot variant, must equal the code page, and its
    // decimal text must occur somewhere in the character-set list text.
    if (caps.asianCodePage != 0) {
        Require(model.variant == kVariantAsianDot && caps.asianCodePage == static_cast<int32_t>(codePage));
        Require(caps.characterSetList.find(std::to_string(codePage)) != std::string::npos);
    }
}

void CheckStationCaps(Station station, const StationCaps& caps, const ProfileSource* key) {
    RequireListOf(caps.lineCharsList, caps.lineChars);
    // Without a subkey a station gets no column list, no stamp and no bold.
    if (!key) Require(caps.lineCharsList.empty() && !caps.stamp && !caps.bold);
    if (station != Station::kSlip) {
        Require(caps.slipMaxChars == 0 && !caps.fullslip);
        // A receipt or journal subkey without Line_Chars_List falls back to the list text "30".
        if (key && !key->GetString("Line_Chars_List")) Require(caps.lineCharsList == "30");
    } else {
        // The list is ascending, so its last entry is the widest slip line, capped at INT32_MAX,
        // or 0 when empty.
        Require(caps.slipMaxChars == (caps.lineChars.empty() ? 0
                                                             : static_cast<int32_t>(std::min<uint32_t>(
                                                                   caps.lineChars.back(), INT32_MAX))));
    }
    if (station == Station::kJournal) {
        Require(!caps.rotate180 && !caps.left90 && !caps.right90 && caps.barCodeRotationList.empty());
    }
    // Paper cut and stamp belong to the receipt alone.
    if (station != Station::kReceipt) Require(!caps.papercut && !caps.stamp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Half the runs use one of these code pages and the rest any uint32, so the Asian branch is
    // reached as well as unknown pages.
    static const uint32_t kCodePages[] = {932, 936, 949, 1252};
    const uint32_t codePage = in.ConsumeBool() ? kCodePages[in.ConsumeIntegralInRange<size_t>(0, 3)]
                                               : in.ConsumeIntegral<uint32_t>();
    FuzzProfileKey device(in);
    const DeviceValues values = ReadDeviceValues(device);
    CheckDeviceValues(values);

    const ProfileSource* deviceKey = in.ConsumeBool() ? &device : nullptr;
    CheckCommonCaps(ReadCommonCaps(deviceKey, values.model, codePage), deviceKey, values.model, codePage);

    StationCaps previous;
    // The same random list text is passed as the previous caps for every station; only the slip is
    // checked to inherit it.
    previous.lineCharsList = in.ConsumeRandomLengthString(24);
    for (const Station station : {Station::kJournal, Station::kReceipt, Station::kSlip}) {
        // Half the stations get no subkey, which exercises the no-key defaults checked in
        // CheckStationCaps.
        const std::unique_ptr<FuzzProfileKey> subkey =
            in.ConsumeBool() ? nullptr : std::make_unique<FuzzProfileKey>(in);
        const StationCaps caps = ReadStationCaps(station, subkey.get(), values.model, previous);
        CheckStationCaps(station, caps, subkey.get());
        // A slip subkey without its own Line_Chars_List must take the previous list text
        // unchanged.
        if (station == Station::kSlip && subkey && !subkey->GetString("Line_Chars_List"))
            Require(caps.lineCharsList == previous.lineCharsList);
    }
    return 0;
}
