/*
 * Builds the event log texts of a document in Japanese or English: unit labels chosen by unit
 * number 1..6, error class texts by class 1..5, the insertion strings of a document, and the
 * back-call failure entry. The entry's strings start with the document's insertion strings, so
 * DocumentInsertionStrings' result is what callers pass as documentStrings. An out-of-range unit
 * or class gives an empty text rather than failing.
 */
#include "portservers/remotekeyboard/core/EventTexts.h"

namespace rkbd {
namespace {

struct Text {
    std::string_view japanese;  // code page 932 bytes
    std::string_view english;
};

// Both views point at constant tables, so the returned text stays valid for the whole program.
std::string_view Pick(const Text& text, bool japanese) {
    return japanese ? text.japanese : text.english;
}

// Row unit − 1 serves unit n; units 5 and 6 share the same label.
constexpr Text kUnitLabels[] = {
    {"POS\x83\x4c\x81\x5b\x83\x7b\x81\x5b\x83\x68", "POSKeyboard"},
    {"\x83\x4c\x81\x5b\x83\x8d\x83\x62\x83\x4e", "Keylock"},
    {"\x8e\xa5\x8b\x43\x83\x58\x83\x67\x83\x89\x83\x43\x83\x76\x83\x8a\x81\x5b\x83\x5f",
     "Magnetic Stripe Reader"},
    {"\x83\x67\x81\x5b\x83\x93\x83\x43\x83\x93\x83\x57\x83\x50\x81\x5b\x83\x5e", "ToneIndicator"},
    {"\x83\x89\x83\x43\x83\x93\x83\x66\x83\x42\x83\x58\x83\x76\x83\x8c\x83\x43", "LineDisplay"},
    {"\x83\x89\x83\x43\x83\x93\x83\x66\x83\x42\x83\x58\x83\x76\x83\x8c\x83\x43", "LineDisplay"},
};

constexpr Text kErrorClasses[] = {
    {"OLE\x97\xe1\x8a\x4f", "OLE Exception"},
    {"OLE\x83\x66\x83\x42\x83\x58\x83\x70\x83\x62\x83\x60\x97\xe1\x8a\x4f", "OLE Dispatch Exception"},
    {"\x83\x81\x83\x82\x83\x8a\x97\xe1\x8a\x4f", "Memory Exception"},
    {"MFC\x97\xe1\x8a\x4f", "MFC Exception"},
    {"\x97\xe1\x8a\x4f", "Exception"},
};

}  // namespace

std::string_view UnitLabel(int32_t unit, bool japanese) {
    // An out-of-range unit yields an empty view, so the device string then carries no label.
    if (unit < 1 || unit > static_cast<int32_t>(std::size(kUnitLabels))) return {};
    return Pick(kUnitLabels[unit - 1], japanese);
}

std::string_view ErrorClassText(int32_t errorClass, bool japanese) {
    if (errorClass < 1 || errorClass > static_cast<int32_t>(std::size(kErrorClasses))) return {};
    return Pick(kErrorClasses[errorClass - 1], japanese);
}

std::vector<std::string> DocumentInsertionStrings(std::string_view port, std::string_view deviceName,
                                                  int32_t unit, bool japanese) {
    std::string device(deviceName);
    // The label is appended with no separator between the device name and the label.
    device += UnitLabel(unit, japanese);
    return {std::string(port), std::move(device)};
}

EventLogEntry BackCallFailureEntry(const std::vector<std::string>& documentStrings, std::string_view method,
                                   int32_t errorClass, int32_t errorCode, bool japanese) {
    EventLogEntry entry;
    entry.eventId = kEventBackCallFailed;
    entry.strings = documentStrings;
    // Order of insertion strings: the document's strings, then the method, then the error class
    // text.
    entry.strings.emplace_back(method);
    entry.strings.emplace_back(ErrorClassText(errorClass, japanese));
    // Code 0 adds no raw data; otherwise four bytes, least significant first, so 0x01020304 gives
    // 04 03 02 01.
    if (errorCode != 0) {
        const uint32_t code = static_cast<uint32_t>(errorCode);
        for (int shift = 0; shift < 32; shift += 8)
            entry.rawData.push_back(static_cast<uint8_t>(code >> shift));
    }
    return entry;
}

}  // namespace rkbd
