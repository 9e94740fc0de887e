// The port printer's device profile: the values of its device key and of the key's "Receipt"
// subkey that OpenService reads, with their defaults, and what follows from them at once (the
// model, the character set list, the receipt capabilities). The receipt line settings of the same
// subkey are read at the first enable (ReceiptLines.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/ProfileSource.h"

namespace portprinter {

struct ReceiptCapabilities {
    bool twoColor = false;
    bool bold = false;
    bool dhigh = false;
    bool dwide = false;
    bool dwideDhigh = false;
    bool italic = false;
    bool emptySensor = false;
    bool nearEndSensor = false;
    bool underline = false;
    bool barCode = false;
    bool bitmap = false;
    bool rotate180 = false;
    bool left90 = false;
    bool right90 = false;
    bool papercut = false;
    bool stamp = false;
};

struct PortPrinterProfile {
    std::string port = "\\\\.\\QLNPTR";
    std::string model = "PX520";
    bool px620 = false;         // any Model that does not contain "PX520"
    int32_t korvaneCustom = 0;  // always 0 on a PX520; a PX620 without the value is custom (-1)
    bool presentJournal = false;
    bool presentReceipt = false;
    bool presentSlip = false;
    bool traceEnable = true;
    bool traceSeparate = false;
    bool traceTick = false;
    bool concurrentJrnRec = false;
    bool concurrentJrnSlp = false;
    bool concurrentRecSlp = false;
    bool coverSensor = false;
    std::string characterSetList = "998";
    std::vector<uint32_t> characterSets;  // the list's numbers, ascending, without repeats
    ReceiptCapabilities receipt;
    std::string lineCharsList = "48";
    std::vector<uint32_t> lineChars;  // ascending, without repeats
    std::string rotateListBarCode = "0";
};

// `device` is the device key, `receipt` its "Receipt" subkey (either may answer nothing at all).
PortPrinterProfile ReadPortPrinterProfile(const ProfileSource& device, const ProfileSource& receipt);

// 11 when the Model is exactly "PX520" or "PX620", else 10.
int32_t CapCharacterSetOf(const std::string& model);

// The character set of the first enable: the system's ANSI code page when the profile's list holds
// it, else 998.
int32_t DefaultCharacterSet(const std::vector<uint32_t>& characterSets, uint32_t ansiCodePage);

const char* DeviceDescriptionOf(bool px620);
const char* DeviceNameOf(bool px620);

}  // namespace portprinter
