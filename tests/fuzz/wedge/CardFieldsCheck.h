// The property every card field holds, for the fuzz targets of both MSR services: each field lies
// inside the track text it was read from, and Suffix is never filled.
#pragma once

#include <string>

#include "services/wedge/msr/core/CardFields.h"
#include "tests/fuzz/framework/FuzzCheck.h"

inline void CheckCardFields(const msr::CardFields& f, const std::string& track1, const std::string& track2) {
    auto inside = [](const std::string& field, const std::string& text) {
        return text.find(field) != std::string::npos;
    };
    for (const std::string* field : {&f.accountNumber, &f.expirationDate, &f.serviceCode})
        Require(inside(*field, track1) || inside(*field, track2), "a field lies inside a track text");
    for (const std::string* field :
         {&f.surname, &f.firstName, &f.middleInitial, &f.title, &f.track1DiscretionaryData})
        Require(inside(*field, track1), "a track-1 field lies inside Track1Data");
    Require(inside(f.track2DiscretionaryData, track2), "track-2 data lies inside Track2Data");
    Require(f.suffix.empty(), "Suffix is never filled");
}
