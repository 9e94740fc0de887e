// The card's fields that ParseDecodeData asks for, read from the decoded Track1Data and Track2Data:
// account number, the name parts, expiration date, service code and the discretionary data.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace msr {

struct CardFields {
    std::string accountNumber;
    std::string firstName;
    std::string surname;
    std::string middleInitial;
    std::string title;
    std::string expirationDate;
    std::string serviceCode;
    std::string suffix;  // never filled
    std::string track1DiscretionaryData;
    std::string track2DiscretionaryData;

    bool operator==(const CardFields& o) const;
};

// Where the keyboard's MSR and the remote keyboard unit's read the fields differently.
struct FieldScanRules {
    size_t track1AccountSearch;         // characters after the format code where '^' may stand
    size_t track2AccountSearch;         // characters after the start sentinel where it may end
    std::string_view track2Separators;  // what ends track 2's account number
    bool track2AccountWins;             // track 2's AccountNumber replaces track 1's
};
// The keyboard's MSR: account numbers of up to 19 characters, track 2's ended by '=' or '?', and
// track 2's AccountNumber wins.
constexpr FieldScanRules kKeyboardFieldScan{20, 20, "=?", true};
// The remote keyboard unit's MSR: up to 20 characters, track 2's ended by '=' only, and track 2's
// AccountNumber only when track 1 gave none.
constexpr FieldScanRules kRemoteFieldScan{21, 21, "=", false};

// `status` holds the lengths of Track1Data (byte 0) and Track2Data (byte 1); track 1 is read only on
// a reader with ISO track 1. Mode 0: the texts keep their sentinels. Any other mode: they lost them,
// and stand-ins take their places. Every field lies between the sentinels; the track-2 values of
// ExpirationDate and ServiceCode win over track 1's, and so does its AccountNumber where the rules
// say so.
CardFields ParseTrackData(const std::string& track1Data, const std::string& track2Data, int32_t status,
                          int32_t typeCode, int32_t mode, const FieldScanRules& rules = kKeyboardFieldScan);

}  // namespace msr
