// The card's fields that ParseDecodeData asks for, read from the decoded Track1Data and Track2Data:
// account number, the name parts, expiration date, service code and the discretionary data.
#pragma once

#include <cstdint>
#include <string>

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

// `status` holds the lengths of Track1Data (byte 0) and Track2Data (byte 1); track 1 is read only on
// a reader with ISO track 1. Mode 0: the texts keep their sentinels. Any other mode: they lost them,
// and stand-ins take their places. Every field lies between the sentinels; the track-2 values of
// AccountNumber, ExpirationDate and ServiceCode win over track 1's.
CardFields ParseTrackData(const std::string& track1Data, const std::string& track2Data, int32_t status,
                          int32_t typeCode, int32_t mode);

}  // namespace msr
