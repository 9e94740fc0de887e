/*
 * Builds a family edition's program entry and tester values by copying the common edition's
 * entries and overwriting the family's own fields; spec.commonProgram must name a registered
 * program, as both lookups are dereferenced directly.
 */
#include "testers/common/core/FamilyEdition.h"

namespace testers {

forms::ProgramEntry FamilyProgram(const FamilyEditionSpec& spec) {
    forms::ProgramEntry program = *forms::FindProgram(spec.commonProgram);
    program.program = spec.program;
    program.hosted = spec.hosted;
    program.title = spec.title;
    return program;
}

forms::TesterValues FamilyValues(const FamilyEditionSpec& spec) {
    forms::TesterValues values = *forms::FindTesterValues(spec.commonProgram);
    values.program = spec.program;
    // The claim words are fixed for every family edition, whatever the common edition uses.
    values.claimMethod = "Claim";
    values.releaseMethod = "Release";
    if (spec.claimTitle != nullptr) values.claimTitle = spec.claimTitle;
    return values;
}

}  // namespace testers
