// The second edition of a tester, on the terminal family's control objects: the common edition's
// program entry and frame values with the family's program name, hosted control objects, title and
// claim words (Claim and Release).
#pragma once

#include <string>
#include <vector>

#include "forms/core/TesterTables.h"

namespace testers {

struct FamilyEditionSpec {
    const char* commonProgram;
    const char* program;
    std::vector<forms::HostedEntry> hosted;
    std::string title;
    const char* claimTitle;  // the claim prompt's title; nullptr keeps the common edition's
};

forms::ProgramEntry FamilyProgram(const FamilyEditionSpec& spec);
forms::TesterValues FamilyValues(const FamilyEditionSpec& spec);

}  // namespace testers
